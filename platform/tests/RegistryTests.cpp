/*
 * These tests drive the key store through Key handles, each test first making a TempRoot so that
 * its keys live in a fresh store. Handles come from Key::Open, Key::Create or a parent's subkey
 * calls. The rights they are opened with decide which reads and writes succeed. Values go in as
 * raw typed bytes or through typed helpers and come back through QueryValue with a size protocol.
 * The tests also cover handles that outlive a deleted key, two forked processes writing to one
 * store at once, and a store that follows a change of root.
 */
#include "registry/Registry.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::reg;
using platform::testing::TempRoot;

namespace {

// Creates missing parent keys too. A failure is only recorded, so the returned Key may be
// unopened.
Key CreateKey(std::string_view path, uint32_t rights = kKeyAllAccess)
{
    Key key;
    EXPECT_EQ(Key::Create(Hive::LocalMachine, path, rights, key), kSuccess) << path;
    return key;
}

// data holds the exact bytes given to SetValue and expected back, including any zeros the test
// wrote.
struct TypedValue {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> data;
};

} // namespace

TEST(Registry, values_of_every_type_round_trip_with_size_queries)
{
    TempRoot root;
    const std::vector<TypedValue> cases = {
        {"Text", kRegSz, {'C', 'O', 'M', '6', 0}},
        {"Expand", kRegExpandSz, {'%', 'X', '%', 0}},
        {"Multi", kRegMultiSz, {'a', 0, 'b', 'c', 0, 0}},
        {"Number", kRegDword, {0x78, 0x56, 0x34, 0x12}},
        {"Bytes", kRegBinary, {0x01, 0x00, 0xFF, 0x10, 0x00}},
        {"Empty", kRegBinary, {}},
        {"", kRegSz, {'d', 'e', 'f', 0}},
    };
    Key key = CreateKey("SOFTWARE\\Tests\\Types");
    for (const auto& c : cases)
        ASSERT_EQ(key.SetValue(c.name, c.type, c.data.data(), static_cast<uint32_t>(c.data.size())), kSuccess);

    Key again;
    // Opened again with different letter case, since path lookup ignores case.
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "software\\TESTS\\types", kKeyRead, again), kSuccess);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Start values that the call must overwrite, so a stale value cannot pass.
        uint32_t type = 99, size = 12345;
        ASSERT_EQ(again.QueryValue(c.name, &type, nullptr, &size), kSuccess);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.data.size());
        if (!c.data.empty()) {
            // A buffer one byte short gives kMoreData and reports the full size. For example,
            // "Text" needs 5 bytes, so a 4-byte buffer returns 5.
            std::vector<uint8_t> small(c.data.size() - 1);
            uint32_t smallSize = static_cast<uint32_t>(small.size());
            EXPECT_EQ(again.QueryValue(c.name, nullptr, small.data(), &smallSize), kMoreData);
            EXPECT_EQ(smallSize, c.data.size());
        }
        // The buffer is 8 bytes too large and filled with 0xEE. On success the size shrinks to the
        // real count, so resizing leaves exactly the stored bytes and any extra byte would fail
        // the comparison.
        std::vector<uint8_t> buf(c.data.size() + 8, 0xEE);
        uint32_t bufSize = static_cast<uint32_t>(buf.size());
        ASSERT_EQ(again.QueryValue(c.name, &type, buf.data(), &bufSize), kSuccess);
        buf.resize(bufSize);
        EXPECT_EQ(buf, c.data);
    }
}

TEST(Registry, conveniences_read_typed_values)
{
    TempRoot root;
    Key key = CreateKey("SYSTEM\\X");
    ASSERT_EQ(key.SetDword("D", 0x107), kSuccess);
    ASSERT_EQ(key.SetString("S", "COM6"), kSuccess);
    ASSERT_EQ(key.SetMultiString("M", {"one", "two"}), kSuccess);
    const uint8_t unterminated[] = {'a', 'b', 'c'};
    // The string is stored without its zero. GetString still returns "abc", bounded by the stored
    // size.
    ASSERT_EQ(key.SetValue("U", kRegSz, unterminated, sizeof unterminated), kSuccess);

    uint32_t d = 0;
    EXPECT_EQ(key.GetDword("D", d), kSuccess);
    EXPECT_EQ(d, 0x107u);
    std::string s;
    EXPECT_EQ(key.GetString("S", s), kSuccess);
    EXPECT_EQ(s, "COM6");
    EXPECT_EQ(key.GetString("U", s), kSuccess);
    EXPECT_EQ(s, "abc");
    // The typed getters refuse a value of another type. Only the failure is checked here, not its
    // code.
    EXPECT_NE(key.GetDword("S", d), kSuccess);
    EXPECT_NE(key.GetString("D", s), kSuccess);
    std::vector<uint8_t> m;
    EXPECT_EQ(key.GetBinary("M", m), kSuccess);
    EXPECT_EQ(SplitMultiString(m.data(), m.size()), (std::vector<std::string> {"one", "two"}));
    EXPECT_EQ(key.GetDword("Missing", d), kFileNotFound);
}

