#pragma once
// MIME bodies and attachment names. After the header loop of the header parser this reads
// the rest of a message file: the part headers, the plain-text and HTML bodies (undoing
// base64 and quoted-printable line by line), the names of attachments, and for a message
// without a recognised Content-Type the body text as it stands and the names of uuencoded
// attachments. Attachment contents are not extracted: the repository keeps the raw message.
//
// The reader is line-based and tolerant: a part's header is read field by field up to its
// empty line, and a part ends at a delimiter line of any open boundary.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/messages.h"
#include "parse/message_record.h"
#include "platform/windows/codepage.h"

namespace pv {

// The bytes of a message file: Failure 53 "File not found" when it does not exist, 75
// "Path/File access error" when it cannot be read.
std::string ReadMessageFile(const std::string& path);

// A message file read line by line. The file is read whole as bytes; a line ends at CR,
// CR LF or a bare LF (files saved on Linux), the line end not being part of the line, and
// every byte becomes the character it is in the file's ANSI code page (one byte, one
// character). The readers of the body decode in that code page too.
class MessageFile {
public:
    explicit MessageFile(const win::CodePage& codePage) : codePage_(codePage) {}
    // The ANSI code page the file's bytes are read in.
    const win::CodePage& TextCodePage() const { return codePage_; }

    // Reads the file; Failure 53 "File not found" when it does not exist, 75 "Path/File
    // access error" when it cannot be read.
    void Open(const std::string& path);
    // Takes the bytes of a message directly.
    void OpenBytes(std::string bytes);
    // Reads bytes that the caller keeps alive until Close.
    void OpenView(std::string_view bytes);
    // Releases the bytes; harmless when already closed.
    void Close();

    bool IsOpen() const { return open_; }
    // True when every line has been read (also when the file is closed).
    bool Eof() const { return !open_ || pos_ >= view_.size(); }
    // The next line as text; Failure 62 "Input past end of file" at the end.
    std::string ReadLine();
    // How many lines have been read: lets a caller tell whether a step moved on.
    std::size_t LinesRead() const { return lines_; }

    // The limit boxes ("A lot of boundary.", "Attachment is great than 20", the Cc limit)
    // are shown once per message: a hostile message with thousands of parts must not
    // become thousands of modal boxes. Further drops go on without a box.
    struct LimitNotices {
        bool boundaries = false;
        bool attachments = false;
        bool cc = false;
    };
    LimitNotices& Notices() { return notices_; }
    // The notices of the message being read, in their order: the list the parse gave
    // (UseNotes), else the file's own.
    void UseNotes(NoticeList& notes) { notes_ = &notes; }
    NoticeList& Notes() { return notes_ ? *notes_ : ownNotes_; }

private:
    win::CodePage codePage_;
    LimitNotices notices_;
    NoticeList* notes_ = nullptr;
    NoticeList ownNotes_;
    std::string bytes_;
    std::string_view view_;
    std::size_t pos_ = 0;
    std::size_t lines_ = 0;
    bool open_ = false;
};

// The values of one MIME part header.
struct PartHeader {
    PartKind Kind = PartKind::None;
    std::string Charset;           // charset parameter of a plain or HTML Content-Type
    std::string ContentName;       // name parameter of an application or image Content-Type
    std::string TransferEncoding;  // value of Content-Transfer-Encoding, trimmed
    std::string AttachName;        // disposition filename, else ContentName
};

// Reads one part header from line on (an empty line changes nothing). part gets the values
// found; line is left holding the first line after the header (or an empty text).
void ReadPartHeader(std::string& line, PartHeader& part, MessageFile& file, MessageRecord& record);

// Reads the body of a message whose own Content-Type was recognised (record.MessageKind
// not None), single part or multipart, from line on; first is set by the header parser.
// A failure adds its error report and the request to keep a copy of the message to
// file.Notes() and ends the reading: the record keeps the body read so far. Closes the
// file.
void ReadMultipartBody(const std::string& fileName, MessageRecord& record, std::string& line,
                       MessageFile& file, PartHeader& part, bool first);

// Reads the body of a message without a recognised Content-Type: the text as it stands
// (leading empty lines dropped, every line ending in CR LF) but for its uuencoded files,
// whose names MakeAttachFile records. A failure is caught and its report added to
// file.Notes(). Closes the file.
void obxTakeBodyWithoutContent(const std::string& fileName, MessageRecord& record, MessageFile& file);

// Whether the line begins a uuencoded file: "begin", a blank, three or four octal digits,
// a blank and a name ("begin 644 patch.diff"); a word "begin" anywhere else is text.
bool IsUuencodeBegin(std::string_view line);

// From line on (a line IsUuencodeBegin accepts), records the name of each uuencoded file
// (the rest of its begin line) and skips its lines up to "end"; further blocks after
// blank lines are read the same way. line is left holding the first line of text after
// the blocks, or empty when the file ended. Catches its failures.
void MakeAttachFile(MessageRecord& record, MessageFile& file, std::string& line);

// The value of parameter name in a header text: the text after the last occurrence of
// the name (case ignored), up to the next ";", trimmed, one leading "=" dropped, trimmed
// again. Empty when the header does not hold the name. Quotes stay in the value.
std::string GetParam(std::string_view header, std::string_view name);

// The charset an HTML document declares in a <meta charset=...> or <meta http-equiv
// content="...; charset=..."> near its start (lower-cased), or "" when it declares none.
std::string HtmlMetaCharset(std::string_view html);

// Whether the line is a delimiter line of one of the open boundaries: "--" and the
// boundary (case respected) at its start, after any blanks.
bool IsBoundaryLine(std::string_view line, const MessageRecord& record);

// Whether the line, trimmed, begins with headerName (case ignored; empty means
// "content-type"), or a boundary is open and the line is a boundary line.
bool IsPartStart(std::string_view line, const MessageRecord& record, std::string_view headerName);

// Opens a boundary; with 10 open, the notice "A lot of boundary." and nothing is added.
void PushBoundary(std::string_view boundary, MessageRecord& record, NoticeList& notices);

// Records an attachment name; with 20 recorded, the notice "Attachment is great than 20"
// and nothing is added.
void AddAttachFile(std::string_view name, MessageRecord& record, NoticeList& notices);

}  // namespace pv
