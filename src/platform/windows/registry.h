#pragma once
// A read-only view of the Windows registry's HKEY_CURRENT_USER, loaded from a file:
//   - an NTUSER.DAT hive (read through libhivex), or
//   - a registry text file: a Wine prefix's user.reg ("WINE REGISTRY Version 2"), or a
//     regedit export ("REGEDIT4" in the ANSI code page, "Windows Registry Editor Version
//     5.00" usually UTF-16LE with a byte-order mark).
// The file is POSTVAULT_REGISTRY when set, else $WINEPREFIX/user.reg, else ~/.wine/user.reg.
// A missing file, or one that is truncated or no registry at all, gives an empty view:
// opening any key then fails exactly as opening a missing key does.
//
// Key and value names are matched without regard to letter case, as Windows does; key
// paths use "\" between names. Subkeys enumerate in the registry's own order (by upper-case
// name). Texts are UTF-8; string data is kept as the registry stores it (UTF-16LE).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pv::win {

// Result codes of the registry calls (the Windows error numbers).
constexpr long kErrorSuccess = 0;
constexpr long kErrorFileNotFound = 2;
constexpr long kErrorInvalidHandle = 6;
constexpr long kErrorNoMoreItems = 259;

// Value types.
enum RegType : std::uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

// The predefined root keys. Only HKEY_CURRENT_USER has content in this view.
enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };
constexpr RegRoot HKEY_CLASSES_ROOT = RegRoot::ClassesRoot;
constexpr RegRoot HKEY_CURRENT_USER = RegRoot::CurrentUser;
constexpr RegRoot HKEY_LOCAL_MACHINE = RegRoot::LocalMachine;
constexpr RegRoot HKEY_USERS = RegRoot::Users;

struct RegValue {
    std::uint32_t type = REG_NONE;
    std::string data;  // the value's bytes; string types in UTF-16LE

    // String types (REG_SZ, REG_EXPAND_SZ, REG_LINK, REG_MULTI_SZ): the UTF-8 text up to
    // the first NUL character. Other types: empty.
    std::string Text() const;
    // REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN; 0 when the data is too short.
    std::uint32_t Dword() const;
};

// What RegQueryInfoKey reports of a key. Lengths count characters, without the NUL.
struct RegKeyInfo {
    std::uint32_t subKeys = 0;
    std::uint32_t maxSubKeyLen = 0;
    std::uint32_t values = 0;
    std::uint32_t maxValueNameLen = 0;
    std::uint32_t maxValueLen = 0;  // bytes
};

class RegistrySource;

// An open key (RegOpenKeyEx ... RegCloseKey). A key stays valid when the view is reloaded:
// it keeps the view it was opened in.
class RegKey {
public:
    RegKey();
    ~RegKey();
    RegKey(RegKey&&) noexcept;
    RegKey& operator=(RegKey&&) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // RegOpenKeyEx: opens path below the root (an empty path opens the root itself).
    // kErrorFileNotFound when a key on the way is missing or the view is empty.
    long Open(RegRoot root, std::string_view path);
    // Opens path below this (open) key.
    long OpenSub(std::string_view path, RegKey& out) const;
    bool IsOpen() const { return source_ != nullptr; }
    // RegCloseKey; closing a closed key does nothing.
    void Close();

    // RegQueryValueEx: the value of that name ("" = the key's default value).
    long QueryValue(std::string_view name, RegValue& out) const;
    // RegQueryInfoKey.
    long QueryInfo(RegKeyInfo& out) const;
    // RegEnumKeyEx: the name of subkey number index (from 0); kErrorNoMoreItems past the end.
    long EnumKey(std::uint32_t index, std::string& name) const;

private:
    std::shared_ptr<const RegistrySource> source_;
    std::uint64_t node_ = 0;
};

// The registry file the view reads (see above); empty when no home folder is known.
std::string RegistryFilePath();
// The view is loaded on first use and again whenever the file's path, size or time of
// change differ from those of the loaded one. ReloadRegistry forgets the loaded view.
void ReloadRegistry();

// Decodes UTF-16LE bytes to UTF-8 (an unpaired surrogate or an odd last byte becomes
// U+FFFD) and encodes UTF-8 to UTF-16LE.
std::string Utf16LeToUtf8(std::string_view bytes);
std::string Utf8ToUtf16Le(std::string_view text);

}  // namespace pv::win
