/*
 * Builds and runs the SQL behind the contact list, the contact card, its addresses and the
 * deletes, all on RepositoryConnection(). The caller owns each recordset: OpenContactRow fills it,
 * ReadContactFields copies its row out, and WriteContactFields puts an edited copy back through
 * the same recordset. Search text reaches its statement through LikeLiteral, while IDs are joined
 * in as plain decimal numbers. A typed address passes AddressRefusal before AddEmailID gets it.
 * Nothing is kept here between calls.
 */
#include "repository/contacts.h"

#include "app/connections.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/user_interface.h"
#include "platform/text.h"
#include "repository/message_store_db.h"

namespace pv {

namespace {

// The LIKE pattern's escape character: a typed "%", "_" or "\" stands for itself.
constexpr char kLikeEscape = '\\';

// Builds the inside of a quoted LIKE pattern. A quote turns into a bare "_", so it cannot end the
// SQL literal, while a typed "_" is escaped and matches only itself: 5%_o'k becomes 5\%\_o_k.
std::string LikeLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\0') continue;  // would end the statement where the engine reads it
        if (c == '%' || c == '_' || c == kLikeEscape) out += kLikeEscape;
        // SqlSafeText's replacement for a quote: "_" is the pattern's one-character wildcard.
        out += (c == '\'' || c == '"') ? '_' : c;
    }
    return out;
}

bool HoldsControl(const std::string& s) {
    // The bytes are read as unsigned: where char is signed, bytes from 0x80 up, as in any accented
    // UTF-8 letter, would be negative and count as control characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The typed text as a box shows it: control characters as blanks, a long text cut.
std::string Shown(const std::string& typed, std::size_t chars) {
    std::string out = LeftChars(typed, chars);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    if (CharCount(typed) > chars) out += "...";
    return out;
}

std::string Id(std::int32_t id) {
    return std::to_string(id);
}

}  // namespace

std::string ContactsListStatement(const std::string& searchText) {
    std::string s =
        "SELECT Name, PostAddress as Address, PhoneHome As Home, PhoneBuisness AS Buisness, PhoneMobiler As "
        "Mobilers, Remark As Notes, ID\r\nFROM MeContact ";
    // Cut and trimmed as SqlSafeText leaves it, before the pattern's own characters are
    // escaped: the quotes become the "_" of SqlSafeText.
    std::string t = LeftChars(searchText, 255);
    t = TrimSpaces(t);
    // Escaping comes after the cut, so the cut cannot part a "\" from the character it escapes.
    // Text of blanks alone is empty by now and lists every contact.
    if (!t.empty()) s += " WHERE [Name] LIKE '%" + LikeLiteral(t) + "%' ESCAPE '\\'\r\n";
    s += "ORDER BY Name";
    return s;
}

void OpenContactsList(jet::Recordset& rs, const std::string& searchText) {
    try {
        if (rs.IsOpen()) rs.Close();
    } catch (const std::exception&) {
    }
    rs.Open(ContactsListStatement(searchText), RepositoryConnection(), jet::adOpenKeyset,
            jet::adLockOptimistic, jet::adCmdText);
}

// Unlike the list and address openers, this one does not close rs first. An ID without a contact
// gives a recordset with no row, which WriteContactFields takes as a request to add one.
void OpenContactRow(jet::Recordset& rs, std::int32_t contactId) {
    rs.Open(
        "SELECT Name, PostAddress, PhoneHome, PhoneBuisness, PhoneMobiler, Remark, ID\r\nFrom MeContact "
        "WHERE ID=" +
            Id(contactId),
        RepositoryConnection(), jet::adOpenKeyset, jet::adLockPessimistic, jet::adCmdText);
}

