#pragma once
// A new message to a contact. The program sends nothing itself: it writes a small unsent
// message file ("Temp" & the seconds since midnight & ".eml") into the working folder and
// hands the new message to the desktop's mail composer, as a mailto: URL of the addresses
// (xdg-email, or POSTVAULT_COMPOSE_COMMAND), or, when POSTVAULT_COMPOSE_HANDOVER is "eml",
// as the message file itself to the program that opens such files (ShellOpen), for mail
// programs that compose from one. Most Linux mail programs open a message file for
// reading only, hence the URL by default. The file stays in the working folder either way.

#include <string>
#include <vector>

namespace pv {

// One entry of a From: or To: line: a double quote, the name, a double quote, a blank and
// "<" address ">". Line breaks and other control characters are dropped from both; in the
// name a quote or a backslash is escaped with a backslash. A name that is not ASCII, or
// whose quoted form is longer than 76 characters, is written as RFC 2047 words (UTF-8)
// instead, without the quotes (RFC 2047 allows no encoded word inside a quoted string),
// the header folded between the words, so that no line grows past what mail may carry.
std::string AddressForm(const std::string& name, const std::string& address);

// The To list of several entries: each one after the first follows "," CR LF and eight
// blanks, so it continues the header on a line of its own.
std::string JoinAddressForms(const std::vector<std::string>& forms);

// The Date of a message composed now ("Sat, 7 Mar 2026 09:05:03 +0300"): the local time
// with the offset in force now.
std::string NowRfc5322Date();

// The message file's text: From, To, an empty Subject, the Date, the MIME and priority
// lines of an unsent Outlook Express message, each line ended by CR LF, then the empty
// line that ends the header (the body is empty).
std::string NewMessageText(const std::string& from, const std::string& to, const std::string& date);

// "mailto:" and the addresses (RFC 6068), separated by ","; in each address every byte but
// letters, digits, "-", ".", "_", "~" and "@" is percent-encoded (UTF-8), so "+", "&",
// "%", "?" and "," reach the composer as part of the address. Empty addresses are left out.
std::string MailtoUrl(const std::vector<std::string>& addresses);

enum class ComposeHandover { Mailto, MessageFile };
// POSTVAULT_COMPOSE_HANDOVER: "eml" (any letter case) hands over the message file; anything
// else, or nothing, the mailto: URL.
ComposeHandover ComposeHandoverSetting();

// Writes the message file under a name of its own (a second file within the same second
// gets "_2", "_3", ... before ".eml") and hands the new message over. Returns the file's
// path; "" when the file could not be written (reported as "ComposeMessageFile"). A
// composer or opener that cannot be started is reported too; the file is kept.
std::string ComposeMessageFile(const std::string& from, const std::string& to,
                               const std::vector<std::string>& addresses);

// Send To Selected / Send To All: from = the address form of the sender of the latest
// outgoing message (GetMeLastEmail), to = the address forms of the contact's name with
// each address, joined. Returns ComposeMessageFile's result.
std::string ComposeToContact(const std::string& contactName, const std::vector<std::string>& addresses);

}  // namespace pv
