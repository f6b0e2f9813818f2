/*
 * Turns the result of a hand-over into counts and log notes, and finds the sender in a message's
 * raw bytes. A message handed over adds nothing to the tally here; a refused one counts as known
 * or unreadable unless the run was cancelled. For a sent message the sender is read from the
 * header lines and stored as an own address.
 */
#include "import/source_steps.h"

#include "app/messages.h"
#include "parse/text_routines.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"
#include "repository/message_store_db.h"

namespace pv {

bool TakeParsedMessage(ImportRun& run, ParsedMessage& parsed, std::string_view bytes,
                       const std::string& application, const std::string& folderName,
                       const std::string& where, const std::string& entryId) {
    ParseOutcome outcome = ParseOutcome::Cancelled;
    if (HandOverParsed(run, parsed, bytes, application, false, &outcome)) return true;
    // Tested before the outcome, so a cancel during the hand-over does not count the message as
    // unreadable.
    if (run.Cancelled()) return false;
    if (outcome == ParseOutcome::Known) {
        // The same message met again (under another entry: another folder, another copy).
        ++run.tally.known;
        return false;
    }
    ++run.tally.unreadableMessages;
    LogNote("Unreadable = " + folderName + "\r\n" + where + "\r\nthe message " + entryId +
            " could not be parsed");
    return false;
}

AddressEntry SenderOfMessage(std::string_view bytes) {
    std::string taken;
    bool found = false;
    std::size_t at = 0;
    // Lines end at CR LF, a bare LF or a bare CR.
    auto nextLine = [&](std::string& out) -> bool {
        if (at >= bytes.size()) return false;
        std::size_t end = at;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        out.assign(bytes.substr(at, end - at));
        // CR LF counts as one line end: in "A", CR, LF, "B" the next line starts at 3, in "A", CR,
        // "B" at 2. After a last line without an end, at passes the size and the next call returns
        // false.
        at = end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n'
                 ? end + 2
                 : end + 1;
        return true;
    };
    std::string line;
    while (nextLine(line)) {
        std::string rest = win::BytesToText(line);
        const std::string key = UpperText(TakeToken(rest, ":", true));
        if (key == "FROM") {
            taken = TrimBlanks(rest);
            found = true;
            break;
        }
        if (key == "SUBJECT") {
            found = true;  // the sender comes after the subject: nothing to learn
            break;
        }
    }
    // An empty From: line ends the search as well and gives no sender.
    if (!found || taken.empty()) return {};
    NoticeList notices;
    AddressEntry e = ParseAddress(taken, notices);
    ReplayNotices(notices);
    if (e.Address.empty()) return {};
    return e;
}

void TakeOwnAddressOf(ImportRun& run, std::string_view bytes, const std::string& application) {
    const AddressEntry e = SenderOfMessage(bytes);
    if (!e.Address.empty()) TakeOwnAddress(run, e, application);
}

void TakeOwnAddress(ImportRun& run, const AddressEntry& entry, const std::string& application) {
    dbSaveMeAddress(entry, application, &run);
}

}  // namespace pv
