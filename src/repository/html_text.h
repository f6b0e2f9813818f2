#pragma once
// HTML to plain text for the message store and the viewer: the class HtmlToText keeps the
// HTML engine (started on the first conversion, shut down by CloseHTML, started again by
// the next conversion); HtmlToPlainText converts through the one instance kept in
// AppState().HtmlConverter; MoveHtmlToBody rewrites the stored bodies from their HTML.

#include <memory>
#include <string>

namespace pv {

namespace html {
class Engine;
}

class HtmlToText {
public:
    // What the engine yields of a document: the rendered text of its BODY element.
    struct Document {
        std::string bodyText;
    };

    HtmlToText();
    ~HtmlToText();
    HtmlToText(const HtmlToText&) = delete;
    HtmlToText& operator=(const HtmlToText&) = delete;

    // Loads HTML held in memory (its characters those of the ANSI code page) into the engine.
    Document TextToDocument(const std::string& html);
    // Shuts the engine down; errors are ignored. The next conversion starts a new one.
    void CloseHTML();

    bool EngineRunning() const { return oIE != nullptr; }
    bool DocumentLoaded = false;  // set once a document is loaded, cleared before each load

private:
    void StartEngine();
    std::unique_ptr<html::Engine> oIE;
};

// The plain text of an HTML document given as text; "" for an empty or blank input (the
// engine is not started then) and on any failure.
std::string HtmlToPlainText(const std::string& html);

// Replaces the Body of every stored message by the text of its HTMLBody (already decoded
// from its charset when the message was parsed) where that text is not empty. No message at the end; a database failure is
// raised to the command that ran it.
void MoveHtmlToBody();

}  // namespace pv