TEST(Registry, multi_string_split_is_bounded_by_the_data)
{
    const uint8_t noZeros[] = {'a', 'b', 0, 'c'};
    // A last string with no zero is still returned, as "c". In the second case an empty string
    // ends the list, so "b" after the double zero is dropped. A null pointer gives no strings
    // whatever the size.
    EXPECT_EQ(SplitMultiString(noZeros, sizeof noZeros), (std::vector<std::string> {"ab", "c"}));
    const uint8_t stopsAtEmpty[] = {'a', 0, 0, 'b', 0, 0};
    EXPECT_EQ(SplitMultiString(stopsAtEmpty, sizeof stopsAtEmpty), (std::vector<std::string> {"a"}));
    EXPECT_TRUE(SplitMultiString(nullptr, 5).empty());
    // One zero after each string plus a final zero: 2 + 3 + 1 = 6 bytes.
    EXPECT_EQ(JoinMultiString({"x", "yz"}), (std::vector<uint8_t> {'x', 0, 'y', 'z', 0, 0}));
}

TEST(Registry, wow6432node_is_the_same_key_as_its_native_path)
{
    TempRoot root;
    Key writer = CreateKey("SOFTWARE\\Wow6432Node\\Tarsel\\Docuvane");
    // Path() reports the native spelling with the Wow6432Node part removed.
    EXPECT_EQ(writer.Path(), "SOFTWARE\\Tarsel\\Docuvane");
    ASSERT_EQ(writer.SetDword("BarcodeEnabled", 1), kSuccess);

    Key reader;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "Software\\Tarsel\\Docuvane", kKeyRead, reader), kSuccess);
    uint32_t v = 0;
    // Value names are matched without regard to case as well.
    EXPECT_EQ(reader.GetDword("barcodeenabled", v), kSuccess);
    EXPECT_EQ(v, 1u);

    Key software;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "SOFTWARE", kKeyRead, software), kSuccess);
    Key viaSub;
    // The alias also works through OpenSubKey and in any letter case.
    EXPECT_EQ(software.OpenSubKey("WOW6432NODE\\Tarsel\\Docuvane", kKeyRead, viaSub), kSuccess);
    // Only directly below SOFTWARE: elsewhere the name is an ordinary key.
    Key other;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "SYSTEM\\Wow6432Node\\Tarsel", kKeyRead, other), kFileNotFound);
}

TEST(Registry, open_fails_on_missing_keys_and_create_reports_what_it_made)
{
    TempRoot root;
    Key key;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "SYSTEM\\Nothing", kKeyRead, key), kFileNotFound);
    EXPECT_FALSE(key.IsOpen());
    bool created = false;
    ASSERT_EQ(Key::Create(Hive::LocalMachine, "SYSTEM\\A\\B", kKeyAllAccess, key, &created), kSuccess);
    // created reports whether the named key was new. The second call opens the existing key, and
    // Path() keeps the spelling from the first creation.
    EXPECT_TRUE(created);
    Key same;
    ASSERT_EQ(Key::Create(Hive::LocalMachine, "system\\a\\b", kKeyAllAccess, same, &created), kSuccess);
    EXPECT_FALSE(created);
    EXPECT_EQ(same.Path(), "SYSTEM\\A\\B");
    // Hives are separate trees.
    EXPECT_EQ(Key::Open(Hive::CurrentUser, "SYSTEM\\A\\B", kKeyRead, same), kFileNotFound);
}

TEST(Registry, rights_of_the_handle_are_enforced)
{
    TempRoot root;
    // The key and the write are set up through a temporary handle, and the result of SetDword is
    // ignored.
    CreateKey("SYSTEM\\R").SetDword("V", 3);
    Key readOnly;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "SYSTEM\\R", kKeyRead, readOnly), kSuccess);
    // A read-only handle refuses writes, deletions and new subkeys. A set-value-only handle
    // refuses reads, and a Key that was never opened gives kInvalidHandle.
    EXPECT_EQ(readOnly.SetDword("V", 4), kAccessDenied);
    EXPECT_EQ(readOnly.DeleteValue("V"), kAccessDenied);
    Key child;
    EXPECT_EQ(readOnly.CreateSubKey("New", kKeyRead, child), kAccessDenied);

    Key writeOnly;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "SYSTEM\\R", kKeySetValue, writeOnly), kSuccess);
    uint32_t v = 0;
    EXPECT_EQ(writeOnly.GetDword("V", v), kAccessDenied);
    EXPECT_EQ(Key().GetDword("V", v), kInvalidHandle);
}

