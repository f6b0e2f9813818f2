#pragma once
// The tables of the program's data files: the repository (and the template, which is an
// empty repository) and the settings file. Only the build's data-file tool and tests make
// files from these statements; the program itself copies the template.

#include <string>
#include <vector>

namespace pv {

// CREATE statements of the repository: its tables, the indexes of every column the
// program looks rows up by, the trigger that removes a message's attachment, recipient
// and raw-file rows with its Email row, and the stored query EmailOne.
const std::vector<std::string>& RepositorySchema();
// The part of it that tells messages apart (EmailDigest: the digest of each message's raw
// copy and the key of its Message-ID, subject and date), which repositories of earlier
// versions lack until they are opened.
const std::vector<std::string>& MessageDigestSchema();
// CREATE statements of the settings file: Parameter (unique on group and ID) and Filter.
const std::vector<std::string>& SettingsSchema();

// Makes a new encrypted data file at path with the given statements; fails when the file
// exists.
void CreateDataFile(const std::string& path, const std::string& password,
                    const std::vector<std::string>& schema);

}  // namespace pv
