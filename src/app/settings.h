#pragma once
// The settings store: rows of table Parameter in the settings file, each addressed by a
// group and an ID within it, holding a number (ParameterAmount), a text (ParameterText)
// or a date (ParameterDate). Usable while ParameterConnection is open. Each operation
// opens and releases its own recordset; failures of the engine go to the caller.

#include <string>
#include <vector>

#include "platform/jet/jet.h"
#include "platform/oledate.h"

namespace pv {

// The named field of the row (group, ID); empty when there is no such row or the field
// is empty.
jet::Variant GetParameter(const std::string& group, const std::string& id, const std::string& field);
// Writes the named field of the row (group, ID), adding the row when it is missing.
void SetParameter(const std::string& group, const std::string& id, const std::string& field,
                  const jet::Variant& value);

// The repository folder remembered for AppState().UserName when it still holds
// "emlRepository.pvd"; otherwise the program folder.
std::string GetRepositoryFolder();
// Remembers the folder (ending with the separator) for AppState().UserName.
void SetRepositoryFolder(const std::string& folder);

// The time of the end of the last import run (group LastLoaded, ID the program folder).
void SaveLastLoaded(Date time);
// That time formatted "ddddd hh:mm", or empty text when none was stored.
std::string GetLastLoaded();

// Whether a first load of the open repository began and has not ended yet (group
// FirstLoadUnfinished, ID the repository folder). Set when the user agrees to the first
// load, before anything is read; cleared when a load runs to its end. An interrupted first
// load (a kill, a crash, a full disk) is thereby finished by the next load, as a first load.
bool IsFirstLoadUnfinished();
void SetFirstLoadUnfinished(bool unfinished);

// What SaveFormPlacement and RestoreFormPlacement need of a window: its name, its
// placement in twips and the size of the screen in twips.
class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    virtual std::string WindowName() const = 0;  // "frmEmailText"
    virtual long Top() const = 0;
    virtual long Left() const = 0;
    virtual long Height() const = 0;
    virtual long Width() const = 0;
    virtual void SetTop(long twips) = 0;
    virtual void SetLeft(long twips) = 0;
    virtual void SetHeight(long twips) = 0;
    virtual void SetWidth(long twips) = 0;
    virtual long ScreenHeight() const = 0;
    virtual long ScreenWidth() const = 0;
};

// Group "XY" & window name: "1" Top, "2" Left, and with the size "3" Height, "4" Width.
void SaveFormPlacement(const WindowPlacement& window, bool withSize);
// Applies a stored placement; false (nothing applied) when a value is missing or empty,
// Top or Left lies off the screen, or with the size a Height or Width is negative.
bool RestoreFormPlacement(WindowPlacement& window, bool withSize);

// Column widths of a list grid (groups EmailGrid and frmContacts), in twips.
// Save replaces the group's rows by one row per column: ID the column index.
void SaveColumnWidths(const std::string& group, const std::vector<long>& widths);
struct StoredColumnWidth {
    long column = 0;  // ParameterID as a number
    long width = 0;   // ParameterAmount, 0 when empty
};
// The group's rows in the order of "ORDER BY ParameterID" (a text order: "10" before
// "2"); each window applies them with its own loop.
std::vector<StoredColumnWidth> LoadColumnWidths(const std::string& group);

}  // namespace pv
