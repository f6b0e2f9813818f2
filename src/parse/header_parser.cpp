#include "parse/header_parser.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "app/messages.h"
#include "parse/dates.h"
#include "parse/encoding.h"
#include "parse/header_text.h"
#include "parse/message_info.h"
#include "parse/message_key.h"
#include "parse/mime.h"
#include "parse/parse_context.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "platform/oledate.h"
#include "platform/text.h"

namespace pv {
namespace {

struct KindName {
    std::string_view name;
    HeaderKind kind;
};

constexpr std::array<KindName, 17> kKindNames{{
    {"subject", HeaderKind::Subject},
    {"date", HeaderKind::DateOrSent},
    {"sent", HeaderKind::DateOrSent},
    {"message-id", HeaderKind::MessageId},
    {"reference", HeaderKind::MessageId},
    {"references", HeaderKind::MessageId},
    {"to", HeaderKind::To},
    {"from", HeaderKind::From},
    {"importance", HeaderKind::Importance},
    {"ix-msmail-priority", HeaderKind::Importance},
    {"status", HeaderKind::Importance},
    {"content-type", HeaderKind::ContentType},
    {"cc", HeaderKind::Cc},
    {"bcc", HeaderKind::Bcc},
    {"comment", HeaderKind::Comment},
    {"received", HeaderKind::Received},
    {"", HeaderKind::Other},
}};
constexpr std::size_t kLongestKindName = 18;  // "ix-msmail-priority"

bool StartsWithBlank(std::string_view line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// The no-Received marker: ReceivedTime starts here and falls back to CreationTime.
Date NoReceivedDate() {
    return DateSerial(1990, 1, 1);
}

// Joins the lines of a folded Subject: and decodes them as one value. A fold removes the
// line break only (RFC 5322, 2.2.3): the blanks that begin a continuation line stay, a tab
// read as a blank, so two encoded words meeting at a fold are adjacent words (their bytes
// are joined before the charset conversion and a character split across the fold
// survives). Raw 8-bit text that is UTF-8 is read as UTF-8 (RFC 6532).
std::string DecodeFoldedSubject(const std::vector<std::string>& pieces, bool& decoded,
                                const win::CodePage& codePage) {
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    const std::size_t end = joined.find_last_not_of(' ');
    joined.erase(end == std::string::npos ? 0 : end + 1);
    return DecodeHeaderText(RawHeaderText(joined, decoded, codePage), decoded, codePage);
}

// A continuation line as it joins its header: every tab a blank, trailing blanks gone.
std::string ContinuationPiece(std::string_view line) {
    std::string piece(line);
    for (char& c : piece)
        if (c == '\t') c = ' ';
    const std::size_t end = piece.find_last_not_of(' ');
    piece.erase(end == std::string::npos ? 0 : end + 1);
    return piece;
}

// The mailboxes of an address list, split at the commas that stand outside quotes, angle
// brackets and comments; empty items (",,", a trailing ",") are none.
std::vector<std::string> SplitMailboxes(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        const std::string first = FirstMailbox(list);
        list.remove_prefix(std::min(list.size(), first.size() + 1));
        std::string item = TrimBlanks(first);
        if (!item.empty()) out.push_back(std::move(item));
    }
    return out;
}

class HeaderParser {
public:
    HeaderParser(MessageRecord& record, MessageFile& file, PartHeader& part, const ParseContext& context,
                 NoticeList& notices)
        : r_(record), file_(file), part_(part), context_(context), notices_(notices) {}

    // The header loop; leaves in H the line that ended the header section.
    void ReadHeaders();
    const std::string& CurrentText() const { return h_; }
    std::string& CurrentText() { return h_; }

private:
    void ReadSubject();
    void ReadReceived();
    void ReadAddressList(bool cc);
    void ReadDate();
    void AddAddress(const AddressEntry& e, bool cc);
    void ReadSender();
    void JoinContinuationLines();

