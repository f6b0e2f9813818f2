/*
 * Parses the arguments into a CommandLine, answers those that need no start of the program, and
 * builds the help and version texts. ParseCommandLine takes one argument at a time: setting
 * options go straight into ProgramSettings(), the others into the result, and the first error ends
 * the parse. Checks that combine options run after the last argument. AnswerWithoutStart then
 * turns an error, a help or a version request into an exit status, or leaves the start to its
 * caller. The settings table and the registered mail sources feed both the parser and the help.
 */
#include "commands/command_line.h"

#include <algorithm>
#include <cstdlib>

#include "commands/mail_sources.h"
#include "platform/startup_settings.h"
#include "platform/text.h"

#ifndef PV_VERSION
// Used when the build defines none. A definition has to be a quoted string, since VersionText
// appends it to a std::string.
#define PV_VERSION "0"
#endif

namespace pv {

// ParseCommandLine, IsOption and UsageText all walk this list, so a row added here is parsed,
// recognised and documented at once. The last field of a row is the placeholder that the help
// prints after the option, as in --drives MAP. The table is built on the first call and lives
// until the program ends, so the reference stays valid.
const std::vector<SettingOption>& SettingOptions() {
    static const std::vector<SettingOption> options = {
        {"--app-folder", "POSTVAULT_APP_FOLDER", "the program folder (data files, LogEvent/, EmailFile/)",
         "DIR"},
        {"--registry", "POSTVAULT_REGISTRY",
         "the registry file: an NTUSER.DAT hive, a Wine user.reg or a regedit .reg", "FILE"},
        {"--drives", "POSTVAULT_DRIVES", "drive map for Windows paths, e.g. C=/mnt/old,D=/media/d", "MAP"},
        {"--windows", "POSTVAULT_WINDOWS",
         "an old Windows to load from: the folder that was drive C:, a user's profile folder, a Wine prefix, a "
         "folder of .dbx files or of .pst files; sets the registry, the drive map and the stores it finds",
         "DIR"},
        {"--oe-folder", "POSTVAULT_OE_FOLDER",
         "a folder of Outlook Express .dbx files, loaded as one store in place of the registry's", "DIR"},
        {"--open-command", "POSTVAULT_OPEN_COMMAND", "the program that opens files (default xdg-open)",
         "CMD"},
        {"--compose-command", "POSTVAULT_COMPOSE_COMMAND",
         "the mail composer a new message goes to (default xdg-email)", "CMD"},
        {"--compose-handover", "POSTVAULT_COMPOSE_HANDOVER",
         "how a new message goes: mailto (a mailto: URL, default) or eml (the message file)", "HOW"},
        {"--ansi-codepage", "POSTVAULT_ANSI_CODEPAGE", "the ANSI code page (1250-1258, 874)", "N"},
        {"--locale", "POSTVAULT_LOCALE", "regional date formats, e.g. en-US, de-DE, ru-RU", "NAME"},
        {"--outlook-stores", "POSTVAULT_OUTLOOK_STORES",
         "Outlook's PST/OST files, separated by \":\" (a leading \":\" adds them to the profile's)", "FILES"},
        {"--db-password-file", "POSTVAULT_DB_PASSWORD_FILE",
         "a file whose first line is the database password", "FILE"},
    };
    return options;
}

namespace {
// An unknown word leaves out as it was. The match is exact, letter case included, unlike that of
// ParseSources.
bool ParseSenders(const std::string& v, SenderAnswer& out) {
    if (v == "accept")
        out = SenderAnswer::Accept;
    else if (v == "accept-all")
        out = SenderAnswer::AcceptAll;
    else if (v == "ignore")
        out = SenderAnswer::Ignore;
    else if (v == "reject")
        out = SenderAnswer::RejectSender;
    else if (v == "cancel")
        out = SenderAnswer::Cancel;
    else
        return false;
    return true;
}
// The names --sources takes, comma-separated ("outlookexpress, msoutlook, ...").
std::string SourceNames() {
    const MailSources sources = RegisteredMailSources();
    std::string names;
    for (std::size_t i = 0; i < sources.Count(); ++i)
        names += (i ? ", " : "") + SourceOptionName(sources.At(i).SwitchName());
    return names;
}

// The switch names of a --sources list: names of registered sources (letter case ignored),
// or "all"; false for an empty list or an unknown name.
bool ParseSources(const std::string& list, std::vector<std::string>& out) {
    const MailSources sources = RegisteredMailSources();
    // Cleared first, so a second --sources replaces the list of the first. On false, out may hold
    // the names read before the bad one.
    out.clear();
    std::size_t at = 0;
    // With <= an empty list, or the end after a trailing comma, still gives one empty name to look
    // up instead of ending the loop unnoticed. For "a,b" the pieces start at 0 and 2, and at = 4
    // then ends the loop.
    while (at <= list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(at, end - at);
        // The first erase empties a name made of blanks only. The second search then gives npos,
        // and npos + 1 wraps to 0, a valid position in an empty string.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        at = end + 1;
        if (EqualsNoCase(name, "all")) {
            for (std::size_t i = 0; i < sources.Count(); ++i) out.push_back(sources.At(i).SwitchName());
            continue;
        }
        bool found = false;
        for (std::size_t i = 0; i < sources.Count() && !found; ++i) {
            if (EqualsNoCase(name, SourceOptionName(sources.At(i).SwitchName()))) {
                out.push_back(sources.At(i).SwitchName());
                found = true;
            }
        }
        if (!found) return false;
    }
    // Each once, in the order given.
    std::vector<std::string> unique;
    // The first place of a name counts: "b,all" with the sources a, b and c has given b, a, b, c,
    // which becomes b, a, c.
    for (const std::string& n : out)
        if (std::find(unique.begin(), unique.end(), n) == unique.end()) unique.push_back(n);
    out = unique;
    return !out.empty();
}
}  // namespace

std::string SourceOptionName(const std::string& switchName) {
    // This lower-case form is what the help shows and what ParseSources compares with; the switch
    // name in its own letter case is what goes into cl.sources.
    return LowerText(switchName);
}

namespace {
// The options that take a value, besides the settings.
const char* const kValueOptions[] = {"--query",      "--search",      "--senders",     "--sources",
                                     "--export-eml", "--export-mbox", "--upload-imap", "--imap-password-file",
                                     "--imap-trust"};
const char* const kFlagOptions[] = {
    "--load", "--recover-deleted", "--change-password", "--yes",         "--no", "--help",
    "-h",     "--version",         "--imap-insecure",   "--imap-flatten"};

// True when the argument is one of the program's options (so it is no other one's value).
bool IsOption(const std::string& a) {
    // Matches a setting in both its forms, "--locale" and "--locale=de-DE". The "=" belongs to the
    // prefix, so "--locales" is not taken for it.
    for (const auto& o : SettingOptions()) {
        const std::string opt = o.option;
        if (a == opt || a.rfind(opt + "=", 0) == 0) return true;
    }
    for (const char* o : kValueOptions)
        if (a == o) return true;
    for (const char* o : kFlagOptions)
        if (a == o) return true;
    return false;
}
}  // namespace

// Walks the arguments once. A later mode option replaces an earlier one, while file names add up.
// An error returns at once with what was read so far, so cl.error has to be looked at before the
// mode. Settings handled before the error have already been passed to ProgramSettings().
CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            // Keeps a forgotten value from swallowing the next option: --query --load reports
            // "--query needs a value". Text that merely begins with a dash, such as -5, is still
            // taken.
            if (i + 1 >= argc || IsOption(argv[i + 1])) {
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
                // --drives=C=/mnt/old: the option has 8 characters, so the value is everything
                // from 9 on, C=/mnt/old with its own "=". This form does not go through value(),
                // so the text may be empty or look like an option.
                v = a.substr(opt.size() + 1);
            } else {
                continue;
            }
            ProgramSettings().Set(o.variable, v);
            matched = true;
            break;
        }
        if (matched) continue;
        if (a == "--query") {
            cl.mode = CommandLine::Mode::Query;
            if (!value(cl.statement)) return cl;
        } else if (a == "--search") {
            cl.mode = CommandLine::Mode::Search;
            if (!value(cl.statement)) return cl;
        } else if (a == "--load") {
            cl.mode = CommandLine::Mode::Load;
        } else if (a == "--load-files") {
            // Changes the meaning of what follows: bare arguments are files from here on, while
            // one before --load-files is an unexpected argument. "--" is understood just in this
            // mode and is an unknown option otherwise.
            cl.mode = CommandLine::Mode::LoadFiles;
        } else if (a == "--" && cl.mode == CommandLine::Mode::LoadFiles) {
            // Every further argument is a file, also one whose name begins with "-".
            for (++i; i < argc; ++i) cl.files.push_back(argv[i]);
        } else if (a == "--change-password") {
            cl.mode = CommandLine::Mode::ChangePassword;
        } else if (a == "--backup" || a == "--restore" || a == "--merge" || a == "--export") {
            cl.mode = a == "--backup"    ? CommandLine::Mode::Backup
                      : a == "--restore" ? CommandLine::Mode::Restore
                      : a == "--merge"   ? CommandLine::Mode::Merge
                                         : CommandLine::Mode::Export;
            if (!value(cl.file)) return cl;
        } else if (a == "--export-eml" || a == "--export-mbox") {
            cl.mode = a == "--export-eml" ? CommandLine::Mode::ExportEml : CommandLine::Mode::ExportMbox;
            if (!value(cl.file)) return cl;
        } else if (a == "--upload-imap") {
            cl.mode = CommandLine::Mode::UploadImap;
            if (!value(cl.imap.url)) return cl;
        } else if (a == "--imap-password-file") {
            // Kept whatever the mode is at this point. Whether --upload-imap is given as well is
            // checked after the loop, so the --imap-... options may come before it.
            if (!value(cl.imap.passwordFile)) return cl;
        } else if (a == "--imap-trust") {
            if (!value(cl.imap.trust)) return cl;
        } else if (a == "--imap-insecure") {
            cl.imap.insecure = true;
        } else if (a == "--imap-flatten") {
            cl.imap.flatten = true;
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
        } else if (a == "--recover-deleted") {
            cl.recoverDeleted = true;
        } else if (a == "--sources") {
            std::string v;
            if (!value(v)) return cl;
            if (!ParseSources(v, cl.sources)) {
                cl.error = "--sources takes a comma-separated list of " + SourceNames() + ", or all";
                return cl;
            }
        } else if (a == "--help" || a == "-h") {
            cl.mode = CommandLine::Mode::Help;
        } else if (a == "--version") {
            cl.mode = CommandLine::Mode::Version;
        } else if (!a.empty() && a[0] == '-') {
            // Tested before file names, so that a mistyped option is not loaded as a file; a file
            // named "-x.eml" has to follow "--".
            cl.error = "unknown option " + a;
            return cl;
        } else if (cl.mode == CommandLine::Mode::LoadFiles) {
            cl.files.push_back(a);
        } else {
            cl.error = "unexpected argument " + a;
            return cl;
        }
    }
    // Every error in the loop returns, so cl.error is still empty here. When this test and one
    // below both find something, the later text replaces this one: --load-files --imap-flatten
    // without a file reports the missing file.
    if (cl.mode != CommandLine::Mode::UploadImap && cl.error.empty() &&
        (!cl.imap.passwordFile.empty() || !cl.imap.trust.empty() || cl.imap.insecure || cl.imap.flatten))
        cl.error = "the --imap-... options go with --upload-imap";
    if (cl.mode == CommandLine::Mode::LoadFiles && cl.files.empty())
        cl.error = "--load-files needs at least one file or folder";
    else if (!cl.sources.empty() && cl.mode != CommandLine::Mode::Load)
        cl.error = "--sources goes with --load";
    else if (cl.recoverDeleted && cl.mode != CommandLine::Mode::Load)
        cl.error = "--recover-deleted goes with --load";
    return cl;
}

