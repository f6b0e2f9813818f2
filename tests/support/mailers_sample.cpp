/*
 * Adds three more kinds of mail to a sample profile on disk: Windows Live Mail .eml files,
 * Thunderbird mbox files and an Outlook Express store whose index leaves some messages out. Mail
 * composes the raw messages, Put writes the plain files, and WriteMailbox and WriteFolders write
 * the .dbx files. Along the way WriteMailersSample collects the subjects and texts a load is
 * expected to yield, without the draft and the trashed message. The registry keys are appended
 * last, so the profile's own user.reg must already be there.
 */
#include "support/mailers_sample.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/dbx_writer.h"

namespace pv::test {

namespace fs = std::filesystem;

namespace {

// The stream is tested once, after the write: a failed open leaves it in a failed state too, so
// both cases end in the exception. An empty text still creates the file, as the empty Thunderbird
// Inbox needs.
void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

// Date must follow Subject directly, because the subject is later cut out between "Subject: " and
// the next CR LF plus "Date". The body keeps its own line breaks and gains one CR LF at its end.
std::string Mail(const std::string& from, const std::string& to, const std::string& subject, int day,
                 const std::string& id, const std::string& body) {
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nDate: Tue, " +
           std::to_string(day) + " Jun 2010 09:30:00 +0200\r\nMessage-ID: <" + id +
           ">\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=us-ascii\r\n\r\n" +
           body + "\r\n";
}

}  // namespace

MailersSample WriteMailersSample(const std::string& dirIn) {
    const fs::path dir(dirIn);
    MailersSample out;
    const fs::path sam = dir / "drive_c/Documents and Settings/sam";
    out.userProfile = sam.string();
    const std::string me = "Sam Sample <sam@sample.example>";

    // Windows Live Mail: an account file and the storage folders.
    const fs::path wlm = sam / "Local Settings/Application Data/Microsoft/Windows Live Mail";
    Put(wlm / "Hotmail (sam)/account{6A1B2C3D-0000-4000-8000-00000000A001}.oeaccount",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<MessageAccount>\r\n"
        "<Account_Name type=\"SZ\">Hotmail</Account_Name>\r\n"
        "<SMTP_Display_Name type=\"SZ\">Sam Sample</SMTP_Display_Name>\r\n"
        "<SMTP_Email_Address type=\"SZ\">sam.sample@hotmail.example</SMTP_Email_Address>\r\n"
        "</MessageAccount>\r\n");
    // One message file, its path relative to the Windows Live Mail folder. The file is written
    // whatever stored says; the flag only decides whether its subject joins the expected list.
    struct Eml {
        const char* file;
        std::string text;
        bool stored;
    };
    const std::vector<Eml> emls = {
        {"Hotmail (sam)/Inbox/{A1}.eml",
         Mail("Kim Lee <kim@friends.example>", "<sam.sample@hotmail.example>", "Photos from the lake", 5,
              "wlm1@friends.example", "Here are the photos from the weekend."),
         true},
        {"Hotmail (sam)/Inbox/{A2}.eml",
         Mail("Newsletter <news@shop.example>", "<sam.sample@hotmail.example>", "Summer sale", 7,
              "wlm2@shop.example", "Everything must go."),
         true},
        {"Hotmail (sam)/Sent Items/{A3}.eml",
         Mail("Sam Sample <sam.sample@hotmail.example>", "Kim Lee <kim@friends.example>",
              "Re: Photos from the lake", 6, "wlm3@hotmail.example", "Lovely, thank you!"),
         true},
        {"Hotmail (sam)/Drafts/{A4}.eml",
         Mail("Sam Sample <sam.sample@hotmail.example>", "<kim@friends.example>", "Unfinished draft", 8,
              "wlm4@hotmail.example", "Not sent."),
         false},
        {"Storage Folders/Trips/{A5}.eml",
         Mail("Travel Desk <desk@travel.example>", "<sam@sample.example>", "Your booking to Lisbon", 9,
              "wlm5@travel.example", "Booking reference QX7."),
         true},
    };
    for (const Eml& e : emls) {
        Put(wlm / e.file, e.text);
        // The 9 is the length of "Subject: ". For {A1} that text starts at offset 71 and the CR LF
        // before Date lies at 100, so the subject starts at 80 and has 100 - 71 - 9 = 20
        // characters: "Photos from the lake".
        if (e.stored)
            out.liveMailSubjects.push_back(e.text.substr(
                e.text.find("Subject: ") + 9, e.text.find("\r\nDate") - e.text.find("Subject: ") - 9));
    }
    Put(wlm / "Mail.MSMessageStore", std::string(8192, '\0'));

    // Thunderbird: profiles.ini with a relative profile, prefs.js, local and IMAP folders.
    const fs::path tb = sam / "Application Data/Thunderbird";
    // With IsRelative=1 the Path counts from the folder that holds profiles.ini, so it must match
    // the profile directory used below.
    Put(tb / "profiles.ini",
        "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=default\r\nIsRelative=1\r\n"
        "Path=Profiles/sample.default\r\nDefault=1\r\n");
    const fs::path profile = tb / "Profiles/sample.default";
    Put(profile / "prefs.js",
        "// Mozilla User Preferences\n"
        "user_pref(\"mail.identity.id1.fullName\", \"Sam Sample\");\n"
        "user_pref(\"mail.identity.id1.useremail\", \"sam@mail.example\");\n"
        "user_pref(\"mail.identity.id1.fcc_folder\", \"imap://sam%40mail.example@imap.mail.example/Sent\");\n");
    // Each message already ends in CR LF, so the one added here makes the blank line that mbox
    // expects before the next "From " separator.
    auto mbox = [](const std::vector<std::string>& messages) {
        std::string t;
        for (const std::string& m : messages) t += "From - Tue Jun 01 09:30:00 2010\r\n" + m + "\r\n";
        return t;
    };
    const std::string t1 = Mail("Ola Berg <ola@club.example>", "<sam@mail.example>", "Club meeting on Friday",
                                10, "tb1@club.example", "See you at eight.");
    // The >From line is already in escaped form: without the mark, a body line starting with "From
    // " could be taken for a separator and split the message in two.
    const std::string t2 =
        Mail("Ola Berg <ola@club.example>", "<sam@mail.example>", "Minutes of the meeting", 12,
             "tb2@club.example", "Attached as text below.\r\n>From the chair: thanks.");
    const std::string t3 = Mail("Sam Sample <sam@mail.example>", "Ola Berg <ola@club.example>",
                                "Re: Club meeting on Friday", 11, "tb3@mail.example", "I will be there.");
    const std::string t4 = Mail("Bank <notice@bank.example>", "<sam@mail.example>", "Statement for May", 2,
                                "tb4@bank.example", "Your statement is ready.");
    Put(profile / "ImapMail/imap.mail.example/INBOX", mbox({t1, t2}));
    Put(profile / "ImapMail/imap.mail.example/INBOX.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
    Put(profile / "ImapMail/imap.mail.example/Sent", mbox({t3}));
    // Thunderbird keeps the subfolders of Inbox in a directory named Inbox.sbd, so Bank is a child
    // of Inbox; the empty Inbox file written below is its parent.
    Put(profile / "Mail/Local Folders/Inbox.sbd/Bank", mbox({t4}));
    Put(profile / "Mail/Local Folders/Trash",
        mbox({Mail("<x@spam.example>", "<sam@mail.example>", "Deleted long ago", 1, "tb5@spam.example",
                   "Gone.")}));
    Put(profile / "Mail/Local Folders/Inbox", "");
    out.thunderbirdSubjects = {"Club meeting on Friday", "Minutes of the meeting",
                               "Re: Club meeting on Friday", "Statement for May"};

    // A third Outlook Express identity whose Inbox keeps two deleted messages.
    const std::string key = "{9B7E5D3C-1A2B-4C6D-8E0F-123456789ABC}";
    const fs::path store =
        sam / ("Local Settings/Application Data/Identities/" + key + "/Microsoft/Outlook Express");
    fs::create_directories(store);
    std::vector<DbxMessage> inbox;
    const std::vector<std::string> texts = {
        Mail("Robin Hart <robin@home.example>", "<robin@sample.example>", "Garden plans", 3,
             "oe1@home.example", "Tomatoes by the wall this year."),
        Mail("Old Friend <friend@old.example>", "<robin@sample.example>", "A letter I deleted", 4,
             "oe2@old.example", "This message was deleted but its blocks are still in the file."),
        Mail("Club <club@home.example>", "<robin@sample.example>", "Membership renewal", 5,
             "oe3@home.example", "Please renew by July."),
        Mail("Old Friend <friend@old.example>", "<robin@sample.example>", "Another deleted letter", 6,
             "oe4@old.example", std::string(1200, '.') + "\r\nLong enough for several blocks."),
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        DbxMessage m;
        m.text = texts[i];
        m.subject = texts[i].substr(texts[i].find("Subject: ") + 9,
                                    texts[i].find("\r\nDate") - texts[i].find("Subject: ") - 9);
        m.time = MakeFileTime(2010, 6, 3 + static_cast<int>(i), 9, 30, 0);
        inbox.push_back(m);
    }
    DbxTreeNode root;
    root.entries = {{0, -1}, {2, -1}};  // the index names the first and the third only
    // All four messages are passed on, but the tree lists only 0 and 2. Texts 1 and 3 can
    // therefore not be reached through the index, and they are the ones returned as
    // recoveredTexts.
    WriteMailbox((store / "Inbox.dbx").string(), inbox, DbxTree{root});
    WriteFolders((store / "Folders.dbx").string(), {{0, 0xffffffff, "Outlook Express", ""},
                                                    {1, 0, "Local Folders", ""},
                                                    {2, 1, "Inbox", "Inbox.dbx", 1}});
    out.recoveredTexts = {texts[1], texts[3]};

    // The registry: the Windows Live Mail store root and the identity.
    std::ofstream reg(dir / "user.reg", std::ios::binary | std::ios::app);
    // Backslashes are doubled in the registry file and doubled again in the C++ literal, so four
    // here stand for one in the key or path.
    reg << "[Software\\\\Microsoft\\\\Windows Live Mail] 1086091200\n"
           "\"Store Root\"=str(2):\"C:\\\\Documents and Settings\\\\sam\\\\Local Settings\\\\Application Data\\\\"
           "Microsoft\\\\Windows Live Mail\"\n\n"
        << "[Identities\\\\" << key << "] 1086091200\n\"Username\"=\"Robin\"\n\"User ID\"=\"" << key
        << "\"\n\n"
        << "[Identities\\\\" << key << "\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1086091200\n"
        << "\"Store Root\"=str(2):\"C:\\\\Documents and Settings\\\\sam\\\\Local Settings\\\\Application Data\\\\"
           "Identities\\\\"
        << key << "\\\\Microsoft\\\\Outlook Express\"\n\n";
    if (!reg) throw std::runtime_error("cannot write the registry file");
    return out;
}

}  // namespace pv::test
