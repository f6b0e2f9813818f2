#pragma once
// File > Upload Listed to IMAP Mailbox... (and the selected message alone): the dialogs of
// the upload, through the user-interface seam, around one run. The address and the choice
// of folders are asked (the last ones offered again), the password taken from the keyring or
// asked (kept there only when "Remember" is ticked, and only once the server took it); a
// certificate the system does not trust is shown with its fingerprint and may be trusted,
// that one for that server; a refused login asks for the password again. The run itself is
// the caller's (the windows run it on a worker thread), and so is the list.

#include <functional>
#include <vector>

#include "upload/imap_upload.h"

namespace pv {

using UploadRunner = std::function<UploadResult(const UploadOptions&)>;

// False when nothing was run (nothing listed, the dialog cancelled, a bad address).
bool UploadToImapCommand(const std::vector<long long>& ids, const UploadRunner& run);

}  // namespace pv
