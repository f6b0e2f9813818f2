#pragma once
// The program's mail sources: every mail program "Load from Mailer" can read, in the order
// a load reads them.

#include "import/mail_source.h"

namespace pv {

// A new list of the registered sources, none chosen yet.
MailSources RegisteredMailSources();

}  // namespace pv
