#include "import/run/hand_over.h"

#include <string>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/user_interface.h"
#include "import/run/message_store.h"
#include "import/run/program_parse_context.h"
#include "parse/message_key.h"
#include "parse/mime.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "platform/oledate.h"

namespace pv {

void KeepMessageCopy(std::string_view bytes) {
    if (AppState().LogFolder.empty()) return;
    // The copy is a help for later, so one that cannot be written adds no failure of its own.
    WritePrivately(bytes, AppState().LogFolder + TimerFileName(NowLocal()));
}

bool HandOverParsed(ImportRun& run, ParsedMessage& parsed, std::string_view bytes,
                    const std::string& application, bool checkKnown, ParseOutcome* outcome,
                    const std::string* fileName) {
    ParseOutcome ignored;
    ParseOutcome& result = outcome ? *outcome : ignored;
    result = ParseOutcome::Cancelled;
    if (run.Cancelled()) return false;
    MessageRecord& r = *parsed.record;
    if (checkKnown && !r.EntryID.empty() && Store(run.session).IsEmailExist(r.EntryID)) {
        result = ParseOutcome::Known;
        return false;
    }
    ReplayNotices(parsed.notices, [&] { KeepMessageCopy(bytes); });
    if (parsed.failed) {
        result = ParseOutcome::Failed;
        return false;
    }
    try {
        if (r.Direction == MessageDirection::None)
            r.Direction =
                Store(run.session).IsFromMe(r.AddressFrom) ? MessageDirection::Out : MessageDirection::In;
        SetCorrespondent(r);

        // Only text without a single header field is no message (unless its mailbox gave it
        // a subject); one without a sender or a subject is stored with them empty.
        if (!HasHeaderField(bytes) && r.Subject.empty() && r.AddressFrom.empty()) {
            ShowInfo(run.session, "Message format is invalid.");
            result = ParseOutcome::Invalid;
            return false;
        }
        run.session.Ui().SetStatusText(1, r.Subject);
        run.session.Ui().DoEvents();
        const bool derived = r.EntryID.empty();
        r.EntryIdDerived = derived;
        if (derived) r.EntryID = dbxMakeEntryId(r.Subject, r.CreationTime.value_or(0.0));
        // The source's own entry ID (a caller's was asked about above, before anything was
        // shown); a made one tells the message from no other. Then the message itself: the
        // same raw copy, or the same Message-ID, subject and date, met through any source.
        if (!derived && !checkKnown && Store(run.session).IsEmailExist(r.EntryID)) {
            result = ParseOutcome::Known;
            return false;
        }
        if (r.RawCopyDigest.empty()) SetMessageKeys(r, bytes);
        if (Store(run.session).IsSameMessageStored(r)) {
            result = ParseOutcome::Known;
            return false;
        }
        if (r.AddressFrom.empty() || r.Subject.empty())
            LogNote("A message without " +
                    std::string(r.AddressFrom.empty()
                                    ? (r.Subject.empty() ? "a sender and a subject" : "a sender")
                                    : "a subject") +
                    " (kept with it empty): " + r.EntryID);
        result = ParseOutcome::HandedOver;
        if (fileName)
            Store(run.session).dbSaveMesage(*fileName, r, application, false, &run);
        else
            Store(run.session).SaveMessageBytes(bytes, r, application, false, &run);
        return true;
    } catch (const std::exception& e) {
        result = ParseOutcome::Failed;
        ShowError(run.session, ReportLayoutB("dbxParseMessage", DescribeFailure(e)));
        KeepMessageCopy(bytes);
        return false;
    }
}

bool dbxParseMessage(ImportRun& run, const std::string& fileName, const FolderContext& context,
                     const std::string& application, const std::string& entryId, ParseOutcome* outcome) {
    ParseOutcome ignored;
    ParseOutcome& result = outcome ? *outcome : ignored;
    result = ParseOutcome::Cancelled;
    if (run.Cancelled()) return false;
    std::string bytes;
    try {
        bytes = ReadMessageFile(fileName);
    } catch (const std::exception& e) {
        result = ParseOutcome::Failed;
        ShowError(run.session, ReportLayoutB("dbxParseMessage", DescribeFailure(e)));
        return false;
    }
    if (!entryId.empty() && Store(run.session).IsEmailExist(entryId)) {
        result = ParseOutcome::Known;
        return false;
    }
    ParsedMessage parsed = ParseMessageBytes(bytes, context, run.info, entryId, ProgramParseContext());
    return HandOverParsed(run, parsed, bytes, application, false, &result, &fileName);
}

}  // namespace pv
