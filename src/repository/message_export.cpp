#include "repository/message_export.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>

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

// Messages are read this many at a time, each part of them in one statement stepped through
// once (a statement per message and part cost four times the reading of the rows).
constexpr std::size_t kReadTogether = 64;

std::string IdList(const std::vector<long long>& ids, std::size_t from, std::size_t to) {
    std::string s = "(";
    for (std::size_t i = from; i < to; ++i) s += (i > from ? "," : "") + std::to_string(ids[i]);
    return s + ")";
}

// An Outlook item's copy is its Outlook message file: mail programs get it rendered.
void RenderOutlookCopy(InternetMessage& m) {
    if (m.state != InternetMessage::State::Ready || !EqualsNoCase(m.application, "Outlook")) return;
    std::optional<std::string> rendered = RenderOutlookMessage(m.bytes);
    if (rendered) {
        m.bytes = std::move(*rendered);
    } else {
        m.bytes.clear();
        m.state = InternetMessage::State::OutlookUnreadable;
    }
}

// The messages ids[from, to) as stored: their fields and raw copies (the pieces of at most
// 32767 bytes in the order stored), by ID (an ID that is not there has no entry). Outlook
// copies are not yet rendered.
std::map<long long, InternetMessage> ReadMessages(jet::Connection& db, const std::vector<long long>& ids,
                                                  std::size_t from, std::size_t to) {
    std::map<long long, InternetMessage> read;
    const std::string list = IdList(ids, from, to);
    db.ForEachRow(
        "SELECT ID, Subject, ReceivedTime, CreationTime, AddressFrom, Application, EntryID, Folder, Parent,"
        " Active FROM Email WHERE ID IN " +
            list,
        {}, [&](const std::vector<jet::Variant>& row) {
            InternetMessage& m = read[row[0].AsLong()];
            m.state = InternetMessage::State::NoCopy;
            m.subject = row[1].AsText();
            m.date = row[2].AsDate();
            if (!m.date) m.date = row[3].AsDate();
            m.sender = row[4].AsText();
            m.application = row[5].AsText();
            m.entryId = row[6].AsText();
            m.folder = row[7].AsText();
            m.parent = row[8].AsText();
            m.hot = row[9].AsText() == "+";
            return true;
        });
    if (read.empty()) return read;
    auto last = read.end();
    db.ForEachRow(
        "SELECT FileID, FileBody FROM FileRepository WHERE FileID IN " + list + "\r\nORDER BY FileID, ID", {},
        [&](const std::vector<jet::Variant>& row) {
            const long long id = row[0].AsLong();
            if (last == read.end() || last->first != id) last = read.find(id);
            if (last == read.end()) return true;
            last->second.bytes += row[1].Raw();
            last->second.state = InternetMessage::State::Ready;
            return true;
        });
    return read;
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
    for (std::size_t from = 0; from < ids.size(); from += kReadTogether) {
        const std::size_t to = std::min(ids.size(), from + kReadTogether);
        std::map<long long, InternetMessage> read;
        try {
            read = ReadMessages(RepositoryConnection(), ids, from, to);
        } catch (const std::exception& e) {
            ReportFailureA(routine, e);
            r.failed = true;
            return;
        }
        for (std::size_t i = from; i < to; ++i) {
            auto it = read.find(ids[i]);
            InternetMessage none;
            InternetMessage& m = it == read.end() ? none : it->second;
            RenderOutlookCopy(m);
            if (m.state == InternetMessage::State::NoCopy || m.state == InternetMessage::State::Missing) {
                ++r.noCopy;
            } else if (m.state == InternetMessage::State::OutlookUnreadable) {
                ++r.outlook;
            } else if (!write(m)) {
                r.failed = true;
                return;
            }
            // Written: its bytes go before the next group's are read.
            m = InternetMessage{};
            Progress(++done, r.listed);
        }
    }
}

}  // namespace

InternetMessage ReadInternetMessage(jet::Connection& repository, long long id) {
    std::map<long long, InternetMessage> read = ReadMessages(repository, {id}, 0, 1);
    auto it = read.find(id);
    if (it == read.end()) return InternetMessage{};
    RenderOutlookCopy(it->second);
    return std::move(it->second);
}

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
    ForEachMessage(ids, r, "ExportMessagesAsEml", [&](const InternetMessage& m) {
        const std::string name = out.Write(EmlFileStem(m.date, m.subject), ".eml", m.bytes);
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
    ForEachMessage(ids, r, "ExportMessagesAsMbox", [&](const InternetMessage& m) {
        std::string entry = MboxFromLine(m.sender, m.date) + "\n" + QuoteMboxBody(m.bytes);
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
