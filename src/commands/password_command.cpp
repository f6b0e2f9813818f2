/*
 * Changes the database password, from the window or from a terminal, in one order: ask whether a
 * change is possible, record a keyring keeping, close the connections, then re-key the files. The
 * window path afterwards runs InitRepository again; the terminal path just returns an exit status.
 */
#include "commands/password_command.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "app/messages.h"
#include "app/user_interface.h"
#include "commands/headless.h"
#include "commands/startup.h"
#include "repository/repository.h"

namespace pv {

namespace {

// The record of how the password is kept; a failure to write it is logged (the start asks
// for a password the keyring does not give whatever the record says).
void TryRecordPasswordKeeping(PasswordKeeping keeping) {
    try {
        RecordPasswordKeeping(keeping);
    } catch (const std::exception& e) {
        const FailureInfo f = DescribeFailure(e);
        WriteLog("How the database password is kept was not recorded: " + std::to_string(f.number) + " " +
                 f.description);
    }
}

}  // namespace

bool ChangePasswordCommand(const std::string& newPassword, PasswordKeeping keeping) {
    if (const std::string why = WhyPasswordCannotChange(newPassword, keeping); !why.empty()) {
        ShowInfo(why);
        return false;
    }
    if (keeping == PasswordKeeping::Keyring) TryRecordPasswordKeeping(keeping);
    UI().UnloadMainWindow();
    dbCloseAll();
    // Held in a variable because InitRepository stands first in the condition below and so runs
    // after a failed change too.
    const bool changed = ChangeDatabasePassword(newPassword, keeping);
    // Opened again with the password now in force: the new one, or the old one after a failure.
    if (InitRepository() && changed && keeping == PasswordKeeping::Asked) TryRecordPasswordKeeping(keeping);
    // Speaks of the change alone: still true when the reopening failed.
    return changed;
}

int RunChangePasswordCommand(const std::function<std::string(const std::string& prompt)>& ask) {
    ConsoleUserInterface console;
    const HeadlessRun run(console);
    // Stays 1 after a failed start, two differing entries or a failed change.
    int status = 1;
    if (Main()) {
        // No password exists yet, hence nullopt: a refusal comes before the user types anything.
        if (const std::string why = WhyPasswordCannotChange(std::nullopt, PasswordKeeping::Keyring);
            !why.empty()) {
            ShowInfo(why);
            return 1;
        }
        const std::string first = ask("New database password: ");
        const std::string second = ask("Type it again: ");
        if (first != second) {
            ShowInfo("The two passwords differ; the password was not changed.");
        } else {
            TryRecordPasswordKeeping(PasswordKeeping::Keyring);
            dbCloseAll();
            if (ChangeDatabasePassword(first)) {
                ShowInfo("The database password was changed and is kept in the keyring.");
                status = 0;
            }
        }
    }
    return status;
}

std::string ReadSecretLine(const std::string& prompt) {
    termios old{};
    // Both calls must succeed, since the settings read here are the ones put back after the line.
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
        std::cerr << prompt << std::flush;
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHO off, ECHONL still shows the Enter key's newline, so later output starts on its
        // own line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // getline drops only the line feed: piped "abc\r\n" arrives as "abc\r" and becomes "abc".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace pv
