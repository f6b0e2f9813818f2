#include "parse/header_parser.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/user_interface.h"
#include "parse/dates.h"
#include "parse/encoding.h"
#include "parse/message_info.h"
#include "parse/message_store.h"
#include "parse/mime.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "platform/oledate.h"
#include "platform/text.h"

namespace pv {
namespace {

struct KindName {
    std::string_view name;
    std::int16_t kind;
};

constexpr std::array<KindName, 17> kKindNames{{
    {"subject", kHeaderSubject},
    {"date", kHeaderDate},
    {"sent", kHeaderDate},
    {"message-id", kHeaderMessageId},
    {"reference", kHeaderMessageId},
    {"references", kHeaderMessageId},
    {"to", kHeaderTo},
    {"from", kHeaderFrom},
    {"importance", kHeaderImportance},
    {"ix-msmail-priority", kHeaderImportance},
    {"status", kHeaderImportance},
    {"content-type", kHeaderContentType},
    {"cc", kHeaderCc},
    {"bcc", kHeaderBcc},
    {"comment", kHeaderComment},
    {"received", kHeaderReceived},
    {"", kHeaderOther},
}};
constexpr std::size_t kLongestKindName = 18;  // "ix-msmail-priority"

bool StartsWithBlank(std::string_view line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// The no-Received marker: ReceivedTime starts here and falls back to CreationTime.
Date NoReceivedDate() { return DateSerial(1990, 1, 1); }

// Joins the lines of a folded Subject: (each already stripped) and decodes them as one
// value. Pieces are joined without separator, except that two encoded words meeting at a
// fold keep a blank between them, so they are decoded as adjacent words: their bytes are
// joined before the charset conversion and a character split across the fold survives.
std::string DecodeFoldedSubject(const std::vector<std::string>& pieces, bool& decoded) {
    std::string joined;
    for (const std::string& piece : pieces) {
        const std::string_view sofar = joined;
        if (sofar.size() >= 2 && sofar.substr(sofar.size() - 2) == "?=" && piece.starts_with("=?"))
            joined += ' ';
        joined += piece;
    }
    return DecodeHeaderText(joined, decoded);
}

class HeaderParser {
public:
    HeaderParser(MessageRecord& record, MessageFile& file, PartHeader& part)
        : r_(record), file_(file), part_(part) {}

    // The header loop; leaves in H the line that ended the header section.
    void ReadHeaders();
    const std::string& CurrentText() const { return h_; }
    std::string& CurrentText() { return h_; }

private:
    void ReadSubject();
    void ReadReceived();
    void ReadAddressList(bool cc);
    void AddAddress(const AddressEntry& e, bool cc);
    void ReadSender();
    void JoinContinuationLines();

    MessageRecord& r_;
    MessageFile& file_;
    PartHeader& part_;
    std::string l_;  // the current line
    std::string h_;  // the working copy of the line being classified
    std::array<bool, 12> seen_{};
};

void HeaderParser::ReadHeaders() {
    bool reenter = false;
    while (reenter || !file_.Eof()) {
        if (!reenter) l_ = file_.ReadLine();
        reenter = false;
        h_ = l_;
        const std::size_t linesBefore = file_.LinesRead();
        std::int16_t kind = GetHeaderKind(h_);
        const bool once = kind == kHeaderSubject || kind == kHeaderDate || kind == kHeaderMessageId ||
                          kind == kHeaderTo || kind == kHeaderFrom || kind == kHeaderImportance ||
                          kind == kHeaderCc;
        if (once && seen_[kind]) continue;  // a repeated header is ignored

        switch (kind) {
        case kHeaderSubject:
            ReadSubject();
            seen_[kind] = true;
            reenter = true;
            break;
        case kHeaderDate: {
            Date d = 0;
            std::string timeText, zoneText;
            // An unreadable date leaves the time the caller gave (the store's own).
            if (pvParseDate(d, timeText, zoneText, h_, true)) {
                r_.CreationTime = d;
                r_.gwTimeShift = zoneText;
            }
            seen_[kind] = true;
            break;
        }
        case kHeaderMessageId:
            seen_[kind] = true;
            break;
        case kHeaderTo:
            ReadAddressList(false);
            seen_[kind] = true;
            break;
        case kHeaderFrom:
            JoinContinuationLines();
            ReadSender();
            seen_[kind] = true;
            reenter = true;
            break;
        case kHeaderImportance:
            r_.Importance = h_;
            seen_[kind] = true;
            break;
        case kHeaderContentType: {
            const std::string before = l_;
            ReadPartHeader(l_, part_, file_, r_);
            r_.MessageKind = part_.Kind;
            r_.Charset = part_.Charset;
            h_ = l_;
            // At the end of the file the header reader may leave the same line: handling
            // it again would never end.
            reenter = !(file_.LinesRead() == linesBefore && l_ == before);
            break;
        }
        case kHeaderCc:
            ReadAddressList(true);
            seen_[kind] = true;
            break;
        case kHeaderBcc:
            while (!l_.empty() && l_.back() == ';') l_ = file_.ReadLine();
            break;
        case kHeaderComment:
            r_.Notes += h_;
            break;
        case kHeaderReceived:
            ReadReceived();
            reenter = true;
            break;
        default:
            if (l_.empty() || l_.starts_with("--")) return;  // end of the header section
            break;
        }
    }
}

void HeaderParser::ReadSubject() {
    std::vector<std::string> pieces;
    pieces.push_back(StripQuote(h_));
    for (;;) {
        // A subject line that is the file's last line ends the header section (a file
        // that ends inside a folded subject stays a failure).
        if (pieces.size() == 1 && file_.Eof()) {
            l_.clear();
            break;
        }
        l_ = file_.ReadLine();
        std::string copy = l_;
        if (!StartsWithBlank(l_) || GetHeaderKind(copy) != kHeaderOther) break;
        pieces.push_back(StripQuote(l_));
    }
    r_.Subject = DecodeFoldedSubject(pieces, r_.SubjectDecoded);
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
    if (!pvParseDate(d, timeText, zoneText, dateText, false)) return;
    if (d > r_.ReceivedTime.value_or(NoReceivedDate()) && d <= TodayLocal() + 1) r_.ReceivedTime = d;
}

void HeaderParser::AddAddress(const AddressEntry& e, bool cc) {
    if (!cc) {
        if (r_.CountMailTo >= kMaxMailTo) return;  // dropped without notice
        AddressEntry& slot = r_.MailTo[r_.CountMailTo++];
        slot.Address = e.Address;
        slot.Name = DecodeHeaderText(e.Name, r_.MailToNamesDecoded);
        return;
    }
    if (e.Address == "no address") return;
    if (r_.CountCC >= kMaxCC) {
        // Shown once per message; further ones are dropped the same way without a box.
        if (!file_.Notices().cc) {
            file_.Notices().cc = true;
            ShowInfo("CC account is great than " + std::to_string(kMaxCC));
        }
        return;
    }
    AddressEntry& slot = r_.CC[r_.CountCC++];
    slot.Address = e.Address;
    slot.Name = DecodeHeaderText(e.Name, r_.CCNamesDecoded);
}

void HeaderParser::ReadAddressList(bool cc) {
    bool more = false;
    do {
        const std::string value = StripQuote(TrimBlanks(h_));
        std::string_view v = value;
        more = false;
        while (!v.empty()) {
            if (v.back() == ',') more = true;
            const std::string item = TrimBlanks(TakeToken(v, ",", true));
            AddAddress(ParseAddress(item), cc);
        }
        // A list that ends with "," goes on in the next line.
        if (more) {
            l_ = file_.ReadLine();
            h_ = l_;
        }
    } while (more && !h_.empty() && !file_.Eof());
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

void HeaderParser::ReadSender() {
    std::string v = TrimBlanks(h_);
    if (!v.empty() && v.back() == ',') v.pop_back();
    const AddressEntry e = ParseAddress(v);
    r_.AddressFrom = e.Address;
    r_.NameFrom = DecodeHeaderText(e.Name, r_.FromNameDecoded);
}

}  // namespace

std::int16_t GetHeaderKind(std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon > kLongestKindName) return kHeaderOther;
    const std::string name = LowerText(std::string_view(line).substr(0, colon));
    std::int16_t kind = kHeaderOther;
    for (const KindName& k : kKindNames) {
        if (!k.name.empty() && k.name == name) {
            kind = k.kind;
            break;
        }
    }
    if (kind != kHeaderOther) line = TrimBlanks(std::string_view(line).substr(colon + 1));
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

AddressEntry ParseAddress(const std::string& text) {
    AddressEntry e;
    try {
        if (text.empty()) return {"no name", "no address"};
        const std::string s = TrimBlanks(text);
        const std::size_t at = s.find('@');
        if (at == std::string::npos) {
            e.Name = s.empty() ? "no name" : s;
            e.Address = "no address";
            return e;
        }
        std::string namePart, addressPart;
        std::size_t i = at;
        bool found = false;
        while (i > 0) {
            --i;
            if (s[i] == ' ' || s[i] == '<') {
                found = true;
                break;
            }
        }
        if (found) {
            addressPart = s.substr(i + 1);
            namePart = s.substr(0, i);
        } else {
            for (i = at + 1; i < s.size(); ++i) {
                if (s[i] == ' ' || s[i] == '<') {
                    found = true;
                    break;
                }
            }
            if (found) {
                addressPart = s.substr(0, i);
                namePart = s.substr(i + 1);
            } else {
                addressPart = s;
                namePart = s;
            }
        }
        auto clean = [](const std::string& part) { return TrimBlanks(StripQuote(TrimBlanks(StripQuote(part)))); };
        addressPart = clean(addressPart);
        namePart = clean(namePart);
        if (namePart.empty() || namePart == "-") namePart = addressPart;
        e.Name = namePart.empty() ? "no name" : namePart;
        e.Address = addressPart.empty() ? "no address" : addressPart;
    } catch (const std::exception& ex) {
        const FailureInfo f = DescribeFailure(ex);
        ShowError(std::to_string(f.number) + " " + f.description, false);
    }
    return e;
}

ParsedMessage ParseMessageBytes(std::string_view bytes, const FolderContext& context,
                                const MessageInfoRecord& info, const std::string& entryId) {
    ParsedMessage out;
    out.record = std::make_unique<MessageRecord>();
    NoticeCapture capture(out.notices);
    MessageRecord& r = *out.record;
    MessageFile file;
    PartHeader part;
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

        HeaderParser headers(r, file, part);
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
    } catch (const std::exception& e) {
        out.failed = true;
        ReportFailureB("dbxParseMessage", e);
        out.notices.push_back({Notice::Kind::KeepCopy, {}, false});
    }
    file.Close();
    return out;
}

}  // namespace pv
