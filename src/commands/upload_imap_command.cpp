// postvault --upload-imap URL: the messages the list shows for the saved filter uploaded to
// an IMAP mailbox, without any window. The password comes from --imap-password-file or the
// desktop's keyring, never from the command line; a certificate the system does not trust
// is taken only with --imap-trust and its fingerprint, or when it was trusted in the upload
// dialog before. Exit status 0 when every listed message is on the server, 2 when the
// upload ran to its end and the server refused some message or some could not be read
// from the archive, 1 when it could not start or stopped.

#include <iostream>

#include "app/connections.h"
#include "app/messages.h"
#include "commands/command_line.h"
#include "commands/headless.h"
#include "commands/startup.h"
#include "upload/imap_client.h"
#include "upload/imap_upload.h"
#include "upload/upload_settings.h"

namespace pv {

int RunUploadImapCommand(const CommandLine& options,
                         const std::function<std::vector<long long>()>& listedIds) {
    std::string why;
    const std::optional<ImapTarget> target = ParseImapUrl(options.imap.url, &why);
    if (!target) {
        std::cerr << "postvault: " << why << "\n";
        return 1;
    }
    std::string trust;
    if (!options.imap.trust.empty()) {
        trust = NormalizeFingerprint(options.imap.trust);
        if (trust.empty()) {
            std::cerr
                << "postvault: --imap-trust takes the certificate's SHA-256 fingerprint (64 hexadecimal "
                   "digits, in pairs separated by \":\" or not)\n";
            return 1;
        }
    }
    ConsoleUserInterface console;
    console.showStatus = false;
    const HeadlessRun run(console);
    if (!Main()) return 1;

    UploadOptions o;
    o.target = *target;
    o.keepFolders = !options.imap.flatten;
    o.security.allowInsecure = options.imap.insecure;
    try {
        o.security.trustedFingerprint = trust.empty() ? TrustedFingerprint(target->Server()) : trust;
    } catch (const std::exception& e) {
        ReportFailureA("RunUploadImapCommand", e);
        return 1;
    }
    if (!options.imap.passwordFile.empty()) {
        const std::optional<std::string> p = ReadPasswordFile(options.imap.passwordFile, why);
        if (!p) {
            ShowError("Nothing was uploaded: " + why + ".");
            return 1;
        }
        o.password = *p;
    } else if (const std::optional<std::string> kept = KeptImapPassword(*target)) {
        o.password = *kept;
    } else {
        ShowError(
            "Nothing was uploaded: no password for " + target->user + " at " + target->Server() +
            ". Give --imap-password-file FILE, or keep the password in the keyring (the upload dialog's "
            "\"Remember\").");
        return 1;
    }

    std::vector<long long> ids;
    try {
        if (listedIds) ids = listedIds();
    } catch (const std::exception& e) {
        ReportFailureA("RunUploadImapCommand", e);
        return 1;
    }
    if (ids.empty())
        std::cerr << "postvault: the list of the saved filter shows no message: nothing is uploaded\n";
    UploadHooks hooks;
    int shown = -1;
    hooks.progress = [&](int done, int total) {
        // About a hundred lines for a large upload, each one a panel text of the window's.
        if (done == total || total < 100 || done / (total / 100) != shown) {
            shown = total < 100 ? done : done / (total / 100);
            std::cerr << "Uploading " << done << " of " << total << "\r" << std::flush;
        }
    };
    const UploadResult r = UploadMessages(RepositoryConnection(), ids, o, hooks);
    if (!ids.empty()) std::cerr << "\n";
    ReportUpload(r, o);
    if (r.stop == UploadStop::Certificate)
        std::cerr << "postvault: to trust this one certificate for " << target->Server()
                  << ", give --imap-trust " << r.fingerprint << "\n";
    if (r.stop != UploadStop::None) return 1;
    return r.refused || r.unreadable ? 2 : 0;
}

}  // namespace pv
