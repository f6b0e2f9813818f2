#pragma once
// The two open database connections and the recordsets kept open on the repository while
// a repository is open (from dbOpenRepository to dbCloseAll), those of the program's session
// (app/session.h). The settings store lives in app/, the repository's code in repository/;
// outside the import path both reach them here.

#include "platform/jet/jet.h"

namespace pv {

// The repository "emlRepository.pvd" in AppState().RepositoryFolder.
jet::Connection& RepositoryConnection();
// The settings file "emlParameter.pvd" in AppState().AppFolder.
jet::Connection& ParameterConnection();

// The ten recordsets on RepositoryConnection that the message store uses, in the order in
// which they are opened and closed.
struct KeptRecordsets {
    jet::Recordset rsEmail;           // table Email, keyset, pessimistic
    jet::Recordset rsAttachment;      // table Attachment, keyset, pessimistic
    jet::Recordset rsFileRepository;  // table FileRepository, keyset, pessimistic
    jet::Recordset rsMeContact;       // "SELECT * FROM MeContact ", keyset, pessimistic
    jet::Recordset rsMeAddress;       // "SELECT * FROM MeAddress ", dynamic, pessimistic
    jet::Recordset rsRejectSender;    // "SELECT * FROM RejectSender ", dynamic, pessimistic
    jet::Recordset rsCcRecipient;     // table ccRecipient, dynamic, pessimistic
    jet::Recordset rsToRecipient;     // table ToRecipient, dynamic, pessimistic
    jet::Recordset rsProject;         // table tblProject, dynamic, pessimistic
    jet::Recordset rsContactEmail;    // "SELECT * FROM ContactEmail", keyset, pessimistic
};
KeptRecordsets& Kept();

}  // namespace pv