TEST(Registry, refusing_key_hook_denies_open_and_create)
{
    TempRoot root;
    CreateKey("SYSTEM\\Locked\\Below");
    // The mark denies Open and Create on a key that exists. Clearing it restores access, and
    // marking a key that does not exist gives kFileNotFound.
    ASSERT_EQ(SetAccessDenied(Hive::LocalMachine, "SYSTEM\\Locked", true), kSuccess);
    Key key;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "SYSTEM\\Locked", kKeyRead, key), kAccessDenied);
    EXPECT_EQ(Key::Create(Hive::LocalMachine, "SYSTEM\\Locked", kKeyRead, key), kAccessDenied);
    ASSERT_EQ(SetAccessDenied(Hive::LocalMachine, "SYSTEM\\Locked", false), kSuccess);
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "SYSTEM\\Locked", kKeyRead, key), kSuccess);
    EXPECT_EQ(SetAccessDenied(Hive::LocalMachine, "SYSTEM\\Absent", true), kFileNotFound);
}

TEST(Registry, enumeration_and_key_info)
{
    TempRoot root;
    Key key = CreateKey("SYSTEM\\E");
    CreateKey("SYSTEM\\E\\beta");
    CreateKey("SYSTEM\\E\\Alpha");
    key.SetString("LongestName", "12345678");
    key.SetDword("b", 1);

    std::vector<std::string> keys;
    std::string name;
    // Keys come back sorted without regard to case, not in creation order: beta was created before
    // Alpha.
    for (uint32_t i = 0; key.EnumKey(i, name) == kSuccess; ++i)
        keys.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::string> {"Alpha", "beta"}));

    std::vector<std::string> values;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    uint32_t i = 0;
    for (; key.EnumValue(i, name, &type, &data) == kSuccess; ++i)
        values.push_back(name);
    EXPECT_EQ(key.EnumValue(i, name, &type, &data), kNoMoreItems);
    // Values are also sorted without regard to case. "b" comes before "LongestName" even though
    // 'L' sorts before 'b' in ASCII.
    EXPECT_EQ(values, (std::vector<std::string> {"b", "LongestName"}));

    KeyInfo info;
    ASSERT_EQ(key.QueryInfo(info), kSuccess);
    EXPECT_EQ(info.subKeys, 2u);
    // Name lengths count characters without a terminator: "Alpha" is 5 and "LongestName" is 11.
    // The data length is in bytes, so "12345678" plus its zero is 9.
    EXPECT_EQ(info.maxSubKeyLen, 5u);
    EXPECT_EQ(info.values, 2u);
    EXPECT_EQ(info.maxValueNameLen, 11u);
    EXPECT_EQ(info.maxValueLen, 9u);
}

TEST(Registry, deleting_keys_and_values)
{
    TempRoot root;
    Key top = CreateKey("SYSTEM\\D");
    Key leaf = CreateKey("SYSTEM\\D\\Sub\\Leaf");
    leaf.SetDword("V", 1);
    EXPECT_EQ(top.DeleteValue("Missing"), kFileNotFound);
    // DeleteSubKey refuses a key that still has subkeys. It accepts a relative path of several
    // parts, as the next line shows.
    EXPECT_EQ(top.DeleteSubKey("Sub"), kAccessDenied); // has a subkey of its own
    EXPECT_EQ(top.DeleteSubKey("Sub\\Leaf"), kSuccess);
    uint32_t v = 0;
    // A handle to a deleted key stays valid but fails every read and write with kKeyDeleted.
    EXPECT_EQ(leaf.GetDword("V", v), kKeyDeleted);
    EXPECT_EQ(leaf.SetDword("V", 2), kKeyDeleted);
    CreateKey("SYSTEM\\D\\Sub\\Again\\Deeper").SetDword("X", 1);
    // DeleteTree removes the whole subtree and matches the name without regard to case. A second
    // call finds nothing.
    EXPECT_EQ(top.DeleteTree("sub"), kSuccess);
    Key gone;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "SYSTEM\\D\\Sub", kKeyRead, gone), kFileNotFound);
    EXPECT_EQ(top.DeleteTree("Sub"), kFileNotFound);
    // A key made again under the old name is a new key, not the deleted one.
    Key fresh = CreateKey("SYSTEM\\D\\Sub\\Leaf");
    // The old handle does not attach to the recreated key, and the new key has none of the old
    // values.
    EXPECT_EQ(leaf.GetDword("V", v), kKeyDeleted);
    EXPECT_EQ(fresh.GetDword("V", v), kFileNotFound);
}

