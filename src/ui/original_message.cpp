/*
 * Rebuilds a stored message as a file and hands it to ShellOpen. The repository keeps the body in
 * pieces, so OpenOriginalMessage walks a forward-only recordset and appends each piece's raw bytes
 * in turn. The file stays on disk afterwards, as the opened program still needs it.
 */
#include "ui/original_message.h"

#include <cmath>
#include <cstdio>

#include "app/app_state.h"
#include "app/messages.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/jet/jet.h"
#include "platform/oledate.h"
#include "ui/core_links.h"

namespace pv::ui {

std::string OriginalMessageExtension(const std::string& application) {
    if (application == "Outlook Express") return ".eml";
    if (application == "Outlook") return ".msg";
    if (application == "Text") return ".txt";
    return "";
}

std::string OpenOriginalMessage(long id, const std::string& application) {
    jet::Recordset rs;
    rs.Open("SELECT FileBody FROM FileRepository WHERE FileID=" + std::to_string(id) + "\r\nORDER BY ID",
            RepositoryDb(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    if (rs.Eof()) {
        rs.Close();
        ShowInfo("There isn't nature email copy.");
        return "";
    }
    const Date now = NowLocal();
    // The date's fraction is the time of day: 0.25 times 86400 gives 21600, so an "Outlook"
    // message is written to Temp21600.msg.
    const long seconds = std::lround((now - std::floor(now)) * 86400.0);
    const std::string path =
        AppState().EmailFileFolder + "Temp" + std::to_string(seconds) + OriginalMessageExtension(application);
    if (FileExists(path)) std::remove(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Raise(err::kPathFileAccessError, "Path/File access error " + path);
    bool ok = true;
    while (!rs.Eof() && ok) {
        const jet::Variant piece = rs.Get("FileBody");
        const std::string& bytes = piece.Raw();
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        rs.MoveNext();
    }
    // fclose comes first in the test, so the file is closed even after a failed write. It also
    // flushes the buffer, so a full disk may show only here.
    if (std::fclose(f) != 0 || !ok) Raise(err::kDeviceIoError, "Device I/O error " + path);
    rs.Close();
    ShellOpen(path);
    return path;
}

}  // namespace pv::ui
