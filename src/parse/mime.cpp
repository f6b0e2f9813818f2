#include "parse/mime.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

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
    std::string line = win::BytesToText(view_.substr(pos_, end - pos_), codePage_);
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

bool Contains(std::string_view text, std::string_view word) {
    return FindNoCase(text, word) != npos;
}

bool StartsWithBlank(std::string_view line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// Whether the text is empty after TrimBlanks (only blanks and tabs).
bool IsBlankText(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t') return false;
    return true;
}

std::string DateText(const OptDate& d) {
    return d ? win::FormatGeneralDate(*d) : std::string();
}

// PushBoundary / AddAttachFile with their limit box shown once per message.
void PushBoundaryOnce(std::string_view boundary, MessageRecord& record, MessageFile& file) {
    if (record.BoundaryCount >= kMaxBoundaries) {
        if (file.Notices().boundaries) return;
        file.Notices().boundaries = true;
    }
    PushBoundary(boundary, record, file.Notes());
}

void AddAttachFileOnce(std::string_view name, MessageRecord& record, MessageFile& file) {
    if (record.FilesNum >= kMaxAttachFiles) {
        if (file.Notices().attachments) return;
        file.Notices().attachments = true;
    }
    AddAttachFile(name, record, file.Notes());
}

// Whether a transfer encoding names base64.
bool IsBase64Encoding(std::string_view encoding) {
    return EqualsNoCase(TrimBlanks(encoding), "base64");
}

// Whether text labelled base64 is base64: nothing but its alphabet, "=" and white space.
bool LooksLikeBase64(std::string_view text) {
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
            c == '/' || c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return false;
    }
    return true;
}

