/*
 * Answers the program's questions without a window: each box or question writes one line to the
 * output stream and returns at once, so nothing waits for input. Yes/no and sender questions take
 * their answers from public fields set beforehand; file, folder and text prompts always come back
 * cancelled. Status texts are filtered first, against the last one written for the same panel.
 */
#include "app/console_ui.h"

#include <iostream>

namespace pv {
namespace {
// One line per box: line ends inside a text are shown as " | " so each box stays one line.
std::string OneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops the CR of a CRLF pair so that the LF alone makes the separator: "a\r\nb" gives "a
        // | b", not two separators in a row.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' || text[i] == '\r')
            out += " | ";
        else
            out += text[i];
    }
    return out;
}
const char* AnswerName(SenderAnswer a) {
    switch (a) {
        case SenderAnswer::Accept:
            return "Accept";
        case SenderAnswer::AcceptAll:
            return "Accept All";
        case SenderAnswer::Ignore:
            return "Ignore";
        case SenderAnswer::RejectSender:
            return "Reject this Sender";
        case SenderAnswer::Cancel:
            return "Cancel";
        case SenderAnswer::Closed:
            return "no answer (--senders)";
    }
    // Reached only by a value that no case above lists.
    return "Cancel";
}
}  // namespace

// The stream is held by reference, so a caller's stream must outlive this object; null selects
// standard error.
ConsoleUserInterface::ConsoleUserInterface(std::ostream* out) : out_(out ? *out : std::cerr) {
}

void ConsoleUserInterface::ShowBox(BoxKind kind, const std::string& text) {
    // An error box's text begins with its kind already ("Error: ..."): said once.
    const std::string prefix = std::string(BoxKindName(kind)) + ": ";
    // Searching backwards from position 0 can match only at the very start, so a prefix later in
    // the text does not count.
    out_ << (text.rfind(prefix, 0) == 0 ? "" : prefix) << OneLine(text) << std::endl;
}

bool ConsoleUserInterface::AskYesNo(const std::string& text) {
    out_ << "Question: " << OneLine(text) << " -> " << (yesAnswer ? "Yes" : "No") << std::endl;
    return yesAnswer;
}

void ConsoleUserInterface::SetStatusText(int panel, const std::string& text) {
    // Panel numbers 1 and 2 index lastStatus_ directly, hence its three slots. Each panel
    // remembers its own text, so a repeat is dropped even if the other panel wrote in between.
    if (!showStatus || panel < 1 || panel > 2 || text.empty() || lastStatus_[panel] == text) return;
    lastStatus_[panel] = text;
    out_ << "Status: " << OneLine(text) << std::endl;
}

std::optional<std::string> ConsoleUserInterface::BrowseForFolder(const std::string& title) {
    out_ << "Browse: " << OneLine(title) << " -> cancelled" << std::endl;
    return std::nullopt;
}

std::optional<std::string> ConsoleUserInterface::AskOpenFile(const std::string& title,
                                                             const std::vector<FileFilter>&,
                                                             const std::string&) {
    out_ << "Open file: " << OneLine(title) << " -> cancelled" << std::endl;
    return std::nullopt;
}

std::optional<std::string> ConsoleUserInterface::AskSaveFile(const std::string& title,
                                                             const std::vector<FileFilter>&,
                                                             const std::string&, const std::string&) {
    out_ << "Save file: " << OneLine(title) << " -> cancelled" << std::endl;
    return std::nullopt;
}

std::optional<std::string> ConsoleUserInterface::InputBox(const std::string& prompt, const std::string&,
                                                          const std::string&) {
    out_ << "Input: " << OneLine(prompt) << " -> cancelled" << std::endl;
    return std::nullopt;
}

// One preset answer serves every sender; the request only fills the printed line.
SenderAnswer ConsoleUserInterface::AskAboutEmail(const SenderDialogRequest& request) {
    out_ << "Sender: " << OneLine(request.senderName) << " <" << OneLine(request.senderAddress) << "> "
         << OneLine(request.subject) << " -> " << AnswerName(senderAnswer) << std::endl;
    return senderAnswer;
}

}  // namespace pv
