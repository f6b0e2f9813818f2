#include "parse/mime.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/messages.h"
#include "parse/encoding.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"

namespace pv {

// ---------------------------------------------------------------------------------------
// MessageFile

std::string ReadMessageFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT || errno == ENOTDIR) Raise(err::kFileNotFound, "File not found");
        Raise(err::kPathFileAccessError, "Path/File access error");
    }
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) Raise(err::kPathFileAccessError, "Path/File access error");
    return bytes;
}

void MessageFile::Open(const std::string& path) {
    Close();
    OpenBytes(ReadMessageFile(path));
}

void MessageFile::OpenBytes(std::string bytes) {
    bytes_ = std::move(bytes);
    OpenView(bytes_);
}

void MessageFile::OpenView(std::string_view bytes) {
    view_ = bytes;
    pos_ = 0;
    lines_ = 0;
    notices_ = LimitNotices{};
    open_ = true;
}

void MessageFile::Close() {
    open_ = false;
    view_ = {};
    std::string().swap(bytes_);
    pos_ = 0;
}

std::string MessageFile::ReadLine() {
    if (Eof()) Raise(err::kInputPastEndOfFile, "Input past end of file");
    const std::size_t size = view_.size();
    std::size_t end = pos_;
    while (end < size && view_[end] != '\r' && view_[end] != '\n') ++end;
    std::string line = win::BytesToText(view_.substr(pos_, end - pos_));
    if (end < size) {
        // CR LF is one line end; a lone CR or a lone LF is one too.
        pos_ = (view_[end] == '\r' && end + 1 < size && view_[end + 1] == '\n') ? end + 2 : end + 1;
    } else {
        pos_ = size;
    }
    ++lines_;
    return line;
}

// ---------------------------------------------------------------------------------------
// Small helpers

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool Contains(std::string_view text, std::string_view word) { return FindNoCase(text, word) != npos; }

bool StartsWithBlank(std::string_view line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// Whether the text is empty after TrimBlanks (only blanks and tabs).
bool IsBlankText(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// The first character after TrimBlanks, or 0 for a blank text.
char FirstNonBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t') return c;
    return 0;
}

// Case-respecting search that stays linear however the line and the boundary look
// (a hostile message may pair a long boundary with long lines of the same character).
bool ContainsExact(std::string_view text, std::string_view pattern) {
    const std::size_t m = pattern.size();
    if (m == 0 || text.size() < m) return false;
    if (m <= 4) return text.find(pattern) != npos;
    std::vector<std::size_t> fail(m, 0);
    for (std::size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && pattern[i] != pattern[k]) k = fail[k - 1];
        if (pattern[i] == pattern[k]) ++k;
        fail[i] = k;
    }
    for (std::size_t i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != pattern[k]) k = fail[k - 1];
        if (text[i] == pattern[k]) ++k;
        if (k == m) return true;
    }
    return false;
}

std::string TextAfterLast(const std::string& text, std::string_view delimiter) {
    std::string_view view = text;
    return TakeLastToken(view, delimiter, false);
}

std::string DateText(const OptDate& d) { return d ? win::FormatGeneralDate(*d) : std::string(); }

// PushBoundary / AddAttachFile with their limit box shown once per message.
void PushBoundaryOnce(std::string_view boundary, MessageRecord& record, MessageFile& file) {
    if (record.BoundaryCount >= kMaxBoundaries) {
        if (file.Notices().boundaries) return;
        file.Notices().boundaries = true;
    }
    PushBoundary(boundary, record);
}

void AddAttachFileOnce(std::string_view name, MessageRecord& record, MessageFile& file) {
    if (record.FilesNum >= kMaxAttachFiles) {
        if (file.Notices().attachments) return;
        file.Notices().attachments = true;
    }
    AddAttachFile(name, record);
}

// Reads the lines that continue an encoded file name (a blank or tab, then "=") and
// appends them to raw as they stand; returns the first line that does not continue it.
// The caller decodes the whole value at once, so two encoded words that meet at a fold are
// adjacent words: the blank between them goes and a character split across them survives.
std::string ReadEncodedContinuation(std::string& raw, MessageFile& file) {
    std::string next = file.ReadLine();
    while (StartsWithBlank(next) && FirstNonBlank(next) == '=') {
        raw += next;
        next = file.ReadLine();
    }
    return next;
}

