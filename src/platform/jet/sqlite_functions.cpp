/*
 * Gives SQLite the text and date functions that Jet SQL expects, with text handled in characters
 * and letter case ignored in searches and comparisons. RegisterJetFunctions installs them on one
 * connection, and SQLite then calls them for the rows a statement visits. Arguments are read
 * through TextArg and DateArg, and text results go back through ResultText. Apart from Format, the
 * functions that take arguments answer Null when one of them is Null.
 */
#include "platform/jet/sqlite_functions.h"

#include <cmath>
#include <string>
#include <string_view>

#include "platform/jet/dialect.h"
#include "platform/oledate.h"
#include "platform/text.h"

namespace pv::jet {

namespace {

std::string_view TextArg(sqlite3_value* v) {
    // The text is asked for before its length, because this call may convert the value and the
    // byte count belongs to the converted form. The view points into SQLite's memory and must not
    // be kept after the function returns. Null gives an empty view.
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string_view(reinterpret_cast<const char*>(t),
                                static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as s is often a temporary.
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

bool AnyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    return false;
}

// A value as a date-time: the stored text form, or an OLE day count.
OptDate DateArg(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return sqlite3_value_double(v);
        case SQLITE_TEXT:
            return ParseIsoDate(std::string(TextArg(v)));
        default:
            return std::nullopt;
    }
}

void FormatFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        // Jet's Format of Null joins as an empty text.
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
        return;
    }
    const std::string format = argc > 1 ? std::string(TextArg(argv[1])) : std::string();
    // Any number is taken as a day count and formatted as a date, and so is text that parses as
    // one. Other text is returned unchanged and the format is ignored.
    if (OptDate d = DateArg(argv[0])) {
        ResultText(ctx, FormatJetDate(*d, format));
        return;
    }
    ResultText(ctx, std::string(TextArg(argv[0])));
}

void InstrFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    long long start = 1;
    int first = 0;
    // With three arguments the start comes first, which shifts the text and the needle by one.
    if (argc >= 3) {
        start = sqlite3_value_int64(argv[0]);
        first = 1;
    }
    const std::string_view text = TextArg(argv[first]), needle = TextArg(argv[first + 1]);
    if (start <= 1) {
        // The common form, INSTR(field, 'text') <> 0 over every listed row: a search on the
        // bytes (FindNoCase folds as JetInstr does), then the position counted in characters.
        const std::size_t at = FindNoCase(text, needle);
        if (at == std::string_view::npos) {
            sqlite3_result_int64(ctx, 0);
            return;
        }
        long long chars = 1;
        // at is a byte offset. For 'éa' and 'a' it is 2, but only one character lies before the
        // match, so the result is 2 and not 3.
        for (std::size_t pos = 0; pos < at; ++chars) NextChar(text, pos);
        sqlite3_result_int64(ctx, chars);
        return;
    }
    sqlite3_result_int64(ctx, JetInstr(start, text, needle));
}

// A Like pattern of the form '%text%' (no other wildcard in it) is a search for text; the
// pattern is read once per statement and kept with it (SQLite's auxiliary data), so a
// filter over every message does not take the pattern apart again for each row.
struct LikePattern {
    bool contains = false;
    std::string needle;
};

LikePattern* ReadLikePattern(std::string_view p) {
    auto* lp = new LikePattern;
    // '%abc%' becomes a search for abc, while '%a_b%' and 'abc%' are left to JetLike. The length
    // test keeps a single '%' from counting as both ends.
    if (p.size() >= 2 && p.front() == '%' && p.back() == '%') {
        const std::string_view inner = p.substr(1, p.size() - 2);
        if (inner.find_first_of("%_") == std::string_view::npos) {
            lp->contains = true;
            lp->needle = std::string(inner);
        }
    }
    return lp;
}

void FreeLikePattern(void* p) {
    delete static_cast<LikePattern*>(p);
}

