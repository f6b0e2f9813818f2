/*
 * Builds on disk what a search for old Outlook Express mail would find: a store folder of mailbox
 * files and a registry hive that names it. WriteXpProfile joins the two, giving both the same
 * identity so that the hive's Store Root leads to the folder just written.
 */
#include "support/windows_trees.h"

#include <filesystem>

#include "support/dbx_writer.h"
#include "support/hive_builder.h"

namespace pv::test {

void WriteOeStore(const std::string& folder, const std::vector<std::string>& subjects) {
    std::filesystem::create_directories(folder);
    std::vector<DbxMessage> messages;
    int n = 0;
    for (const auto& s : subjects) {
        DbxMessage m;
        m.subject = s;
        // The day is 1 + n, so more than 31 subjects would run past March. The seconds stay a
        // single digit because the Date line below writes a fixed 0 before them: n = 11 gives 12
        // March, 10:00:01.
        m.time = MakeFileTime(2004, 3, 1 + n, 10, 0, n % 10);
        m.text = "From: Sender " + std::to_string(n) + " <sender" + std::to_string(n) +
                 "@example.org>\r\nTo: Owner <owner@example.org>\r\nSubject: " + s + "\r\nDate: Mon, " +
                 std::to_string(1 + n) + " Mar 2004 10:00:0" + std::to_string(n % 10) +
                 " +0000\r\n\r\nThe text of " + s + ".\r\n";
        messages.push_back(m);
        ++n;
    }
    WriteMailbox(folder + "/Inbox.dbx", messages);
    WriteMailbox(folder + "/Sent Items.dbx", {});
    WriteFolders(folder + "/Folders.dbx", StandardFolders());
}

bool WriteOeHive(const std::string& path, const std::string& id, const std::string& storeRoot) {
    const std::string k = "[HKEY_CURRENT_USER\\Identities";
    // Each key on the way down gets its own section, parents first. storeRoot goes in unquoted, so
    // the caller supplies the quotes or the hex form.
    const std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n" + k + "]\r\n\r\n" + k + "\\" + id +
                            "]\r\n\"UserName\"=\"Main Identity\"\r\n\r\n" + k + "\\" + id +
                            "\\Software]\r\n\r\n" + k + "\\" + id + "\\Software\\Microsoft]\r\n\r\n" + k +
                            "\\" + id + "\\Software\\Microsoft\\Outlook Express]\r\n\r\n" + k + "\\" + id +
                            "\\Software\\Microsoft\\Outlook Express\\5.0]\r\n\"Store Root\"=" + storeRoot +
                            "\r\n";
    const bool ok = MakeHive(path, reg);
    std::error_code ec;
    // The error code keeps a missing file from throwing; the result returned is MakeHive's alone.
    std::filesystem::remove(path + ".merge.reg", ec);
    return ok;
}

bool WriteXpProfile(const std::string& root, const std::string& name, const std::string& id,
                    const std::vector<std::string>& subjects) {
    const std::string profile = root + "/Documents and Settings/" + name + "/";
    // Has to come first: creating the store's folders also creates the profile folder that
    // NTUSER.DAT is written into.
    WriteOeStore(profile + "Local Settings/Application Data/Identities/" + id + "/Microsoft/Outlook Express",
                 subjects);
    return WriteOeHive(profile + "NTUSER.DAT", id,
                       Hex2("%UserProfile%\\Local Settings\\Application Data\\Identities\\" + id +
                            "\\Microsoft\\Outlook Express"));
}

}  // namespace pv::test