    MessageRecord& r_;
    MessageFile& file_;
    PartHeader& part_;
    const ParseContext& context_;
    NoticeList& notices_;
    std::string l_;                // the current line
    std::string h_;                // the working copy of the line being classified
    std::array<bool, 12> seen_{};  // by HeaderKind
    bool& SeenOf(HeaderKind kind) { return seen_[static_cast<std::size_t>(kind)]; }
};

void HeaderParser::ReadHeaders() {
    bool reenter = false;
    while (reenter || !file_.Eof()) {
        if (!reenter) l_ = file_.ReadLine();
        reenter = false;
        h_ = l_;
        const std::size_t linesBefore = file_.LinesRead();
        const HeaderKind kind = GetHeaderKind(h_);
        const bool once = kind == HeaderKind::Subject || kind == HeaderKind::DateOrSent ||
                          kind == HeaderKind::MessageId || kind == HeaderKind::To ||
                          kind == HeaderKind::From || kind == HeaderKind::Importance ||
                          kind == HeaderKind::Cc;
        if (once && SeenOf(kind)) continue;  // a repeated header is ignored

        switch (kind) {
            case HeaderKind::Subject:
                ReadSubject();
                SeenOf(kind) = true;
                reenter = true;
                break;
            case HeaderKind::DateOrSent:
                JoinContinuationLines();
                ReadDate();
                SeenOf(kind) = true;
                reenter = true;
                break;
            case HeaderKind::MessageId:
                SeenOf(kind) = true;
                break;
            case HeaderKind::To:
                JoinContinuationLines();
                ReadAddressList(false);
                SeenOf(kind) = true;
                reenter = true;
                break;
            case HeaderKind::From:
                JoinContinuationLines();
                ReadSender();
                SeenOf(kind) = true;
                reenter = true;
                break;
            case HeaderKind::Importance:
                r_.Importance = h_;
                SeenOf(kind) = true;
                break;
            case HeaderKind::ContentType: {
                const std::string before = l_;
                const std::string encoding = part_.TransferEncoding;
                ReadPartHeader(l_, part_, file_, r_);
                if (part_.TransferEncoding.empty()) part_.TransferEncoding = encoding;
                r_.MessageKind = part_.Kind;
                r_.Charset = part_.Charset;
                h_ = l_;
                // At the end of the file the header reader may leave the same line: handling
                // it again would never end.
                reenter = !(file_.LinesRead() == linesBefore && l_ == before);
                break;
            }
            case HeaderKind::Cc:
                JoinContinuationLines();
                ReadAddressList(true);
                SeenOf(kind) = true;
                reenter = true;
                break;
            case HeaderKind::Bcc:
                while (!l_.empty() && l_.back() == ';') l_ = file_.ReadLine();
                break;
            case HeaderKind::Comment:
                r_.Notes += h_;
                break;
            case HeaderKind::Received:
                ReadReceived();
                reenter = true;
                break;
            default:
                if (l_.empty() || l_.starts_with("--")) return;  // end of the header section
                // The transfer encoding of the message's own body, written before (or without)
                // its Content-Type: the reader of the Content-Type keeps it.
                if (StartsWithNoCase(l_, "content-transfer-encoding:"))
                    part_.TransferEncoding = TrimBlanks(std::string_view(l_).substr(26));
                break;
        }
    }
}

void HeaderParser::ReadSubject() {
    std::vector<std::string> pieces;
    pieces.push_back(TrimBlanks(h_));
    for (;;) {
        // A subject line that is the file's last line ends the header section (a file
        // that ends inside a folded subject stays a failure).
        if (pieces.size() == 1 && file_.Eof()) {
            l_.clear();
            break;
        }
        l_ = file_.ReadLine();
        std::string copy = l_;
        if (!StartsWithBlank(l_) || GetHeaderKind(copy) != HeaderKind::Other) break;
        pieces.push_back(ContinuationPiece(l_));
    }
    r_.Subject = DecodeFoldedSubject(pieces, r_.SubjectDecoded, context_.codePage);
}

void HeaderParser::ReadReceived() {
    l_ = file_.ReadLine();
    while (StartsWithBlank(l_) && !file_.Eof()) {
        if (l_[0] == '\t') l_[0] = ' ';
        h_ += l_;
        l_ = file_.ReadLine();
    }
    std::string_view all = h_;
    std::string dateText = TakeLastToken(all, ";", false);
    Date d = 0;
    std::string timeText, zoneText;
    // The latest Received: date that is not beyond the end of today; a line whose date
    // cannot be read gives none.
    // Converted to the local clock as the Date is, so that the latest is the latest instant.
    if (!pvParseDate(d, timeText, zoneText, dateText, true, context_, notices_)) return;
    if (d > r_.ReceivedTime.value_or(NoReceivedDate()) && d <= DateOnly(context_.now) + 1)
        r_.ReceivedTime = d;
}

void HeaderParser::AddAddress(const AddressEntry& e, bool cc) {
    if (!cc) {
        if (r_.CountMailTo >= kMaxMailTo) return;  // dropped without notice
        AddressEntry& slot = r_.MailTo[r_.CountMailTo++];
        slot.Address = e.Address;
        slot.Name = DecodeHeaderText(RawHeaderText(e.Name, r_.MailToNamesDecoded, context_.codePage),
                                     r_.MailToNamesDecoded, context_.codePage);
        return;
    }
    if (e.Address == "no address" || e.Address.empty()) return;
    if (r_.CountCC >= kMaxCC) {
        // Shown once per message; further ones are dropped the same way without a box.
        if (!file_.Notices().cc) {
            file_.Notices().cc = true;
            AddInfoNotice(notices_, "CC account is great than " + std::to_string(kMaxCC));
        }
        return;
    }
    AddressEntry& slot = r_.CC[r_.CountCC++];
    slot.Address = e.Address;
    slot.Name = DecodeHeaderText(RawHeaderText(e.Name, r_.CCNamesDecoded, context_.codePage),
                                 r_.CCNamesDecoded, context_.codePage);
}

// The list in H, its continuation lines joined: every mailbox of it (a "," inside a quoted
// name or a comment separates none). The line after the list is the next header's.
void HeaderParser::ReadAddressList(bool cc) {
    for (const std::string& item : SplitMailboxes(h_)) AddAddress(ParseAddress(item, notices_), cc);
}

// The Date in H, its continuation lines joined. An unreadable date leaves the time the
// caller gave (the store's own).
void HeaderParser::ReadDate() {
    Date d = 0;
    std::string timeText, zoneText;
    std::string text = RemoveComments(h_);
    if (pvParseDate(d, timeText, zoneText, text, true, context_, notices_)) {
        r_.CreationTime = d;
        r_.gwTimeShift = zoneText;
    }
}

// Joins the lines that continue the current header (they begin with a blank or a tab) to
// its value in H, a blank for each fold; L is then the first line after them, to be handled
// next ("" at the end of the file). A sender folded after a long display name keeps its
// address this way.
void HeaderParser::JoinContinuationLines() {
    l_.clear();
    while (!file_.Eof()) {
        l_ = file_.ReadLine();
        if (!StartsWithBlank(l_)) return;
        h_ += ' ';
        h_ += TrimBlanks(l_);
        l_.clear();
    }
}

// The first mailbox of the From in H (a From naming two keeps the first).
void HeaderParser::ReadSender() {
    const std::string v = TrimBlanks(FirstMailbox(h_));
    const AddressEntry e = ParseAddress(v, notices_);
    r_.AddressFrom = e.Address;
    r_.NameFrom = DecodeHeaderText(RawHeaderText(e.Name, r_.FromNameDecoded, context_.codePage),
                                   r_.FromNameDecoded, context_.codePage);
}

}  // namespace

HeaderKind GetHeaderKind(std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon > kLongestKindName) return HeaderKind::Other;
    const std::string name = LowerText(std::string_view(line).substr(0, colon));
    HeaderKind kind = HeaderKind::Other;
    for (const KindName& k : kKindNames) {
        if (!k.name.empty() && k.name == name) {
            kind = k.kind;
            break;
        }
    }
    if (kind != HeaderKind::Other) line = TrimBlanks(std::string_view(line).substr(colon + 1));
    return kind;
}

