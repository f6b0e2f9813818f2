/*
 * Turns the program's arguments into a CommandLine and builds the help text. One static table of
 * setting options serves both: the parser looks an argument up in it and writes the value into the
 * matching environment variable, and the help prints it row by row. Mode options and answers are
 * stored in the CommandLine instead. Parsing stops at the first error and leaves the reason in the
 * error field, so that field has to be checked before the mode is acted on.
 */
#include "app/startup/command_line.h"

#include <cstdlib>
#include <cstring>

namespace pv {

const std::vector<SettingOption>& SettingOptions() {
    static const std::vector<SettingOption> options = {
        {"--app-folder", "POSTVAULT_APP_FOLDER", "the program folder (data files, LogEvent/, EmailFile/)"},
        {"--registry", "POSTVAULT_REGISTRY", "the registry file: an NTUSER.DAT hive, a Wine user.reg or a regedit .reg"},
        {"--drives", "POSTVAULT_DRIVES", "drive map for Windows paths, e.g. C=/mnt/old,D=/media/d"},
        {"--open-command", "POSTVAULT_OPEN_COMMAND", "the program that opens files (default xdg-open)"},
        {"--ansi-codepage", "POSTVAULT_ANSI_CODEPAGE", "the ANSI code page (1250-1258, 874)"},
        {"--locale", "POSTVAULT_LOCALE", "regional date formats, e.g. en-US, de-DE, ru-RU"},
        {"--outlook-stores", "POSTVAULT_OUTLOOK_STORES", "Outlook's PST/OST files, separated by \":\" (a leading \":\" adds them to the profile's)"},
        {"--db-password-file", "POSTVAULT_DB_PASSWORD_FILE", "a file whose first line is the database password"},
    };
    return options;
}

namespace {
// An unknown word leaves out untouched, so the default in CommandLine stays; the match is exact,
// letter case included.
bool ParseSenders(const std::string& v, SenderAnswer& out) {
    if (v == "accept") out = SenderAnswer::Accept;
    else if (v == "accept-all") out = SenderAnswer::AcceptAll;
    else if (v == "ignore") out = SenderAnswer::Ignore;
    else if (v == "reject") out = SenderAnswer::RejectSender;
    else if (v == "cancel") out = SenderAnswer::Cancel;
    else return false;
    return true;
}
}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option, whatever it looks like, and moves i onto it, so
        // that the loop's own ++i goes past it. With nothing left it sets the error, and the parse
        // returns at once.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                cl.error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        bool matched = false;
        for (const auto& o : SettingOptions()) {
            const std::string opt = o.option;
            std::string v;
            if (a == opt) {
                if (!value(v)) return cl;
            } else if (a.rfind(opt + "=", 0) == 0) {
                // --locale=de-DE: the option has 8 characters, so the value starts at 9 and is
                // de-DE; --locale= gives an empty value.
                v = a.substr(opt.size() + 1);
            } else {
                continue;
            }
            // The 1 lets the option win over a variable inherited from the shell. This happens
            // during the parse, so settings given before a later error are already in the
            // environment.
            setenv(o.variable, v.c_str(), 1);
            matched = true;
            break;
        }
        if (matched) continue;
        if (a == "--query") {
            cl.mode = CommandLine::Mode::Query;
            if (!value(cl.statement)) return cl;
        } else if (a == "--load") {
            cl.mode = CommandLine::Mode::Load;
        } else if (a == "--yes") {
            cl.yes = true;
        } else if (a == "--no") {
            cl.yes = false;
        } else if (a == "--senders") {
            std::string v;
            if (!value(v)) return cl;
            if (!ParseSenders(v, cl.senders)) {
                cl.error = "--senders takes accept, accept-all, ignore, reject or cancel";
                return cl;
            }
        } else if (a == "--help" || a == "-h") {
            cl.mode = CommandLine::Mode::Help;
        } else {
            // An unrecognised argument is no error here, even with a leading dash: it is kept in
            // order for the front end.
            cl.rest.push_back(a);
        }
    }
    return cl;
}

std::string UsageText() {
    std::string t =
        "Usage: postvault [SETTINGS] [--query STATEMENT | --load [--yes|--no] [--senders ANSWER]]\n"
        "\n"
        "  (no mode)            start the program with its main window\n"
        "  --query STATEMENT    run one read-only statement on the repository and print the rows\n"
        "  --load               load new messages from the mail programs without a window\n"
        "  --yes, --no          the answer to every yes/no question of --load (default --no)\n"
        "  --senders ANSWER     the sender dialog's answer for --load: accept, accept-all,\n"
        "                       ignore, reject or cancel (default cancel)\n"
        "\nSettings (each also read from its environment variable):\n";
    for (const auto& o : SettingOptions()) {
        t += "  ";
        t += o.option;
        t += " VALUE  (";
        t += o.variable;
        t += ") ";
        t += o.meaning;
        t += "\n";
    }
    return t;
}

}  // namespace pv
