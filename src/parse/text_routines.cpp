/*
 * Cuts, trims and composes the short texts the parsers work with, and builds the notices that
 * accompany a record. The four token routines share two templates, one searching from the front
 * and one from the back, each instantiated for an owning string and for a view. Notices are
 * appended to the caller's list in call order; nothing is shown or written here.
 */
#include "parse/text_routines.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/messages.h"
#include "platform/oledate.h"
#include "platform/text.h"

namespace pv {

namespace {

template <typename Source>
std::string TakeFirst(Source& source, std::string_view delimiter, bool cut) {
    const std::string_view s(source);
    const std::size_t at = FindNoCase(s, delimiter);
    if (at == std::string_view::npos) {
        std::string whole(s);
        if (cut) source = Source();
        return whole;
    }
    // Copied before source is replaced, because s looks into source. "a;b;c" cut at ";" gives "a"
    // and leaves "b;c".
    std::string before(s.substr(0, at));
    if (cut) source = Source(s.substr(at + delimiter.size()));
    return before;
}

template <typename Source>
std::string TakeLast(Source& source, std::string_view delimiter, bool cut) {
    const std::string_view s(source);
    const std::size_t at = FindLastNoCase(s, delimiter);
    if (at == std::string_view::npos) {
        std::string whole(s);
        if (cut) source = Source();
        return whole;
    }
    // "a;b;c" cut at ";" gives "c" and leaves "a;b"; as in TakeFirst, the copy comes before source
    // changes.
    std::string after(s.substr(at + delimiter.size()));
    if (cut) source = Source(s.substr(0, at));
    return after;
}

bool IsQuoteChar(char c) {
    return c == '\'' || c == '"' || c == '<' || c == '>';
}

}  // namespace

std::string TakeToken(std::string& source, std::string_view delimiter, bool cut) {
    return TakeFirst(source, delimiter, cut);
}

std::string TakeToken(std::string_view& source, std::string_view delimiter, bool cut) {
    return TakeFirst(source, delimiter, cut);
}

std::string TakeLastToken(std::string& source, std::string_view delimiter, bool cut) {
    return TakeLast(source, delimiter, cut);
}

std::string TakeLastToken(std::string_view& source, std::string_view delimiter, bool cut) {
    return TakeLast(source, delimiter, cut);
}

std::string TrimBlanks(std::string_view text) {
    std::size_t first = 0, last = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    std::string out(text.substr(first, last - first));
    // Tabs inside the text become blanks too; line ends are no blanks here and stay.
    for (char& c : out)
        if (c == '\t') c = ' ';
    return out;
}

std::string StripQuote(std::string_view text) {
    std::string s = TrimBlanks(text);
    // The four quote characters are ASCII, so the ends can be tested byte-wise.
    if (!s.empty() && IsQuoteChar(s.front())) s.erase(0, 1);
    // Tested for emptiness again, since a lone quote was already removed at the front. "<<a>>"
    // becomes "<a>".
    if (!s.empty() && IsQuoteChar(s.back())) s.pop_back();
    return s;
}

std::string dbxMakeEntryId(std::string_view subject, Date time) {
    const DateParts p = SplitDate(time);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    // Measured rather than assumed: "_" and 14 digits are 15 characters, which leaves 240 for the
    // subject.
    const std::size_t stampChars = std::strlen(stamp);
    return LeftChars(subject, kEntryIdChars - stampChars) + stamp;
}

void AddInfoNotice(NoticeList& notices, const std::string& text) {
    notices.push_back({Notice::Kind::Info, text, false});
}

void AddErrorNotice(NoticeList& notices, const std::string& text, bool silent) {
    notices.push_back({Notice::Kind::Error, "Error: " + text, silent});
}

void AddMessageErrorNotices(NoticeList& notices, const std::string& text, const FailureInfo& failure) {
    AddErrorNotice(notices, std::to_string(failure.number) + " " + failure.description + "\r\n" + text);
    // Comes after the error report, with no text of its own.
    notices.push_back({Notice::Kind::KeepCopy, {}, false});
}

std::string TimerFileName(Date now) {
    // The fraction of the day as seconds: noon, .5, gives "pv43200.txt".
    const double seconds = (now - std::floor(now)) * 86400.0;
    return "pv" + std::to_string(std::llround(seconds)) + ".txt";
}

}  // namespace pv