TEST(Registry, hostile_names_are_refused)
{
    TempRoot root;
    Key key;
    const std::string longPart(256, 'x');
    // A path part of 256 characters is refused. So is an embedded zero, which makes the string 10
    // bytes long: it is not cut at the zero.
    EXPECT_EQ(Key::Create(Hive::LocalMachine, "SYSTEM\\" + longPart, kKeyAllAccess, key), kInvalidParameter);
    EXPECT_EQ(Key::Create(Hive::LocalMachine, std::string("SYSTEM\\a\0b", 10), kKeyAllAccess, key),
              kInvalidParameter);
    key = CreateKey("SYSTEM\\Quotes'; DROP TABLE keys; --");
    // Quotes and semicolons are kept as literal text in names. The value is found only under its
    // full name, never by the text before the quote.
    EXPECT_EQ(key.SetDword("x' OR '1'='1", 7), kSuccess);
    uint32_t v = 0;
    EXPECT_EQ(key.GetDword("x", v), kFileNotFound);
    Key again;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "SYSTEM\\Quotes'; DROP TABLE keys; --", kKeyRead, again), kSuccess);
}

TEST(Registry, parse_hive_accepts_short_and_long_names)
{
    struct Case {
        const char* text;
        bool ok;
        Hive hive;
        const char* rest;
    } cases[] = {
        {"HKLM\\SOFTWARE\\X", true, Hive::LocalMachine, "SOFTWARE\\X"},
        {"hkey_local_machine\\A", true, Hive::LocalMachine, "A"},
        {"HKCU", true, Hive::CurrentUser, ""},
        {"HKU\\S-1", true, Hive::Users, "S-1"},
        {"HKCR\\.txt", true, Hive::ClassesRoot, ".txt"},
        {"HKEY_CURRENT_CONFIG\\System", true, Hive::CurrentConfig, "System"},
        {"HKXX\\A", false, Hive::LocalMachine, ""},
        {"", false, Hive::LocalMachine, ""},
    };
    // Long and short hive names are accepted in any case, and the rest is whatever follows the
    // first backslash. A bare "HKCU" leaves the rest empty. On failure only the return value is
    // checked.
    for (const auto& c : cases) {
        Hive hive = Hive::LocalMachine;
        std::string rest;
        EXPECT_EQ(ParseHive(c.text, hive, rest), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(hive, c.hive) << c.text;
            EXPECT_EQ(rest, c.rest) << c.text;
        }
    }
}

TEST(Registry, writers_in_two_processes_lose_nothing)
{
    TempRoot root;
    CreateKey("SYSTEM\\Shared");
    constexpr int kWrites = 60;
    pid_t pids[2];
    // Two children each write 60 differently named values and create the same Counter subkey again
    // and again while this process reads. The final counts show that no write was lost and that a
    // repeated create did not duplicate the subkey.
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            // The child opens its own connection to the store.
            Key key;
            if (Key::Open(Hive::LocalMachine, "SYSTEM\\Shared", kKeyAllAccess, key) != kSuccess)
                _exit(2);
            for (int i = 0; i < kWrites; ++i) {
                const std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
                if (key.SetDword(name, static_cast<uint32_t>(i)) != kSuccess)
                    _exit(3);
                Key sub;
                if (key.CreateSubKey("Counter", kKeyAllAccess, sub) != kSuccess)
                    _exit(4);
            }
            _exit(0);
        }
    }
    // This process reads while they write.
    Key reader;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "SYSTEM\\Shared", kKeyRead, reader), kSuccess);
    KeyInfo info;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(reader.QueryInfo(info), kSuccess);
    for (pid_t pid : pids) {
        int status = 0;
        // Every child must be reaped and must have exited normally with code 0.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ASSERT_EQ(reader.QueryInfo(info), kSuccess);
    EXPECT_EQ(info.values, 2u * kWrites);
    // 2 × 60 = 120 values. Counter is counted once.
    EXPECT_EQ(info.subKeys, 1u);
}

TEST(Registry, store_follows_a_change_of_root)
{
    std::string first;
    {
        TempRoot a;
        CreateKey("SYSTEM\\OnlyInA");
        first = a.Dir();
    }
    // The first root is already gone, so the key made under it must not appear under the new root.
    TempRoot b;
    Key key;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "SYSTEM\\OnlyInA", kKeyRead, key), kFileNotFound);
}
