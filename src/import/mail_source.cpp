/*
 * Keeps a session's list of mail sources and, beside each, whether the user chose it. The choice
 * lives twice, in the entry and in a settings row keyed by the source's switch name: ReadChoices
 * copies row to entry, Choose writes both, SetChosen changes the entry alone. Lookups by name scan
 * in registration order.
 */
#include "import/mail_source.h"

#include <algorithm>

#include "app/session.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "import/run/import_run.h"

namespace pv {

bool MailSource::AskFirstLoad(ImportRun& run) {
    return run.session.Ui().AskYesNo("Would you like to load email from " + Caption() + " to Repository?");
}

MailSource& MailSources::Add(std::unique_ptr<MailSource> source) {
    Entry e;
    // Taken before the move below, which leaves the parameter null.
    e.source = source.get();
    e.owned = std::move(source);
    entries_.push_back(std::move(e));
    return *entries_.back().source;
}

MailSource& MailSources::Add(MailSource& source) {
    Entry e;
    e.source = &source;
    // owned stays null here, so the caller's object must outlive the list.
    entries_.push_back(std::move(e));
    return source;
}

MailSource* MailSources::Find(const std::string& switchName) const {
    for (const Entry& e : entries_)
        if (e.source->SwitchName() == switchName) return e.source;
    return nullptr;
}

bool MailSources::IsChosen(const std::string& switchName) const {
    // The first entry of that name answers, whereas SetChosen by name marks every match.
    for (const Entry& e : entries_)
        if (e.source->SwitchName() == switchName) return e.chosen;
    return false;
}

bool MailSources::AnyChosen() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.chosen; });
}

void MailSources::Choose(std::size_t i, bool chosen) {
    Entry& e = entries_.at(i);
    SetParameter(e.source->SwitchName(), "1", "ParameterAmount", jet::Variant(chosen ? 1 : 0));
    e.chosen = chosen;
}

void MailSources::SetChosen(const std::string& switchName, bool chosen) {
    for (Entry& e : entries_)
        if (e.source->SwitchName() == switchName) e.chosen = chosen;
}

void MailSources::ReadChoices() {
    for (Entry& e : entries_) {
        const jet::Variant v = GetParameter(e.source->SwitchName(), "1", "ParameterAmount");
        // The null test comes first, so AsDouble is not called for a null value.
        e.chosen = !v.IsNull() && v.AsDouble() == 1.0;
    }
}

void MailSources::CloseAll() {
    for (Entry& e : entries_) e.source->Close();
}

MailSources& SourcesOf(Session& session) {
    // One static list serves every session with none installed, so a source added to it would show
    // in them all.
    static MailSources none;
    MailSources* installed = session.InstalledSources();
    return installed ? *installed : none;
}

}  // namespace pv
