/*
 * Parses a one-condition search criterion into column, operator and typed value, and tests values
 * against it. Parsing works on Jet tokens but reads numbers from the raw text, and it must use up
 * the whole input. Matching goes by value type: numbers, then dates, then text without regard to
 * case.
 */
#include "platform/jet/find_criterion.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/err.h"
#include "platform/jet/dialect.h"
#include "platform/jet/sql_lexer.h"
#include "platform/text.h"

namespace pv::jet {

Criterion ParseCriterion(const std::string& c) {
    using Kind = SqlToken::Kind;
    // Raise leaves by exception; the declared return type just lets each check be written as
    // return bad().
    auto bad = [&]() -> Criterion {
        Raise(3001,
              "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
              "another. (" +
                  c + ")");
    };
    const std::vector<SqlToken> toks = LexSql(c, SqlSpelling::Jet);
    std::size_t k = 0;
    // The tokens from k on that touch each other and are all of keep.
    auto run = [&](auto keep) {
        // Tokens separated by white space are not joined, so "< =" is not read as <=.
        std::size_t end = k;
        while (end < toks.size() && keep(toks[end]) && (end == k || toks[end].begin == toks[end - 1].end))
            ++end;
        return end;
    };
    Criterion r;
    if (k < toks.size() && toks[k].kind == Kind::Name) {
        if (!toks[k].closed) return bad();
        r.column = QuotedContent(c, toks[k++]);
    } else {
        const std::size_t end = run([&](const SqlToken& t) {
            return t.kind == Kind::Word || t.kind == Kind::Number || IsPunct(c, t, '.');
        });
        if (end > k) r.column = c.substr(toks[k].begin, toks[end - 1].end - toks[k].begin);
        // Only the part after the last dot counts: Orders.Id gives Id. A bracketed name is taken
        // whole, dots included.
        if (auto dot = r.column.rfind('.'); dot != std::string::npos) r.column = r.column.substr(dot + 1);
        k = end;
    }
    if (r.column.empty()) return bad();
    if (k < toks.size() && IsWord(c, toks[k], "like")) {
        r.op = "LIKE";
        ++k;
    } else {
        const std::size_t end = run([&](const SqlToken& t) {
            return IsPunct(c, t, '=') || IsPunct(c, t, '<') || IsPunct(c, t, '>');
        });
        if (end > k) r.op = c.substr(toks[k].begin, toks[end - 1].end - toks[k].begin);
        static const std::set<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
        if (!ops.count(r.op)) return bad();
        k = end;
    }
    if (k >= toks.size()) return bad();
    const SqlToken& v = toks[k];
    if (v.kind == Kind::Text || v.kind == Kind::Date) {
        if (!v.closed) return bad();
        if (v.kind == Kind::Date) {
            // The translation is a quoted ISO literal; cutting its first and last character leaves
            // the stored text form. An unreadable date raises 3075 here, not 3001.
            const TranslatedSql t = TranslateJetSql(TokenText(c, v));
            r.value = Variant(t.sql.substr(1, t.sql.size() - 2));
        } else {
            r.value = Variant(QuotedContent(c, v));
        }
        ++k;
    } else {
        // A number: what stands up to the next white space, read whole.
        std::size_t end = v.begin;
        while (end < c.size() && !std::isspace(static_cast<unsigned char>(c[end]))) ++end;
        // Read from the raw text because a number such as -1.5 may span several tokens. Leftover
        // characters, as in 12abc, are rejected.
        const std::string num = c.substr(v.begin, end - v.begin);
        char* stop = nullptr;
        const double d = std::strtod(num.c_str(), &stop);
        if (*stop) return bad();
        // 42 becomes an integer value, 42.0 and 4e1 become doubles.
        if (num.find_first_of(".eE") == std::string::npos)
            r.value = Variant(std::llround(d));
        else
            r.value = Variant(d);
        while (k < toks.size() && toks[k].begin < end) ++k;
    }
    // Text after the value is an error, so "a = 1 AND b = 2" raises 3001.
    if (k != toks.size()) return bad();
    return r;
}

int CompareValues(const Variant& a, const Variant& b) {
    using T = Variant::Type;
    auto numeric = [](const Variant& v) { return v.GetType() == T::Integer || v.GetType() == T::Double; };
    if (numeric(a) && numeric(b))
        return a.AsDouble() < b.AsDouble() ? -1 : (a.AsDouble() > b.AsDouble() ? 1 : 0);
    // One date is enough to try both sides as dates, since a criterion holds its date as text. If
    // either cannot be converted, the texts are compared.
    if (a.GetType() == T::Date || b.GetType() == T::Date) {
        OptDate x = a.AsDate(), y = b.AsDate();
        if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
    }
    return JetCompareText(a.AsText(), b.AsText());
}

bool Matches(const Variant& v, const Criterion& c) {
    // This holds for <> as well: null does not count as different.
    if (v.IsNull()) return false;
    if (c.op == "LIKE") return JetLike(c.value.AsText(), v.AsText());
    const int r = CompareValues(v, c.value);
    if (c.op == "=") return r == 0;
    if (c.op == "<>") return r != 0;
    if (c.op == "<") return r < 0;
    if (c.op == ">") return r > 0;
    if (c.op == "<=") return r <= 0;
    // Only >= is left, given an operator that ParseCriterion accepted.
    return r >= 0;
}

}  // namespace pv::jet