// Appends one body line decoded with the part's transfer encoding. The line goes with its
// CR LF: base64 drops it, quoted-printable treats "=" CR LF as a soft line break.
void AppendDecodedLine(std::string& out, const std::string& line, const std::string& encoding,
                       const win::CodePage& codePage) {
    std::string withEnd;
    withEnd.reserve(line.size() + 2);
    withEnd += line;
    withEnd += "\r\n";
    out += DecodeWordText(withEnd, encoding, codePage);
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

void PushBoundary(std::string_view boundary, MessageRecord& record, NoticeList& notices) {
    if (record.BoundaryCount >= kMaxBoundaries) {
        AddInfoNotice(notices, "A lot of boundary.");
        return;
    }
    record.Boundaries[record.BoundaryCount] = TrimBlanks(boundary);
    ++record.BoundaryCount;
}

void AddAttachFile(std::string_view name, MessageRecord& record, NoticeList& notices) {
    if (record.FilesNum >= kMaxAttachFiles) {
        AddInfoNotice(notices, "Attachment is great than " + std::to_string(kMaxAttachFiles));
        return;
    }
    record.AttachFiles[record.FilesNum] = TrimBlanks(name);
    ++record.FilesNum;
}

bool IsBoundaryLine(std::string_view line, const MessageRecord& record) {
    // A delimiter line is "--" and the boundary at the start of the line (RFC 2046, 5.1.1);
    // a boundary met inside a line of text ("body" holds "b") marks nothing.
    std::size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    if (line.size() < start + 2 || line[start] != '-' || line[start + 1] != '-') return false;
    const std::string_view rest = line.substr(start + 2);
    const int count = std::min<int>(record.BoundaryCount, kMaxBoundaries);
    for (int i = 0; i < count; ++i) {
        // An empty boundary (a multipart header without its parameter) marks no line.
        const std::string& b = record.Boundaries[i];
        if (!b.empty() && rest.starts_with(b)) return true;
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

namespace {

// Whether the line is the close delimiter of an open boundary: "--", the boundary, "--".
bool IsCloseDelimiter(std::string_view line, const MessageRecord& record) {
    std::size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    std::string_view rest = line.substr(start);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    const int count = std::min<int>(record.BoundaryCount, kMaxBoundaries);
    for (int i = 0; i < count; ++i) {
        const std::string& b = record.Boundaries[i];
        if (!b.empty() && rest.size() == b.size() + 4 && rest.starts_with("--") &&
            rest.substr(2, b.size()) == b && rest.ends_with("--"))
            return true;
    }
    return false;
}

// Whether the line is a header field's first line: a name of printable characters without
// blanks, then ":".
bool IsFieldLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c <= ' ' || c >= 0x7F) return false;
    }
    return true;
}

// The media type of a Content-Type value, lower-cased ("text/plain"; "text" alone, an
// empty value or one ending in ";" without a type read as text/plain).
std::string MediaType(std::string_view value) {
    std::string_view v = value.substr(0, value.find(';'));
    std::string type = LowerText(TrimBlanks(v));
    type.erase(std::remove(type.begin(), type.end(), '"'), type.end());
    if (type.empty() || type == "text" || type == "text/") return "text/plain";
    return type;
}

// The values of one part header as its fields give them, in any order.
struct PartFields {
    bool haveType = false;
    std::string type;      // Content-Type, unfolded
    std::string encoding;  // Content-Transfer-Encoding
    bool haveDisposition = false;
    std::string disposition;  // Content-Disposition, unfolded
};

void TakeField(const std::string& field, PartFields& f) {
    const std::size_t colon = field.find(':');
    const std::string name = LowerText(TrimBlanks(std::string_view(field).substr(0, colon)));
    const std::string value = TrimBlanks(std::string_view(field).substr(colon + 1));
    if (name == "content-type" && !f.haveType) {
        f.haveType = true;
        f.type = value;
    } else if (name == "content-transfer-encoding" && f.encoding.empty()) {
        f.encoding = value;
    } else if (name == "content-disposition" && !f.haveDisposition) {
        f.haveDisposition = true;
        f.disposition = value;
    }
}

// The part's kind, charset, names and boundary from its fields.
void ApplyFields(const PartFields& f, PartHeader& part, MessageFile& file, MessageRecord& record) {
    part.TransferEncoding = TrimBlanks(f.encoding);
    const std::string type = f.haveType ? MediaType(f.type) : "text/plain";
    const std::string major = type.substr(0, type.find('/'));
    // Names may be encoded words (a name folded over lines is decoded whole).
    const win::CodePage& codePage = file.TextCodePage();
    auto nameOf = [&codePage](const std::string& value, std::string_view param) {
        bool decoded = false;
        return StripQuote(GetParam(DecodeHeaderText(value, decoded, codePage), param));
    };
    if (major == "multipart") {
        part.Kind = PartKind::Multipart;
        std::string b = GetParam(f.type, "boundary");
        // A value that itself contains the word "boundary" leaves nothing (or only the
        // closing quote) after its last occurrence: look for the parameter with "=".
        if (b.empty() || b == "\"") b = GetParam(f.type, "boundary=");
        if (b.empty() || b == "\"") b = GetParam(f.type, "boundary =");
        PushBoundaryOnce(StripQuote(b), record, file);
    } else if (type == "text/plain") {
        part.Kind = PartKind::Plain;
        part.Charset = StripQuote(TrimBlanks(GetParam(f.type, "charset")));
    } else if (type == "text/html") {
        part.Kind = PartKind::Html;
        part.Charset = StripQuote(TrimBlanks(GetParam(f.type, "charset")));
    } else if (major == "application" || major == "image" || major == "audio" || major == "video") {
        part.Kind = PartKind::Attachment;
        part.ContentName = nameOf(f.type, "name");
        part.AttachName = part.ContentName;
    } else if (major == "text" || type.find("delivery") != npos) {
        part.Kind = PartKind::OtherText;
    }
    if (f.haveDisposition) {
        bool decoded = false;
        const std::string d = DecodeHeaderText(f.disposition, decoded, codePage);
        const std::string kind = LowerText(TrimBlanks(std::string_view(d).substr(0, d.find(';'))));
        if (kind == "attachment" || kind == "inline") {
            std::string name = StripQuote(GetParam(d, "filename"));
            if (name.empty()) name = part.ContentName.empty() ? nameOf(f.type, "name") : part.ContentName;
            part.AttachName = name;
            // A text shown inline is text as well as a file; anything else with a name is
            // a file.
            const bool inlineText =
                kind == "inline" && (part.Kind == PartKind::Plain || part.Kind == PartKind::Html);
            if (!name.empty() && !inlineText && part.Kind != PartKind::Multipart)
                part.Kind = PartKind::Attachment;
        }
    } else if ((part.Kind == PartKind::Plain || part.Kind == PartKind::Html) && f.haveType) {
        // A text part named by its type alone stays text, its name kept as a file's.
        part.AttachName = nameOf(f.type, "name");
    }
}

}  // namespace