// Appends one body line decoded with the part's transfer encoding. The line goes with its
// CR LF: base64 drops it, quoted-printable treats "=" CR LF as a soft line break.
void AppendDecodedLine(std::string& out, const std::string& line, const std::string& encoding) {
    std::string withEnd;
    withEnd.reserve(line.size() + 2);
    withEnd += line;
    withEnd += "\r\n";
    out += DecodeWordText(withEnd, encoding);
}

}  // namespace

std::string HtmlMetaCharset(std::string_view html) {
    // Browsers look for the declaration in the first 1024 bytes; mailers put long style
    // blocks before it, so a little more is searched.
    constexpr std::size_t kPrescanBytes = 8192;
    const std::string head = LowerText(html.substr(0, std::min(html.size(), kPrescanBytes)));
    for (std::size_t at = head.find("<meta"); at != npos; at = head.find("<meta", at + 5)) {
        const std::size_t end = std::min(head.find('>', at), head.size());
        const std::string_view tag = std::string_view(head).substr(at, end - at);
        std::size_t c = tag.find("charset");
        if (c == npos) continue;
        c += 7;
        while (c < tag.size() && (tag[c] == ' ' || tag[c] == '\t' || tag[c] == '\r' || tag[c] == '\n')) ++c;
        if (c >= tag.size() || tag[c] != '=') continue;
        ++c;
        while (c < tag.size() && (tag[c] == ' ' || tag[c] == '"' || tag[c] == '\'' || tag[c] == '\t')) ++c;
        std::size_t stop = c;
        while (stop < tag.size() && tag[stop] != '"' && tag[stop] != '\'' && tag[stop] != ';' &&
               tag[stop] != ' ' && tag[stop] != '/' && tag[stop] != '\t' && tag[stop] != '\r' &&
               tag[stop] != '\n')
            ++stop;
        if (stop > c) return std::string(tag.substr(c, stop - c));
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// Boundaries, attachment names, parameters

void PushBoundary(std::string_view boundary, MessageRecord& record) {
    if (record.BoundaryCount >= kMaxBoundaries) {
        ShowInfo("A lot of boundary.");
        return;
    }
    record.Boundaries[record.BoundaryCount] = TrimBlanks(boundary);
    ++record.BoundaryCount;
}

void AddAttachFile(std::string_view name, MessageRecord& record) {
    if (record.FilesNum >= kMaxAttachFiles) {
        ShowInfo("Attachment is great than " + std::to_string(kMaxAttachFiles));
        return;
    }
    record.AttachFiles[record.FilesNum] = TrimBlanks(name);
    ++record.FilesNum;
}

bool IsBoundaryLine(std::string_view line, const MessageRecord& record) {
    const int count = std::min<int>(record.BoundaryCount, kMaxBoundaries);
    for (int i = 0; i < count; ++i) {
        // An empty boundary (a multipart header without its parameter) marks no line.
        if (ContainsExact(line, record.Boundaries[i])) return true;
    }
    return false;
}

bool IsPartStart(std::string_view line, const MessageRecord& record, std::string_view headerName) {
    if (headerName.empty()) headerName = "content-type";
    std::size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    if (StartsWithNoCase(line.substr(start), headerName)) return true;
    return record.BoundaryCount > 0 && IsBoundaryLine(line, record);
}

std::string GetParam(std::string_view header, std::string_view name) {
    if (!Contains(header, name)) return {};
    std::string_view view = header;
    std::string value = TakeLastToken(view, name, false);
    std::string_view rest = value;
    value = TrimBlanks(TakeToken(rest, ";", false));
    if (!value.empty() && value[0] == '=') value.erase(0, 1);
    return TrimBlanks(value);
}

// ---------------------------------------------------------------------------------------
// Part headers

void ReadPartHeader(std::string& line, PartHeader& part, MessageFile& file, MessageRecord& record) {
    if (line.empty()) return;
    part = PartHeader{};
    std::string h = line;
    while (!Contains(h, "content") && !file.Eof()) h = file.ReadLine();

    while (Contains(h, "content") && !file.Eof()) {
        // Parameters continued on the next lines: join while the text ends with ";".
        // The last non-blank character is tracked as lines are added, so a long run of
        // continuation lines costs time in proportion to its length.
        std::size_t lastMark = npos;
        auto noteLast = [&h, &lastMark](std::size_t from) {
            for (std::size_t i = h.size(); i > from; --i) {
                if (h[i - 1] != ' ' && h[i - 1] != '\t') {
                    lastMark = i - 1;
                    return;
                }
            }
        };
        noteLast(0);
        while (lastMark != npos && h[lastMark] == ';' && !file.Eof()) {
            const std::size_t from = h.size();
            h += file.ReadLine();
            noteLast(from);
        }

        const std::string lower = LowerText(h);
        auto has = [&lower](std::string_view word) { return lower.find(word) != npos; };
        bool haveLookAhead = false;
        std::string lookAhead;
        // An application or image part: its name, possibly continued in encoded words.
        auto takeContentName = [&]() {
            part.Kind = PartKind::Attachment;
            std::string raw = TextAfterLast(h, "/");
            lookAhead = ReadEncodedContinuation(raw, file);
            haveLookAhead = true;
            bool decoded = false;
            h = DecodeHeaderText(raw, decoded);
            part.ContentName = StripQuote(GetParam(h, "name"));
            if (part.AttachName.empty()) part.AttachName = part.ContentName;
        };

        if (has("plain") && has("content-type")) {
            part.Kind = PartKind::Plain;
            part.Charset = StripQuote(TrimBlanks(GetParam(h, "charset")));
        } else if (has("transfer-encoding")) {
            part.TransferEncoding = TrimBlanks(TextAfterLast(h, ":"));
        } else if (has("application") && has("content-type")) {
            takeContentName();
        } else if (has("content-disposition")) {
            std::string raw = TrimBlanks(TextAfterLast(h, ":"));
            lookAhead = ReadEncodedContinuation(raw, file);
            haveLookAhead = true;
            bool decoded = false;
            h = DecodeHeaderText(raw, decoded);
            if (Contains(h, "attachment") || Contains(h, "inline")) {
                part.AttachName = StripQuote(GetParam(h, "filename"));
                if (part.AttachName.empty()) part.AttachName = part.ContentName;
                if (!part.AttachName.empty()) part.Kind = PartKind::Attachment;
            }
        } else if (has("multipart") && has("content-type")) {
            part.Kind = PartKind::Multipart;
            std::string b = GetParam(h, "boundary");
            // A value that itself contains the word "boundary" leaves nothing (or only the
            // closing quote) after its last occurrence: look for the parameter with "=".
            if (b.empty() || b == "\"") b = GetParam(h, "boundary=");
            if (b.empty() || b == "\"") b = GetParam(h, "boundary =");
            PushBoundaryOnce(StripQuote(b), record, file);
        } else if (has("html") && has("content-type")) {
            part.Kind = PartKind::Html;
            part.Charset = StripQuote(TrimBlanks(GetParam(h, "charset")));
        } else if (has("image") && has("content-type")) {
            takeContentName();
        } else if (has("delivery") || has("text")) {
            part.Kind = PartKind::OtherText;
        }
        // Anything else (Content-Description, Content-ID, ...) carries nothing we keep.

        if (haveLookAhead) {
            h = std::move(lookAhead);
        } else if (!file.Eof() && part.Kind != PartKind::OtherText) {
            h = file.ReadLine();
        } else {
            h.clear();
        }
    }
    line = std::move(h);
}

// ---------------------------------------------------------------------------------------
// Bodies

void ReadMultipartBody(const std::string& /*fileName*/, MessageRecord& record, std::string& line,
                       MessageFile& file, PartHeader& part, bool first) {
    // The decoded text of the plain part being read; it is converted with the part's own
    // charset when the part ends, and what was read of it is kept when reading fails.
    std::string plain;
    std::string plainCharset;
    auto flushPlain = [&]() {
        if (plain.empty()) return;
        const std::string text = std::move(plain);
        plain.clear();
        record.Body += ConvertCharset(text, plainCharset);
    };
    // The same for an HTML part: decoded from its charset, or from the charset its own
    // <meta> names when the part declares none.
    std::string html;
    std::string htmlCharset;
    auto flushHtml = [&]() {
        if (html.empty()) return;
        const std::string text = std::move(html);
        html.clear();
        const std::string charset = htmlCharset.empty() ? HtmlMetaCharset(text) : htmlCharset;
        record.HTMLBody += ConvertCharset(text, charset);
        record.HTMLCharset = charset;
    };

    try {
        while (!file.Eof()) {
            const std::size_t linesBefore = file.LinesRead();
            const std::string lineBefore = line;

            // The part header.
            if (first) {
                if (part.Kind == PartKind::Multipart) {
                    while (!IsPartStart(line, record, "") && !file.Eof()) line = file.ReadLine();
                    ReadPartHeader(line, part, file, record);
                }
                // Otherwise the message's own header stands for its only part.
                first = false;
            } else {
                if (!IsBoundaryLine(line, record)) {
                    while (!IsBoundaryLine(line, record) && !file.Eof()) line = file.ReadLine();
                }
                ReadPartHeader(line, part, file, record);
            }

            // The part body.
            switch (part.Kind) {
            case PartKind::Plain: {
                plainCharset = part.Charset;
                bool readAny = false;
                auto take = [&]() {
                    if (IsBoundaryLine(line, record)) return;
                    if (line.empty() && record.Body.empty() && plain.empty()) return;
                    AppendDecodedLine(plain, line, part.TransferEncoding);
                };
                while (!file.Eof() && !IsPartStart(line, record, "")) {
                    take();
                    line = file.ReadLine();
                    readAny = true;
                }
                // The file's last line belongs to the part too.
                if (file.Eof() && readAny && !IsPartStart(line, record, "")) take();
                flushPlain();
                ConvertHeaderCharsets(record, part.Charset);
                break;
            }
            case PartKind::Html: {
                htmlCharset = part.Charset;
                bool readAny = false;
                auto take = [&]() {
                    if (!IsBoundaryLine(line, record)) AppendDecodedLine(html, line, part.TransferEncoding);
                };
                auto inPart = [&]() { return !IsPartStart(line, record, "") || Contains(line, "</html>"); };
                while (!file.Eof() && inPart()) {
                    take();
                    line = file.ReadLine();
                    readAny = true;
                }
                if (file.Eof() && readAny && inPart()) take();
                flushHtml();
                if (!part.Charset.empty()) record.HTMLCharset = part.Charset;
                break;
            }
            case PartKind::Attachment:
                // Its lines are skipped by the next pass, up to the next boundary.
                AddAttachFileOnce(part.AttachName, record, file);
                break;
            case PartKind::Multipart:
                // The nested boundary is open now, so later searches match either level.
                if (!file.Eof()) line = file.ReadLine();
                break;
            default:
                break;
            }

            // Every pass moves on by at least one line.
            if (file.LinesRead() == linesBefore && line == lineBefore && !file.Eof()) line = file.ReadLine();
        }
    } catch (const std::exception& e) {
        flushPlain();
        flushHtml();
        ReportMessageError(record.Subject + " " + DateText(record.CreationTime), e);
    }
    file.Close();
}

void obxTakeBodyWithoutContent(const std::string& /*fileName*/, MessageRecord& record, MessageFile& file) {
    try {
        std::string line;
        while (!file.Eof() && !Contains(line, "BEGIN")) {
            line = file.ReadLine();
            if (!record.Body.empty() || !IsBlankText(line)) {
                record.Body += line;
                record.Body += "\r\n";
            }
        }
        if (Contains(line, "BEGIN")) MakeAttachFile(record, file, line);
    } catch (const std::exception& e) {
        ReportFailureA("obxTakeBodyWithoutContent", e);
    }
    file.Close();
}

void MakeAttachFile(MessageRecord& record, MessageFile& file, std::string& line) {
    try {
        while (Contains(line, "BEGIN")) {
            std::string_view view = line;
            AddAttachFileOnce(TakeLastToken(view, " ", false), record, file);
            // A "begin" line at the very end of the file: nothing follows it.
            if (file.Eof()) break;
            do {
                line = file.ReadLine();
            } while (!Contains(line, "END") && !file.Eof());
            if (Contains(line, "END")) {
                while (!IsBlankText(line) && !file.Eof()) line = file.ReadLine();
                // Further blocks follow after blank lines: go on with the next one.
                while (IsBlankText(line) && !file.Eof()) line = file.ReadLine();
            }
        }
    } catch (const std::exception& e) {
        ReportFailureA("MakeAttachFile", e);
    }
}

}  // namespace pv
