#pragma once
// The correspondents of the repository as the contacts windows show and edit them: the
// list of MeContact narrowed by a part of the name, one contact's row and its addresses
// (ContactEmail), the deletes, and the check of an address the user types. No windows
// here: the windows bind the recordsets opened here to their grids.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/jet/jet.h"

namespace pv {

// The list statement: every contact whose Name holds the search text (blanks at both ends
// trimmed; none: every contact), ordered by name. The text matches as typed, "%", "_" and
// brackets included, except that a quote matches any one character; it is cut to 255
// characters.
std::string ContactsListStatement(const std::string& searchText);
// (Re)opens rs on the list statement (keyset, optimistic); closing a recordset that is not
// open yet is no failure.
void OpenContactsList(jet::Recordset& rs, const std::string& searchText);

// The six fields of the contact card.
struct ContactFields {
    std::string Name, PostAddress, PhoneHome, PhoneBuisness, PhoneMobiler, Remark;
    bool operator==(const ContactFields&) const = default;
};
// Opens rs on the contact's row (keyset, pessimistic), updatable.
void OpenContactRow(jet::Recordset& rs, std::int32_t contactId);
// The fields of rs's current row; a missing value (and a recordset without a row) reads as
// empty text.
ContactFields ReadContactFields(const jet::Recordset& rs);
// Writes the fields into rs's first row, adding a row when rs has none, and updates it.
void WriteContactFields(jet::Recordset& rs, const ContactFields& fields);

// Opens rs on the contact's addresses: the fields Address and ID of its ContactEmail rows.
void OpenContactAddresses(jet::Recordset& rs, std::int32_t contactId);

// Deletes the contact, its messages (Email rows whose FromTo is the contact) with their
// rows in every other table, and its addresses, in one transaction: all of it or, when a
// step fails, nothing (the failure is raised).
void DeleteContact(std::int32_t contactId);
// Deletes one ContactEmail row.
void DeleteContactAddress(std::int32_t addressId);

// The longest address accepted (RFC 5321's limit on a path, less its brackets).
constexpr std::size_t kMaxAddressChars = 254;
// The box text refusing a typed address, or nothing when the address is accepted: it has
// to hold "@" and ".", no line break or other control character, and at most
// kMaxAddressChars characters.
std::optional<std::string> AddressRefusal(const std::string& typed);
// "New Email Address": asks for the address in the input box, refuses it with an
// information box or links it to the contact (AddEmailID). True when it was linked.
bool AskNewContactAddress(std::int32_t contactId);

}  // namespace pv
