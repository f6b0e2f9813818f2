/*
 * Stands in for the person at the screen: program code calls the front end as usual, and each call
 * is recorded in vectors a test can inspect. Replies come from queues the test fills beforehand,
 * taken from the front, one per question or dialog. A call that finds its queue empty fails the
 * running test but still returns a refusal or cancel, so the program code carries on and the test
 * ends normally. The two file dialogs share one answer queue, so their answers have to be queued
 * in the order the program will ask.
 */
#include "support/scripted_ui.h"

#include <gtest/gtest.h>

namespace pv::test {

ScriptedUserInterface::ScriptedUserInterface() {
    // The program keeps using this object until the destructor runs, so it has to outlive all code
    // that may show a box.
    SetUserInterface(this);
}
ScriptedUserInterface::~ScriptedUserInterface() {
    // Nothing remembers an earlier front end, so after nested instances the inner one's end leaves
    // the default in place, not the outer one.
    SetUserInterface(nullptr);
}

std::vector<std::string> ScriptedUserInterface::BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.text);
    return out;
}

std::vector<std::string> ScriptedUserInterface::BoxTexts(BoxKind kind) const {
    std::vector<std::string> out;
    for (const auto& b : boxes)
        if (b.kind == kind) out.push_back(b.text);
    return out;
}

std::string ScriptedUserInterface::LastStatus(int panel) const {
    // Searches from the newest entry back: after (1, "a"), (2, "b"), (1, "c"), panel 1 gives "c".
    // A panel that was never set gives an empty string, the same as one that was cleared.
    for (auto it = statusTexts.rbegin(); it != statusTexts.rend(); ++it)
        if (it->first == panel) return it->second;
    return {};
}

void ScriptedUserInterface::ShowBox(BoxKind kind, const std::string& text) {
    boxes.push_back({kind, kind == BoxKind::Plain ? std::string() : std::string("Postvault"), text});
}

bool ScriptedUserInterface::AskYesNo(const std::string& text) {
    questions.push_back(text);
    // A question is also kept as a box, so BoxTexts() without a kind includes it. Both records are
    // made before the answer is looked up, so they exist even when the answer is missing.
    boxes.push_back({BoxKind::Question, "Postvault", text});
    if (yesNoAnswers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text;
        return false;
    }
    const bool a = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return a;
}

void ScriptedUserInterface::SetStatusText(int panel, const std::string& text) {
    statusTexts.emplace_back(panel, text);
}

namespace {
// A queued nullopt and an empty queue both return nullopt, but only the empty queue fails the
// test. To script a user who cancels, push std::nullopt; leaving the queue empty means the dialog
// must not appear.
template <typename Q>
std::optional<std::string> Take(Q& q, const std::string& what, const std::string& title) {
    if (q.empty()) {
        ADD_FAILURE() << "unexpected " << what << ": " << title;
        return std::nullopt;
    }
    auto a = q.front();
    q.pop_front();
    return a;
}
}  // namespace

std::optional<std::string> ScriptedUserInterface::BrowseForFolder(const std::string& title) {
    return Take(folderAnswers, "folder browser", title);
}

std::optional<std::string> ScriptedUserInterface::AskOpenFile(const std::string& title,
                                                              const std::vector<FileFilter>& filters,
                                                              const std::string&) {
    fileDialogTitles.push_back(title);
    fileDialogFilters.push_back(filters);
    fileDialogs.push_back(title);
    return Take(fileAnswers, "open-file dialog", title);
}

std::vector<std::string> ScriptedUserInterface::AskOpenFiles(const std::string& title,
                                                             const std::vector<FileFilter>& filters,
                                                             const std::string& initialDir) {
    // Returns before anything is recorded, because the fallback goes through the dialog for one
    // file, which does its own recording; recording here too would list the title twice.
    if (filesAnswers.empty()) return UserInterface::AskOpenFiles(title, filters, initialDir);
    fileDialogTitles.push_back(title);
    fileDialogFilters.push_back(filters);
    std::vector<std::string> a = filesAnswers.front();
    filesAnswers.pop_front();
    return a;
}

std::optional<std::string> ScriptedUserInterface::AskSaveFile(const std::string& title,
                                                              const std::vector<FileFilter>& filters,
                                                              const std::string&, const std::string&) {
    fileDialogTitles.push_back(title);
    fileDialogFilters.push_back(filters);
    fileDialogs.push_back(title);
    return Take(fileAnswers, "save-file dialog", title);
}

std::optional<std::string> ScriptedUserInterface::InputBox(const std::string& prompt, const std::string&,
                                                           const std::string&) {
    return Take(inputAnswers, "input box", prompt);
}

std::optional<ImapUploadRequest> ScriptedUserInterface::AskImapUpload(const ImapUploadRequest& defaults) {
    if (imapUploadAnswers.empty()) {
        ADD_FAILURE() << "unexpected upload dialog: " << defaults.url;
        return std::nullopt;
    }
    auto a = imapUploadAnswers.front();
    imapUploadAnswers.pop_front();
    return a;
}

std::optional<PasswordAnswer> ScriptedUserInterface::AskPassword(const std::string& prompt) {
    passwordPrompts.push_back(prompt);
    if (passwordAnswers.empty()) {
        ADD_FAILURE() << "unexpected password dialog: " << prompt;
        return std::nullopt;
    }
    auto a = passwordAnswers.front();
    passwordAnswers.pop_front();
    return a;
}

std::optional<std::string> ScriptedUserInterface::AskDatabasePassword(const std::string& prompt) {
    databasePasswordPrompts.push_back(prompt);
    return Take(databasePasswordAnswers, "password box", prompt);
}

SenderAnswer ScriptedUserInterface::AskAboutEmail(const SenderDialogRequest& request) {
    senderDialogs.push_back(request);
    if (senderAnswers.empty()) {
        ADD_FAILURE() << "unexpected sender dialog: " << request.senderAddress;
        // Cancel is the reply that goes with the failure, as this dialog's result has no empty
        // state.
        return SenderAnswer::Cancel;
    }
    const SenderAnswer a = senderAnswers.front();
    senderAnswers.pop_front();
    return a;
}

bool ScriptedUserInterface::StartMainWindow() {
    ++startMainWindowCount;
    return startMainWindowResult;
}

}  // namespace pv::test