// like(pattern, text[, escape]): SQLite passes the pattern first.
void LikeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    // Only the form without ESCAPE takes the shortcut: an escape character could make a % or _ in
    // the pattern literal.
    if (argc == 2) {
        auto* lp = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!lp) {
            lp = ReadLikePattern(TextArg(argv[0]));
            // From here SQLite owns lp and frees it through FreeLikePattern, so the old pointer
            // must not be used again.
            sqlite3_set_auxdata(ctx, 0, lp, FreeLikePattern);
            // SQLite may free it at once (a pattern that is not constant); read it again.
            lp = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
        }
        if (lp && lp->contains) {
            sqlite3_result_int(ctx,
                               FindNoCase(TextArg(argv[1]), lp->needle) != std::string_view::npos ? 1 : 0);
            return;
        }
        if (lp) {
            sqlite3_result_int(ctx, JetLike(TextArg(argv[0]), TextArg(argv[1])) ? 1 : 0);
            return;
        }
    }
    // Reached with an ESCAPE argument, or when SQLite did not keep the pattern; in the second case
    // escape stays 0.
    char32_t escape = 0;
    if (argc == 3) {
        std::string_view e = TextArg(argv[2]);
        std::size_t pos = 0;
        if (!e.empty()) escape = NextChar(e, pos);
        // Compares bytes consumed with bytes given, so one character of several bytes is accepted,
        // while an empty text or two characters are refused.
        if (e.empty() || pos != e.size()) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
    }
    sqlite3_result_int(ctx, JetLike(TextArg(argv[0]), TextArg(argv[1]), escape) ? 1 : 0);
}

void DateFn(sqlite3_context* ctx, int, sqlite3_value**) {
    // The result is text in the stored date form, not a day count, so it compares with stored
    // dates as text.
    ResultText(ctx, FormatIsoDate(TodayLocal()));
}
void NowFn(sqlite3_context* ctx, int, sqlite3_value**) {
    ResultText(ctx, FormatIsoDate(NowLocal()));
}

void UCaseFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    ResultText(ctx, UpperText(TextArg(argv[0])));
}
void LCaseFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    ResultText(ctx, LowerText(TextArg(argv[0])));
}

// Mid(text, start[, length]) in characters, 1-based.
void MidFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string_view t = TextArg(argv[0]);
    long long start = sqlite3_value_int64(argv[1]);
    // -1 stands for a length that was left out; a negative length from the caller is refused
    // below.
    long long len = argc > 2 ? sqlite3_value_int64(argv[2]) : -1;
    if (start < 1 || (argc > 2 && len < 0)) {
        sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
        return;
    }
    std::size_t pos = 0;
    // Steps by characters: Mid('héllo', 2, 3) skips one byte for h, then takes four bytes for éll.
    // A start past the end gives an empty text.
    for (long long k = 1; k < start && pos < t.size(); ++k) NextChar(t, pos);
    std::size_t end = pos;
    if (len < 0)
        end = t.size();
    else
        for (long long k = 0; k < len && end < t.size(); ++k) NextChar(t, end);
    ResultText(ctx, std::string(t.substr(pos, end - pos)));
}

int NoCaseCollation(void*, int na, const void* a, int nb, const void* b) {
    // SQLite passes lengths and no guarantee of a closing zero, so both sides are built from
    // pointer and length.
    return JetCompareText(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(na)),
                          std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(nb)));
}

}  // namespace

int RegisterJetFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    struct Fn {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        bool deterministic;
    };
    const Fn fns[] = {
        {"format", 1, FormatFn, true}, {"format", 2, FormatFn, true}, {"instr", 2, InstrFn, true},
        {"instr", 3, InstrFn, true},   {"like", 2, LikeFn, true},     {"like", 3, LikeFn, true},
        {"date", 0, DateFn, false},    {"now", 0, NowFn, false},      {"ucase", 1, UCaseFn, true},
        {"lcase", 1, LCaseFn, true},   {"mid", 2, MidFn, true},       {"mid", 3, MidFn, true},
    };
    for (const Fn& f : fns) {
        // Date and Now go without the deterministic flag because their results change with time.
        // The first failure stops the loop and its code is returned; functions already registered
        // stay.
        int rc = sqlite3_create_function_v2(db, f.name, f.args, f.deterministic ? flags : SQLITE_UTF8,
                                            nullptr, f.fn, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    // Indexes on NOCASE columns are stored in this order. A change in how the comparison sorts
    // would put existing indexes out of order.
    return sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, NoCaseCollation, nullptr);
}

}  // namespace pv::jet
