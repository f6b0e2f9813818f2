/*
 * Saves the attachments of one stored email into a folder and tells the user how it went. The
 * message's bytes are read from the database, brought into Internet message form if they came from
 * Outlook, searched for attachments in memory, and only then is the folder opened and written to.
 * An email without attachments ends the run early but is not a failure: failed stays unset.
 */
#include "repository/attachment_save.h"

#include "app/connections.h"
#include "app/messages.h"
#include "parse/attachments.h"
#include "platform/jet/jet.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"
#include "repository/export_files.h"
#include "repository/outlook_message.h"
#include "repository/repository_files.h"

namespace pv {
namespace {

// Splits a safe name into the part a number goes after and its extension.
void StemAndExtension(const std::string& name, std::string& stem, std::string& ext) {
    const std::size_t dot = name.rfind('.');
    // A leading dot starts no extension, so ".profile" is all stem; nor does a tail of more than
    // 16 characters, dot included. "a.tar.gz" gives "a.tar" and ".gz".
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) {
        stem = name;
        ext.clear();
    } else {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
}

}  // namespace

AttachmentSaveResult SaveAttachments(long long id, const std::string& folder) {
    AttachmentSaveResult r;
    std::string raw, application;
    {
        jet::Recordset rs;
        rs.Open("SELECT Application FROM Email WHERE ID=" + std::to_string(id), RepositoryConnection(),
                jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
        // Without an Email row the application stays empty and the bytes are taken as an Internet
        // message.
        if (!rs.Eof()) application = rs.Get(0).AsText();
        rs.Close();
        rs.Open("SELECT FileBody FROM FileRepository WHERE FileID=" + std::to_string(id) + "\r\nORDER BY ID",
                RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
        // One message may span several rows; joined in any order but ID's, its bytes would be
        // scrambled.
        for (; !rs.Eof(); rs.MoveNext()) raw += rs.Get(0).Raw();
    }
    if (EqualsNoCase(application, "Outlook") && !raw.empty()) {
        // The Outlook message file, rendered as the Internet message the export writes.
        std::optional<std::string> rendered = RenderOutlookMessage(raw);
        if (!rendered) {
            ShowError("The Outlook message file of this email can't be read: no attachment is saved.");
            r.failed = true;
            return r;
        }
        raw = std::move(*rendered);
    }
    std::vector<MessageAttachment> found = FindAttachments(raw, win::ProgramCodePage());
    r.found = static_cast<int>(found.size());
    if (found.empty()) {
        ShowInfo("This email has no attachment.");
        return r;
    }
    if (RefuseProgramFolder(folder)) {
        r.failed = true;
        return r;
    }
    ExportFolder out;
    if (!out.Open(folder)) {
        ShowError(out.Error() + "\r\nNo attachment is saved.");
        r.failed = true;
        return r;
    }
    for (const MessageAttachment& a : found) {
        std::string stem, ext;
        StemAndExtension(SafeAttachmentName(a.name), stem, ext);
        const std::string name = out.Write(stem, ext, a.bytes);
        if (name.empty()) {
            // Files already written stay: if the third of five fails, the text says "2 of 5" and
            // names holds those two.
            ShowError((out.DiskFull() ? "The disk is full. " : "") + out.Error() + "\r\n" +
                      std::to_string(r.saved) + " of " + std::to_string(r.found) +
                      " attachment(s) were saved before; each file written is complete.");
            r.failed = true;
            return r;
        }
        r.names.push_back(name);
        ++r.saved;
    }
    ShowInfo(std::to_string(r.saved) + " attachment(s) saved to " + folder + ".");
    return r;
}

}  // namespace pv
