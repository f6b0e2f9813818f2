#include "app/user_interface.h"

#include "app/console_ui.h"

namespace pv {

const char* BoxKindName(BoxKind kind) {
    switch (kind) {
        case BoxKind::Info: return "Info";
        case BoxKind::Error: return "Error";
        case BoxKind::Question: return "Question";
        case BoxKind::Plain: return "Plain";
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

namespace {
UserInterface* g_ui = nullptr;
}

UserInterface& UI() {
    if (g_ui) return *g_ui;
    static ConsoleUserInterface fallback;
    return fallback;
}

void SetUserInterface(UserInterface* ui) { g_ui = ui; }

}  // namespace pv
