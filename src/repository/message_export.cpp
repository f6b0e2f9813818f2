#include "repository/message_export.h"

#include <cstdio>
#include <exception>

#include "app/connections.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/user_interface.h"
#include "parse/mbox.h"
#include "platform/jet/jet.h"
#include "platform/text.h"
#include "repository/export_files.h"
#include "repository/outlook_message.h"
#include "repository/repository_files.h"

namespace pv {
namespace {

// Room for the date, a numbered suffix, ".eml" and the temporary name within 255 bytes.
constexpr std::size_t kSubjectBytes = 120;
// The progress panel is written at most this often (messages).
constexpr int kProgressEvery = 25;

struct StoredMessage {
    std::string subject, sender, application;
    OptDate date;
    std::string raw;
    bool hasCopy = false;
};

StoredMessage ReadMessage(long long id) {
    StoredMessage m;
    jet::Recordset rs;
    rs.Open("SELECT Subject, ReceivedTime, CreationTime, AddressFrom, Application FROM Email WHERE ID=" +
                std::to_string(id),
            RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    if (rs.Eof()) return m;
    m.subject = rs.Get("Subject").AsText();
    m.date = rs.Get("ReceivedTime").AsDate();
    if (!m.date) m.date = rs.Get("CreationTime").AsDate();
    m.sender = rs.Get("AddressFrom").AsText();
    m.application = rs.Get("Application").AsText();
    rs.Close();
    // The raw copy in its pieces of at most 32767 bytes, in the order they were stored.
    rs.Open("SELECT FileBody FROM FileRepository WHERE FileID=" + std::to_string(id) + "\r\nORDER BY ID",
            RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    for (; !rs.Eof(); rs.MoveNext()) {
        m.raw += rs.Get("FileBody").Raw();
        m.hasCopy = true;
    }
    return m;
}

// An Outlook item's copy is its Outlook message file: mail programs get it rendered.
bool RenderAsInternetMessage(StoredMessage& m) {
    std::optional<std::string> rendered = RenderOutlookMessage(m.raw);
    if (!rendered) return false;
    m.raw = std::move(*rendered);
    return true;
}

void Progress(int done, int total) {
    if (done % kProgressEvery != 0 && done != total) return;
    UI().SetStatusText(1, "Exported " + std::to_string(done) + " of " + std::to_string(total) + " Email(s)");
    UI().DoEvents();
}

std::string LeftOut(const MessageExportResult& r) {
    std::string t;
    if (r.outlook)
        t += "\r\nLeft out, Outlook message files that can't be read: " + std::to_string(r.outlook) + ".";
    if (r.noCopy) t += "\r\nLeft out, without a stored copy: " + std::to_string(r.noCopy) + ".";
    return t;
}

// Reads the messages in order and hands each one that has an Internet message to write;
// write returns false to stop. A failure of the repository stops the walk with a box.
template <class Write>
void ForEachMessage(const std::vector<long long>& ids, MessageExportResult& r, const char* routine,
                    Write&& write) {
    r.listed = static_cast<int>(ids.size());
    int done = 0;
    for (long long id : ids) {
        StoredMessage m;
        try {
            m = ReadMessage(id);
        } catch (const std::exception& e) {
            ReportFailureA(routine, e);
            r.failed = true;
            return;
        }
        if (!m.hasCopy) {
            ++r.noCopy;
        } else if (EqualsNoCase(m.application, "Outlook") && !RenderAsInternetMessage(m)) {
            ++r.outlook;
        } else if (!write(m)) {
            r.failed = true;
            return;
        }
        Progress(++done, r.listed);
    }
}

}  // namespace

std::string EmlFileStem(const OptDate& date, const std::string& subject) {
    if (!date) return PortableFileName(subject, kSubjectBytes, "(no subject)");
    const DateParts p = SplitDate(*date);
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d%02d ", p.year, p.month, p.day, p.hour, p.minute);
    const std::string stamp = b;
    // Made safe as a whole: a subject of dots only ends the name, and is dropped with them.
    std::string name = PortableFileName(stamp + subject, stamp.size() + kSubjectBytes, "");
    if (name.size() < stamp.size()) name = stamp + "(no subject)";
    return name;
}

std::string MboxFromLine(const std::string& sender, const OptDate& date) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    bool usable = !sender.empty() && sender.size() <= 256;
    for (unsigned char c : sender)
        if (c <= ' ' || c == 0x7F) usable = false;
    const DateParts p = SplitDate(date.value_or(NowLocal()));
    char b[64];
    std::snprintf(b, sizeof b, " %s %s %2d %02d:%02d:%02d %04d", kDays[(p.weekday + 6) % 7],
                  kMonths[(p.month + 11) % 12], p.day, p.hour, p.minute, p.second, p.year);
    return "From " + (usable ? sender : std::string("MAILER-DAEMON")) + b;
}

MessageExportResult ExportMessagesAsEml(const std::string& folder, const std::vector<long long>& ids) {
    MessageExportResult r;
    // Nothing listed: nothing is written, and no box (as Export of the list).
    r.failed = ids.empty();
    if (r.failed) return r;
    if (RefuseProgramFolder(folder)) {
        r.failed = true;
        return r;
    }
    ExportFolder out;
    if (!out.Open(folder)) {
        ShowError(out.Error() + "\r\nNothing is exported.");
        r.failed = true;
        return r;
    }
    ForEachMessage(ids, r, "ExportMessagesAsEml", [&](const StoredMessage& m) {
        const std::string name = out.Write(EmlFileStem(m.date, m.subject), ".eml", m.raw);
        if (name.empty()) {
            r.diskFull = out.DiskFull();
            ShowError((out.DiskFull() ? "The disk is full. " : "") + out.Error() + "\r\n" +
                      std::to_string(r.written) + " of " + std::to_string(r.listed) +
                      " Email(s) were exported before; each file written is complete." + LeftOut(r));
            return false;
        }
        r.names.push_back(name);
        ++r.written;
        return true;
    });
    UI().SetStatusText(1, "");
    if (!r.failed)
        ShowInfo("Export is done. " + std::to_string(r.written) + " Email(s) is exported to " + folder + "." +
                 LeftOut(r));
    return r;
}

MessageExportResult ExportMessagesAsMbox(const std::string& file, const std::vector<long long>& ids) {
    MessageExportResult r;
    r.failed = ids.empty();
    if (r.failed) return r;
    if (RefuseProgramDataFile(file)) {
        r.failed = true;
        return r;
    }
    if (FileExists(file) && !AskYesNo("Do you want to delete file " + file + "?")) {
        r.failed = true;
        return r;
    }
    WholeFileWriter out;
    if (!out.Begin(file)) {
        ShowError(out.Error() + "\r\nNothing is exported.");
        r.failed = true;
        return r;
    }
    auto stop = [&] {
        r.diskFull = out.DiskFull();
        ShowError((out.DiskFull() ? "The disk is full. " : "") + out.Error() +
                  "\r\nThe mbox file is not written (" + std::to_string(r.written) + " of " +
                  std::to_string(r.listed) + " Email(s) were written before); " + file + " is as it was." +
                  LeftOut(r));
        return false;
    };
    ForEachMessage(ids, r, "ExportMessagesAsMbox", [&](const StoredMessage& m) {
        std::string entry = MboxFromLine(m.sender, m.date) + "\n" + QuoteMboxBody(m.raw);
        if (entry.back() != '\n') entry += '\n';
        entry += '\n';  // the empty line that ends each message
        if (!out.Append(entry)) return stop();
        ++r.written;
        return true;
    });
    if (!r.failed && !out.Commit()) {
        stop();
        r.failed = true;
    }
    UI().SetStatusText(1, "");
    if (!r.failed)
        ShowInfo("Export is done. " + std::to_string(r.written) + " Email(s) is exported to " + file + "." +
                 LeftOut(r));
    return r;
}

}  // namespace pv