void ReadPartHeader(std::string& line, PartHeader& part, MessageFile& file, MessageRecord& record) {
    if (line.empty()) return;
    part = PartHeader{};
    PartFields fields;
    std::string field;  // the field being read, its continuation lines joined
    auto finish = [&] {
        if (!field.empty()) TakeField(field, fields);
        field.clear();
    };
    // After a boundary line the part's header runs to the empty line and holds any fields
    // (none: the part is text/plain). Otherwise the message's own header is being read:
    // its Content- fields from this line on, up to the first other field.
    const bool ofPart = IsBoundaryLine(line, record);
    if (ofPart && IsCloseDelimiter(line, record)) {
        // The end of a multipart ("--boundary--") begins no part: what follows up to the
        // next boundary is its epilogue.
        line = file.Eof() ? std::string() : file.ReadLine();
        return;
    }
    std::string h = ofPart ? (file.Eof() ? std::string() : file.ReadLine()) : line;
    while (true) {
        if (h.empty()) break;  // the end of the header (the part's text follows)
        if (StartsWithBlank(h) && !field.empty()) {
            field += ' ';
            field += TrimBlanks(h);
        } else if (IsFieldLine(h) && (ofPart || StartsWithNoCase(TrimBlanks(h), "content-"))) {
            finish();
            field = h;
        } else if (!field.empty() && field.find_last_not_of(" \t") != npos &&
                   field[field.find_last_not_of(" \t")] == ';' && h.find(':') == npos &&
                   !IsBoundaryLine(h, record)) {
            // Parameters some mailers write on the next line without folding it.
            field += ' ';
            field += TrimBlanks(h);
        } else {
            break;  // another field of the message, a boundary, or text without a header
        }
        if (file.Eof()) {
            h.clear();
            break;
        }
        h = file.ReadLine();
    }
    finish();
    ApplyFields(fields, part, file, record);
    line = std::move(h);
}

// ---------------------------------------------------------------------------------------
// Bodies

