// The machine's registry: hierarchical keys with typed values, kept in one
// SQLite store (<root>/registry.db) that several processes read and write at
// once. Calls answer with the Win32 error codes the system logs and tests.
//
// Key names are case-insensitive (ASCII) and keep the case they were created
// with; "SOFTWARE\Wow6432Node\X" is the same key as "SOFTWARE\X" in every hive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::reg {

using Status = uint32_t;
constexpr Status kSuccess = 0;
constexpr Status kFileNotFound = 2;       // no such key or value
constexpr Status kAccessDenied = 5;       // rights of the handle, a refusing key, a key with subkeys
constexpr Status kInvalidHandle = 6;      // the handle is not open
constexpr Status kInvalidParameter = 87;  // bad name or arguments
constexpr Status kMoreData = 234;         // the buffer is too small; the size holds what is needed
constexpr Status kNoMoreItems = 259;      // enumeration ended
constexpr Status kBadDb = 1009;           // the store cannot be opened or is damaged
constexpr Status kKeyDeleted = 1018;      // the key behind the handle was deleted

// Value types.
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;

// Access rights, with their Windows values.
constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyCreateSubKey = 0x0004;
constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
constexpr uint32_t kKeyNotify = 0x0010;
constexpr uint32_t kKeyWow64_64Key = 0x0100;
constexpr uint32_t kKeyWow64_32Key = 0x0200;
constexpr uint32_t kDelete = 0x00010000;
constexpr uint32_t kKeyRead = 0x00020019;
constexpr uint32_t kKeyWrite = 0x00020006;
constexpr uint32_t kKeyAllAccess = 0x000F003F;

enum class Hive { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// "HKEY_LOCAL_MACHINE" and friends.
const char* HiveName(Hive hive);

// Splits "HKLM\A\B" or "HKEY_LOCAL_MACHINE\A\B" (any case) into its hive and
// the rest ("A\B"). False when the first part names no hive.
bool ParseHive(std::string_view full, Hive& hive, std::string& rest);

// Folds a key path: separators collapsed, "SOFTWARE\Wow6432Node" taken as
// "SOFTWARE". False when a part is unusable (too long or holding a zero).
bool NormalisePath(std::string_view path, std::vector<std::string>& parts);

struct KeyInfo {
    uint32_t subKeys = 0;
    uint32_t maxSubKeyLen = 0;
    uint32_t values = 0;
    uint32_t maxValueNameLen = 0;
    uint32_t maxValueLen = 0; // longest value data, in bytes
};

// An open key; closes itself. Opening a key that does not exist fails with
// kFileNotFound; creating it makes every missing key on the way.
class Key {
public:
    Key() = default;
    ~Key() { Close(); }
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    static Status Open(Hive hive, std::string_view path, uint32_t rights, Key& out);
    static Status Create(Hive hive, std::string_view path, uint32_t rights, Key& out,
                         bool* created = nullptr);
    Status OpenSubKey(std::string_view sub, uint32_t rights, Key& out) const;
    Status CreateSubKey(std::string_view sub, uint32_t rights, Key& out, bool* created = nullptr) const;

    // Windows query semantics: with data null, *size gets the value's size;
    // with a buffer smaller than the value, kMoreData and *size = the size
    // needed. type and size may be null when not wanted (size only when data is
    // null too).
    Status QueryValue(std::string_view name, uint32_t* type, void* data, uint32_t* size) const;
    Status SetValue(std::string_view name, uint32_t type, const void* data, uint32_t size) const;
    Status DeleteValue(std::string_view name) const;

    // Deletes a subkey that has no subkeys of its own (kAccessDenied otherwise).
    Status DeleteSubKey(std::string_view sub) const;
    // Deletes a subkey with everything below it.
    Status DeleteTree(std::string_view sub) const;

    // Enumerations in name order (case-insensitive); kNoMoreItems past the end.
    Status EnumKey(uint32_t index, std::string& name) const;
    Status EnumValue(uint32_t index, std::string& name, uint32_t* type,
                     std::vector<uint8_t>* data) const;
    Status QueryInfo(KeyInfo& info) const;

    // Conveniences over QueryValue and SetValue.
    Status GetDword(std::string_view name, uint32_t& out) const;
    Status GetString(std::string_view name, std::string& out) const; // SZ or EXPAND_SZ, ends at its first zero
    Status GetBinary(std::string_view name, std::vector<uint8_t>& out, uint32_t* type = nullptr) const;
    Status SetDword(std::string_view name, uint32_t value) const;
    Status SetString(std::string_view name, std::string_view value, uint32_t type = kRegSz) const;
    Status SetMultiString(std::string_view name, const std::vector<std::string>& values) const;

    bool IsOpen() const { return m_id != 0; }
    void Close();
    Hive GetHive() const { return m_hive; }
    // The path as created, below the hive ("SYSTEM\CurrentControlSet\...").
    const std::string& Path() const { return m_path; }
    uint32_t Rights() const { return m_rights; }

private:
    Hive m_hive = Hive::LocalMachine;
    int64_t m_id = 0;
    uint32_t m_rights = 0;
    std::string m_path;
    static Status OpenOrCreate(Hive hive, std::string_view path, uint32_t rights, bool create,
                               Key& out, bool* created);
};

// Test hook: makes a key refuse every open and create (kAccessDenied) while
// `deny` is set. The key must exist.
Status SetAccessDenied(Hive hive, std::string_view path, bool deny);

// Drops this process's connection to the store (after a change of root or a
// fork); the next call opens it again.
void CloseStore();

// Splits a REG_MULTI_SZ image into its strings, up to the first empty one or
// the end of the data (the data need not end with its zeros).
std::vector<std::string> SplitMultiString(const uint8_t* data, size_t size);
// Builds a REG_MULTI_SZ image: each string with its zero, then a final zero.
std::vector<uint8_t> JoinMultiString(const std::vector<std::string>& values);

} // namespace platform::reg
