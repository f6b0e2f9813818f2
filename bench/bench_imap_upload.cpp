// Benchmark of the upload to an IMAP mailbox: a generated Outlook Express archive
// (oestore.py store --synth N --seed 7) is loaded into an empty repository and uploaded to a
// local Dovecot (started as the tests start it: loopback, TLS, Maildir), the archive's folders
// kept. The same messages (lines ending CR LF) then go to the same server by the references
// of the same run: curl APPENDing them over one connection (IMAP over TLS, one upload-file
// per message from a config file), and doveadm import from a Maildir of them (no network at
// all). Prints messages per second of each.
//
//   bench_imap_upload [N]      default: 20000
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/console_ui.h"
#include "commands/startup.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/oe_load.h"
#include "platform/jet/jet.h"
#include "platform/windows/registry.h"
#include "repository/message_export.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "support/dovecot_server.h"
#include "support/temp_program.h"
#include "upload/imap_client.h"
#include "upload/imap_upload.h"

namespace fs = std::filesystem;
using namespace pv;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

int Shell(const std::string& command) {
    const int s = std::system(command.c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Messages the server holds in the mailboxes whose names begin with prefix (doveadm's count).
long Count(const test::DovecotServer& server, const std::string& prefix) {
    const std::string command = "doveadm -c " + Quote(server.ConfigFile()) + " search -u " + server.User() +
                                " mailbox " + Quote(prefix + "*") + " all | wc -l";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    long n = -1;
    if (std::fscanf(p, "%ld", &n) != 1) n = -1;
    ::pclose(p);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (test::DovecotServer::Program().empty()) {
        std::cerr << "dovecot is not installed (scripts/install-deps.sh installs dovecot-imapd)\n";
        return 1;
    }
    test::TempDir dir;
    const std::string profile = dir / "profile";
    std::cout << "archive: oestore.py store --synth " << n << " --seed 7" << std::endl;
    if (Shell("python3 /work/shared/tools/oestore.py store " + Quote(profile) + " --synth " +
              std::to_string(n) + " --seed 7 > /dev/null") != 0) {
        std::cerr << "oestore.py failed\n";
        return 1;
    }
    const std::string program = dir / "prog/";
    fs::create_directories(program);
    test::CopyDataFiles(program);
    setenv("POSTVAULT_APP_FOLDER", program.c_str(), 1);
    setenv("POSTVAULT_REGISTRY", (profile + "/user.reg").c_str(), 1);
    setenv("POSTVAULT_DRIVES", ("C=" + profile + "/drive_c").c_str(), 1);
    // The profile of the generated store is that of the Windows user "user".
    setenv("USERPROFILE", "C:\\users\\user", 1);
    win::ReloadRegistry();
    std::ostringstream quiet;
    ConsoleUserInterface console(&quiet);
    console.yesAnswer = true;
    console.senderAnswer = SenderAnswer::AcceptAll;
    console.showStatus = false;
    SetUserInterface(&console);
    if (!Main()) {
        std::cerr << "start-up failed\n";
        return 1;
    }
    SetMessageStore(&RepositoryStore());
    auto t = Clock::now();
    SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
    LoadMailler_Click(ProgramSession());
    std::vector<long long> ids;
    {
        jet::Recordset rs;
        rs.Open("SELECT ID FROM Email ORDER BY ID", RepositoryConnection());
        for (; !rs.Eof(); rs.MoveNext()) ids.push_back(rs.Get(0).AsLong());
    }
    if (ids.empty()) std::cerr << quiet.str();
    std::cout << "loaded " << ids.size() << " messages in " << Seconds(t) << " s" << std::endl;

    test::DovecotServer server;
    if (!server.Started()) {
        std::cerr << server.Why() << "\n";
        return 1;
    }
    UploadOptions o;
    o.target = *ParseImapUrl(server.ImapsUrl("Upload"));
    o.password = server.Password();
    o.security.trustedFingerprint = server.Fingerprint();
    t = Clock::now();
    const UploadResult r = UploadMessages(RepositoryConnection(), ids, o);
    const double upload = Seconds(t);
    std::cout << "postvault upload: " << r.uploaded << " messages in " << upload
              << " s = " << r.uploaded / upload << " messages/s (stop " << static_cast<int>(r.stop) << " "
              << r.detail << ", refused " << r.refused << ")" << std::endl;

    // The same messages as files, for the references.
    const std::string files = dir / "files/";
    const std::string maildir = dir / "maildir/";
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir + sub);
    fs::create_directories(files);
    std::ofstream config(dir / "curl.conf");
    config << "user = \"" << server.User() << ":" << server.Password()
           << "\"\ninsecure\nsilent\nshow-error\n";
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const InternetMessage m = ReadInternetMessage(RepositoryConnection(), ids[i]);
        const std::string crlf = CrlfLines(m.bytes);
        bytes += crlf.size();
        const std::string name = std::to_string(100000 + i) + ".eml";
        test::WriteFileBytes(files + name, crlf);
        test::WriteFileBytes(maildir + "cur/" + std::to_string(1000000 + i) + ".bench:2,S", crlf);
        config << "url = \"imaps://127.0.0.1:" << server.ImapsPort() << "/Curl\"\nupload-file = \"" << files
               << name << "\"\n";
    }
    config.close();
    std::cout << "messages: " << ids.size() << ", " << bytes / 1048576.0 << " MB after CR LF" << std::endl;
    if (Shell("curl -s -k --user " + Quote(server.User() + ":" + server.Password()) + " -X 'CREATE Curl' " +
              Quote("imaps://127.0.0.1:" + std::to_string(server.ImapsPort()) + "/") + " > /dev/null") != 0)
        std::cerr << "curl could not create the folder\n";
    t = Clock::now();
    const int curl = Shell("curl -K " + Quote(dir / "curl.conf") + " > /dev/null");
    const double curlSeconds = Seconds(t);
    std::cout << "curl APPEND (one connection): " << ids.size() << " messages in " << curlSeconds
              << " s = " << ids.size() / curlSeconds << " messages/s (exit " << curl << ")" << std::endl;

    // doveadm import reads (and indexes) the Maildir as the mail user.
    Shell("chmod a+rX " + Quote(dir.path()) + " && chown -R --reference=" + Quote(server.Folder() + "mail") +
          " " + Quote(maildir));
    t = Clock::now();
    const int doveadm = Shell("doveadm -c " + Quote(server.ConfigFile()) + " import -u " + server.User() +
                              " maildir:" + Quote(maildir.substr(0, maildir.size() - 1)) + " Imported all");
    const double doveadmSeconds = Seconds(t);
    std::cout << "doveadm import (local, no network): " << ids.size() << " messages in " << doveadmSeconds
              << " s = " << ids.size() / doveadmSeconds << " messages/s (exit " << doveadm << ")"
              << std::endl;

    std::cout << "on the server: Upload " << Count(server, "Upload") << ", Curl " << Count(server, "Curl")
              << ", Imported " << Count(server, "Imported") << std::endl;
    std::cout << "postvault / curl: " << (r.uploaded / upload) / (ids.size() / curlSeconds)
              << ", postvault / doveadm import: " << (r.uploaded / upload) / (ids.size() / doveadmSeconds)
              << std::endl;
    dbCloseAll();
    SetMessageStore(nullptr);
    SetUserInterface(nullptr);
    return 0;
}