namespace {
using Rows = std::vector<std::pair<std::string, std::string>>;

// Rows of two columns, the second one starting `width` characters after the first and
// wrapped at blanks to keep the lines within 80 characters.
std::string Columns(const Rows& rows, std::size_t width) {
    constexpr std::size_t kLine = 80;
    const std::string indent(width + 4, ' ');
    std::string t;
    for (const auto& [left, right] : rows) {
        // width must be no less than the longest left text, because width - left.size() is
        // unsigned and would wrap to a huge count. With width 10, "--yes" gives 2 + 5 + 7 = 14
        // characters, the length of indent.
        std::string line = "  " + left + std::string(width - left.size() + 2, ' ');
        bool first = true;
        std::size_t at = 0;
        while (at < right.size()) {
            std::size_t end = right.find(' ', at);
            if (end == std::string::npos) end = right.size();
            const std::string word = right.substr(at, end - at);
            // The first word of a row goes onto its line however long it is, and a later word too
            // long for any line gets one of its own. The 1 is the blank before the word: after 75
            // characters a word of 4 makes 80 and fits, one of 5 wraps.
            if (!first && line.size() + 1 + word.size() > kLine) {
                t += line + "\n";
                line = indent + word;
            } else {
                line += (first ? "" : " ") + word;
            }
            first = false;
            at = end + 1;
        }
        t += line + "\n";
    }
    return t;
}
}  // namespace

