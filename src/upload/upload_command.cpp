/*
 * Takes one upload command from the address dialog to the end box. The address is checked and
 * stored with the folder choice, then the runner is called in a loop with a password from the
 * keyring or from the user. A refused login or a newly trusted certificate leads to another round;
 * any other outcome is reported and ends the command.
 */
#include "upload/upload_command.h"

#include "app/messages.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "upload/upload_settings.h"

namespace pv {
namespace {

constexpr const char* kGroup = "ImapUpload";
// The password is asked at most this often in one command (a refused login asks again).
constexpr int kPasswordTries = 3;

// Tells whether a run got far enough to show that the password is right. A stop not listed here is
// taken to come after the login.
bool LoggedIn(UploadStop stop) {
    switch (stop) {
        case UploadStop::Connect:
        case UploadStop::NotImap:
        case UploadStop::NoStartTls:
        case UploadStop::Certificate:
        case UploadStop::Login:
            return false;
        default:
            return true;
    }
}

}  // namespace

bool UploadToImapCommand(const std::vector<long long>& ids, const UploadRunner& run) {
    if (ids.empty()) return false;
    ImapUploadRequest defaults;
    defaults.url = GetParameter(kGroup, "LastAddress", "ParameterText").AsText();
    const jet::Variant keep = GetParameter(kGroup, "KeepFolders", "ParameterAmount");
    // A setting that was never stored reads as null and means that folders are kept.
    defaults.keepFolders = keep.IsNull() || keep.AsLong() != 0;
    const std::optional<ImapUploadRequest> request = UI().AskImapUpload(defaults);
    if (!request) return false;
    std::string why;
    const std::optional<ImapTarget> target = ParseImapUrl(request->url, &why);
    if (!target) {
        ShowInfo(why);
        return false;
    }
    // The address holds no password (ParseImapUrl refuses one).
    SetParameter(kGroup, "LastAddress", "ParameterText", target->Url());
    // Stored before the first run, so the next dialog starts from these values even when the
    // upload fails.
    SetParameter(kGroup, "KeepFolders", "ParameterAmount", request->keepFolders ? 1 : 0);

    UploadOptions o;
    o.target = *target;
    o.keepFolders = request->keepFolders;
    o.security.allowInsecure = request->allowInsecure;
    o.security.trustedFingerprint = TrustedFingerprint(target->Server());
    std::optional<std::string> kept = KeptImapPassword(*target);
    bool remember = false;
    // tries grows only when the user is asked, so a refused keyring password still leaves three
    // questions, four logins in all.
    for (int tries = 0; tries < kPasswordTries;) {
        if (kept) {
            o.password = *kept;
            kept.reset();
        } else {
            const std::optional<PasswordAnswer> answer =
                UI().AskPassword("The password of " + target->user + " at " + target->Server() + ":");
            if (!answer) return false;
            o.password = answer->password;
            remember = answer->remember;
            ++tries;
        }
        const UploadResult r = run(o);
        // Comparing with the fingerprint already trusted prevents an endless loop: if the same
        // certificate is refused again, the stop is reported below.
        if (r.stop == UploadStop::Certificate && !r.fingerprint.empty() &&
            o.security.trustedFingerprint != r.fingerprint) {
            if (!UI().AskYesNo(UploadReportText(r, o) + "\r\n\r\nDo you trust this certificate for " +
                               target->Server() +
                               "? Only this certificate is trusted, and only for this server."))
                return true;
            TrustFingerprint(target->Server(), r.fingerprint);
            o.security.trustedFingerprint = r.fingerprint;
            kept = o.password;  // the same password again, unasked
            continue;
        }
        if (r.stop == UploadStop::Login) {
            ReportUpload(r, o);
            continue;
        }
        // Stored only after a run that got past the login, so a mistyped password does not reach
        // the keyring. remember stays false for a password that came from there.
        if (remember && LoggedIn(r.stop) && !KeepImapPassword(*target, o.password))
            ShowInfo("The keyring did not keep the password; it is asked for again next time.");
        ReportUpload(r, o);
        return true;
    }
    return true;
}

}  // namespace pv
