/*
 * Gives each repository test a program folder of its own with an open repository, and takes both
 * away again afterwards. The records built here go to the store under test, together with a file
 * written by MessageFile into the working folder that the program state names, so SetUp must have
 * run before it. Value reads results back, and the other reading helpers of the fixture go through
 * it.
 */
#include "store_fixture.h"

#include <filesystem>

#include "app/app_state.h"
#include "app/connections.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "repository/sender.h"

namespace pv::test {

// The folder is set before the data files are copied into it, and the repository is opened last
// because it needs both. If opening fails, the fatal assertion keeps the test body from running.
void RepositoryTest::SetUp() {
    UseProgramFolder(dir);
    CopyDataFiles(dir);
    AppState().UserName = "tester";
    ProgramSession().SaveStepProbe() = nullptr;
    ASSERT_TRUE(dbOpenRepository());
}

// A test that stops early at an assertion can leave its probe set, and the session outlives the
// test, so the probe is cleared here too.
void RepositoryTest::TearDown() {
    ProgramSession().SaveStepProbe() = nullptr;
    dbCloseAll();
    ResetAppState();
}

jet::Variant RepositoryTest::Value(const std::string& sql) {
    jet::Recordset rs;
    rs.Open(sql, RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    return rs.Eof() ? jet::Variant() : rs.Get(0);
}

std::string RepositoryTest::MessageFile(const std::string& bytes, const std::string& name) {
    const std::string path = AppState().EmailFileFolder + name;
    WriteFileBytes(path, bytes);
    return path;
}

// The record already has one To recipient, so a test that adds another gets two.
MessageRecord RepositoryTest::Incoming(const std::string& name, const std::string& address,
                                       const std::string& entryId) {
    MessageRecord r;
    r.Direction = MessageDirection::In;
    r.NameFrom = name;
    r.AddressFrom = address;
    r.FromToName = name;
    r.FromToAddress = address;
    r.Subject = "Subject of " + entryId;
    r.Body = "Body of " + entryId + "\r\n";
    r.EntryID = entryId;
    r.CreationTime = DateSerial(2024, 3, 5) + TimeSerial(10, 20, 30);
    r.ReceivedTime = DateSerial(2024, 3, 5) + TimeSerial(10, 25, 0);
    r.gwTimeShift = "+0300";
    r.Folder = "Inbox";
    r.Parent = "Local Folders";
    r.Identity = "Main Identity";
    r.Charset = "windows-1252";
    r.Encoding = "7bit";
    AddTo(r, "Me", "me@example.org");
    return r;
}

MessageRecord RepositoryTest::Outgoing(const std::string& entryId) {
    MessageRecord r;
    r.Direction = MessageDirection::Out;
    r.NameFrom = "Me";
    r.AddressFrom = "me@example.org";
    r.Subject = "Sent " + entryId;
    r.Body = "Sent body\r\n";
    r.EntryID = entryId;
    r.CreationTime = DateSerial(2024, 4, 1) + TimeSerial(9, 0, 0);
    r.ReceivedTime = r.CreationTime;
    r.Folder = "Sent Items";
    return r;
}

void RepositoryTest::AddTo(MessageRecord& r, const std::string& name, const std::string& address) {
    // The old count is the slot and the new one the total: the first recipient goes to slot 0 and
    // leaves the count at 1.
    r.MailTo[static_cast<std::size_t>(r.CountMailTo++)] = {name, address};
}

void RepositoryTest::AddCc(MessageRecord& r, const std::string& name, const std::string& address) {
    r.CC[static_cast<std::size_t>(r.CountCC++)] = {name, address};
}

}  // namespace pv::test
