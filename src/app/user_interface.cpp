/*
 * Supplies default versions of dialogs a front end may leave out, and the way to the installed
 * front end. Asking for several files falls back to asking for one, while the upload and password
 * dialogs answer as if cancelled. The front end itself is kept by the program's session.
 */
#include "app/user_interface.h"

#include "app/session.h"

namespace pv {

const char* BoxKindName(BoxKind kind) {
    switch (kind) {
        case BoxKind::Info:
            return "Info";
        case BoxKind::Error:
            return "Error";
        case BoxKind::Question:
            return "Question";
        case BoxKind::Plain:
            return "Plain";
    }
    return "Info";
}

std::vector<std::string> UserInterface::AskOpenFiles(const std::string& title,
                                                     const std::vector<FileFilter>& filters,
                                                     const std::string& initialDir) {
    std::optional<std::string> one = AskOpenFile(title, filters, initialDir);
    if (!one || one->empty()) return {};
    return {*one};
}

std::optional<ImapUploadRequest> UserInterface::AskImapUpload(const ImapUploadRequest& /*defaults*/) {
    return std::nullopt;
}

std::optional<PasswordAnswer> UserInterface::AskPassword(const std::string& /*prompt*/) {
    return std::nullopt;
}

std::optional<std::string> UserInterface::AskDatabasePassword(const std::string& /*prompt*/) {
    return std::nullopt;
}

UserInterface& UI() {
    return ProgramSession().Ui();
}

void SetUserInterface(UserInterface* ui) {
    // The object must outlive its time as front end: RunLoadCommand installs a local one and so
    // puts nullptr back before it returns.
    ProgramSession().SetUserInterface(ui);
}

}  // namespace pv
