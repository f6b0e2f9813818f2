#!/usr/bin/env bash
# Runs the list benchmark at two sizes and prints each figure of both runs with the ratio
# of the larger size's figure to the smaller's.
#   scripts/bench_list_sizes.sh build/bench/bench_list 100000 1000000
set -euo pipefail
bench=$1 small=$2 large=$3
out_small=$(mktemp) out_large=$(mktemp)
trap 'rm -f "$out_small" "$out_large"' EXIT
"$bench" "$small" | tee "$out_small"
"$bench" "$large" | tee "$out_large"
echo "-- ratio $large / $small"
# Every "<figure> <n> ms" of a line, by the line's label (the text before the first "(" or ":").
paste -d '\n' "$out_small" "$out_large" | awk '
    function figures(line, names, values,   n, rest, m, k, parts, name, i) {
        n = 0
        rest = line
        while (match(rest, /[a-z :]+ [0-9.]+ (ms|MB)/)) {
            m = substr(rest, RSTART, RLENGTH)
            k = split(m, parts, " ")
            name = ""
            for (i = 1; i <= k - 2; ++i) name = name (name == "" ? "" : " ") parts[i]
            sub(/^[: ]+/, "", name)
            sub(/[: ]+$/, "", name)
            names[++n] = name
            values[n] = parts[k - 1] " " parts[k]
            rest = substr(rest, RSTART + RLENGTH)
        }
        return n
    }
    NR % 2 == 1 { small = $0; next }
    {
        large = $0
        label = small
        sub(/ *[(:].*$/, "", label)
        ns = figures(small, sn, sv)
        nl = figures(large, ln, lv)
        if (ns == 0 || ns != nl) next
        for (i = 1; i <= ns; ++i) {
            what = sn[i] == label ? label : label ", " sn[i]
            if (sv[i] + 0 > 0) printf "%s: %s -> %s, ratio %.2f\n", what, sv[i], lv[i], lv[i] / sv[i]
            else printf "%s: %s -> %s\n", what, sv[i], lv[i]
        }
    }'
