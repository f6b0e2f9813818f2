#pragma once
// The attachments of a raw message, decoded: a walk of its MIME structure (nested
// multiparts to a bounded depth) that gives every part meant as a file, its name (RFC 2231
// parameters, continuations and charsets; RFC 2047 encoded words; raw UTF-8 or bytes of the
// ANSI code page) and its bytes undone from base64, quoted-printable or uuencode; and, in a
// text without MIME structure, the uuencoded files ("begin 644 name" ... "end"). Pure:
// bytes in, attachments out; the names are as the message gives them, not yet safe as file
// names. Bytes of a name that declares no charset and is no UTF-8 are read in the code page
// the caller gives.

#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/codepage.h"

namespace pv {

struct MessageAttachment {
    std::string name;         // UTF-8; "" when the part names no file
    std::string contentType;  // lower case, "application/octet-stream" when none
    std::string bytes;        // the decoded content
};

// Every attachment of the message, in the order of the message. Multiparts nest at most
// kMaxMimeDepth deep and at most kMaxMimeParts parts are looked at; what lies beyond is
// passed over.
constexpr int kMaxMimeDepth = 32;
constexpr int kMaxMimeParts = 10000;
std::vector<MessageAttachment> FindAttachments(std::string_view raw, const win::CodePage& codePage);

// The files of uuencoded blocks in a text: each "begin MODE NAME" line up to "end" (or the
// end of the text).
std::vector<MessageAttachment> DecodeUuencodedFiles(std::string_view text, const win::CodePage& codePage);

// The value of parameter name of a header value (Content-Type, Content-Disposition) in
// UTF-8: a quoted or plain value, or the RFC 2231 form (name*=charset'lang'%XX..., and
// continuations name*0, name*1*, ... joined in order); encoded words are decoded. Empty
// when the parameter is not there.
std::string HeaderParameter(std::string_view value, std::string_view name, const win::CodePage& codePage);

}  // namespace pv