void SetCorrespondent(MessageRecord& r) {
    if (r.Direction == MessageDirection::In) {
        r.FromToAddress = r.AddressFrom;
        r.FromToName = r.NameFrom;
    } else if (r.CountMailTo > 0) {
        r.FromToAddress = r.MailTo[0].Address;
        r.FromToName = r.MailTo[0].Name;
    }
}

namespace {

// A display name as written: the quotes around a quoted string gone, "\" quoting one
// character undone.
std::string UnquoteName(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') continue;
        if (c == '\\' && i + 1 < text.size()) {
            out += text[++i];
            continue;
        }
        out += c;
    }
    out = TrimBlanks(out);
    // 'Name', as some mailers write it.
    if (out.size() >= 2 && out.front() == '\'' && out.back() == '\'')
        out = TrimBlanks(out.substr(1, out.size() - 2));
    return out;
}

}  // namespace

AddressEntry ParseAddress(const std::string& text, NoticeList& notices) {
    AddressEntry e;
    try {
        if (TrimBlanks(text).empty()) return {"no name", "no address"};
        std::string comment;
        const std::string s = TrimBlanks(RemoveComments(text, &comment));
        std::string namePart, addressPart;
        // An angle address: the text inside the brackets is the address (empty for "<>"),
        // the text before them the name. A "<" inside a quoted name is part of the name.
        std::size_t open = std::string::npos;
        bool quoted = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && quoted) {
                ++i;
            } else if (s[i] == '"') {
                quoted = !quoted;
            } else if (s[i] == '<' && !quoted) {
                open = i;
                break;
            }
        }
        if (open != std::string::npos) {
            const std::size_t close = s.find('>', open + 1);
            addressPart = TrimBlanks(
                s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
            namePart = UnquoteName(s.substr(0, open));
        } else {
            // An address alone, or a name and an address without brackets: the word with
            // the "@" is the address.
            const std::size_t at = s.find('@');
            std::size_t begin = 0, end = s.size();
            if (at != std::string::npos) {
                const std::size_t blankBefore = s.find_last_of(' ', at);
                begin = blankBefore == std::string::npos ? 0 : blankBefore + 1;
                const std::size_t blankAfter = s.find(' ', at);
                end = blankAfter == std::string::npos ? s.size() : blankAfter;
            }
            addressPart = StripQuote(s.substr(begin, end - begin));
            namePart = UnquoteName(TrimBlanks(s.substr(0, begin)) + " " + TrimBlanks(s.substr(end)));
        }
        if (namePart.empty()) namePart = UnquoteName(comment);
        if (namePart.empty() || namePart == "-") namePart = addressPart;
        e.Name = namePart.empty() ? "no name" : namePart;
        e.Address = addressPart;
    } catch (const std::exception& ex) {
        const FailureInfo f = DescribeFailure(ex);
        AddErrorNotice(notices, std::to_string(f.number) + " " + f.description);
    }
    return e;
}

