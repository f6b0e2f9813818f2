#include "repository/search_index.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/messages.h"
#include "app/services.h"
#include "platform/err.h"
#include "platform/text.h"

namespace pv {

namespace {

// The words of a message, one column each. The FTS table reads a message's text from here
// by its rowid when it indexes the message and again when it takes it out, so the two
// always see the same words as long as the message's rows are unchanged (the triggers
// below see to the Email row; the satellites are written with it and go with it).
const char* const kSourceView =
    "CREATE VIEW EmailSearchSource AS SELECT Email.ID AS rowid, Email.Subject AS Subject,"
    " Email.Body AS Body,"
    " ifnull(Email.NameFrom, '') || ' ' || ifnull(Email.AddressFrom, '') AS Sender,"
    " ifnull((SELECT group_concat(ifnull(Name, '') || ' ' || ifnull(Address, ''), ' ')"
    " FROM ToRecipient WHERE ToRecipient.EmailID = Email.ID), '') || ' ' ||"
    " ifnull((SELECT group_concat(ifnull(Name, '') || ' ' || ifnull(Address, ''), ' ')"
    " FROM ccRecipient WHERE ccRecipient.EmailID = Email.ID), '') AS Recipients,"
    " (SELECT group_concat(FileName, ' ') FROM Attachment WHERE Attachment.EmailID = Email.ID) AS Files"
    " FROM Email";
// matchinfo=fts3: no table of document sizes (nothing here ranks by them).
const char* const kIndexTable =
    "CREATE VIRTUAL TABLE EmailSearch USING fts4(content='EmailSearchSource', Subject, Body, Sender,"
    " Recipients, Files, tokenize=unicode61, matchinfo=fts3)";
const char* const kStateTable = "CREATE TABLE EmailSearchState (IndexedTo INTEGER NOT NULL)";
// An indexed message leaves the index before its rows go (its words are read from them).
const char* const kDeleteTrigger =
    "CREATE TRIGGER EmailSearchDelete BEFORE DELETE ON Email"
    " WHEN OLD.ID <= (SELECT IndexedTo FROM EmailSearchState) BEGIN"
    " DELETE FROM EmailSearch WHERE docid = OLD.ID; END";
const char* const kUpdateBefore =
    "CREATE TRIGGER EmailSearchUpdateBefore BEFORE UPDATE OF ID, Subject, Body, NameFrom, AddressFrom ON Email"
    " WHEN OLD.ID <= (SELECT IndexedTo FROM EmailSearchState) BEGIN"
    " DELETE FROM EmailSearch WHERE docid = OLD.ID; END";
const char* const kUpdateAfter =
    "CREATE TRIGGER EmailSearchUpdateAfter AFTER UPDATE OF ID, Subject, Body, NameFrom, AddressFrom ON Email"
    " WHEN OLD.ID <= (SELECT IndexedTo FROM EmailSearchState) AND NEW.ID <= (SELECT IndexedTo FROM EmailSearchState)"
    " BEGIN INSERT INTO EmailSearch (docid, Subject, Body, Sender, Recipients, Files)"
    " SELECT rowid, Subject, Body, Sender, Recipients, Files FROM EmailSearchSource WHERE rowid = NEW.ID; END";

const char* const kIndexColumns = "Subject, Body, Sender, Recipients, Files";

long long Scalar(jet::Connection& c, const std::string& sql, const std::vector<jet::Variant>& params = {}) {
    jet::Recordset rs;
    if (params.empty()) {
        rs.Open(sql, c, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
        return rs.Eof() ? 0 : rs.Get(0).AsLong();
    }
    // Recordsets take no bound values: the values here are numbers the code made.
    std::string s = sql;
    for (const jet::Variant& v : params) {
        const std::size_t at = s.find('?');
        if (at == std::string::npos) break;
        s.replace(at, 1, std::to_string(v.AsLong()));
    }
    rs.Open(s, c, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    return rs.Eof() ? 0 : rs.Get(0).AsLong();
}

bool TableExists(jet::Connection& c, const char* name) {
    return c.HasRow("SELECT 1 FROM sqlite_master WHERE name = ?", {jet::Variant(name)});
}

}  // namespace

bool IsSearchIndexObject(const std::string& name) {
    return StartsWithNoCase(name, "EmailSearch");
}

std::vector<std::string> WithoutSearchIndex(const std::vector<std::string>& schema) {
    std::vector<std::string> kept;
    for (const std::string& s : schema) {
        // A line of jet::SchemaOf: "type|name|tbl_name|sql". The index's tables have indexes
        // of SQLite's own ("sqlite_autoindex_EmailSearch_segdir_1"): their table names them.
        const std::size_t bar1 = s.find('|');
        const std::size_t bar2 = bar1 == std::string::npos ? bar1 : s.find('|', bar1 + 1);
        const std::size_t bar3 = bar2 == std::string::npos ? bar2 : s.find('|', bar2 + 1);
        if (bar3 != std::string::npos && (IsSearchIndexObject(s.substr(bar1 + 1, bar2 - bar1 - 1)) ||
                                          IsSearchIndexObject(s.substr(bar2 + 1, bar3 - bar2 - 1))))
            continue;
        kept.push_back(s);
    }
    return kept;
}

bool EnsureSearchIndex(jet::Connection& c) {
    if (TableExists(c, "EmailSearchState") && TableExists(c, "EmailSearch")) return false;
    jet::Transaction t(c);
    for (const char* drop :
         {"DROP TRIGGER IF EXISTS EmailSearchDelete", "DROP TRIGGER IF EXISTS EmailSearchUpdateBefore",
          "DROP TRIGGER IF EXISTS EmailSearchUpdateAfter", "DROP TABLE IF EXISTS EmailSearch",
          "DROP VIEW IF EXISTS EmailSearchSource", "DROP TABLE IF EXISTS EmailSearchState"})
        c.Execute(drop);
    for (const char* create :
         {kSourceView, kIndexTable, kStateTable, kDeleteTrigger, kUpdateBefore, kUpdateAfter})
        c.Execute(create);
    c.Execute("INSERT INTO EmailSearchState (IndexedTo) VALUES (0)");
    t.Commit();
    return true;
}

void ResetSearchIndex(jet::Connection& c) {
    if (!TableExists(c, "EmailSearch")) return;
    // Dropped and made again: deleting the rows one by one would read every message.
    jet::Transaction t(c);
    c.Execute("DROP TABLE EmailSearch");
    c.Execute(kIndexTable);
    c.Execute("UPDATE EmailSearchState SET IndexedTo = 0");
    t.Commit();
}

SearchIndexProgress SearchIndexState(jet::Connection& c) {
    SearchIndexProgress p;
    const long long to = Scalar(c, "SELECT IndexedTo FROM EmailSearchState");
    // Counted on the small index of the correspondents, not on the rows with their bodies.
    p.pending =
        Scalar(c, "SELECT Count(*) FROM Email INDEXED BY EmailFromTo WHERE +ID > ?", {jet::Variant(to)});
    p.indexed =
        Scalar(c, "SELECT Count(*) FROM Email INDEXED BY EmailFromTo WHERE +ID <= ?", {jet::Variant(to)});
    return p;
}

long long IndexPendingMessages(jet::Connection& c, long long limit) {
    jet::Transaction t(c);
    // Read inside the transaction that writes: two connections catching up together never
    // index a message twice (the second one's write fails on the changed snapshot).
    const long long from = Scalar(c, "SELECT IndexedTo FROM EmailSearchState");
    const long long last =
        Scalar(c, "SELECT Max(ID) FROM (SELECT ID FROM Email WHERE ID > ? ORDER BY ID LIMIT ?)",
               {jet::Variant(from), jet::Variant(std::max<long long>(limit, 1))});
    if (last <= from) return 0;
    const long long n =
        c.Execute(std::string("INSERT INTO EmailSearch (docid, ") + kIndexColumns + ") SELECT rowid, " +
                      kIndexColumns + " FROM EmailSearchSource WHERE rowid > ? AND rowid <= ?",
                  {jet::Variant(from), jet::Variant(last)});
    c.Execute("UPDATE EmailSearchState SET IndexedTo = ?", {jet::Variant(last)});
    t.Commit();
    return std::max<long long>(n, 1);
}

bool CatchUpSearchIndex(jet::Connection& c, const std::function<bool(const SearchIndexProgress&)>& progress) {
    SearchIndexProgress p;
    bool counted = false;
    for (;;) {
        const long long n = IndexPendingMessages(c);
        if (n == 0) return true;
        if (!progress) continue;
        if (!counted) {
            p = SearchIndexState(c);
            counted = true;
        } else {
            p.indexed += n;
            p.pending = std::max<long long>(p.pending - n, 0);
        }
        if (!progress(p)) return false;
    }
}

// ---- the query ----

namespace {

struct Range {
    std::string from, to;  // "yyyy-mm-dd hh:mm:ss", empty for an open end
};

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// "2004", "2004-05" or "2004-05-03": the first second of its span and the first second
// after it.
std::optional<std::pair<std::string, std::string>> DateSpan(std::string_view s) {
    int y = 0, m = 0, d = 0;
    auto number = [](std::string_view v) { return std::stoi(std::string(v)); };
    if (s.size() == 4 && AllDigits(s)) {
        y = number(s);
    } else if (s.size() == 7 && s[4] == '-' && AllDigits(s.substr(0, 4)) && AllDigits(s.substr(5))) {
        y = number(s.substr(0, 4));
        m = number(s.substr(5));
    } else if (s.size() == 10 && s[4] == '-' && s[7] == '-' && AllDigits(s.substr(0, 4)) &&
               AllDigits(s.substr(5, 2)) && AllDigits(s.substr(8))) {
        y = number(s.substr(0, 4));
        m = number(s.substr(5, 2));
        d = number(s.substr(8));
    } else {
        return std::nullopt;
    }
    if (y < 100 || m > 12 || (m == 0 && s.size() > 4) || d > 31 || (d == 0 && s.size() > 7))
        return std::nullopt;
    char a[64], b[64];
    if (m == 0) {
        std::snprintf(a, sizeof a, "%04d-01-01 00:00:00", y);
        std::snprintf(b, sizeof b, "%04d-01-01 00:00:00", y + 1);
    } else if (d == 0) {
        std::snprintf(a, sizeof a, "%04d-%02d-01 00:00:00", y, m);
        std::snprintf(b, sizeof b, "%04d-%02d-01 00:00:00", m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1);
    } else {
        static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (d > days[m - 1]) return std::nullopt;
        std::snprintf(a, sizeof a, "%04d-%02d-%02d 00:00:00", y, m, d);
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        if (m == 2 && d == 29 && !leap) return std::nullopt;
        int ny = y, nm = m, nd = d + 1;
        if (nd > (m == 2 ? (leap ? 29 : 28) : days[m - 1])) {
            nd = 1;
            if (++nm > 12) {
                nm = 1;
                ++ny;
            }
        }
        std::snprintf(b, sizeof b, "%04d-%02d-%02d 00:00:00", ny, nm, nd);
    }
    return std::make_pair(std::string(a), std::string(b));
}

// Characters that join a word's letters and digits into one: everything at or above
// U+0080 except the common punctuation and symbol blocks; in ASCII, letters and digits.
bool IsWordChar(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<unsigned char>(c)) != 0;
    if (c <= 0xBF) return c == 0xAA || c == 0xB5 || c == 0xBA;
    if (c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows, ...
    if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
    if (c >= 0xFE30 && c <= 0xFE6F) return false;
    if (c >= 0xFF00 && c <= 0xFF0F) return false;
    if (c == 0xFEFF || c == 0xFFFD) return false;
    return true;
}

// The words of a term's text, as the index splits them.
std::vector<std::string> WordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = NextChar(text, at);
        if (IsWordChar(c)) {
            AppendUtf8(word, c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

struct Term {
    std::string field;  // lower case; empty for none
    std::string text;
    bool quoted = false;
};

std::vector<Term> SplitTerms(const std::string& text) {
    std::vector<Term> terms;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    while (i < n) {
        while (i < n && blank(text[i])) ++i;
        if (i >= n) break;
        Term t;
        std::size_t start = i;
        // field: directly before a word or a quote
        while (i < n && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
        if (i < n && i > start && text[i] == ':' && i + 1 < n && !blank(text[i + 1])) {
            t.field = LowerText(text.substr(start, i - start));
            ++i;
        } else {
            i = start;
        }
        if (i < n && text[i] == '"') {
            const std::size_t close = text.find('"', i + 1);
            const std::size_t end = close == std::string::npos ? n : close;
            t.text = text.substr(i + 1, end - i - 1);
            t.quoted = true;
            i = close == std::string::npos ? n : close + 1;
            // A star right after the closing quote makes its last word a prefix.
            if (i < n && text[i] == '*') {
                t.text += '*';
                ++i;
            }
        } else {
            const std::size_t b = i;
            while (i < n && !blank(text[i])) ++i;
            t.text = text.substr(b, i - b);
        }
        terms.push_back(std::move(t));
    }
    return terms;
}

const char* ColumnOf(const std::string& field) {
    if (field == "from") return "Sender";
    if (field == "to") return "Recipients";
    if (field == "subject") return "Subject";
    if (field == "file") return "Files";
    return nullptr;
}

std::string Literal(const std::string& text) {
    std::string s = text;
    std::erase(s, '\0');
    return "'" + SqlQuote(s) + "'";
}

}  // namespace

SearchQuery ParseSearchQuery(const std::string& text) {
    SearchQuery q;
    std::vector<std::string> match;
    for (Term& t : SplitTerms(text)) {
        q.empty = false;
        if (t.field == "date") {
            const std::size_t dots = t.text.find("..");
            std::optional<std::pair<std::string, std::string>> a, b;
            bool ok = true;
            if (dots == std::string::npos) {
                a = b = DateSpan(t.text);
                ok = a.has_value();
            } else {
                const std::string left = t.text.substr(0, dots), right = t.text.substr(dots + 2);
                if (!left.empty()) ok = (a = DateSpan(left)).has_value();
                if (ok && !right.empty()) ok = (b = DateSpan(right)).has_value();
                ok = ok && (a || b);
            }
            if (!ok) {
                q.error = "The date of \"date:" + t.text +
                          "\" cannot be read: write years, months or days as 2004, 2004-05 or 2004-05-03, a "
                          "range as 2004..2006.";
                continue;
            }
            if (a) q.clauses.push_back("Email.ReceivedTime >= " + Literal(a->first));
            if (b) q.clauses.push_back("Email.ReceivedTime < " + Literal(b->second));
            continue;
        }
        if (t.field == "is") {
            if (LowerText(t.text) != "hot") {
                q.error = "\"is:" + t.text + "\" is no search term: is:hot finds the hot messages.";
                continue;
            }
            q.clauses.push_back("Email.Active = '+'");
            continue;
        }
        if (t.field == "in") {
            q.clauses.push_back("Email.Folder = " + Literal(t.text));
            continue;
        }
        const char* column = ColumnOf(t.field);
        std::string body = t.text;
        if (!t.field.empty() && !column) body = t.field + ":" + t.text;  // no field: plain words
        const bool prefix = !body.empty() && body.back() == '*';
        std::vector<std::string> words = WordsOf(body);
        if (words.empty()) continue;
        for (const std::string& w : words) q.words.push_back(w + (prefix && &w == &words.back() ? "*" : ""));
        if (column) {
            // Standard FTS4 queries take a column name before a word only: each word of the
            // term in that column.
            for (std::size_t k = 0; k < words.size(); ++k)
                match.push_back(std::string(column) + ":" + words[k] +
                                (prefix && k + 1 == words.size() ? "*" : ""));
        } else {
            std::string phrase = "\"";
            for (std::size_t k = 0; k < words.size(); ++k) {
                if (k) phrase += ' ';
                phrase += words[k];
            }
            if (prefix) phrase += '*';
            phrase += '"';
            match.push_back(std::move(phrase));
        }
    }
    for (std::size_t k = 0; k < match.size(); ++k) {
        if (k) q.match += ' ';
        q.match += match[k];
    }
    return q;
}

std::string SearchCondition(const SearchQuery& query) {
    if (query.empty || !query.error.empty()) return "1 = 0";
    std::vector<std::string> parts = query.clauses;
    if (!query.match.empty())
        parts.insert(parts.begin(), "Email.ID IN (SELECT docid FROM EmailSearch WHERE EmailSearch MATCH " +
                                        Literal(query.match) + ")");
    // Terms without a letter or digit alone: nothing to look for.
    if (parts.empty()) return "1 = 0";
    std::string s = "(";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) s += " AND ";
        s += parts[k];
    }
    return s + ")";
}

// Above this many matches, reading the whole list index costs less than reading the rows.
constexpr long long kManyMatches = 1000;

std::vector<FoundMessage> SearchMessages(jet::Connection& c, const SearchQuery& query) {
    if (!c.InTransaction()) CatchUpSearchIndex(c);
    std::vector<FoundMessage> found;
    const std::string condition = SearchCondition(query);
    if (condition == "1 = 0") return found;
    // One statement and one row: the lines joined, each field with its tabs and line ends
    // made blanks (a recordset would read a long result in pages, the query again for each).
    auto field = [](const std::string& e) {
        return "replace(replace(replace(ifnull(" + e + ", ''), char(9), ' '), char(10), ' '), char(13), ' ')";
    };
    // Many matches are read from the list's index (date, subject, correspondent: no row and
    // none of its overflow pages is read, and the order is the index's), a few by their IDs.
    // The stored correspondent's name, needed only without a MeContact row, is read from the
    // row then.
    const bool many = !query.match.empty() && query.clauses.empty() &&
                      Scalar(c, "SELECT Count(*) FROM EmailSearch WHERE EmailSearch MATCH " +
                                    Literal(query.match)) > kManyMatches;
    jet::Recordset rs;
    rs.Open(
        "SELECT group_concat(Line, char(10)) FROM (SELECT Email.ID || char(9) || " +
            field("Email.ReceivedTime") + " || char(9) || " +
            field(
                "ifnull(MeContact.Name, (SELECT Row.FromToName FROM Email AS Row WHERE Row.ID = Email.ID))") +
            " || char(9) || " + field("Email.Subject") + " AS Line FROM Email " +
            (many ? "INDEXED BY EmailList " : "") +
            "LEFT JOIN MeContact ON Email.FromTo = MeContact.ID WHERE " + condition +
            " ORDER BY Email.ReceivedTime DESC, Email.ID DESC)",
        c, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    const std::string all = rs.Eof() ? std::string() : rs.Get(0).AsText();
    rs.Close();
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(at, end - at);
        at = end + 1;
        FoundMessage m;
        const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
        if (t3 == std::string::npos) continue;
        m.id = std::stoll(line.substr(0, t1));
        m.received = line.substr(t1 + 1, t2 - t1 - 1);
        m.correspondent = line.substr(t2 + 1, t3 - t2 - 1);
        m.subject = line.substr(t3 + 1);
        found.push_back(std::move(m));
    }
    return found;
}

long long CountSearchMatches(jet::Connection& c, const SearchQuery& query) {
    const std::string condition = SearchCondition(query);
    if (condition == "1 = 0") return 0;
    // Every message in the index has its row: the triggers take it out before the row goes.
    if (query.clauses.empty())
        return Scalar(c, "SELECT Count(*) FROM EmailSearch WHERE EmailSearch MATCH " + Literal(query.match));
    return Scalar(c, "SELECT Count(*) FROM Email WHERE " + condition);
}

// ---- marking the words ----

namespace {

// A letter as the index compares it: lower case, Latin letters without their accents.
char32_t FoldChar(char32_t c) {
    c = LowerChar(c);
    if (c < 0xC0 || c > 0x17F) {
        if (c == 0x451) return 0x435;  // ё as е
        return c;
    }
    // U+00E0..U+00FF; "/" keeps the letter (æ, ð, ÷, ø, þ).
    static constexpr std::string_view latin1 = "aaaaaa/ceeeeiiii/nooooo//uuuuy/y";
    // U+0100..U+017F, capitals and small letters in turn.
    static constexpr std::string_view extA =
        "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii//jjkkkllllllllllnnnnnnnnnoooooo//rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
    static_assert(latin1.size() == 0x20 && extA.size() == 0x80);
    char b = '/';
    if (c >= 0xE0 && c <= 0xFF)
        b = latin1[c - 0xE0];
    else if (c >= 0x100)
        b = extA[c - 0x100];
    if (b != '/') return static_cast<char32_t>(b);
    return c;
}

std::u32string Folded(std::string_view s) {
    std::u32string out;
    for (std::size_t at = 0; at < s.size();) out += FoldChar(NextChar(s, at));
    return out;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> FindSearchWords(const std::string& text,
                                                                 const std::vector<std::string>& words) {
    std::vector<std::pair<std::u32string, bool>> wanted;
    for (const std::string& w : words) {
        const bool prefix = !w.empty() && w.back() == '*';
        std::u32string f = Folded(prefix ? std::string_view(w).substr(0, w.size() - 1) : std::string_view(w));
        if (!f.empty()) wanted.emplace_back(std::move(f), prefix);
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (wanted.empty()) return ranges;
    std::u32string word;
    std::size_t begin = 0;
    auto close = [&](std::size_t end) {
        if (word.empty()) return;
        for (const auto& [w, prefix] : wanted) {
            if (prefix ? word.compare(0, w.size(), w) == 0 : word == w) {
                ranges.emplace_back(begin, end);
                break;
            }
        }
        word.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t here = at;
        const char32_t c = NextChar(text, at);
        if (IsWordChar(c)) {
            if (word.empty()) begin = here;
            word += FoldChar(c);
        } else {
            close(here);
        }
    }
    close(text.size());
    return ranges;
}

}  // namespace pv

// ---- keeping the index up ----

namespace pv {

namespace {

struct Indexer {
    std::string file, password;
    std::function<void(const SearchIndexProgress&)> progress;
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stop = false;
    bool work = true;
    std::atomic<bool> busy{true};
};

std::unique_ptr<Indexer>& TheIndexer() {
    static std::unique_ptr<Indexer> indexer;
    return indexer;
}

void RunIndexer(Indexer& self, std::string file, std::string password,
                std::function<void(const SearchIndexProgress&)> progress) {
    jet::Connection c;
    try {
        c.Open(file, password);
        c.Execute("PRAGMA synchronous = NORMAL");
    } catch (const std::exception& e) {
        LogNote("SearchIndex\r\n" + DescribeFailure(e).description);
        return;
    }
    int failures = 0;
    for (;;) {
        {
            std::unique_lock lock(self.mutex);
            self.wake.wait(lock, [&] { return self.stop || self.work; });
            if (self.stop) break;
            self.work = false;
        }
        try {
            const bool done = CatchUpSearchIndex(c, [&](const SearchIndexProgress& p) {
                if (progress) progress(p);
                std::lock_guard lock(self.mutex);
                return !self.stop;
            });
            failures = 0;
            if (done && progress) progress(SearchIndexState(c));
        } catch (const std::exception& e) {
            // Most often the window's connection wrote in between (a save, a delete): the
            // piece is undone whole and tried again shortly.
            if (++failures == 50) LogNote("SearchIndex\r\n" + DescribeFailure(e).description);
            std::unique_lock lock(self.mutex);
            self.wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return self.stop; });
            self.work = failures < 50 || self.work;
        }
        std::lock_guard lock(self.mutex);
        if (!self.work) self.busy = false;
    }
    try {
        c.Close();
    } catch (const std::exception&) {
    }
}

}  // namespace

void MessagesCommitted(jet::Connection& c) {
    if (Indexer* self = TheIndexer().get()) {
        {
            std::lock_guard lock(self->mutex);
            self->work = true;
            self->busy = true;
        }
        self->wake.notify_one();
        return;
    }
    if (c.InTransaction()) return;
    try {
        CatchUpSearchIndex(c);
    } catch (const std::exception& e) {
        LogNote("SearchIndex\r\n" + DescribeFailure(e).description);
    }
}

void StartSearchIndexer(const std::string& repositoryFile, const std::string& password,
                        std::function<void(const SearchIndexProgress&)> progress) {
    StopSearchIndexer();
    auto self = std::make_unique<Indexer>();
    self->file = repositoryFile;
    self->password = password;
    self->progress = progress;
    Indexer& ref = *self;
    self->thread = std::thread(RunIndexer, std::ref(ref), repositoryFile, password, std::move(progress));
    TheIndexer() = std::move(self);
}

void StopSearchIndexer() {
    std::unique_ptr<Indexer> self = std::move(TheIndexer());
    if (!self) return;
    {
        std::lock_guard lock(self->mutex);
        self->stop = true;
    }
    self->wake.notify_one();
    if (self->thread.joinable()) self->thread.join();
}

SearchIndexerPause::SearchIndexerPause() {
    if (const Indexer* self = TheIndexer().get()) {
        running_ = true;
        file_ = self->file;
        password_ = self->password;
        progress_ = self->progress;
        StopSearchIndexer();
    }
}

SearchIndexerPause::~SearchIndexerPause() {
    if (!running_) return;
    try {
        StartSearchIndexer(file_, password_, std::move(progress_));
    } catch (const std::exception& e) {
        LogNote("SearchIndex\r\n" + DescribeFailure(e).description);
    }
}

bool SearchIndexerBusy() {
    const Indexer* self = TheIndexer().get();
    return self && self->busy;
}

}  // namespace pv
