#include "repository/html_text.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "platform/err.h"
#include "platform/html/html_engine.h"
#include "platform/jet/jet.h"
#include "platform/windows/codepage.h"

namespace pv {

HtmlToText::HtmlToText() = default;
HtmlToText::~HtmlToText() = default;

void HtmlToText::StartEngine() {
    if (!oIE) oIE = std::make_unique<html::Engine>();
}

HtmlToText::Document HtmlToText::TextToDocument(const std::string& html) {
    StartEngine();
    DocumentLoaded = false;
    Document doc{oIE->BodyInnerText(html)};
    DocumentLoaded = true;
    return doc;
}

void HtmlToText::CloseHTML() {
    oIE.reset();
    DocumentLoaded = false;
}

std::string HtmlToPlainText(const std::string& html) {
    try {
        if (html.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return "";
        auto& converter = AppState().HtmlConverter;
        if (!converter) converter = std::make_shared<HtmlToText>();
        // The document is handed to the engine in memory: our texts are Unicode already,
        // and a temporary file in the code page would lose every character it lacks.
        return converter->TextToDocument(html).bodyText;
    } catch (const std::exception&) {
        return "";
    }
}

void MoveHtmlToBody() {
    jet::Connection& db = RepositoryConnection();
    // The IDs first, then one message at a time: never the whole table's bodies at once.
    std::vector<long long> ids;
    {
        jet::Recordset rs;
        rs.Open("SELECT ID From Email", db, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
        for (; !rs.Eof(); rs.MoveNext()) ids.push_back(rs.Get("ID").AsLong());
    }
    jet::Transaction transaction(db);
    for (long long id : ids) {
        jet::Recordset rs;
        rs.Open("SELECT * From Email WHERE ID = " + std::to_string(id), db, jet::adOpenKeyset,
                jet::adLockPessimistic, jet::adCmdText);
        if (rs.Eof()) continue;
        // HTMLBody holds the HTML decoded from its charset when the message was parsed.
        const std::string text = HtmlToPlainText(rs.Get("HTMLBody").AsText());
        if (!text.empty()) {
            rs.Set("Body", text);
            rs.Update();
        }
    }
    transaction.Commit();
}

}  // namespace pv
