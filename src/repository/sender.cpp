/*
 * Decides whether an incoming message is stored. IsMessageAccepted consults the rejected senders
 * first, then the known correspondents, and only then opens the dialog; the answer is left in the
 * run's senderDecision, which later messages of the same run read. Both lists are kept recordsets
 * shared through Kept(), re-read before each lookup, so a sender rejected a moment ago is found
 * for the next message. Exceptions are caught in each public function and end as false or as no
 * change.
 */
#include "repository/sender.h"

#include "app/app_state.h"
#include "app/connections.h"
#include "app/import_tally.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/user_interface.h"
#include "platform/jet/jet.h"
#include "platform/windows/locale.h"
#include "repository/message_store_db.h"

namespace pv {
namespace {

// Whether a kept recordset holds a row matching the criterion. The recordset is re-read
// first; the Find is one indexed query, so the cost does not grow with the table.
bool HasRow(jet::Recordset& rs, const std::string& criterion) {
    rs.Requery();
    // An empty recordset answers here, so Find runs only when there is a row to start from.
    if (rs.Eof()) return false;
    rs.Find(criterion);
    return !rs.Eof();
}

// Cancel counts as Ignore, so the message is also recorded as ignored; stopping the run is left to
// the caller, which still has the raw answer. Closed gives None: the message is neither stored nor
// recorded.
SenderDecision DecisionOf(SenderAnswer answer) {
    switch (answer) {
        case SenderAnswer::Accept:
            return SenderDecision::Accept;
        case SenderAnswer::AcceptAll:
            return SenderDecision::AcceptAll;
        case SenderAnswer::Ignore:
        case SenderAnswer::Cancel:
            return SenderDecision::Ignore;
        case SenderAnswer::RejectSender:
            return SenderDecision::Reject;
        case SenderAnswer::Closed:
            return SenderDecision::None;
    }
    return SenderDecision::None;
}

}  // namespace

bool IsMessageAccepted(const MessageRecord& R, ImportRun* run) {
    bool result = false;
    SenderDecision noRun = SenderDecision::None;
    // Without a run the decision lives in a local, so an Accept All then covers this one message.
    SenderDecision& decision = run ? run->senderDecision : noRun;
    Session& session = run ? run->session : ProgramSession();
    try {
        // Tested before either list, so after Accept All the rest of the run is stored without a
        // lookup.
        if (decision == SenderDecision::AcceptAll) return true;
        if (IsSenderReject(R.AddressFrom, R.NameFrom)) return false;
        if (IsSenderAccepted(R.AddressFrom, R.NameFrom)) return true;

        // Clears the answer given for an earlier message, so that a throw before the next answer
        // leaves None in the run.
        decision = SenderDecision::None;

        // What the dialog shows of the message.
        SenderDialogRequest request;
        request.senderName = R.NameFrom;
        request.senderAddress = R.AddressFrom;
        request.subject = R.Subject;
        request.text = R.Body;
        request.date = R.CreationTime ? win::FormatGeneralDate(*R.CreationTime) : std::string();
        request.from = R.NameFrom + "  <" + R.AddressFrom + ">";
        CommitPendingSaves(run);  // nothing waits uncommitted while the user decides
        const SenderAnswer answer = session.Ui().AskAboutEmail(request);
        decision = DecisionOf(answer);
        if (answer == SenderAnswer::Cancel && run) run->Cancel();
        if (answer == SenderAnswer::Closed && run) ++run->tally.unanswered;
        session.Ui().DoEvents();

        switch (decision) {
            case SenderDecision::Ignore:
                AddIgnoredMessage(R);
                return false;
            case SenderDecision::Accept:
            case SenderDecision::AcceptAll:
                result = true;
                return true;
            case SenderDecision::Reject:
                SetAddresseeReject(R.NameFrom, R.AddressFrom);
                return false;
            default:
                return false;
        }
    } catch (const std::exception& e) {
        const FailureInfo f = DescribeFailure(e);
        // When StopIfDiskFull returns true the failure is not reported a second time here.
        if (!StopIfDiskFull(run, ReportLayoutA("IsMessageAccepted", f), f.number))
            ReportFailureA("IsMessageAccepted", e);
        return result;
    }
}

bool IsSenderReject(const std::string& address, const std::string& name) {
    try {
        jet::Recordset& rs = Kept().rsRejectSender;
        if (!HasRow(rs, "Address='" + SqlQuote(address) + "'")) {
            // HasRow also fails on an empty table, where there is no first row to move to.
            // Otherwise its Find has run to the end, and MoveFirst rewinds for the search by name.
            if (rs.Bof() && rs.Eof()) return false;  // no rejected sender at all
            rs.MoveFirst();
            rs.Find("SenderName='" + SqlQuote(name) + "'");
            return !rs.Eof();
        }
        return true;
    } catch (const std::exception& e) {
        ReportFailureA("IsSenderReject", e);
        return false;
    }
}

// The address plays no part: the display name alone decides.
bool IsSenderAccepted(const std::string&, const std::string& name) {
    try {
        return HasRow(Kept().rsMeContact, "Name='" + SqlQuote(name) + "'");
    } catch (const std::exception& e) {
        ReportFailureA("IsSenderAccepted", e);
        return false;
    }
}

// Takes the name before the address, the reverse of IsSenderReject; both are strings, so a swapped
// call still compiles.
void SetAddresseeReject(const std::string& name, const std::string& address) {
    try {
        jet::Recordset& rs = Kept().rsRejectSender;
        rs.AddNew();
        rs.Set("SenderName", name);
        rs.Set("Address", address);
        rs.Set("UserName", AppState().UserName);
        rs.Update();
    } catch (const std::exception& e) {
        ReportFailureA("SetAddresseeReject", e);
    }
}

}  // namespace pv