void ReadMultipartBody(const std::string& /*fileName*/, MessageRecord& record, std::string& line,
                       MessageFile& file, PartHeader& part, bool first) {
    const win::CodePage& codePage = file.TextCodePage();
    // The decoded text of the plain part being read; it is converted with the part's own
    // charset when the part ends, and what was read of it is kept when reading fails.
    std::string plain;
    std::string plainCharset;
    // The part's lines as written, while its transfer encoding is base64: text so labelled
    // that is no base64 is kept as it stands.
    std::string plainWritten;
    bool plainBase64 = false;
    auto flushPlain = [&]() {
        if (plainBase64 && !LooksLikeBase64(plainWritten)) plain = std::move(plainWritten);
        plainWritten.clear();
        plainBase64 = false;
        if (plain.empty()) return;
        const std::string text = std::move(plain);
        plain.clear();
        record.Body += ConvertCharset(text, plainCharset, codePage);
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
        record.HTMLBody += ConvertCharset(text, charset, codePage);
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
                    plainBase64 = IsBase64Encoding(part.TransferEncoding);
                    // A text part with a file name is a file as well.
                    if (!part.AttachName.empty()) AddAttachFileOnce(part.AttachName, record, file);
                    bool readAny = false;
                    auto take = [&]() {
                        if (IsBoundaryLine(line, record)) return;
                        if (line.empty() && record.Body.empty() && plain.empty()) return;
                        AppendDecodedLine(plain, line, part.TransferEncoding, codePage);
                        if (plainBase64) {
                            plainWritten += line;
                            plainWritten += "\r\n";
                        }
                    };
                    // Only a boundary ends a part: a line of its text may begin "Content-Type:"
                    // (a bounce quoting the message it returns).
                    while (!file.Eof() && !IsBoundaryLine(line, record)) {
                        take();
                        line = file.ReadLine();
                        readAny = true;
                    }
                    // The file's last line belongs to the part too.
                    if (file.Eof() && readAny && !IsBoundaryLine(line, record)) take();
                    flushPlain();
                    ConvertHeaderCharsets(record, part.Charset, codePage);
                    break;
                }
                case PartKind::Html: {
                    htmlCharset = part.Charset;
                    bool readAny = false;
                    auto take = [&]() {
                        if (!IsBoundaryLine(line, record))
                            AppendDecodedLine(html, line, part.TransferEncoding, codePage);
                    };
                    auto inPart = [&]() { return !IsBoundaryLine(line, record); };
                    while (!file.Eof() && inPart()) {
                        take();
                        line = file.ReadLine();
                        readAny = true;
                    }
                    if (file.Eof() && readAny && inPart()) take();
                    flushHtml();
                    if (!part.Charset.empty()) record.HTMLCharset = part.Charset;
                    // Raw 8-bit header text is in the charset the message declares for its text.
                    if (!part.Charset.empty()) ConvertHeaderCharsets(record, part.Charset, codePage);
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
        AddMessageErrorNotices(file.Notes(), record.Subject + " " + DateText(record.CreationTime),
                               DescribeFailure(e));
    }
    file.Close();
}

bool IsUuencodeBegin(std::string_view line) {
    // "begin", a blank, the file's mode in three or four octal digits, a blank, its name.
    if (line.size() < 11 || !StartsWithNoCase(line, "begin ")) return false;
    std::size_t i = 6, digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '7') {
        ++i;
        ++digits;
    }
    if (digits < 3 || digits > 4 || i >= line.size() || line[i] != ' ') return false;
    return !IsBlankText(line.substr(i + 1));
}

void obxTakeBodyWithoutContent(const std::string& /*fileName*/, MessageRecord& record, MessageFile& file) {
    try {
        while (!file.Eof()) {
            std::string line = file.ReadLine();
            if (IsUuencodeBegin(line)) {
                // The blocks leave the text; what follows them is text again.
                MakeAttachFile(record, file, line);
                if (line.empty()) continue;
            }
            if (!record.Body.empty() || !IsBlankText(line)) {
                record.Body += line;
                record.Body += "\r\n";
            }
        }
    } catch (const std::exception& e) {
        AddErrorNotice(file.Notes(), ReportLayoutA("obxTakeBodyWithoutContent", DescribeFailure(e)));
    }
    file.Close();
}

void MakeAttachFile(MessageRecord& record, MessageFile& file, std::string& line) {
    try {
        while (IsUuencodeBegin(line)) {
            // The name is the rest of the line after the mode (it may hold blanks).
            const std::size_t nameAt = line.find(' ', 6);
            AddAttachFileOnce(TrimBlanks(std::string_view(line).substr(nameAt + 1)), record, file);
            line.clear();
            // A "begin" line at the very end of the file: nothing follows it.
            if (file.Eof()) break;
            // The encoded lines up to "end"; a block cut short by the next "begin" ends there.
            bool next = false;
            while (!file.Eof()) {
                line = file.ReadLine();
                if (TrimBlanks(line) == "end") break;
                if (IsUuencodeBegin(line)) {
                    next = true;
                    break;
                }
            }
            if (next) continue;
            line.clear();
            // Blank lines after a block; then another block, or text.
            while (!file.Eof()) {
                line = file.ReadLine();
                if (!IsBlankText(line)) break;
                line.clear();
            }
        }
    } catch (const std::exception& e) {
        AddErrorNotice(file.Notes(), ReportLayoutA("MakeAttachFile", DescribeFailure(e)));
    }
}

}  // namespace pv
