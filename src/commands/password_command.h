#pragma once
// Change Password (File menu) and postvault --change-password: the settings file, the
// template and the repository in use are encrypted with a new password in one step, and
// the password is kept in the desktop's keyring (repository/repository.h).

#include <functional>
#include <string>

#include "repository/repository.h"

namespace pv {

// The main window goes (its unload stores its settings), every connection is closed, the
// files are re-keyed, and start-up opens them again and shows the window anew. A refusal
// (ChangeDatabasePassword's reasons) is told in a box and changes nothing. The settings file
// records how the password is kept (RecordPasswordKeeping): a keyring before the change (a
// record that a failed change leaves makes no difference), asked at each start once it is
// done. True when the password was changed.
bool ChangePasswordCommand(const std::string& newPassword,
                           PasswordKeeping keeping = PasswordKeeping::Keyring);

// postvault --change-password: start-up without a window, then the new password asked
// twice through `ask` (prompt in, typed line out), kept in the keyring. Exit status 0 when
// it was changed.
int RunChangePasswordCommand(const std::function<std::string(const std::string& prompt)>& ask);

// One line from standard input: from a terminal without echo (the prompt on standard
// error), from a pipe as it comes.
std::string ReadSecretLine(const std::string& prompt);

}  // namespace pv
