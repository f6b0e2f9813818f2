#pragma once
// The mail programs a load reads from, each one a MailSource, and the list of them a
// session loads from (MailSources): which are registered, in which order they run, and
// which of them the user has chosen. The load's driver (import/load_from_mailer.h) and the
// Options window read the same list; neither names a source.
//
// A source lives in a folder of its own with its reader (oe/, outlook/, ...). Adding one is
// that folder and one pv_mail_source line in src/CMakeLists.txt, which makes its layer and
// puts its class into RegisteredMailSources() (commands/mail_sources.h), in the order of
// those lines.

#include <memory>
#include <string>
#include <vector>

namespace pv {

class ImportRun;
class Session;

// One mail program the load reads. The driver calls, for a run that includes the source:
//   first load:  AskFirstLoad (unless the source is resumed), Open, LoadOwnAddresses,
//                LoadMessages(run, true);
//   later loads: Open, LoadMessages(run, false) when the source is chosen.
// Messages found go to the store through the import room's steps (import/source_steps.h):
// raw bytes parsed with ParseMessageBytes and the message's FolderContext (on any thread),
// then TakeParsedMessage; a record a source builds itself (Outlook's items) through
// Store(run.session).dbSaveMesage / SaveMessageBytes; own addresses through
// TakeOwnAddressOf (a sent message's bytes) or TakeOwnAddress; what cannot be read is
// logged and counted into run.tally (unreadableMessages, unreadableFolders): that is the
// source's part of the end-of-load tally. Every box, question and status text goes through
// run.session.Ui(); a failure a source does not catch ends the load with its box.
class MailSource {
public:
    virtual ~MailSource() = default;

    // The name the Options window lists it by ("Outlook Express").
    virtual std::string Caption() const = 0;
    // The settings group whose row "1" (ParameterAmount 1) says that the user chose it
    // ("OutlookExpress"); also the Options window's name of its box.
    virtual std::string SwitchName() const = 0;
    // The application label its messages and own addresses are stored with.
    virtual std::string Application() const = 0;

    // First load: asks whether its mail is to be loaded ("Would you like to load email
    // from ... to Repository?"). This base asks that question with Caption().
    virtual bool AskFirstLoad(ImportRun& run);
    // Finds its stores for the run (a profile's identities and folders, a session over its
    // data files). False: the source does not take part in this run (the reason has been
    // reported).
    virtual bool Open(ImportRun& run) = 0;
    // First load: the user's own addresses (the senders of its sent mail). False stops the
    // source for this run.
    virtual bool LoadOwnAddresses(ImportRun& run) = 0;
    // Walks its stores and hands every new message over. firstLoad: every store and
    // folder a first load walks.
    virtual void LoadMessages(ImportRun& run, bool firstLoad) = 0;
    // Releases what Open keeps (a session over data files): another repository is opened.
    virtual void Close() {}
};

// The sources of a session, in the order a load runs them, each chosen or not.
class MailSources {
public:
    MailSources() = default;
    MailSources(MailSources&&) = default;
    MailSources& operator=(MailSources&&) = default;

    // Registers a source (after those registered before it); not chosen until
    // ReadChoices or Choose says so.
    MailSource& Add(std::unique_ptr<MailSource> source);
    // The same for a source the caller keeps (not owned).
    MailSource& Add(MailSource& source);

    std::size_t Count() const { return entries_.size(); }
    MailSource& At(std::size_t i) const { return *entries_.at(i).source; }
    // The source of this switch name, or nullptr.
    MailSource* Find(const std::string& switchName) const;

    bool IsChosen(std::size_t i) const { return entries_.at(i).chosen; }
    bool IsChosen(const std::string& switchName) const;
    bool AnyChosen() const;
    // Stores the choice in the settings file (the source's switch row) and then takes it;
    // a failure of the store raises it and leaves the choice as it was.
    void Choose(std::size_t i, bool chosen);
    // Takes the choice without storing it (the settings file says so already, or a test).
    void SetChosen(std::size_t i, bool chosen) { entries_.at(i).chosen = chosen; }
    void SetChosen(const std::string& switchName, bool chosen);
    // Every source's choice from the settings file: chosen when its switch row's
    // ParameterAmount is exactly 1 (a missing row, an empty field, 0 or any other value is
    // not chosen).
    void ReadChoices();
    // Close of every source.
    void CloseAll();

private:
    struct Entry {
        std::unique_ptr<MailSource> owned;
        MailSource* source = nullptr;
        bool chosen = false;
    };
    std::vector<Entry> entries_;
};

// The sources installed in the session (Session::SetMailSources), or an empty list (a
// load then has no mail program to read).
MailSources& SourcesOf(Session& session);

}  // namespace pv
