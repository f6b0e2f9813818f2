#pragma once
// Small text routines the parsers, the mailbox reader and the import runs rely on. Texts
// are UTF-8; delimiters are searched without regard to letter case.

#include <string>
#include <string_view>

#include "app/messages.h"
#include "platform/err.h"
#include "platform/oledate.h"

namespace pv {

// The text before the first occurrence of delimiter (the whole source when it is not
// there). With cut, source becomes the text after it (empty when it is not there).
std::string TakeToken(std::string& source, std::string_view delimiter, bool cut);
// The same on a view: cutting only moves the view, so a loop that takes every token of a
// long text costs time proportional to the text.
std::string TakeToken(std::string_view& source, std::string_view delimiter, bool cut);

// The text after the last occurrence of delimiter (the whole source when it is not there).
// With cut, source becomes the text before it (empty when it is not there).
std::string TakeLastToken(std::string& source, std::string_view delimiter, bool cut);
std::string TakeLastToken(std::string_view& source, std::string_view delimiter, bool cut);

// Every tab becomes a blank, then leading and trailing blanks are removed.
std::string TrimBlanks(std::string_view text);

// TrimBlanks, then at most one of ' " < > removed at each end.
std::string StripQuote(std::string_view text);

// The entry ID of a message known by its subject and time: the subject, "_" and the time
// as yyyymmddhhmmss. The repository keeps 255 characters of an entry ID, so the subject
// part is cut (never inside a character) to leave room for the time: two messages whose
// long subjects share their start still differ by their times.
std::string dbxMakeEntryId(std::string_view subject, Date time);
constexpr std::size_t kEntryIdChars = 255;

// The parser's notices, added to the list that goes with the record: a box with text, and
// "Error: " & text as ShowError reports it (logged, shown unless silent).
void AddInfoNotice(NoticeList& notices, const std::string& text);
void AddErrorNotice(NoticeList& notices, const std::string& text, bool silent = false);
// The report of a message that could not be read: the error (number, blank, description,
// CR LF, text), logged and shown, and the request to keep a copy of the message in the log
// folder (the holder of the message's bytes writes it).
void AddMessageErrorNotices(NoticeList& notices, const std::string& text, const FailureInfo& failure);

// "pv" & the seconds of now since its midnight, rounded & ".txt": the name of a copy of a
// message kept in the log folder.
std::string TimerFileName(Date now);

}  // namespace pv
