#pragma once
// The program's settings (the POSTVAULT_... values the README lists): each given on the
// command line, else read from the environment variable of the same name. The command line
// fills the record once at start-up; the assistant of the mail sources changes the registry,
// drive-map and store choice in it at run time. The readers below the program's own layers
// (the registry view, the drive map, Outlook's stores, the shell) ask it for their value.
// One record for the process, as the settings are the process's: the command line is read
// once, and every layer down to the platform's reads the same values.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace pv {

class StartupSettings {
public:
    StartupSettings() = default;
    StartupSettings(const StartupSettings& other);
    StartupSettings& operator=(const StartupSettings& other);

    // The value of the setting named by its variable ("POSTVAULT_REGISTRY"): the one given
    // here, else the environment's; empty when neither gives one, or when it was cleared.
    std::string Get(const std::string& variable) const;
    // Given (the command line, a mail source chosen): takes the place of the environment's.
    void Set(const std::string& variable, const std::string& value);
    // None, whatever the environment says (a mail source that does not use it).
    void Clear(const std::string& variable);
    // Back to the environment's value.
    void Forget(const std::string& variable);

private:
    mutable std::mutex lock_;
    // A value given (nullopt: cleared), by variable; a variable not here is the environment's.
    std::map<std::string, std::optional<std::string>> given_;
};

// The program's settings.
StartupSettings& ProgramSettings();

}  // namespace pv
