#pragma once
// Pieces of old Windows trees for the tests of the search for them: an Outlook Express
// store folder with an Inbox of given subjects, and a user's NTUSER.DAT hive with one
// identity whose Store Root is written as given.

#include <string>
#include <vector>

namespace pv::test {

// The standard folders file, an Inbox with one message per subject (dated 1, 2, ... March
// 2004, from a different sender each) and an empty Sent Items.
void WriteOeStore(const std::string& folder, const std::vector<std::string>& subjects);
// A hive whose HKCU\Identities\ID holds "UserName" = "Main Identity" and, below
// Software\Microsoft\Outlook Express\5.0, "Store Root" = storeRoot (the text after "=" as
// regedit writes it: a quoted string, or Hex2(...) for an expandable one). False when
// hivexregedit failed.
bool WriteOeHive(const std::string& path, const std::string& id, const std::string& storeRoot);
// An XP user's profile below root/Documents and Settings/NAME with an NTUSER.DAT whose one
// identity's store lies in the profile (through %UserProfile%), holding the subjects.
bool WriteXpProfile(const std::string& root, const std::string& name, const std::string& id,
                    const std::vector<std::string>& subjects);

}  // namespace pv::test