ParsedMessage ParseMessageBytes(std::string_view bytes, const FolderContext& context,
                                const MessageInfoRecord& info, const std::string& entryId,
                                const ParseContext& parseContext) {
    ParsedMessage out;
    out.record = std::make_unique<MessageRecord>();
    // The readers add their notices to out.notices themselves; the capture keeps any box of
    // a lower layer off this (any) thread all the same.
    NoticeCapture capture(out.notices);
    MessageRecord& r = *out.record;
    MessageFile file(parseContext.codePage);
    PartHeader part;
    file.UseNotes(out.notices);
    try {
        file.OpenView(bytes);
        if (!entryId.empty()) {
            r.EntryID = entryId;
            r.Subject = info.Subject;
        }
        r.ReceivedTime = NoReceivedDate();
        r.CreationTime = info.Time;
        r.SubjectDecoded = false;
        r.MailToNamesDecoded = false;
        r.FromNameDecoded = false;
        r.CCNamesDecoded = false;

        HeaderParser headers(r, file, part, parseContext, out.notices);
        headers.ReadHeaders();

        if (r.ReceivedTime && *r.ReceivedTime == NoReceivedDate()) r.ReceivedTime = r.CreationTime;
        if (r.MessageKind != PartKind::None) {
            ReadMultipartBody({}, r, headers.CurrentText(), file, part, true);
        } else {
            obxTakeBodyWithoutContent({}, r, file);
        }
        r.Folder = context.FolderName;
        r.Parent = context.FolderPath;
        r.Identity = context.UserName;

        // Direction by the folder (the names compared respecting case); elsewhere the
        // sender decides, which takes the repository's own addresses.
        if (r.Folder == "Sent Items" || r.Parent.find("Sent Items") != std::string::npos) {
            r.Direction = MessageDirection::Out;
        } else if (r.Folder == "Inbox" || r.Parent.find("Inbox") != std::string::npos) {
            r.Direction = MessageDirection::In;
        }
        r.Charset = part.Charset;
        r.Encoding = part.TransferEncoding.empty() ? "NOT" : part.TransferEncoding;
        // Here, on the reader's threads, rather than in the hand-over.
        SetMessageKeys(r, bytes);
    } catch (const std::exception& e) {
        out.failed = true;
        AddErrorNotice(out.notices, ReportLayoutB("dbxParseMessage", DescribeFailure(e)));
        out.notices.push_back({Notice::Kind::KeepCopy, {}, false});
    }
    file.Close();
    return out;
}

}  // namespace pv
