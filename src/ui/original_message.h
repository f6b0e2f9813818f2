#pragma once
// "Show Email": the stored source of a message written back to a temporary file in the
// working folder and handed to the program registered for its kind. No Qt here.

#include <string>

namespace pv::ui {

// The temporary file's extension for a message's source application: ".eml" for
// "Outlook Express", ".msg" for "Outlook", ".txt" for "Text", "" otherwise.
std::string OriginalMessageExtension(const std::string& application);

// Writes the FileRepository pieces of message id, in ID order, to
// EmailFileFolder & "Temp" & seconds since midnight & extension and opens the file;
// "There isn't nature email copy." when nothing is stored. Returns the path written, or
// "" when there was nothing to write. Failures go to the caller.
std::string OpenOriginalMessage(long id, const std::string& application);

}  // namespace pv::ui
