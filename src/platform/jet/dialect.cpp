/*
 * Rewrites Jet SQL text for SQLite, formats date-times by Jet pictures, and matches, searches and
 * compares text without regard to letter case. The translation is a single pass over lexer tokens
 * that copies the white space between them and replaces just the tokens whose spelling differs,
 * while remembering where in the output the last name began, so that a later IN 'path' can still
 * put a schema in front of it. Date literals pass through their own strict parser and come out as
 * quoted ISO text. The text functions lower and compare whole characters rather than bytes, so
 * positions count characters. Nothing here keeps state between calls, and input that cannot be
 * translated raises 3075.
 */
#include "platform/jet/dialect.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/err.h"
#include "platform/jet/sql_lexer.h"
#include "platform/text.h"
#include "platform/windows/locale.h"

namespace pv::jet {

namespace {

// Returns s.size() when only white space is left, so callers must test the index before reading.
// The cast matters because isspace is undefined for negative char values, which UTF-8 bytes can
// be.
std::size_t SkipSpace(std::string_view s, std::size_t i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// Doubles each single quote so that the text cannot end the literal early: O'Brien becomes
// 'O''Brien'.
std::string SqlLiteral(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

// Moves i past the digits it reads and returns -1 when there are none, which keeps a missing
// number apart from 0. Digits beyond maxDigits stay unread, so the caller's test for the next
// separator rejects them.
int ReadNumber(std::string_view s, std::size_t& i, int maxDigits) {
    int v = 0, n = 0;
    while (i < s.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(s[i]))) {
        v = v * 10 + (s[i++] - '0');
        ++n;
    }
    return n == 0 ? -1 : v;
}

// The content of #...#: month/day/year with an optional time, an ISO date, or a time.
std::optional<Date> ParseJetDateLiteral(std::string_view t) {
    std::size_t i = SkipSpace(t, 0);
    Date date = 0;
    bool haveDate = false;
    // The first number may turn out to be an hour. Without a date separator after it, i returns
    // here and the time branch reads it again.
    std::size_t save = i;
    int a = ReadNumber(t, i, 4);
    if (a >= 0 && i < t.size() && (t[i] == '/' || t[i] == '-')) {
        const char sep = t[i++];
        int b = ReadNumber(t, i, 2);
        if (b < 0 || i >= t.size() || t[i] != sep) return std::nullopt;
        ++i;
        int c = ReadNumber(t, i, 4);
        if (c < 0) return std::nullopt;
        int year, month, day;
        // Only a dash with a first number above 31 means year first: 2024-03-05 is 5 March, while
        // 3-5-2024 and 3/5/2024 are both read month first.
        if (sep == '-' && a > 31) {
            year = a;
            month = b;
            day = c;
        } else {
            month = a;
            day = b;
            year = c;
        }
        if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
        date = DateSerial(year, month, day);
        // The range test above lets through days that a short month lacks. DateSerial carries
        // these into the next month, so the day read back differs from the one given.
        const DateParts p = SplitDate(date);
        if (p.day != day) return std::nullopt;  // 02/30 is no date
        haveDate = true;
        i = SkipSpace(t, i);
        if (i < t.size() && t[i] == 'T') ++i;
    } else {
        i = save;
    }
    // A date with nothing after it is complete and keeps a time of midnight; anything that follows
    // must be a full time.
    i = SkipSpace(t, i);
    if (i < t.size()) {
        int h = ReadNumber(t, i, 2);
        if (h < 0 || i >= t.size() || t[i] != ':') return std::nullopt;
        ++i;
        int m = ReadNumber(t, i, 2);
        if (m < 0) return std::nullopt;
        int sec = 0;
        if (i < t.size() && t[i] == ':') {
            ++i;
            sec = ReadNumber(t, i, 2);
            if (sec < 0) return std::nullopt;
        }
        i = SkipSpace(t, i);
        // The M is looked for one character ahead, and the character at i must then be A or P.
        if (i + 1 < t.size() && (t[i + 1] == 'M' || t[i + 1] == 'm')) {
            const char ap = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
            if (ap != 'A' && ap != 'P') return std::nullopt;
            if (h < 1 || h > 12) return std::nullopt;
            // On the 12-hour clock 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13.
            if (ap == 'A' && h == 12) h = 0;
            if (ap == 'P' && h != 12) h += 12;
            i += 2;
        }
        if (h > 23 || m > 59 || sec > 59) return std::nullopt;
        i = SkipSpace(t, i);
        if (i != t.size()) return std::nullopt;
        // For a literal with a time alone, date is still 0 here, so the result is just the time of
        // day.
        date += TimeSerial(h, m, sec);
    } else if (!haveDate) {
        return std::nullopt;
    }
    return date;
}

}  // namespace

std::string ExternalSchemaName(std::size_t n) {
    return "pv_ext" + std::to_string(n);
}

// Each round first copies the gap before the token, then writes the token or its replacement. The
// variable copied must move past every token consumed, including those taken by look-ahead, or
// their text would appear in the output again.
TranslatedSql TranslateJetSql(std::string_view s) {
    using Kind = SqlToken::Kind;
    TranslatedSql out;
    std::string& o = out.sql;
    o.reserve(s.size() + 16);
    // This is an offset in the output, not in s, because the schema name is inserted into text
    // already written.
    std::size_t lastIdentPos = std::string::npos;  // where the last name began in o
    std::vector<std::size_t> openNames;            // lastIdentPos at each open parenthesis
    SqlLexer lexer(s, SqlSpelling::Jet);
    std::size_t copied = 0;  // s up to here is in o; the white space between tokens is kept
    SqlToken t, next;
    // Takes the next token when it is the punctuation c (and begins at `at`, unless that is
    // npos), dropping the white space before it.
    auto takePunct = [&](char c, std::size_t at) {
        // Peeks before taking, so a token that does not fit stays in the lexer for the main loop.
        if (!lexer.Peek(next) || !IsPunct(s, next, c) || (at != std::string::npos && next.begin != at))
            return false;
        lexer.Next(next);
        copied = next.end;
        return true;
    };
    while (lexer.Next(t)) {
        o.append(s.substr(copied, t.begin - copied));
        copied = t.end;
        const std::string_view text = TokenText(s, t);
        switch (t.kind) {
            case Kind::Text:
                if (!t.closed)
                    Raise(3075, "Syntax error in string in query expression '" + std::string(s) + "'.");
                // Double-quoted text is unquoted and quoted anew, so "O'Brien" becomes 'O''Brien'.
                // Single-quoted text already has SQLite's form.
                if (text.front() == '"')
                    o += SqlLiteral(QuotedContent(s, t));
                else
                    o.append(text);
                continue;
            case Kind::Name:
                if (!t.closed) Raise(3075, "Syntax error in query expression '" + std::string(s) + "'.");
                lastIdentPos = o.size();
                o.append(text);
                continue;
            case Kind::Date: {
                std::optional<Date> d;
                // An overlong literal is not parsed at all; d stays empty and raises the same
                // error as an unreadable date.
                if (t.closed && t.end - t.begin - 1 < 64) d = ParseJetDateLiteral(QuotedContent(s, t));
                if (!d) Raise(3075, "Syntax error in date in query expression '" + std::string(s) + "'.");
                o += SqlLiteral(FormatIsoDate(*d));
                continue;
            }
            case Kind::Number:
                o.append(text);
                continue;
            case Kind::Punct:
                if (text.front() == '&') {
                    o += " || ";
                    continue;
                }
                // "INSERT INTO Table (fields) IN 'path'": after the field list the name before
                // it is the one that IN qualifies.
                if (text.front() == '(') {
                    // In INSERT INTO T (a, b) IN 'x', the parenthesis saves the position of T, a
                    // and b then overwrite it, and the closing parenthesis restores it. The result
                    // begins INSERT INTO pv_ext1.T (a, b).
                    openNames.push_back(lastIdentPos);
                } else if (text.front() == ')' && !openNames.empty()) {
                    lastIdentPos = openNames.back();
                    openNames.pop_back();
                }
                o += text;
                continue;
            case Kind::Word:
                break;
        }
        // Format$, Mid$, ...: the text-returning twins of the functions.
        takePunct('$', t.end);
        // A word right after a dot is part of a qualified name, so T.True remains a column. It
        // also leaves lastIdentPos at the start of the whole name, where a schema has to go.
        const bool qualified = t.begin > 0 && s[t.begin - 1] == '.';
        if (!qualified && IsWord(s, t, "DELETE")) {
            o.append(text);
            takePunct('*', std::string::npos);
            continue;
        }
        if (!qualified && (IsWord(s, t, "TRUE") || IsWord(s, t, "FALSE"))) {
            // TRUE or FALSE before an opening parenthesis is left as a word, not turned into a
            // number.
            if (!lexer.Peek(next) || !IsPunct(s, next, '(')) {
                o += IsWord(s, t, "TRUE") ? "-1" : "0";
                continue;
            }
        }
        // Only a text literal directly after IN names a file. A list such as IN ('a', 'b') has a
        // parenthesis next and passes through as an ordinary word.
        if (!qualified && IsWord(s, t, "IN") && lastIdentPos != std::string::npos && lexer.Peek(next) &&
            next.kind == Kind::Text) {
            if (!next.closed)
                Raise(3075, "Syntax error in string in query expression '" + std::string(s) + "'.");
            lexer.Next(next);
            copied = next.end;
            const std::string path = QuotedContent(s, next);
            // A path seen before gets its earlier number, so two tables IN the same path share one
            // schema and one entry in databases. Paths are compared exactly as written.
            std::size_t n = 0;
            for (std::size_t k = 0; k < out.databases.size(); ++k)
                if (out.databases[k] == path) n = k + 1;
            if (n == 0) {
                out.databases.push_back(path);
                n = out.databases.size();
            }
            o.insert(lastIdentPos, ExternalSchemaName(n) + ".");
            // The name now has its schema; clearing the position keeps a second IN from adding
            // another.
            lastIdentPos = std::string::npos;
            continue;
        }
        // Keywords move the position too, so the table name must be the last word before IN or
        // before the field list in front of it.
        if (!qualified) lastIdentPos = o.size();
        o.append(text);
    }
    // Copies what follows the last token, or the whole of s if there was none.
    o.append(s.substr(copied));
    return out;
}

// ---------------------------------------------------------------------------------------
// Format

namespace {

std::string Pad2(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// Takes the first character of the locale's short date picture that is neither a letter nor a
// quote: dd.MM.yyyy gives a dot.
char DateSeparator() {
    for (char c : win::Locale().shortDate)
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '\'') return c;
    return '/';
}

}  // namespace

// A format that equals a named one, in whatever letter case, goes to the Windows formatters.
// Otherwise the picture is read from left to right, and each branch writes its part and moves i
// past what it used.
std::string FormatJetDate(Date d, std::string_view f) {
    static const std::map<std::string, int, std::less<>> named = {
        {"general date", 1}, {"long date", 2},   {"medium date", 3}, {"short date", 4},
        {"long time", 5},    {"medium time", 6}, {"short time", 7}};
    const std::string lower = LowerText(f);
    if (auto it = named.find(lower); it != named.end()) {
        switch (it->second) {
            case 1:
                return win::FormatGeneralDate(d);
            case 2:
                return win::FormatLongDate(d);
            case 3:
                return win::FormatDatePicture(d, "dd-MMM-yy");
            case 4:
                return win::FormatShortDate(d);
            case 5:
                return win::FormatLongTime(d);
            case 6:
                return win::FormatDatePicture(d, "hh:mm tt");
            default:
                return win::FormatDatePicture(d, "HH:mm");
        }
    }
    if (f.empty()) return win::FormatGeneralDate(d);

    const DateParts p = SplitDate(d);
    const auto& loc = win::Locale();
    // A 12-hour clock when the picture holds an AM/PM marker.
    const bool twelve = FindNoCase(f, "am/pm") != std::string::npos ||
                        FindNoCase(f, "a/p") != std::string::npos ||
                        FindNoCase(f, "ampm") != std::string::npos;
    std::string out;
    bool afterHour = false;  // an m right after h is minutes
    std::size_t i = 0;
    // Counts the repeats of a letter from i on without moving i; ch must be lower case.
    auto run = [&](char ch) {
        std::size_t n = 0;
        while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == ch) ++n;
        return n;
    };
    while (i < f.size()) {
        const char c = f[i];
        const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '"') {
            // Without a closing quote the rest of the picture is literal text; i then passes the
            // end and the loop stops.
            std::size_t end = f.find('"', i + 1);
            if (end == std::string_view::npos) end = f.size();
            out.append(f.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        // A backslash at the very end has nothing to escape and is written as itself.
        if (c == '\\' && i + 1 < f.size()) {
            out += f[i + 1];
            i += 2;
            continue;
        }
        // The markers are matched whole before the single letters; otherwise the m in them would
        // be taken for a month or minutes.
        if (StartsWithNoCase(f.substr(i), "am/pm")) {
            const bool upper = c == 'A' || c == 'P';
            std::string t = p.hour < 12 ? "AM" : "PM";
            out += upper ? t : LowerText(t);
            i += 5;
            continue;
        }
        if (StartsWithNoCase(f.substr(i), "a/p")) {
            std::string t = p.hour < 12 ? "A" : "P";
            out += (c == 'A' || c == 'P') ? t : LowerText(t);
            i += 3;
            continue;
        }
        if (StartsWithNoCase(f.substr(i), "ampm")) {
            // This marker writes the locale's own designators, unlike the two above with their
            // fixed letters.
            out += p.hour < 12 ? loc.amDesignator : loc.pmDesignator;
            i += 4;
            continue;
        }
        if (lc == 'c') {
            out += win::FormatGeneralDate(d);
            ++i;
            continue;
        }
        if (lc == 'd') {
            std::size_t n = run('d');
            i += n;
            // The name tables start at index 0, so (weekday + 6) % 7 turns weekday 1 into 0 and 7
            // into 6. Five letters give the short date, six or more the long date.
            if (n == 1)
                out += std::to_string(p.day);
            else if (n == 2)
                out += Pad2(p.day);
            else if (n == 3)
                out += loc.dayAbbrevs[(p.weekday + 6) % 7];
            else if (n == 4)
                out += loc.dayNames[(p.weekday + 6) % 7];
            else if (n == 5)
                out += win::FormatShortDate(DateOnly(d));
            else
                out += win::FormatLongDate(DateOnly(d));
            afterHour = false;
            continue;
        }
        if (lc == 'y') {
            std::size_t n = run('y');
            i += n;
            // A single y is the day of the year, counted from day 0 of January, the last day of
            // the year before: 1 February gives 32.
            if (n >= 3)
                out += std::to_string(p.year);
            else if (n == 2)
                out += Pad2(p.year % 100);
            else
                out += std::to_string(static_cast<int>(std::floor(d)) -
                                      static_cast<int>(std::floor(DateSerial(p.year, 1, 0))));
            afterHour = false;
            continue;
        }
        if (lc == 'm') {
            std::size_t n = run('m');
            i += n;
            // In "hh:mm mm" the first mm is minutes and the second the month, because the flag is
            // cleared after use. Three or more letters are a month name even after an hour.
            if (afterHour && n <= 2) {
                out += n == 1 ? std::to_string(p.minute) : Pad2(p.minute);
            } else if (n == 1)
                out += std::to_string(p.month);
            else if (n == 2)
                out += Pad2(p.month);
            else if (n == 3)
                out += loc.monthAbbrevs[p.month - 1];
            else
                out += loc.monthNames[p.month - 1];
            afterHour = false;
            continue;
        }
        if (lc == 'h') {
            std::size_t n = run('h');
            i += n;
            int h = p.hour;
            // The marker was searched for in the whole picture beforehand because it usually
            // follows the h. Hours 0 and 12 both show as 12, and 13 as 1.
            if (twelve) {
                h %= 12;
                if (h == 0) h = 12;
            }
            out += n == 1 ? std::to_string(h) : Pad2(h);
            afterHour = true;
            continue;
        }
        if (lc == 'n') {
            std::size_t n = run('n');
            i += n;
            out += n == 1 ? std::to_string(p.minute) : Pad2(p.minute);
            afterHour = false;
            continue;
        }
        if (lc == 's') {
            std::size_t n = run('s');
            i += n;
            out += n == 1 ? std::to_string(p.second) : Pad2(p.second);
            afterHour = false;
            continue;
        }
        // Fewer than five t's are no time marker and are written out as plain characters.
        if (lc == 't' && run('t') >= 5) {
            i += run('t');
            out += win::FormatLongTime(d);
            continue;
        }
        if (lc == 'q') {
            // Months 1 to 3 give 1; May gives (5 - 1) / 3 + 1 = 2.
            out += std::to_string((p.month - 1) / 3 + 1);
            ++i;
            continue;
        }
        if (lc == 'w') {
            out += std::to_string(p.weekday);
            ++i;
            continue;
        }
        if (c == '/') {
            out += DateSeparator();
            ++i;
            continue;
        }
        // ':' and other characters keep an hour in force for a following m.
        out += c;
        ++i;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Text comparison

namespace {

// One element per character, so that an underscore in a pattern and the positions in JetInstr
// count characters and not UTF-8 bytes.
std::u32string LowerChars(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) out += LowerChar(NextChar(s, pos));
    return out;
}

}  // namespace

bool JetLike(std::string_view pattern, std::string_view text, char32_t escape) {
    const std::u32string p = LowerChars(pattern);
    const std::u32string t = LowerChars(text);
    // The pattern is already in lower case, so the escape must be too or a letter would never be
    // recognised.
    if (escape) escape = LowerChar(escape);
    // Greedy match with back-tracking to the last %: linear in practice, never recursive.
    std::size_t pi = 0, ti = 0;
    // starP is the pattern position after the last %, and starT is where the text after that % was
    // last tried.
    std::size_t starP = std::u32string::npos, starT = 0;
    while (ti < t.size()) {
        if (pi < p.size()) {
            char32_t pc = p[pi];
            if (pc == U'%') {
                starP = ++pi;
                starT = ti;
                continue;
            }
            bool literal = false;
            // An escape as the last pattern character has nothing to protect and is compared as
            // itself.
            if (escape && pc == escape && pi + 1 < p.size()) {
                pc = p[pi + 1];
                literal = true;
            }
            if ((!literal && pc == U'_') || pc == t[ti]) {
                pi += literal ? 2 : 1;
                ++ti;
                continue;
            }
        }
        if (starP == std::u32string::npos) return false;
        // Lets the last % take one more character and tries again. For %ab on aab, the b fails
        // against the second a, so the match restarts at index 1 and succeeds.
        pi = starP;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi] == U'%') ++pi;
    // The text is used up, and only % can match nothing, so any other pattern character left means
    // no match.
    return pi == p.size();
}

long long JetInstr(long long start, std::string_view text, std::string_view needle) {
    if (start < 1) start = 1;
    const std::u32string t = LowerChars(text);
    const std::u32string n = LowerChars(needle);
    // A start just past the end is still let through, so an empty needle is found there; further
    // out the result is 0.
    if (static_cast<std::size_t>(start - 1) > t.size()) return 0;
    if (n.empty()) return start;
    // Converts between 1-based and 0-based positions: "AN" in "banana" from 3 is searched from
    // index 2, found at index 3 and returned as 4.
    const std::size_t at = t.find(n, static_cast<std::size_t>(start - 1));
    return at == std::u32string::npos ? 0 : static_cast<long long>(at) + 1;
}

// Orders by the values of the lowered characters, not by locale rules, and stops at the first
// difference. If one text is the beginning of the other, the shorter comes first.
int JetCompareText(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = LowerChar(NextChar(a, i));
        const char32_t y = LowerChar(NextChar(b, j));
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace pv::jet