ContactFields ReadContactFields(const jet::Recordset& rs) {
    ContactFields f;
    if (!rs.IsOpen() || rs.Eof() || rs.Bof()) return f;
    f.Name = NullToText(rs.Get("Name"));
    f.PostAddress = NullToText(rs.Get("PostAddress"));
    f.PhoneHome = NullToText(rs.Get("PhoneHome"));
    f.PhoneBuisness = NullToText(rs.Get("PhoneBuisness"));
    f.PhoneMobiler = NullToText(rs.Get("PhoneMobiler"));
    f.Remark = NullToText(rs.Get("Remark"));
    return f;
}

void WriteContactFields(jet::Recordset& rs, const ContactFields& f) {
    // Eof and Bof hold together only when there is no row at all. Otherwise the cursor may stand
    // anywhere, so it is moved to the first row before the fields are set.
    if (rs.Eof() && rs.Bof())
        rs.AddNew();
    else
        rs.MoveFirst();
    rs.Set("PostAddress", f.PostAddress);
    rs.Set("Name", f.Name);
    rs.Set("PhoneBuisness", f.PhoneBuisness);
    rs.Set("PhoneHome", f.PhoneHome);
    rs.Set("PhoneMobiler", f.PhoneMobiler);
    rs.Set("Remark", f.Remark);
    rs.Update();
}

void OpenContactAddresses(jet::Recordset& rs, std::int32_t contactId) {
    try {
        if (rs.IsOpen()) rs.Close();
    } catch (const std::exception&) {
    }
    rs.Open("SELECT Address, ID From ContactEmail WHERE ContactID=" + Id(contactId), RepositoryConnection(),
            jet::adOpenKeyset, jet::adLockOptimistic, jet::adCmdText);
}

void DeleteContact(std::int32_t contactId) {
    jet::Connection& db = RepositoryConnection();
    // The order of the deletes matters: the ObjectList statement finds its messages through Email,
    // so it has to run while those Email rows still exist. A failing step leaves by an exception
    // before Commit.
    jet::Transaction t(db);
    db.Execute("DELETE * FROM MeContact WHERE ID=" + Id(contactId));
    // The work list of selected messages names messages by ID; the deleted ones leave it.
    db.Execute("DELETE * FROM ObjectList WHERE ID IN (SELECT ID FROM Email WHERE FromTo=" + Id(contactId) +
               ")");
    // The repository's trigger takes each message's attachments, recipients and raw file
    // with it.
    db.Execute("DELETE * FROM Email WHERE FromTo=" + Id(contactId));
    db.Execute("DELETE * FROM ContactEmail WHERE ContactID=" + Id(contactId));
    t.Commit();
}

void DeleteContactAddress(std::int32_t addressId) {
    RepositoryConnection().Execute("DELETE * FROM ContactEmail WHERE ID=" + Id(addressId));
}

// The checks run from the most disruptive text to the least, so the last refusal can show the
// typed text uncut: by then it holds no control character and at most 254 characters. "a@b" is
// refused for its missing dot, but the place and order of the two signs are not looked at.
std::optional<std::string> AddressRefusal(const std::string& typed) {
    const std::string head = "Invalid email address\r\n";
    if (HoldsControl(typed)) return head + Shown(typed, 64) + "\r\nAn address cannot hold a line break.";
    if (CharCount(typed) > kMaxAddressChars)
        return head + Shown(typed, 64) + "\r\nAn address has at most " + std::to_string(kMaxAddressChars) +
               " characters.";
    if (typed.find('@') == std::string::npos || typed.find('.') == std::string::npos) return head + typed;
    return std::nullopt;
}

bool AskNewContactAddress(std::int32_t contactId) {
    const std::optional<std::string> answer = UI().InputBox("Enter email address", "New email address", "");
    // A cancelled box and an empty answer both end quietly, without a refusal box.
    if (!answer || answer->empty()) return false;
    if (const auto refusal = AddressRefusal(*answer)) {
        ShowInfo(*refusal);
        return false;
    }
    AddEmailID(*answer, contactId);
    return true;
}

}  // namespace pv
