/*
 * Checks the registry layer within one process: typed values, key paths, enumeration, deletion,
 * transactions and damaged hives. The fixture gives each test an empty VEK_HOME; the tests then
 * act through RegKey, RegTransaction and the free functions and compare error codes. SqlOne and
 * the file helpers look at stored rows and raw bytes without going through the layer. Where a test
 * overwrites a hive file directly, it first calls CloseRegistryHives, so that the next Open starts
 * from the new bytes.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/fs/set_aside.h"
#include "platform/text/convert.h"
#include "tests/platform/registry/home_support.h"

namespace {

using plat::Hive;
using plat::RegKey;

class Registry : public testing::Test {
protected:
  // Its destructor closes the hives, so the next test opens files in its own folder. Keys local to
  // a test body are gone by then, as the fixture outlives the body.
  vektest::ScopedHome home;

  RegKey Created(Hive hive, const wchar_t* path) {
    RegKey key;
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void.
    EXPECT_EQ(key.Create(hive, path), ERROR_SUCCESS);
    return key;
  }
};

// Reads one row of a hive with SQLite itself, as another connection would.
std::string SqlOne(Hive hive, const char* sql) {
  sqlite3* db = nullptr;
  // Stands for no row as well as for a failed open or prepare, and differs from a stored empty
  // text.
  std::string out = "<none>";
  // A separate connection sees committed rows only, which the transaction test relies on.
  if (sqlite3_open_v2(plat::HiveFile(hive).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // The buffer from sqlite3_column_text lives no longer than the statement, so the copy into out
    // has to come first.
    sqlite3_finalize(s);
  }
  // SQLite usually hands out a handle even when opening fails, so it is closed on both paths,
  // after the statement is finalized.
  sqlite3_close(db);
  return out;
}

TEST_F(Registry, TypedValuesRoundTripWithWindowsSizes) {
  RegKey key = Created(Hive::CurrentUser, L"SOFTWARE\\Vek\\Vek Browser");
  // This number and the next have their top bit set, which would expose a mistaken sign on the way
  // through SQLite's signed integers.
  ASSERT_EQ(key.SetDword(L"Neg", 0xFFFFFFF8u), ERROR_SUCCESS);
  ASSERT_EQ(key.SetQword(L"Big", 0x8000000000000001ull), ERROR_SUCCESS);
  // The four characters take one, two, three and four bytes in UTF-8, and the last needs a
  // surrogate pair in UTF-16.
  ASSERT_EQ(key.SetString(L"Text", L"a\u00e9\u20ac\U0001F600"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(L"Expand", L"%TEMP%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
  const std::vector<BYTE> bytes{0, 1, 0, 255};
  ASSERT_EQ(key.SetBinary(L"Blob", bytes), ERROR_SUCCESS);
  ASSERT_EQ(key.SetBinary(L"Empty", {}), ERROR_SUCCESS);

  DWORD d = 0;
  ULONGLONG q = 0;
  std::wstring text;
  DWORD textType = 0;
  // Filled beforehand, so that a query which appended to the vector instead of replacing its
  // content would show.
  std::vector<BYTE> blob{9};
  EXPECT_EQ(key.QueryDword(L"Neg", d), ERROR_SUCCESS);
  EXPECT_EQ(d, 0xFFFFFFF8u);
  EXPECT_EQ(key.QueryQword(L"Big", q), ERROR_SUCCESS);
  EXPECT_EQ(q, 0x8000000000000001ull);
  EXPECT_EQ(key.QueryString(L"Text", text), ERROR_SUCCESS);
  EXPECT_EQ(text, L"a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(key.QueryString(L"Expand", text, 0xFFFFFFFFu, &textType), ERROR_SUCCESS);
  EXPECT_EQ(text, L"%TEMP%\\x");  // not expanded
  EXPECT_EQ(textType, REG_EXPAND_SZ);
  EXPECT_EQ(key.QueryBinary(L"Blob", blob), ERROR_SUCCESS);
  EXPECT_EQ(blob, bytes);
  // The vector still holds the four bytes of Blob here, so the empty result shows that a
  // zero-length value clears it.
  EXPECT_EQ(key.QueryBinary(L"Empty", blob), ERROR_SUCCESS);
  EXPECT_TRUE(blob.empty());

  // Sizes as Windows counts them: texts in UTF-16 with their NUL (the emoji is two units).
  const struct {
    const wchar_t* name;
    DWORD type;
    DWORD size;
  } infos[] = {{L"Neg", REG_DWORD, 4},     {L"Big", REG_QWORD, 8},         {L"Text", REG_SZ, 12},
               {L"Expand", REG_EXPAND_SZ, 18}, {L"Blob", REG_BINARY, 4}, {L"Empty", REG_BINARY, 0}};
  // Text is 5 units plus the NUL, 6 * 2 = 12 bytes; Expand is 8 units plus the NUL, 9 * 2 = 18
  // bytes.
  for (const auto& c : infos) {
    // The size starts at 99, so the 0 expected for Empty must have been written by the call.
    DWORD type = 0, size = 99;
    EXPECT_EQ(key.QueryInfo(c.name, type, size), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
  std::vector<plat::RegValueInfo> all;
  ASSERT_EQ(key.EnumValues(all), ERROR_SUCCESS);
  ASSERT_EQ(all.size(), 6u);
  // Values come back ordered by name and not in the order of writing, in which Neg was first.
  EXPECT_EQ(all[0].name, L"Big");
  EXPECT_EQ(all[5].name, L"Text");
  EXPECT_EQ(all[5].size, 12u);
}

TEST_F(Registry, QueriesReportMissingWrongTypeAndTooLarge) {
  RegKey key = Created(Hive::LocalMachine, L"A");
  ASSERT_EQ(key.SetString(L"S", L"12345"), ERROR_SUCCESS);  // 12 bytes
  ASSERT_EQ(key.SetDword(L"D", 7), ERROR_SUCCESS);
  DWORD d = 0;
  ULONGLONG q = 0;
  std::wstring s;
  std::vector<BYTE> b;
  EXPECT_EQ(key.QueryDword(L"Nope", d), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.QueryDword(L"S", d), ERROR_UNSUPPORTED_TYPE);
  // A DWORD is not widened for a QWORD query; the stored type has to match.
  EXPECT_EQ(key.QueryQword(L"D", q), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(key.QueryBinary(L"S", b), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(key.QueryString(L"D", s), ERROR_UNSUPPORTED_TYPE);
  // The limit counts bytes including the NUL: "12345" needs (5 + 1) * 2 = 12, so 11 is one short
  // and 12 just fits.
  EXPECT_EQ(key.QueryString(L"S", s, 11), ERROR_MORE_DATA);
  EXPECT_EQ(key.QueryString(L"S", s, 12), ERROR_SUCCESS);
  EXPECT_EQ(s, L"12345");

  // A key that was never opened answers reads and writes with an error of its own, distinct from a
  // missing value.
  RegKey closed;
  EXPECT_EQ(closed.QueryDword(L"D", d), ERROR_INVALID_HANDLE);
  EXPECT_EQ(closed.SetDword(L"D", 1), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, KeysAreCreatedWithParentsAndNamesIgnoreCase) {
  RegKey probe;
  EXPECT_EQ(probe.Open(Hive::CurrentUser, L"SOFTWARE\\Vek"), ERROR_FILE_NOT_FOUND);
  // The trailing backslash is dropped, as the later Open finds the same key without it.
  RegKey deep = Created(Hive::CurrentUser, L"SOFTWARE\\Vek\\Vek Browser\\");
  ASSERT_EQ(deep.SetDword(L"PrefsVersion", 18), ERROR_SUCCESS);
  // Only the deeper key was asked for, so this Open succeeds because Create also made the parents.
  EXPECT_EQ(probe.Open(Hive::CurrentUser, L"SOFTWARE\\Vek"), ERROR_SUCCESS);

  RegKey other;
  ASSERT_EQ(other.Open(Hive::CurrentUser, L"software\\VEK\\vek browser"), ERROR_SUCCESS);
  DWORD d = 0;
  EXPECT_EQ(other.QueryDword(L"PREFSVERSION", d), ERROR_SUCCESS);
  EXPECT_EQ(d, 18u);
  // A write under another case replaces the value rather than adding a second one, and may
  // change its type.
  ASSERT_EQ(other.SetString(L"prefsversion", L"x"), ERROR_SUCCESS);
  std::vector<plat::RegValueInfo> all;
  ASSERT_EQ(deep.EnumValues(all), ERROR_SUCCESS);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, REG_SZ);

  // An empty part between two backslashes is refused. The probe held an open key until now, and
  // the failed Open leaves it closed.
  EXPECT_EQ(probe.Open(Hive::CurrentUser, L"a\\\\b"), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(probe.IsOpen());
  // The hives are separate stores.
  EXPECT_EQ(probe.Open(Hive::LocalMachine, L"SOFTWARE\\Vek"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, SubkeysAreTheDirectChildrenWithTheirOwnCase) {
  (void)Created(Hive::LocalMachine, L"SOFTWARE\\Mozilla\\Mozilla Firefox\\Extensions");
  (void)Created(Hive::LocalMachine, L"SOFTWARE\\Mozilla\\flock");
  (void)Created(Hive::LocalMachine, L"SOFTWARE\\Mozilla\\Vek_1");  // LIKE's '_' is no wildcard here
  (void)Created(Hive::LocalMachine, L"SOFTWARE\\MozillaX\\Other");  // shares the prefix, no child
  RegKey mozilla;
  ASSERT_EQ(mozilla.Open(Hive::LocalMachine, L"software\\MOZILLA"), ERROR_SUCCESS);
  std::vector<std::wstring> names;
  ASSERT_EQ(mozilla.EnumSubkeys(names), ERROR_SUCCESS);
  // Ignoring case puts flock before Mozilla Firefox; by character code 'M' would come before 'f'.
  // Extensions is missing because it lies two levels down.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"flock", L"Mozilla Firefox", L"Vek_1"}));

  RegKey root;
  // The empty path names the root of the hive, which opens without having been created by the
  // test.
  ASSERT_EQ(root.Open(Hive::LocalMachine, L""), ERROR_SUCCESS);
  ASSERT_EQ(root.EnumSubkeys(names), ERROR_SUCCESS);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"SOFTWARE"}));

  RegKey leaf;
  ASSERT_EQ(leaf.Open(Hive::LocalMachine, L"SOFTWARE\\Mozilla\\flock"), ERROR_SUCCESS);
  // The list still holds SOFTWARE from the query before, so an empty result shows that it is
  // cleared.
  ASSERT_EQ(leaf.EnumSubkeys(names), ERROR_SUCCESS);
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(plat::RegDeleteTree(Hive::LocalMachine, L"SOFTWARE\\Mozilla"), ERROR_SUCCESS);
  // The key was opened before the tree went. It must report the deletion, as an empty list would
  // look like a key without subkeys.
  EXPECT_EQ(mozilla.EnumSubkeys(names), ERROR_KEY_DELETED);
}

TEST_F(Registry, DeleteValueAndTree) {
  RegKey a = Created(Hive::ClassesRoot, L"A\\B");
  RegKey sub = Created(Hive::ClassesRoot, L"A\\B\\C");
  RegKey sibling = Created(Hive::ClassesRoot, L"A\\BC");  // shares the prefix "A\B" but is no child
  ASSERT_EQ(a.SetDword(L"x", 1), ERROR_SUCCESS);
  ASSERT_EQ(a.SetDword(L"y", 2), ERROR_SUCCESS);
  ASSERT_EQ(sub.SetDword(L"z", 3), ERROR_SUCCESS);
  ASSERT_EQ(sibling.SetDword(L"w", 4), ERROR_SUCCESS);

  // The value was written as x, so this delete also ignores case; the second one then finds
  // nothing left.
  EXPECT_EQ(a.DeleteValue(L"X"), ERROR_SUCCESS);
  EXPECT_EQ(a.DeleteValue(L"x"), ERROR_FILE_NOT_FOUND);
  DWORD d = 0;
  EXPECT_EQ(a.QueryDword(L"y", d), ERROR_SUCCESS);

  // The match has to include the separator: "A\B\" covers A\B\C, while a bare "A\B" would also
  // take A\BC.
  EXPECT_EQ(plat::RegDeleteTree(Hive::ClassesRoot, L"a\\b"), ERROR_SUCCESS);
  RegKey probe;
  EXPECT_EQ(probe.Open(Hive::ClassesRoot, L"A\\B"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(probe.Open(Hive::ClassesRoot, L"A\\B\\C"), ERROR_FILE_NOT_FOUND);
  // The parent stays, though it was made just on the way to A\B.
  EXPECT_EQ(probe.Open(Hive::ClassesRoot, L"A"), ERROR_SUCCESS);
  EXPECT_EQ(sibling.QueryDword(L"w", d), ERROR_SUCCESS);
  // Four values were written: x was deleted, y and z went with the tree, and w in the sibling is
  // the one left.
  EXPECT_EQ(SqlOne(Hive::ClassesRoot, "SELECT count(*) FROM reg_value"), "1");

  // A handle to a removed key neither reads nor writes, and does not bring the key back.
  EXPECT_EQ(a.QueryDword(L"y", d), ERROR_KEY_DELETED);
  EXPECT_EQ(a.SetDword(L"y", 5), ERROR_KEY_DELETED);
  EXPECT_EQ(a.Flush(), ERROR_KEY_DELETED);
  EXPECT_EQ(probe.Open(Hive::ClassesRoot, L"A\\B"), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(plat::RegDeleteTree(Hive::ClassesRoot, L"A\\B"), ERROR_FILE_NOT_FOUND);
  // The empty path is the root of the hive, which cannot be deleted.
  EXPECT_EQ(plat::RegDeleteTree(Hive::ClassesRoot, L""), ERROR_ACCESS_DENIED);
}

// A key alone goes only without subkeys; its values go with it, its siblings stay.
TEST_F(Registry, DeletingAKeyAloneRefusesOneWithSubkeys) {
  RegKey parent = Created(Hive::ClassesRoot, L"P");
  RegKey child = Created(Hive::ClassesRoot, L"P\\C");
  RegKey sibling = Created(Hive::ClassesRoot, L"PC");
  ASSERT_EQ(child.SetDword(L"v", 1), ERROR_SUCCESS);
  ASSERT_EQ(sibling.SetDword(L"w", 2), ERROR_SUCCESS);

  // The refusal must change nothing: the child is still there for the next call to delete.
  EXPECT_EQ(plat::RegDeleteKey(Hive::ClassesRoot, L"P"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(plat::RegDeleteKey(Hive::ClassesRoot, L"p\\c"), ERROR_SUCCESS);
  // The value v went with P\C, so w in the sibling is the one left.
  EXPECT_EQ(SqlOne(Hive::ClassesRoot, "SELECT count(*) FROM reg_value"), "1");
  // With its child gone P can be deleted, although PC still exists: a shared prefix does not count
  // as a subkey.
  EXPECT_EQ(plat::RegDeleteKey(Hive::ClassesRoot, L"P"), ERROR_SUCCESS);
  RegKey probe;
  EXPECT_EQ(probe.Open(Hive::ClassesRoot, L"P"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(probe.Open(Hive::ClassesRoot, L"PC"), ERROR_SUCCESS);
  EXPECT_EQ(plat::RegDeleteKey(Hive::ClassesRoot, L"P"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(plat::RegDeleteKey(Hive::ClassesRoot, L""), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, HiveFilesAreOwnerOnlyAndHoldReadableRows) {
  RegKey key = Created(Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Browser");
  ASSERT_EQ(key.SetDword(L"CacheSizeLimit", 4000000), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(L"Name", L"\u00e9t\u00e9"), ERROR_SUCCESS);
  const auto file = plat::HiveFile(Hive::LocalMachine);
  EXPECT_EQ(file.parent_path().parent_path(), home.path());
  EXPECT_EQ(vektest::FileMode(file), 0600u);
  EXPECT_EQ(vektest::FileMode(file.parent_path()), 0700u);
  EXPECT_EQ(SqlOne(Hive::LocalMachine, "SELECT data FROM reg_value WHERE name = 'CacheSizeLimit'"), "4000000");
  EXPECT_EQ(SqlOne(Hive::LocalMachine, "SELECT data FROM reg_value WHERE name = 'Name'"), "\xc3\xa9t\xc3\xa9");
}

TEST_F(Registry, ReplacedAndDeletedDataLeaveNoBytesInTheFile) {
  // The three stored texts share this part, so one search finds a leftover of any of them.
  const std::string secret = "old-secret-7f3a9c-old-secret-7f3a9c";
  RegKey key = Created(Hive::CurrentUser, L"K");
  ASSERT_EQ(key.SetString(L"Replaced", plat::Utf8ToWide(secret)), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(L"Deleted", plat::Utf8ToWide(secret + "2")), ERROR_SUCCESS);
  RegKey tree = Created(Hive::CurrentUser, L"T\\U");
  ASSERT_EQ(tree.SetString(L"Gone", plat::Utf8ToWide(secret + "3")), ERROR_SUCCESS);
  // Shows that the text can be found as plain bytes while it is stored; without this, not finding
  // it later would prove nothing.
  ASSERT_NE(vektest::ReadFile(plat::HiveFile(Hive::CurrentUser)).find(secret), std::string::npos);

  // The new data is much shorter than the old. By default SQLite may leave old bytes in the space
  // it frees, so they have to be overwritten.
  ASSERT_EQ(key.SetBinary(L"Replaced", std::vector<BYTE>{1, 2, 3}), ERROR_SUCCESS);
  ASSERT_EQ(key.DeleteValue(L"Deleted"), ERROR_SUCCESS);
  ASSERT_EQ(plat::RegDeleteTree(Hive::CurrentUser, L"T"), ERROR_SUCCESS);
  // Looks through the whole home and not just the hive, so a journal or a temporary copy counts
  // too. The short search text also catches a partly overwritten secret.
  for (const auto& [path, bytes] : vektest::FilesUnder(home.path()))
    EXPECT_EQ(bytes.find("7f3a9c"), std::string::npos) << path;
}

TEST_F(Registry, TransactionCommitsAllAtOnceOrNothing) {
  RegKey key = Created(Hive::CurrentUser, L"K");
  {
    // The key is not told about the transaction: writes to the same hive join it while tx is open.
    plat::RegTransaction tx(Hive::CurrentUser);
    ASSERT_EQ(tx.status(), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword(L"a", 1), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword(L"b", 2), ERROR_SUCCESS);
    // Another connection sees none of it before the commit; this one sees its own writes.
    EXPECT_EQ(SqlOne(Hive::CurrentUser, "SELECT count(*) FROM reg_value"), "0");
    DWORD d = 0;
    EXPECT_EQ(key.QueryDword(L"b", d), ERROR_SUCCESS);
    EXPECT_EQ(tx.Commit(), ERROR_SUCCESS);
  }
  EXPECT_EQ(SqlOne(Hive::CurrentUser, "SELECT count(*) FROM reg_value"), "2");

  {
    // Leaving the scope without Commit must undo c; the count further down would show it
    // otherwise.
    plat::RegTransaction tx(Hive::CurrentUser);
    ASSERT_EQ(key.SetDword(L"c", 3), ERROR_SUCCESS);
  }  // no commit
  {
    plat::RegTransaction outer(Hive::CurrentUser);
    ASSERT_EQ(key.SetDword(L"d", 4), ERROR_SUCCESS);
    {
      plat::RegTransaction inner(Hive::CurrentUser);
      ASSERT_EQ(key.SetDword(L"e", 5), ERROR_SUCCESS);
    }  // an inner one abandoned dooms the outer one
    // The outer commit has to report the failure, or its caller would believe that d was saved.
    EXPECT_NE(outer.Commit(), ERROR_SUCCESS);
  }
  std::vector<plat::RegValueInfo> all;
  ASSERT_EQ(key.EnumValues(all), ERROR_SUCCESS);
  // The values a and b from the committed transaction are left; c, d and e are gone.
  EXPECT_EQ(all.size(), 2u);
  // Nothing is left locked: a plain write still works.
  EXPECT_EQ(key.SetDword(L"f", 6), ERROR_SUCCESS);
}

TEST_F(Registry, DamagedHiveIsReportedNotTrusted) {
  {
    RegKey key = Created(Hive::CurrentUser, L"K");
    ASSERT_EQ(key.SetDword(L"n", 1), ERROR_SUCCESS);
  }
  // A row whose data does not fit its type, as only an outside edit could leave it.
  sqlite3* db = nullptr;
  // A second connection edits the row behind the layer's back, while the file itself remains a
  // valid database.
  ASSERT_EQ(sqlite3_open(plat::HiveFile(Hive::CurrentUser).c_str(), &db), SQLITE_OK);
  const char* edit = "UPDATE reg_value SET data = 'text' WHERE name = 'n'";
  ASSERT_EQ(sqlite3_exec(db, edit, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  RegKey key;
  // The key still opens, as just one value is bad. The error appears when that value is read, in
  // place of a made-up number.
  ASSERT_EQ(key.Open(Hive::CurrentUser, L"K"), ERROR_SUCCESS);
  DWORD d = 0;
  EXPECT_EQ(key.QueryDword(L"n", d), ERROR_BADDB);
}

// A hive file SQLite cannot read is set aside with the time in its name, bytes unchanged, and the
// hive begins anew: its values are saved again from then on.
TEST_F(Registry, ADamagedHiveFileIsSetAsideAndBegunAnew) {
  const auto hiveFile = plat::HiveFile(Hive::CurrentUser);
  {
    RegKey key = Created(Hive::CurrentUser, L"K");
    // Values enough for several pages, so that one damaged page is one among others.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(key.SetString(std::to_wstring(i), std::wstring(100, L'v')), ERROR_SUCCESS);
  }
  // The connection has to be closed before the file is copied and overwritten below, so that the
  // copy is complete and the next Open reads the file afresh.
  plat::CloseRegistryHives();
  const std::string sound = vektest::ReadFile(hiveFile);
  // The offsets below assume pages of 4096 bytes. The 200 values hold 100 characters each, at
  // least 20000 bytes, which is more than the 16384 asked for here.
  ASSERT_GT(sound.size(), 4u * 4096);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string onePage = sound;
  // Overwrites the third page, bytes 8192 to 12287. The first page with the database header stays
  // intact, so looking at the header alone would not reveal the damage.
  onePage.replace(2 * 4096, 4096, std::string(4096, '\x5a'));
  // The first case has no database header at all. The second keeps the first page and 100 bytes of
  // the next, 4196 in all, so its header is valid but its pages are missing.
  const Case cases[] = {
      {"no database", std::string(8192, 'x')},
      {"truncated", sound.substr(0, 4096 + 100)},
      {"one page damaged", onePage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)plat::TakeSetAsideFiles();
    vektest::WriteFile(hiveFile, c.bytes);
    RegKey key;
    // The caller sees a missing key and not a database error, because the hive has already been
    // begun anew and is empty.
    EXPECT_EQ(key.Open(Hive::CurrentUser, L"K"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(key.Create(Hive::CurrentUser, L"K"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetDword(L"kept", 7), ERROR_SUCCESS);
    EXPECT_EQ(SqlOne(Hive::CurrentUser, "SELECT data FROM reg_value WHERE name = 'kept'"), "7");
    // Taking the list also empties it, so each round finds just the file set aside in that round.
    const auto setAside = plat::TakeSetAsideFiles();
    ASSERT_EQ(setAside.size(), 1u);
    EXPECT_EQ(setAside[0].file.parent_path(), hiveFile.parent_path());
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix and leaves the time after it open.
    EXPECT_EQ(setAside[0].file.filename().string().rfind("current_user.db.damaged-", 0), 0u) << setAside[0].file;
    EXPECT_EQ(vektest::ReadFile(setAside[0].file), c.bytes);
    // The next round overwrites the hive file, so the connection to the new hive must be closed
    // first.
    plat::CloseRegistryHives();
  }
  // A sound hive is left where it is.
  RegKey key;
  // This opens the hive begun in the last round, whose K was created there, and must not set it
  // aside.
  ASSERT_EQ(key.Open(Hive::CurrentUser, L"K"), ERROR_SUCCESS);
  EXPECT_TRUE(plat::TakeSetAsideFiles().empty());
}

TEST_F(Registry, PredefinedHandlesMapToHives) {
  EXPECT_EQ(plat::HiveOf(HKEY_CURRENT_USER), Hive::CurrentUser);
  EXPECT_EQ(plat::HiveOf(HKEY_LOCAL_MACHINE), Hive::LocalMachine);
  EXPECT_EQ(plat::HiveOf(HKEY_CLASSES_ROOT), Hive::ClassesRoot);
  // A null handle belongs to no hive, so the result is empty and does not fall back to one of
  // them.
  EXPECT_EQ(plat::HiveOf(nullptr), std::nullopt);
  EXPECT_NE(plat::HiveFile(Hive::CurrentUser), plat::HiveFile(Hive::LocalMachine));
}

}  // namespace
