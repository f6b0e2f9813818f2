/*
 * Thin wrappers over POSIX calls and the win:: layer, holding no state between calls; failures
 * come back as a result value, and some also go to the error box or log. The file test looks for a
 * literal name before it scans a folder for a wildcard match. The private writers share one
 * pattern: remove the old target, create it anew for the user alone, write until every byte is
 * out, and remove the partial file on failure. The SQL helpers only build text; running the
 * statement is the caller's work.
 */
#include "app/services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/messages.h"
#include "platform/text.h"
#include "platform/windows/environment.h"
#include "platform/windows/paths.h"
#include "platform/windows/shell.h"
#include "platform/windows/system_info.h"

namespace pv {

std::string GetKeyValue(win::RegRoot root, const std::string& key, const std::string& valueName, bool& ok) {
    win::RegKey handle;
    win::RegValue value;
    if (handle.Open(root, key) != win::kErrorSuccess ||
        handle.QueryValue(valueName, value) != win::kErrorSuccess) {
        ShowError("Could not open Registry Key. GetKeyValue " + key + "\\" + valueName, true);
        handle.Close();
        ok = false;
        return {};
    }
    std::string result;
    // A value of another type gives empty text with ok still true, so ok says only that the value
    // could be read.
    switch (value.type) {
        case win::REG_SZ:
            result = value.Text();
            break;
        case win::REG_EXPAND_SZ:
            result = ExpandEnvironment(value.Text());
            break;
        case win::REG_DWORD:
            result = std::to_string(value.Dword());
            break;
        default:
            break;
    }
    handle.Close();
    ok = true;
    return result;
}

std::string ExpandEnvironment(const std::string& text) {
    return win::ExpandEnvironmentStrings(text);
}

std::string GetWindowsUserName() {
    std::string name;
    long code = 0;
    const bool found = win::LoginName(name);
    CheckApiResult(found ? 1 : 0, &code);
    return name;
}

int TimeZoneHoursFromBias(long bias) {
    // -bias / 60, a half going to the even number.
    const long m = -bias;
    long q = m / 60;
    long r = m % 60;
    // Division truncates toward zero, so a negative m can leave a negative r. A bias of 90 gives m
    // = -90, q = -1, r = -30, which becomes q = -2, r = 30; -2 is even and stays. A bias of -330
    // gives q = 5, r = 30, and the odd 5 rises to 6.
    if (r < 0) {
        r += 60;
        --q;
    }
    // Now m = 60 q + r with 0 <= r < 60.
    if (r > 30 || (r == 30 && (q % 2 != 0))) ++q;
    return static_cast<int>(q);
}

int GetTimeZoneHours() {
    long minutes = 0;
    if (!win::StandardUtcOffsetMinutes(minutes)) return 0;
    // The offset is negated because a Bias has the opposite sign: 330 minutes ahead of UTC goes in
    // as -330.
    return TimeZoneHoursFromBias(-minutes);
}

namespace {

bool IsNormalFile(const std::string& path, std::string_view name) {
    // The name comes separately because the hidden test needs the last component alone. stat
    // follows links, so a link to a regular file counts as one.
    if (name.empty() || name.front() == '.') return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool FileExists(const std::string& path) {
    // Drops an errno left by an earlier call, so an empty path or one ending in "/" returns false
    // with errno 0.
    errno = 0;
    if (path.empty() || path.back() == '/') return false;
    const std::size_t slash = path.rfind('/');
    // "a.txt" is looked up in ".", "/a.txt" in "/" and "/x/a.txt" in "/x".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (IsNormalFile(path, name)) return true;
    // The literal test above ran first, so a file whose name really contains "*" or "?" is found
    // without a scan. Wildcards in the folder part are not expanded.
    if (name.find_first_of("*?") == std::string::npos) return false;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        // The entry itself must pass the normal-file test, so "*" does not match a subfolder or a
        // hidden file.
        if (win::WildcardMatchNoCase(entry, name) && IsNormalFile(folder + "/" + entry, entry)) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool ShellOpen(const std::string& path, const std::string& verb) {
    if (!verb.empty() && !EqualsNoCase(verb, "open")) return false;
    return win::ShellOpenFile(path);
}

bool ShellOpenOrTell(const std::string& path) {
    const win::OpenOutcome o = win::OpenWithOpener(path);
    std::string why;
    switch (o.kind) {
        case win::OpenOutcome::Kind::Started:
            return true;
        case win::OpenOutcome::Kind::NoFile:
            why = "The file does not exist.";
            break;
        case win::OpenOutcome::Kind::NotStarted:
            // The code is read as an errno value here, but as an exit status in the Failed case.
            why = std::string("The program that opens files could not be started (") + std::strerror(o.code) +
                  "); --open-command or POSTVAULT_OPEN_COMMAND names another.";
            break;
        case win::OpenOutcome::Kind::Failed:
            why = "The program that opens files ended with exit status " + std::to_string(o.code) +
                  " (often no program is set up for this kind of file).";
            break;
    }
    ShowError("The file " + path + " could not be opened.\r\n" + why + "\r\nCommand: " + o.command +
              "\r\nOpen the file by hand with a program of your choice.");
    return false;
}

std::string SqlQuote(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // O'Brien becomes O''Brien, which stands for the original text inside a literal delimited
        // by single quotes.
        if (c == '\'') out += '\'';
    }
    return out;
}

std::string SqlSafeText(const std::string& text) {
    std::string out = text;
    // Replacing one for one keeps the length, so the cut that follows cannot split a doubled
    // quote, as it could after SqlQuote.
    for (char& c : out)
        if (c == '\'' || c == '"') c = '_';
    return LeftChars(out, 255);
}

std::string SqlDateLiteral(Date date, bool startOfDay) {
    const DateParts p = SplitDate(date);
    char buf[40];
    // Month comes before day: 9 March 2024 as the end of a day is #03/09/2024 23:59:59#.
    std::snprintf(buf, sizeof buf, "#%02d/%02d/%04d %s#", p.month, p.day, p.year,
                  startOfDay ? "00:00:00" : "23:59:59");
    return buf;
}

void MakePrivateFolder(const std::string& folder) {
    if (folder.empty()) return;
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    // The result of mkdir is not needed, since this test looks at whatever is there now. Rights
    // are only taken away: 0755 becomes 0700 and 0550 becomes 0500. lstat sees a link itself, so a
    // linked folder is not changed.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(folder.c_str(), st.st_mode & 0700);
}

bool WritePrivately(std::string_view bytes, const std::string& to) {
    ::unlink(to.c_str());
    // The mode applies only to a file that open creates; O_EXCL makes it fail rather than reuse an
    // existing file with its old rights.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        // write may take fewer bytes than offered, so the next round goes on from done. A result
        // of 0 counts as failure, which keeps the loop from spinning.
        const ssize_t w = ::write(out, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) done += static_cast<std::size_t>(w);
    }
    // close can report a write error that came late, so its result decides too.
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

bool CopyPrivately(const std::string& from, const std::string& to) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the type
    // check below then refuses it.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat st {};
    // Testing the open descriptor ensures that the file checked is the file read. It comes before
    // the unlink, so an unusable source leaves an earlier copy in place.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    ::unlink(to.c_str());
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[1 << 15];
    while (ok) {
        const ssize_t r = ::read(in, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        // 0 is the end of the file and a success; a negative result is a read error.
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < r;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(r - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += w;
        }
    }
    ::close(in);
    if (out >= 0 && ::close(out) != 0) ok = false;
    // Removes the target only if this call created it.
    if (!ok && out >= 0) ::unlink(to.c_str());
    return ok;
}

}  // namespace pv