std::string UsageText() {
    const Rows modes = {
        {"(no mode)", "start the program with its main window"},
        {"--query STATEMENT", "run one read-only statement on the repository and print the rows"},
        {"--search QUERY",
         "print the messages that match QUERY, newest first: date, correspondent, subject and ID, tab-separated "
         "(words, \"phrases\", prefix*, from:, to:, subject:, file:, date:2004..2006, is:hot, in:FOLDER); exit "
         "status 0 with hits, 1 without"},
        {"--load", "load new messages from the mail programs without a window"},
        {"--load-files FILE...",
         "load messages kept as text files (.eml, .txt) without a window; a folder given is read for its "
         "*.eml and *.txt files"},
        {"--sources LIST", "the mail programs a load reads this once, comma-separated: " + SourceNames() +
                               ", or all (default: those chosen in the Options window)"},
        {"--recover-deleted",
         "for this load, bring back the deleted messages Outlook Express mailboxes still hold, as the "
         "option \"Recover deleted messages\" does"},
        {"--yes, --no", "the answer to every yes/no question of the mode (default --no)"},
        {"--senders ANSWER",
         "the sender dialog's answer for a load: accept, accept-all, ignore, reject or cancel; without it "
         "a message of an unknown sender is not stored and nothing is recorded (exit status 2)"},
        {"--backup FILE", "write a full backup of the repository into FILE"},
        {"--restore FILE", "replace the repository's contents by the full backup FILE"},
        {"--merge FILE", "import the messages of the export file FILE"},
        {"--export FILE", "export the messages the list shows for the saved filter into FILE"},
        {"--export-eml DIR",
         "write the messages the list shows for the saved filter into DIR, one .eml file each"},
        {"--export-mbox FILE",
         "write the messages the list shows for the saved filter into the mbox file FILE"},
        {"--upload-imap URL",
         "upload the messages the list shows for the saved filter to the IMAP mailbox "
         "imaps://user@host[:port]/Folder (TLS from the start) or imap://... (STARTTLS required); each is "
         "sent once, a cut upload goes on where it stopped"},
        {"--imap-password-file FILE",
         "with --upload-imap: the file whose first line is the account's "
         "password (else the desktop's keyring)"},
        {"--imap-trust SHA256",
         "with --upload-imap: trust the server's certificate with this SHA-256 "
         "fingerprint for this run"},
        {"--imap-insecure", "with --upload-imap: go on without STARTTLS (the password goes in clear)"},
        {"--imap-flatten",
         "with --upload-imap: every message into the one folder (default: the archive's "
         "folders below it)"},
        {"--change-password",
         "encrypt the data files with a new password, read twice from the terminal, and keep it in the "
         "desktop's "
         "keyring"},
        {"--help", "this text"},
        {"--version", "the program's version"},
    };
    Rows settings;
    for (const auto& o : SettingOptions()) {
        settings.emplace_back(std::string(o.option) + " " + o.value,
                              std::string(o.variable) + ": " + o.meaning);
    }
    // One alignment for both groups.
    std::size_t width = 0;
    // The longest left text of both groups gives Columns a width that no row exceeds. The cast
    // makes both items const Rows*; with two different pointer types the compiler could not deduce
    // the type of the list.
    for (const Rows* rows : {&modes, static_cast<const Rows*>(&settings)}) {
        for (const auto& row : *rows) width = std::max(width, row.first.size());
    }
    return "Usage: postvault [SETTINGS] [--load [--sources LIST] [--recover-deleted]\n"
           "                                   [--yes|--no] [--senders ANSWER]]\n"
           "       postvault [SETTINGS] --load-files [--yes|--no] [--senders ANSWER] FILE...\n"
           "       postvault [SETTINGS] --query STATEMENT\n"
           "       postvault [SETTINGS] --search QUERY\n"
           "       postvault [SETTINGS] --backup|--restore|--merge|--export FILE [--yes]\n"
           "       postvault [SETTINGS] --export-eml DIR | --export-mbox FILE [--yes]\n"
           "       postvault [SETTINGS] --upload-imap URL [--imap-password-file FILE]\n"
           "                 [--imap-trust SHA256] [--imap-insecure] [--imap-flatten]\n"
           "       postvault [SETTINGS] --change-password\n"
           "       postvault --help | --version\n"
           "\n" +
           Columns(modes, width) + "\nSettings (each also read from the environment variable it names):\n" +
           Columns(settings, width);
}

std::string VersionText() {
    return std::string("postvault ") + PV_VERSION + "\n";
}

// Gives an exit status when there is nothing more to do, and no value when the program has to
// start. The error is tested first, so --help --bogus ends with 2 and not 0. Help that was asked
// for goes to out, but after an error the same text goes to err, which leaves out empty for a
// script that reads it.
std::optional<int> AnswerWithoutStart(const CommandLine& line, std::ostream& out, std::ostream& err) {
    if (!line.error.empty()) {
        err << "postvault: " << line.error << "\n\n" << UsageText();
        return 2;
    }
    if (line.mode == CommandLine::Mode::Help) {
        out << UsageText();
        return 0;
    }
    if (line.mode == CommandLine::Mode::Version) {
        out << VersionText();
        return 0;
    }
    return std::nullopt;
}

}  // namespace pv
