#pragma once
// The File menu's Create Repository and Open Repository, and the switch to another
// repository that both end with: they close everything and run start-up's repository
// part (InitRepository) again, so they live in the start-up layer.

#include <string>

namespace pv {

// dbCloseAll, InitRepository, then SetRepositoryFolder(folder). False when the new
// repository could not be opened (start-up's report has been shown).
bool SwitchRepository(const std::string& folder);

// mnCreateRepository: a new repository (a copy of the template) in a folder the user
// chooses; never the program folder, never over an existing repository file.
void CreateRepositoryCommand();
// mnOpenRepository: the repository of a folder the user chooses.
void OpenRepositoryCommand();

}  // namespace pv
