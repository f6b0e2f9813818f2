/*
 * Prepares a new mail to a contact and passes it to the desktop's mail program. ComposeToContact
 * turns names and addresses into header entries, and ComposeMessageFile writes them to a message
 * file and then starts a composer or opens the file. The header text and the mailto: URL are built
 * separately from the same addresses: AddressForm quotes or encodes for the header, MailtoUrl
 * percent-encodes the raw address. The file is written and closed before the handover, since the
 * program started may read it at once.
 */
#include "repository/new_message.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/services.h"
#include "parse/dates.h"
#include "parse/encoding.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/oledate.h"
#include "platform/startup_settings.h"
#include "platform/text.h"
#include "platform/windows/shell.h"
#include "platform/windows/system_info.h"
#include "repository/message_store_db.h"

namespace pv {

namespace {

// Bytes from 0x80 up are not controls, so UTF-8 sequences pass whole. The parameter is unsigned
// because, as negative values, those bytes would compare below 0x20.
bool IsControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

// With CR and LF gone, a name or address cannot start a header line of its own.
std::string WithoutControls(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!IsControl(static_cast<unsigned char>(c))) out += c;
    return out;
}

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The file a new message is written to: its own, never one that is there already, which
// its mail program may not have read yet.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> CreateOwnFile(std::string& path) {
    const DateParts now = SplitDate(NowLocal());
    // At 09:05:03 this gives 9 * 3600 + 5 * 60 + 3 = 32703, so "Temp32703". The number comes round
    // again each day, so files kept from earlier days can hold the name too. The folder is joined
    // without a separator and must end with one.
    const std::string stem =
        AppState().EmailFileFolder + "Temp" + std::to_string(now.hour * 3600 + now.minute * 60 + now.second);
    for (int n = 1; n <= 1000; ++n) {
        path = stem + (n == 1 ? "" : "_" + std::to_string(n)) + ".eml";
        // "x": created here, or failing when the name is taken.
        if (std::FILE* f = std::fopen(path.c_str(), "wbx")) return {f, &std::fclose};
        // Only a taken name is worth another number; a missing folder or a full disk would fail
        // the same way for the next one.
        if (errno != EEXIST) break;
    }
    return {nullptr, &std::fclose};
}

}  // namespace

std::string AddressForm(const std::string& name, const std::string& address) {
    // A quoted name up to this length stays on the line of its entry; a longer one, as a
    // name that is not ASCII, becomes encoded words folded between them, so that no header
    // line grows past the length mail may carry.
    constexpr std::size_t kQuotedChars = 76;
    const std::string n = WithoutControls(name);
    const std::string a = "<" + WithoutControls(address) + ">";
    std::string quoted = "\"";
    for (char c : n) {
        // Escaping comes before the length test below, so the added backslashes count towards the
        // limit.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The two quotes count as well: an ASCII name of 74 characters without escapes makes 76 and
    // stays quoted, one of 75 is encoded.
    if (IsAscii(n) && quoted.size() <= kQuotedChars) return quoted + " " + a;
    return EncodeHeaderWords(n, "\r\n ") + " " + a;
}

std::string JoinAddressForms(const std::vector<std::string>& forms) {
    std::string list;
    for (const std::string& f : forms) {
        if (!list.empty()) list += ",\r\n        ";
        list += f;
    }
    return list;
}

std::string NowRfc5322Date() {
    Date now = 0;
    long offset = 0;
    // Time and offset come from one call, so they belong to the same moment even around a clock
    // change.
    win::LocalNowWithOffset(now, offset);
    return MakeRfc5322Date(now, offset);
}

// from and to are inserted as they are, so they must already be in the form AddressForm and
// JoinAddressForms give them, folds included.
std::string NewMessageText(const std::string& from, const std::string& to, const std::string& date) {
    const char* const crlf = "\r\n";
    std::string t;
    t += "From: " + from + crlf;
    t += "To: " + to + crlf;
    t += std::string("Subject: ") + crlf;
    t += "Date: " + date + crlf;
    t += std::string("MIME-Version: 1.0") + crlf;
    t += std::string("Content-Type: text/plain; charset=\"us-ascii\"; format=flowed") + crlf;
    t += std::string("X-Priority: 3") + crlf;
    t += std::string("X-MSMail-Priority: Normal") + crlf;
    // Mail programs that know this field open the file as a draft to edit, not as a received
    // message.
    t += std::string("X-Unsent: 1") + crlf;
    t += std::string("X-MimeOLE: Produced By Microsoft MimeOLE V6.00.2600.0000") + crlf;
    t += crlf;
    return t;
}

std::string MailtoUrl(const std::vector<std::string>& addresses) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "mailto:";
    bool first = true;
    for (const std::string& a : addresses) {
        if (a.empty()) continue;
        // A flag, not the position, decides on the comma, so skipped empty addresses leave no
        // stray one.
        if (!first) url += ',';
        first = false;
        for (unsigned char c : a) {
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '.' || c == '_' || c == '~' || c == '@';
            if (plain) {
                url += static_cast<char>(c);
            } else {
                url += '%';
                // For "+" (0x2B) the halves are 2 and 11, giving "%2B". c must be unsigned here,
                // or the shift could yield a negative index.
                url += kHex[c >> 4];
                url += kHex[c & 15];
            }
        }
    }
    return url;
}

ComposeHandover ComposeHandoverSetting() {
    const std::string v = ProgramSettings().Get("POSTVAULT_COMPOSE_HANDOVER");
    return EqualsNoCase(v, "eml") ? ComposeHandover::MessageFile : ComposeHandover::Mailto;
}

std::string ComposeMessageFile(const std::string& from, const std::string& to,
                               const std::vector<std::string>& addresses) {
    std::string path;
    try {
        auto file = CreateOwnFile(path);
        if (!file) Raise(err::kPathFileAccessError, "Path/File access error");
        const std::string text = NewMessageText(from, to, NowRfc5322Date());
        // Buffered data may reach the disk only on closing, so the result of fclose counts too.
        // release() gives up ownership first, so the file is not closed twice; after a short write
        // it is the unique_ptr that closes it.
        if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
            std::fclose(file.release()) != 0)
            Raise(err::kDeviceIoError, "Device I/O error");
    } catch (const std::exception& e) {
        ReportFailureA("ComposeMessageFile", e);
        return "";
    }
    const bool started = ComposeHandoverSetting() == ComposeHandover::MessageFile
                             ? ShellOpen(path, "open")
                             : win::StartMailComposer(MailtoUrl(addresses));
    if (!started)
        ShowError("The new message could not be handed to the mail program.\r\nIts file is " + path);
    // A path returned means that the file was written, not that a composer opened.
    return path;
}

std::string ComposeToContact(const std::string& contactName, const std::vector<std::string>& addresses) {
    std::string myAddress, myName, zone;
    // With no outgoing message stored, address and name stay empty and the From entry becomes ""
    // <>.
    GetMeLastEmail(myAddress, myName, zone);
    std::vector<std::string> forms;
    for (const std::string& a : addresses) forms.push_back(AddressForm(contactName, a));
    return ComposeMessageFile(AddressForm(myName, myAddress), JoinAddressForms(forms), addresses);
}

}  // namespace pv
