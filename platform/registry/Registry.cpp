/*
 * Keeps the registry in one SQLite database: a keys table forms the tree through parent ids, with
 * the hive roots as children of parent 0, and a vals table holds values by key id and name, both
 * names compared with NOCASE. A process-wide Store holds one connection under a mutex. Each
 * operation builds a Txn, which takes the mutex, reopens the connection when the root path or
 * process id changed, and begins a transaction that is rolled back unless committed. Walk resolves
 * backslash paths to rows. A Key handle holds hive, row id, requested rights and stored path, and
 * its value calls check the rights and then whether the row still exists.
 */
#include "Registry.h"

#include "Root.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

namespace platform::reg {

namespace {

// Longest key name part NormalisePath accepts, in bytes.
constexpr size_t kMaxKeyNameLen = 255;
// Longest value name ValidValueName accepts, in bytes.
constexpr size_t kMaxValueNameLen = 16383;
// Returned by GetDword and GetString when the value's type or size does not fit.
constexpr Status kUnsupportedType = 1630;

// Indexed by static_cast<int>(hive); ParseHive casts the index back, and kSchema inserts the same
// five root names.
const char* const kHiveNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                  "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
const char* const kHiveShort[] = {"HKCR", "HKCU", "HKLM", "HKU", "HKCC"};

// ASCII case-insensitive equality; lengths are compared first so strncasecmp sees equal sizes.
bool IEquals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The process's one connection to the store, opened on first use and again
// whenever the root changes or the process was forked.
struct Store {
    // Serialises every store access in this process; Txn holds it for a whole transaction.
    std::mutex lock;
    sqlite3* db = nullptr;
    // The database path the open connection belongs to.
    std::string path;
    // Process that opened the connection, compared with getpid() to detect a fork.
    pid_t pid = 0;
};

Store& TheStore()
{
    static Store* store = new Store; // lives for the process; never destroyed under a late caller
    return *store;
}

// UNIQUE(parent, name) with NOCASE keeps siblings from differing only in ASCII case. INSERT OR
// IGNORE makes the root rows safe to insert on every open.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " denied INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, name));"
    "INSERT OR IGNORE INTO keys(parent, name) VALUES"
    " (0, 'HKEY_CLASSES_ROOT'), (0, 'HKEY_CURRENT_USER'), (0, 'HKEY_LOCAL_MACHINE'),"
    " (0, 'HKEY_USERS'), (0, 'HKEY_CURRENT_CONFIG');";

// Keys every machine has, made when the store is first opened.
const char* const kMachineKeys[] = {
    "SOFTWARE",
    "SYSTEM\\CurrentControlSet\\Control",
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application",
};

// Declared ahead because Connection seeds keys through Walk, which is defined later.
struct Found;
Status Walk(sqlite3* db, Hive hive, const std::vector<std::string>& parts, bool create, Found& out,
            std::string& path, bool* created);

bool SeedMachineKeys(sqlite3* db);

// Forgets the connection so the next Connection call opens a new one.
void DropConnection(Store& s)
{
    if (s.db != nullptr && s.pid == getpid())
        sqlite3_close_v2(s.db);
    // After a fork the parent's connection is left alone: closing it here would
    // disturb the parent's locks on the database.
    s.db = nullptr;
    s.path.clear();
}

// Returns the open connection; the store's lock must be held.
sqlite3* Connection(Store& s)
{
    // The path is read on every call, so a changed root leads to reopening.
    const std::string path = RegistryPath();
    if (s.db != nullptr && (s.path != path || s.pid != getpid()))
        DropConnection(s);
    if (s.db != nullptr)
        return s.db;
    // The result is not checked; a missing directory shows up as a failed open.
    MakeDirectory(RootDirectory(), 0755);
    sqlite3* db = nullptr;
    // FULLMUTEX selects SQLite's serialized threading mode for this connection.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Waits up to 15 s for another process's lock before a statement reports busy.
    sqlite3_busy_timeout(db, 15000);
    // WAL lets readers go on while one process writes; FULL sync keeps every
    // committed change through a crash or power loss.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                     nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Schema and seed keys go in one write transaction; any failure rolls it back and closes, and
    // the next call tries again.
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK || !SeedMachineKeys(db) ||
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Store state is recorded only after a fully successful open.
    s.db = db;
    s.path = path;
    s.pid = getpid();
    return db;
}

// Owns one prepared statement. A failed prepare leaves it null: Bind calls do nothing and Step
// returns SQLITE_ERROR, so callers see the failure at Step.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool Ok() const { return m_stmt != nullptr; }
    Stmt& Bind(int i, int64_t v)
    {
        if (m_stmt)
            sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Stmt& Bind(int i, std::string_view v)
    {
        if (m_stmt)
            sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& BindBlob(int i, const void* data, size_t size)
    {
        if (m_stmt)
            sqlite3_bind_blob(m_stmt, i, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    int64_t Int(int col) const { return sqlite3_column_int64(m_stmt, col); }
    std::string Text(int col) const
    {
        const auto* p = sqlite3_column_text(m_stmt, col);
        // The length comes from sqlite3_column_bytes, so zero bytes inside the text are kept.
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(m_stmt, col))
                 : std::string();
    }
    std::vector<uint8_t> Blob(int col) const
    {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, col));
        const int n = sqlite3_column_bytes(m_stmt, col);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// One transaction under the process's store lock: BEGIN IMMEDIATE for writes,
// so two writing processes queue on the busy timeout instead of deadlocking.
class Txn {
public:
    // m_guard is the first member, so the lock is taken before the connection is touched and
    // released only after the destructor's rollback.
    explicit Txn(bool write) : m_guard(TheStore().lock)
    {
        m_db = Connection(TheStore());
        if (m_db != nullptr &&
            sqlite3_exec(m_db, write ? "BEGIN IMMEDIATE;" : "BEGIN;", nullptr, nullptr, nullptr) !=
                SQLITE_OK)
            m_db = nullptr;
        m_open = m_db != nullptr;
    }
    // Any transaction not committed, for example after an early return, is rolled back here.
    ~Txn()
    {
        if (m_open)
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    Txn(const Txn&) = delete;
    Txn& operator=(const Txn&) = delete;

    sqlite3* Db() const { return m_db; }
    bool Ok() const { return m_db != nullptr; }
    // m_open is cleared first so the destructor does not roll back again; a failed COMMIT is
    // rolled back here and reported as kBadDb.
    Status Commit()
    {
        if (!m_open)
            return kBadDb;
        m_open = false;
        if (sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
            return kBadDb;
        }
        return kSuccess;
    }

private:
    std::lock_guard<std::mutex> m_guard;
    sqlite3* m_db = nullptr;
    bool m_open = false;
};

// A key row: id, denied flag and the name as stored.
struct Found {
    int64_t id = 0;
    bool denied = false;
    std::string name;
};

// Looks up one child key by name; false when there is none.
bool FindChild(sqlite3* db, int64_t parent, std::string_view name, Found& out)
{
    // The NOCASE column makes the lookup case-insensitive; out.name returns the stored spelling.
    Stmt s(db, "SELECT id, denied, name FROM keys WHERE parent = ?1 AND name = ?2");
    s.Bind(1, parent).Bind(2, name);
    if (s.Step() != SQLITE_ROW)
        return false;
    out.id = s.Int(0);
    out.denied = s.Int(1) != 0;
    out.name = s.Text(2);
    return true;
}

bool KeyExists(sqlite3* db, int64_t id)
{
    Stmt s(db, "SELECT 1 FROM keys WHERE id = ?1");
    s.Bind(1, id);
    return s.Step() == SQLITE_ROW;
}

bool HiveRoot(sqlite3* db, Hive hive, Found& out)
{
    // Hive roots are the rows with parent 0.
    return FindChild(db, 0, kHiveNames[static_cast<int>(hive)], out);
}

std::string JoinPath(const std::vector<std::string>& parts)
{
    std::string path;
    for (const auto& p : parts) {
        if (!path.empty())
            path += '\\';
        path += p;
    }
    return path;
}

// Walks (and with `create`, makes) the path below a hive. On success `out`
// is the last key and `path` its path in stored letter case.
Status Walk(sqlite3* db, Hive hive, const std::vector<std::string>& parts, bool create, Found& out,
            std::string& path, bool* created)
{
    // Walk follows one part at a time from the hive root; created is set when any row was
    // inserted.
    if (created)
        *created = false;
    Found cur;
    if (!HiveRoot(db, hive, cur))
        return kBadDb;
    std::vector<std::string> names;
    for (const auto& part : parts) {
        Found next;
        // A missing part fails with kFileNotFound unless create is set, in which case it is
        // inserted with the caller's spelling.
        if (!FindChild(db, cur.id, part, next)) {
            if (!create)
                return kFileNotFound;
            Stmt ins(db, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
            ins.Bind(1, cur.id).Bind(2, part);
            if (ins.Step() != SQLITE_DONE)
                return kBadDb;
            // A new row has denied 0 by default, so next.denied stays false.
            next.id = sqlite3_last_insert_rowid(db);
            next.name = part;
            if (created)
                *created = true;
        }
        names.push_back(next.name);
        cur = next;
    }
    // Only the last key's denied flag is checked; keys passed on the way are not.
    if (cur.denied)
        return kAccessDenied;
    out = cur;
    path = JoinPath(names);
    return kSuccess;
}

// Runs inside Connection's setup transaction; Walk with create inserts only the parts that are
// missing.
bool SeedMachineKeys(sqlite3* db)
{
    for (const char* path : kMachineKeys) {
        std::vector<std::string> parts;
        Found found;
        std::string stored;
        if (!NormalisePath(path, parts) ||
            Walk(db, Hive::LocalMachine, parts, true, found, stored, nullptr) != kSuccess)
            return false;
    }
    return true;
}

// The recursive query yields the key and every descendant; the ids are all read before any delete
// runs, then each key's values and its row are removed.
Status DeleteKeyRows(sqlite3* db, int64_t id)
{
    // Everything below the key, the key included.
    const char* sql =
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
        "SELECT id FROM sub";
    std::vector<int64_t> ids;
    {
        Stmt s(db, sql);
        s.Bind(1, id);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW)
            ids.push_back(s.Int(0));
        if (rc != SQLITE_DONE)
            return kBadDb;
    }
    for (int64_t k : ids) {
        Stmt dv(db, "DELETE FROM vals WHERE key = ?1");
        dv.Bind(1, k);
        Stmt dk(db, "DELETE FROM keys WHERE id = ?1");
        dk.Bind(1, k);
        if (dv.Step() != SQLITE_DONE || dk.Step() != SQLITE_DONE)
            return kBadDb;
    }
    return kSuccess;
}

// A name may not contain a zero byte.
bool ValidValueName(std::string_view name)
{
    return name.size() <= kMaxValueNameLen && name.find('\0') == std::string_view::npos;
}

// May a handle with `rights` do what needs `needed`?
Status Allowed(int64_t id, uint32_t rights, uint32_t needed)
{
    if (id == 0)
        return kInvalidHandle;
    return (rights & needed) == needed ? kSuccess : kAccessDenied;
}

// Is the transaction open and the key behind the handle still there?
Status Live(const Txn& txn, int64_t id)
{
    if (!txn.Ok())
        return kBadDb;
    return KeyExists(txn.Db(), id) ? kSuccess : kKeyDeleted;
}

} // namespace

const char* HiveName(Hive hive) { return kHiveNames[static_cast<int>(hive)]; }

// The part before the first backslash is matched against the long and short names ignoring case.
// Example: "hkcu\Software" gives the hive at index 1 and rest "Software"; "HKCU" alone gives an
// empty rest.
bool ParseHive(std::string_view full, Hive& hive, std::string& rest)
{
    const auto slash = full.find('\\');
    const std::string_view first = full.substr(0, slash);
    for (int i = 0; i < 5; ++i) {
        if (IEquals(first, kHiveNames[i]) || IEquals(first, kHiveShort[i])) {
            hive = static_cast<Hive>(i);
            rest = slash == std::string_view::npos ? std::string() : std::string(full.substr(slash + 1));
            return true;
        }
    }
    return false;
}

// Splits on backslashes and drops empty parts, so "A\\B\" gives {"A", "B"} and an empty path gives
// no parts, meaning the hive root.
bool NormalisePath(std::string_view path, std::vector<std::string>& parts)
{
    parts.clear();
    size_t pos = 0;
    while (pos <= path.size()) {
        const auto slash = path.find('\\', pos);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view part = path.substr(pos, end - pos);
        if (!part.empty()) {
            if (part.size() > kMaxKeyNameLen || part.find('\0') != std::string_view::npos)
                return false;
            parts.emplace_back(part);
        }
        if (slash == std::string_view::npos)
            break;
        pos = slash + 1;
    }
    // 32-bit and 64-bit writers reach one key: there is a single view.
    if (parts.size() >= 2 && IEquals(parts[0], "SOFTWARE") && IEquals(parts[1], "Wow6432Node"))
        parts.erase(parts.begin() + 1);
    return true;
}

// Delegates to move assignment, which leaves other closed.
Key::Key(Key&& other) noexcept { *this = std::move(other); }

Key& Key::operator=(Key&& other) noexcept
{
    if (this != &other) {
        m_hive = other.m_hive;
        m_id = other.m_id;
        m_rights = other.m_rights;
        m_path = std::move(other.m_path);
        other.m_id = 0;
        other.m_rights = 0;
        other.m_path.clear();
    }
    return *this;
}

// Only clears the handle; no store work is done.
void Key::Close()
{
    m_id = 0;
    m_rights = 0;
    m_path.clear();
}

// out is closed first, so every failure leaves it closed. Only create starts a write transaction
// and commits; a plain open only reads and is rolled back when txn goes out of scope.
Status Key::OpenOrCreate(Hive hive, std::string_view path, uint32_t rights, bool create, Key& out,
                         bool* created)
{
    out.Close();
    if (static_cast<int>(hive) < 0 || static_cast<int>(hive) > 4)
        return kInvalidParameter;
    std::vector<std::string> parts;
    if (!NormalisePath(path, parts))
        return kInvalidParameter;
    Txn txn(create);
    if (!txn.Ok())
        return kBadDb;
    Found found;
    std::string stored;
    const Status st = Walk(txn.Db(), hive, parts, create, found, stored, created);
    if (st != kSuccess)
        return st;
    if (create && txn.Commit() != kSuccess)
        return kBadDb;
    out.m_hive = hive;
    out.m_id = found.id;
    // Rights are kept as requested and checked per call by Allowed.
    out.m_rights = rights;
    out.m_path = std::move(stored);
    return kSuccess;
}

Status Key::Open(Hive hive, std::string_view path, uint32_t rights, Key& out)
{
    return OpenOrCreate(hive, path, rights, false, out, nullptr);
}

Status Key::Create(Hive hive, std::string_view path, uint32_t rights, Key& out, bool* created)
{
    return OpenOrCreate(hive, path, rights, true, out, created);
}

// Opening by joined path needs no rights on this handle.
Status Key::OpenSubKey(std::string_view sub, uint32_t rights, Key& out) const
{
    if (!IsOpen())
        return kInvalidHandle;
    return Open(m_hive, m_path + "\\" + std::string(sub), rights, out);
}

// An existing subkey is opened without any rights check; only creating a new one needs
// kKeyCreateSubKey on this handle. The open and the create run as separate transactions.
Status Key::CreateSubKey(std::string_view sub, uint32_t rights, Key& out, bool* created) const
{
    if (!IsOpen())
        return kInvalidHandle;
    const std::string full = m_path + "\\" + std::string(sub);
    Key existing;
    const Status st = Open(m_hive, full, rights, existing);
    if (st == kSuccess) {
        if (created)
            *created = false;
        out = std::move(existing);
        return kSuccess;
    }
    if (st != kFileNotFound)
        return st;
    if ((m_rights & kKeyCreateSubKey) == 0)
        return kAccessDenied;
    return Create(m_hive, full, rights, out, created);
}

Status Key::QueryValue(std::string_view name, uint32_t* type, void* data, uint32_t* size) const
{
    if (const Status st = Allowed(m_id, m_rights, kKeyQueryValue); st != kSuccess)
        return st;
    // data without size is refused; data null with size asks only for the length.
    if (!ValidValueName(name) || (data != nullptr && size == nullptr))
        return kInvalidParameter;
    Txn txn(false);
    if (const Status st = Live(txn, m_id); st != kSuccess)
        return st;
    Stmt s(txn.Db(), "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
    s.Bind(1, m_id).Bind(2, name);
    if (s.Step() != SQLITE_ROW)
        return kFileNotFound;
    const std::vector<uint8_t> bytes = s.Blob(1);
    if (type)
        *type = static_cast<uint32_t>(s.Int(0));
    const auto len = static_cast<uint32_t>(bytes.size());
    if (data == nullptr) {
        if (size)
            *size = len;
        return kSuccess;
    }
    // A short buffer gets kMoreData and the needed size: a 4-byte buffer for a 10-byte value sets
    // *size to 10 and copies nothing.
    if (*size < len) {
        *size = len;
        return kMoreData;
    }
    if (len)
        std::memcpy(data, bytes.data(), len);
    *size = len;
    return kSuccess;
}

Status Key::SetValue(std::string_view name, uint32_t type, const void* data, uint32_t size) const
{
    if (const Status st = Allowed(m_id, m_rights, kKeySetValue); st != kSuccess)
        return st;
    if (!ValidValueName(name) || (data == nullptr && size != 0))
        return kInvalidParameter;
    Txn txn(true);
    if (const Status st = Live(txn, m_id); st != kSuccess)
        return st;
    // INSERT OR REPLACE overwrites a value whose name matches ignoring case, and the row takes the
    // new spelling.
    Stmt s(txn.Db(), "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
    s.Bind(1, m_id).Bind(2, name).Bind(3, type).BindBlob(4, data, size);
    if (s.Step() != SQLITE_DONE)
        return kBadDb;
    return txn.Commit();
}

Status Key::DeleteValue(std::string_view name) const
{
    if (const Status st = Allowed(m_id, m_rights, kKeySetValue); st != kSuccess)
        return st;
    if (!ValidValueName(name))
        return kInvalidParameter;
    Txn txn(true);
    if (const Status st = Live(txn, m_id); st != kSuccess)
        return st;
    Stmt s(txn.Db(), "DELETE FROM vals WHERE key = ?1 AND name = ?2");
    s.Bind(1, m_id).Bind(2, name);
    if (s.Step() != SQLITE_DONE)
        return kBadDb;
    // Nothing deleted gives kFileNotFound, and the transaction is rolled back when txn goes out of
    // scope.
    if (sqlite3_changes(txn.Db()) == 0)
        return kFileNotFound;
    return txn.Commit();
}

namespace {

// sub must name at least one part. The full path is walked without creating, so a denied target
// gives kAccessDenied. Without tree, a key that has children is refused with kAccessDenied.
Status DeleteBelow(Hive hive, const std::string& parentPath, std::string_view sub, bool tree)
{
    std::vector<std::string> parts;
    if (!NormalisePath(parentPath + "\\" + std::string(sub), parts))
        return kInvalidParameter;
    std::vector<std::string> subParts;
    if (!NormalisePath(sub, subParts) || subParts.empty())
        return kInvalidParameter;
    Txn txn(true);
    if (!txn.Ok())
        return kBadDb;
    Found found;
    std::string stored;
    const Status st = Walk(txn.Db(), hive, parts, false, found, stored, nullptr);
    if (st != kSuccess)
        return st;
    if (!tree) {
        Stmt kids(txn.Db(), "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        kids.Bind(1, found.id);
        if (kids.Step() == SQLITE_ROW)
            return kAccessDenied;
    }
    if (DeleteKeyRows(txn.Db(), found.id) != kSuccess)
        return kBadDb;
    return txn.Commit();
}

} // namespace

Status Key::DeleteSubKey(std::string_view sub) const
{
    if (!IsOpen())
        return kInvalidHandle;
    return DeleteBelow(m_hive, m_path, sub, false);
}

Status Key::DeleteTree(std::string_view sub) const
{
    if (!IsOpen())
        return kInvalidHandle;
    return DeleteBelow(m_hive, m_path, sub, true);
}

// Each call is its own transaction, ordered by the NOCASE name and picked by OFFSET, so changes
// between calls can shift the indexes.
Status Key::EnumKey(uint32_t index, std::string& name) const
{
    if (const Status st = Allowed(m_id, m_rights, kKeyEnumerateSubKeys); st != kSuccess)
        return st;
    Txn txn(false);
    if (const Status st = Live(txn, m_id); st != kSuccess)
        return st;
    Stmt s(txn.Db(), "SELECT name FROM keys WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2");
    s.Bind(1, m_id).Bind(2, static_cast<int64_t>(index));
    if (s.Step() != SQLITE_ROW)
        return kNoMoreItems;
    name = s.Text(0);
    return kSuccess;
}

Status Key::EnumValue(uint32_t index, std::string& name, uint32_t* type,
                      std::vector<uint8_t>* data) const
{
    if (const Status st = Allowed(m_id, m_rights, kKeyQueryValue); st != kSuccess)
        return st;
    Txn txn(false);
    if (const Status st = Live(txn, m_id); st != kSuccess)
        return st;
    // Values are ordered and picked like EnumKey's subkeys, one row per call.
    Stmt s(txn.Db(), "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY name LIMIT 1 OFFSET ?2");
    s.Bind(1, m_id).Bind(2, static_cast<int64_t>(index));
    if (s.Step() != SQLITE_ROW)
        return kNoMoreItems;
    name = s.Text(0);
    if (type)
        *type = static_cast<uint32_t>(s.Int(1));
    if (data)
        *data = s.Blob(2);
    return kSuccess;
}

Status Key::QueryInfo(KeyInfo& info) const
{
    if (const Status st = Allowed(m_id, m_rights, kKeyQueryValue); st != kSuccess)
        return st;
    Txn txn(false);
    if (const Status st = Live(txn, m_id); st != kSuccess)
        return st;
    info = KeyInfo {};
    // CAST AS BLOB makes LENGTH count bytes of the UTF-8 name, not characters.
    Stmt k(txn.Db(), "SELECT COUNT(*), IFNULL(MAX(LENGTH(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1");
    k.Bind(1, m_id);
    if (k.Step() != SQLITE_ROW)
        return kBadDb;
    info.subKeys = static_cast<uint32_t>(k.Int(0));
    info.maxSubKeyLen = static_cast<uint32_t>(k.Int(1));
    Stmt v(txn.Db(),
           "SELECT COUNT(*), IFNULL(MAX(LENGTH(CAST(name AS BLOB))), 0), IFNULL(MAX(LENGTH(data)), 0) "
           "FROM vals WHERE key = ?1");
    v.Bind(1, m_id);
    if (v.Step() != SQLITE_ROW)
        return kBadDb;
    info.values = static_cast<uint32_t>(v.Int(0));
    info.maxValueNameLen = static_cast<uint32_t>(v.Int(1));
    info.maxValueLen = static_cast<uint32_t>(v.Int(2));
    return kSuccess;
}

// Asks for the size, then reads into a buffer of that size, up to 4 times while the value keeps
// growing; after 4 failed tries kMoreData is returned.
Status Key::GetBinary(std::string_view name, std::vector<uint8_t>& out, uint32_t* type) const
{
    uint32_t size = 0;
    Status st = QueryValue(name, type, nullptr, &size);
    if (st != kSuccess)
        return st;
    // The value may change between the size query and the read; go round again.
    for (int tries = 0; tries < 4; ++tries) {
        out.resize(size);
        st = QueryValue(name, type, out.empty() ? nullptr : out.data(), &size);
        // An empty buffer turns the read into another size query; if the value has meanwhile
        // become non-empty, the loop goes round with the new size.
        if (out.empty() && st == kSuccess && size != 0)
            continue;
        if (st != kMoreData) {
            if (st == kSuccess)
                out.resize(size);
            return st;
        }
    }
    return st;
}

Status Key::GetDword(std::string_view name, uint32_t& out) const
{
    uint32_t type = 0;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    const Status st = QueryValue(name, &type, &value, &size);
    // A value longer than 4 bytes does not fit the buffer and counts as the wrong type.
    if (st == kMoreData)
        return kUnsupportedType;
    if (st != kSuccess)
        return st;
    if (type != kRegDword || size != sizeof value)
        return kUnsupportedType;
    out = value;
    return kSuccess;
}

Status Key::GetString(std::string_view name, std::string& out) const
{
    std::vector<uint8_t> data;
    uint32_t type = 0;
    const Status st = GetBinary(name, data, &type);
    if (st != kSuccess)
        return st;
    if (type != kRegSz && type != kRegExpandSz)
        return kUnsupportedType;
    // The text ends at the first zero byte; data without one is taken whole.
    const auto zero = std::find(data.begin(), data.end(), uint8_t {0});
    out.assign(data.begin(), zero);
    return kSuccess;
}

Status Key::SetDword(std::string_view name, uint32_t value) const
{
    // Stores the 4 bytes of value as they lie in memory.
    return SetValue(name, kRegDword, &value, sizeof value);
}

Status Key::SetString(std::string_view name, std::string_view value, uint32_t type) const
{
    std::string data(value);
    // The terminating zero is stored, as PlainString and ReadData expect.
    data.push_back('\0');
    return SetValue(name, type, data.data(), static_cast<uint32_t>(data.size()));
}

Status Key::SetMultiString(std::string_view name, const std::vector<std::string>& values) const
{
    const std::vector<uint8_t> data = JoinMultiString(values);
    return SetValue(name, kRegMultiSz, data.data(), static_cast<uint32_t>(data.size()));
}

// Uses FindChild directly rather than Walk, because Walk refuses a denied last key; this lets a
// denied key be reached and cleared. An empty path sets the flag on the hive root.
Status SetAccessDenied(Hive hive, std::string_view path, bool deny)
{
    std::vector<std::string> parts;
    if (!NormalisePath(path, parts))
        return kInvalidParameter;
    Txn txn(true);
    if (!txn.Ok())
        return kBadDb;
    Found cur;
    if (!HiveRoot(txn.Db(), hive, cur))
        return kBadDb;
    for (const auto& part : parts)
        if (!FindChild(txn.Db(), cur.id, part, cur))
            return kFileNotFound;
    Stmt s(txn.Db(), "UPDATE keys SET denied = ?1 WHERE id = ?2");
    s.Bind(1, deny ? 1 : 0).Bind(2, cur.id);
    if (s.Step() != SQLITE_DONE)
        return kBadDb;
    return txn.Commit();
}

// The next operation reopens the connection through Connection.
void CloseStore()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.lock);
    DropConnection(s);
}

// Reads zero-terminated strings until an empty one or the end of data: "a\0b\0\0" gives {"a",
// "b"}, and a last string without its zero is still taken.
std::vector<std::string> SplitMultiString(const uint8_t* data, size_t size)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (data != nullptr && pos < size) {
        size_t end = pos;
        while (end < size && data[end] != 0)
            ++end;
        if (end == pos)
            break;
        out.emplace_back(reinterpret_cast<const char*>(data + pos), end - pos);
        pos = end + 1;
    }
    return out;
}

// Each string is followed by a zero and the list by one more, so an empty list gives a single zero
// byte.
std::vector<uint8_t> JoinMultiString(const std::vector<std::string>& values)
{
    std::vector<uint8_t> out;
    for (const auto& v : values) {
        out.insert(out.end(), v.begin(), v.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

} // namespace platform::reg
