#pragma once
// The mail programs of the bundled sample beside its Outlook Express identities: a Windows
// Live Mail store, a Thunderbird profile, and a third Outlook Express identity whose Inbox
// still holds two deleted messages in its free space.
//
//   DIR/user.reg  gains the key Software\Microsoft\Windows Live Mail ("Store Root") and the
//                 identity "Robin"
//   DIR/drive_c/Documents and Settings/sam/
//       Local Settings/Application Data/Microsoft/Windows Live Mail/   the store
//       Application Data/Thunderbird/profiles.ini, Profiles/sample.default/
//       Local Settings/Application Data/Identities/{...}/Microsoft/Outlook Express/
//
// Thunderbird is found through %APPDATA%: run the program with
// USERPROFILE="DIR/drive_c/Documents and Settings/sam" (scripts/run.sh sets it).

#include <string>
#include <vector>

namespace pv::test {

struct MailersSample {
    std::vector<std::string> liveMailSubjects;     // stored from the Windows Live Mail store
    std::vector<std::string> thunderbirdSubjects;  // stored from the Thunderbird profile
    std::vector<std::string> recoveredTexts;       // the deleted Outlook Express messages
    std::string userProfile;                       // the value USERPROFILE is to have
};

// Adds them to a sample profile WriteSampleProfile wrote into dir.
MailersSample WriteMailersSample(const std::string& dir);

}  // namespace pv::test
