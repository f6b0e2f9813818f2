// Writes the seed corpus of every fuzz target: make_seeds <folder> fills <folder>/<target>/
// with a few valid inputs of that target's reader, made by the test fixture writers (so no
// binary seed is kept in the source tree), and the store reader's from the real stores of
// tests/data/pst. Existing files of the same names are replaced.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/outlook/msg_writer.h"
#include "support/dbx_writer.h"
#include "support/hive_builder.h"

namespace fs = std::filesystem;
using namespace pv::test;

namespace {

// Creates the folder on demand, so no seeder has to prepare one. A stream that failed to open
// stays failed through the write, so the check after it reports a failed open and a failed write
// alike, and the exception ends the run through the handler in main.
void Put(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

// Reads back as bytes what the fixture writers left in the scratch folder, so that Put can store
// it like any string. A file that cannot be opened gives an empty string, not an exception.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the byte order mark FF FE first, then widens each byte with a zero high byte: W (57)
// becomes 57 00. This is right for ASCII only, which kRegedit and the header line put before it
// keep to.
std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Shared by the mailbox, message, mbox and attachment seeds. Adjacent literals join into one
// message, so a comma in the wrong place would split it. MailboxSeeds changes entries 1 to 3 by
// index, so there must be at least four. The first three use CR LF; the last uses bare LF, folded
// headers and 8-bit body bytes.
const std::vector<std::string> kMessages = {
    "From: Ann Example <ann@example.com>\r\nTo: bob@example.org\r\nSubject: Hello\r\n"
    "Date: Tue, 1 Jun 2004 10:00:00 +0200\r\nMessage-ID: <1@example.com>\r\n\r\nHi Bob.\r\n",

    "From: \"=?iso-8859-1?Q?J=F6rg?=\" <joerg@example.de>\r\nTo: a@example.com, \"B, C\" <b@example.com>\r\n"
    "Cc: c@example.com\r\nSubject: =?utf-8?B?R3LDvMOfZQ==?=\r\nDate: 5 Mar 2003 23:59:59 -0500\r\n"
    "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe,=\r\n soft break\r\n",

    "From: x@example.com\r\nTo: y@example.com\r\nSubject: files\r\nDate: Mon, 2 Feb 2004 08:00:00 GMT\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"==outer\"\r\n\r\n"
    "preamble\r\n--==outer\r\nContent-Type: multipart/alternative; boundary=inner\r\n\r\n"
    "--inner\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nplain text\r\n"
    "--inner\r\nContent-Type: text/html; charset=windows-1252\r\n\r\n<html><body><p>html &amp; "
    "text</p></body></html>\r\n--inner--\r\n--==outer\r\nContent-Type: application/octet-stream; "
    "name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
    "filename=\"a.bin\"\r\n\r\nAAECAwQFBgcICQ==\r\n--==outer\r\nContent-Type: message/rfc822\r\n\r\n"
    "From: inner@example.com\r\nSubject: inner\r\n\r\ninner body\r\n--==outer--\r\n",

    "Received: from a by b; Tue, 1 Jun 2004 10:00:00 +0000\nFrom: me@example.com\nTo: "
    "undisclosed-recipients:;\nSubject: long\n folded\n\tsubject\nX-Mailer: Microsoft Outlook Express "
    "6.00\nContent-Type: text/plain;\n\tcharset=\"koi8-r\"\nContent-Transfer-Encoding: 8bit\n\n"
    "\xF0\xD2\xC9\xD7\xC5\xD4\n",
};

// The four seeds share one scratch path, so each Slurp has to come before the next WriteMailbox.
void MailboxSeeds(const fs::path& dir, const fs::path& scratch) {
    std::vector<DbxMessage> messages;
    for (std::size_t i = 0; i < kMessages.size(); ++i) {
        DbxMessage m;
        m.text = kMessages[i];
        m.time = MakeFileTime(2004, 6, 1 + static_cast<int>(i), 10);
        m.subject = "Subject " + std::to_string(i);
        messages.push_back(m);
    }
    const fs::path f = scratch / "m.dbx";
    WriteMailbox(f.string(), {});
    Put(dir, "empty.dbx", Slurp(f));
    WriteMailbox(f.string(), {messages[0]});
    Put(dir, "one.dbx", Slurp(f));
    WriteMailbox(f.string(), messages, MailboxOptions{2, 0, "Inbox"});
    Put(dir, "tree.dbx", Slurp(f));
    // A copy, in which three messages each depart from the plain form in one way and message 0
    // stays plain, so one file mixes the kinds.
    std::vector<DbxMessage> odd = messages;
    odd[1].address = DbxMessage::Address::InValues;
    odd[2].blockSize = 0x40;
    odd[3].withTime = false;
    WriteMailbox(f.string(), odd, MailboxOptions{3, 0, "Sent Items"});
    Put(dir, "kinds.dbx", Slurp(f));
}

void FoldersSeeds(const fs::path& dir, const fs::path& scratch) {
    const fs::path f = scratch / "f.dbx";
    WriteFolders(f.string(), StandardFolders());
    Put(dir, "standard.dbx", Slurp(f));
    std::vector<DbxFolder> nested = StandardFolders();
    // Projects gives 7, the number of Work, as its second value, so the two form a chain below
    // folder 2 instead of lying side by side.
    nested.push_back({7, 2, "Work", "Work.dbx", 0, 3, 1});
    nested.push_back({8, 7, "Projects", "Projects.dbx", 0, 0, 0});
    nested.push_back({9, 1, "Archive", "", 0, 0, 0});
    WriteFolders(f.string(), nested, 2);
    Put(dir, "nested.dbx", Slurp(f));
}

void MessageSeeds(const fs::path& dir) {
    for (std::size_t i = 0; i < kMessages.size(); ++i)
        Put(dir, "message" + std::to_string(i) + ".eml", kMessages[i]);
}

// mbox files as mailers write them: LF and CR LF, quoted From lines, Thunderbird's From_.
void MboxSeeds(const fs::path& dir) {
    std::string mbox;
    // The two line feeds after a message leave an empty line before the next From line, whichever
    // line end the message itself uses.
    for (std::size_t i = 0; i < kMessages.size(); ++i)
        mbox += "From sender" + std::to_string(i) + "@example.org Mon Mar  1 10:00:00 2004\n" + kMessages[i] +
                "\n\n";
    Put(dir, "messages.mbox", mbox);
    // Holds the unclear cases: quoted From lines, a bare From line inside a body with no empty
    // line before it, and a Content-Length of 3 for a body of six bytes with its line end.
    Put(dir, "quoted.mbox",
        "From - Mon Mar  1 10:00:00 2004\r\nX-Mozilla-Status: 0001\r\nSubject: q\r\n\r\n>From here\r\n"
        ">>From there\r\nFrom inside\r\n\r\nFrom b@x Tue Mar  2 10:00:00 2004\r\nContent-Length: "
        "3\r\n\r\nbody\r\n");
}

// Messages with attachments in every encoding and name form the reader knows.
void AttachmentSeeds(const fs::path& dir) {
    MessageSeeds(dir);
    // The PDF part carries its name twice, as an encoded word in Content-Type and in two numbered
    // pieces in Content-Disposition, the first percent-encoded and the second plain. An HTML part
    // inside a nested multipart, an attached message and a uuencoded part follow.
    Put(dir, "mixed.eml",
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: "
        "text/plain\r\n\r\nbody\r\n"
        "--b1\r\nContent-Type: application/pdf; name=\"=?UTF-8?B?0J/RgNC4LnBkZg==?=\"\r\n"
        "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename*0*=utf-8''%D0%9F;\r\n"
        " filename*1=\"x.pdf\"\r\n\r\nJVBERi0xLjQ=\r\n--b1\r\nContent-Type: multipart/alternative; "
        "boundary=b2\r\n\r\n"
        "--b2\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: "
        "quoted-printable\r\n\r\n<p>=C3=A9=\r\n</p>\r\n"
        "--b2--\r\n--b1\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner\r\n"
        "--b1\r\nContent-Type: application/octet-stream; name=c.txt\r\nContent-Transfer-Encoding: "
        "x-uuencode\r\n\r\n"
        "begin 644 c.txt\r\n#0V%T\r\n`\r\nend\r\n--b1--\r\n");
    // Without MIME headers the attachment can be found only by its begin and end lines within the
    // body.
    Put(dir, "uuencoded.eml", "Subject: old\r\n\r\ntext\r\nbegin 644 c.txt\r\n#0V%T\r\n`\r\nend\r\n");
}

// An Outlook message file of an item with recipients, bodies, a file and an attached item.
void OutlookMessageSeeds(const fs::path& dir) {
    auto prop = [](std::uint32_t tag, std::string data) {
        pv::ol::MapiProperty p;
        p.tag = tag;
        p.data = std::move(data);
        return p;
    };
    // Widens ASCII to UTF-16 without a byte order mark or terminator. The braces in the loop make
    // a string of two characters; parentheses would read c as a count.
    auto text = [&](std::uint32_t tag, const std::string& ascii) {
        std::string utf16;
        for (char c : ascii) utf16 += std::string{c, '\0'};
        return prop(tag, utf16);
    };
    pv::ol::MapiObject m, to, file, attached, inner;
    // The low half of a tag is the MAPI type of the data: 001F for UTF-16 text, 0102 for bytes,
    // 0040 for a time. The time starts with a zero byte, so its length of 8 is given; without it
    // the string would come out empty.
    m.properties = {text(0x0037001F, "Report"), text(0x1000001F, "Plain text"),
                    prop(0x10130102, "<p>html</p>"), text(0x0065001F, "ann@example.org"),
                    prop(0x00390040, std::string("\0\x80\x3e\xd5\xde\xb1\x9d\x01", 8))};
    to.properties = {text(0x3001001F, "Me"), text(0x39FE001F, "me@example.com"),
                     prop(0x0C150003, std::string(8, '\x01'))};
    // Compound files keep streams below 4096 bytes in the mini stream, so 5000 bytes put this one
    // into ordinary sectors and the seed covers both kinds of storage.
    file.properties = {text(0x3707001F, "a.bin"), prop(0x37010102, std::string(5000, 'x'))};
    inner.properties = {text(0x0037001F, "Inner"), text(0x1000001F, "inner")};
    // The objects are copied from the inside out: inner has to be complete before attached takes
    // it, and attached before m does.
    attached.embedded = {inner};
    m.recipients = {to};
    m.attachments = {file, attached};
    Put(dir, "item.msg", pv::ol::BuildMsgFile(m));
    Put(dir, "plain.msg", pv::ol::BuildMsgFile(inner));
}

// The common body of the three regedit seeds, without a header line because each caller puts its
// own first. It covers text, dword, hex data continued on a second line, a default value, a
// removed value, a removed key and a key outside HKEY_CURRENT_USER. It ends with a line end, so
// another section can be appended, as regedit4.reg does.
const char* const kRegedit =
    "\r\n[HKEY_CURRENT_USER\\Identities]\r\n\"Default User "
    "ID\"=\"{11111111-2222-3333-4444-555555555555}\"\r\n"
    "\r\n[HKEY_CURRENT_USER\\Identities\\{11111111-2222-3333-4444-555555555555}]\r\n"
    "\"Username\"=\"Main Identity\"\r\n\"User ID\"=\"{11111111-2222-3333-4444-555555555555}\"\r\n"
    "\r\n[HKEY_CURRENT_USER\\Identities\\{11111111-2222-3333-4444-555555555555}\\Software\\Microsoft\\"
    "Outlook Express\\5.0]\r\n\"Store "
    "Root\"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,\\\r\n"
    "  49,00,4c,00,45,00,25,00,00,00\r\n\"Count\"=dword:0000002a\r\n\"Blob\"=hex:01,02,ff\r\n"
    "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n@=\"default \\\"quoted\\\" \\\\ back\"\r\n"
    "\r\n[HKEY_CURRENT_USER\\Control Panel\\International]\r\n\"Locale\"=\"00000409\"\r\n\"Gone\"=-\r\n"
    "\r\n[-HKEY_CURRENT_USER\\Software\\Old]\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"x\"=\"y\"\r\n";

void RegistryTextSeeds(const fs::path& dir) {
    Put(dir, "wine.reg",
        OeRegistryText({{"{11111111-2222-3333-4444-555555555555}", "Main Identity", "%USERPROFILE%\\OE"},
                        {"{AAAAAAAA-2222-3333-4444-555555555555}", "Zw\xC3\xB6lf", "C:\\Store"}}));
    // Written by hand to bring in key and value escapes, a multi-string and hex data that runs
    // over a line end.
    Put(dir, "wine-escapes.reg",
        "WINE REGISTRY Version 2\n[Software\\\\A\\x00e9\\101] 1\n\"s\"=\"tab\\there\\nline\\x263a\"\n"
        "\"m\"=str(7):\"one\\0two\\0\"\n\"b\"=hex(3):00,01,\\\n  02\n\"q\"=hex(b):01,00,00,00,00,00,00,00\n");
    // The byte E9 is valid only in an 8-bit code page; the text target sets 1252 before it loads
    // the file.
    Put(dir, "regedit4.reg",
        std::string("REGEDIT4\r\n") + kRegedit + "[HKEY_CURRENT_USER\\Ansi]\r\n\"n\"=\"\xE9t\xE9\"\r\n");
    Put(dir, "regedit5-utf16.reg",
        Utf16Le(std::string("Windows Registry Editor Version 5.00\r\n") + kRegedit));
    Put(dir, "regedit5-utf8.reg",
        std::string("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n") + kRegedit);
}

// The real stores of tests/data/pst (written by Outlook) and the damaged ones kept beside them.
void PstSeeds(const fs::path& dir) {
    const fs::path fixtures = PV_PST_FIXTURES;
    std::size_t n = 0;
    for (const fs::path& folder : {fixtures, fixtures / "fuzz"}) {
        // With an error code a missing folder gives an empty loop instead of an exception. The
        // count below then catches a wrong fixture path, which would otherwise leave the corpus
        // empty without a word.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".pst") continue;
            // Both folders fill one target folder, so of two files with the same name the one from
            // fuzz, read later, remains.
            Put(dir, entry.path().filename().string(), Slurp(entry.path()));
            ++n;
        }
    }
    if (n == 0) throw std::runtime_error("no .pst file in " + fixtures.string());
}

// The minimal hive needs no outside tool and is stored first, so the target has a seed even where
// hivexregedit fails. That failure is only reported, and the exit code stays 0.
void HiveSeeds(const fs::path& dir, const fs::path& scratch) {
    Put(dir, "minimal.dat", MinimalHive());
    const fs::path f = scratch / "h.dat";
    const std::string reg =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Identities]\r\n"
        "\"Default User ID\"=\"{11111111-2222-3333-4444-555555555555}\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Identities\\{11111111-2222-3333-4444-555555555555}]\r\n"
        "\"Username\"=\"Main Identity\"\r\n\r\n[HKEY_CURRENT_USER\\Identities\\"
        "{11111111-2222-3333-4444-555555555555}\\Software]\r\n\r\n[HKEY_CURRENT_USER\\Identities\\"
        "{11111111-2222-3333-4444-555555555555}\\Software\\Microsoft]\r\n\r\n[HKEY_CURRENT_USER\\Identities\\"
        "{11111111-2222-3333-4444-555555555555}\\Software\\Microsoft\\Outlook Express]\r\n\r\n"
        "[HKEY_CURRENT_USER\\Identities\\{11111111-2222-3333-4444-555555555555}\\Software\\Microsoft\\"
        "Outlook Express\\5.0]\r\n\"Store Root\"=" +
        Hex2("C:\\Store") + "\r\n\"Count\"=dword:00000007\r\n\"Blob\"=hex:01,02,03\r\n\r\n";
    if (MakeHive(f.string(), reg))
        Put(dir, "identities.dat", Slurp(f));
    else
        std::fprintf(stderr, "make_seeds: hivexregedit failed, only the minimal hive is seeded\n");
}

}  // namespace

// Returns 2 for wrong usage, 1 when a seeder throws and 0 otherwise. The subfolder names are those
// of the fuzz targets, so a renamed target needs its name changed here too.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    try {
        const fs::path out = argv[1];
        const fs::path scratch = out / ".scratch";
        fs::create_directories(scratch);
        MailboxSeeds(out / "fuzz_dbx_mailbox", scratch);
        FoldersSeeds(out / "fuzz_dbx_folders", scratch);
        MessageSeeds(out / "fuzz_message");
        RegistryTextSeeds(out / "fuzz_registry_text");
        HiveSeeds(out / "fuzz_registry_hive", scratch);
        MboxSeeds(out / "fuzz_mbox");
        AttachmentSeeds(out / "fuzz_attachments");
        OutlookMessageSeeds(out / "fuzz_outlook_message");
        PstSeeds(out / "fuzz_pst");
        // Reached only when every seeder has finished; until then the scratch files may still be
        // needed.
        fs::remove_all(scratch);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
