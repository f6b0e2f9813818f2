#pragma once
// File > Load Text File: messages kept as text files (".txt", ".eml"; one or several at
// once) loaded into the repository, then shown in the list.

namespace pv::ui {

class MainBoard;

// Asks for the files ("Select email file"), loads them with the application label "Text"
// and, when messages were stored, lists them: one stored message by its subject on its
// day, several as "Load from Mailer" lists what it brought. A list is left as it was when
// nothing was stored. Nothing while another load runs; the window's busy state covers the
// load.
void LoadTextFileCommand(MainBoard& board);

}  // namespace pv::ui
