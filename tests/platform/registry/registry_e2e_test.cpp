/*
 * Tests the registry layer across process boundaries. This process and the children started
 * through RunChild work on the same hive files, which they find through the VEK_HOME that
 * ScopedHome sets and the children inherit. The registry_probe program goes through the same
 * layer, while the sqlite3 shell reads the stored rows without it.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/platform/registry/home_support.h"
#include "tests/support/test_support.h"

namespace {

using plat::Hive;

const std::string kProbe = (vektest::BinaryDir() / "tests/platform/registry/registry_probe").string();

class RegistryProcesses : public testing::Test {
protected:
  vektest::ScopedHome home;
};

TEST_F(RegistryProcesses, WritesAreVisibleToTheOtherProcessAtOnce) {
  // This process keeps its connection open across the child's writes.
  plat::RegKey key;
  ASSERT_EQ(key.Create(Hive::CurrentUser, L"SOFTWARE\\Vek\\Vek Browser"), ERROR_SUCCESS);
  // The value has its top bit set, so the probe's unsigned output, 4294967288, would differ if the
  // sign were mishandled.
  ASSERT_EQ(key.SetDword(L"TLPosX", 0xFFFFFFF8u), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(L"UserNickname", L"J\u00fcrgen"), ERROR_SUCCESS);

  auto got = vektest::RunChild({kProbe, "get", "cu", "SOFTWARE\\Vek\\Vek Browser", "TLPosX"});
  EXPECT_EQ(got.exitCode, 0) << got.output;
  EXPECT_EQ(got.output, "4 4294967288\n");
  // Key and value name are given in another case than they were written in, and must still match.
  got = vektest::RunChild({kProbe, "get", "cu", "software\\vek\\vek browser", "usernickname"});
  EXPECT_EQ(got.output, "1 J\xc3\xbcrgen\n");

  auto set = vektest::RunChild({kProbe, "set", "cu", "SOFTWARE\\Vek\\Vek Browser", "TLPosX", "dword", "12"});
  ASSERT_EQ(set.exitCode, 0) << set.output;
  set = vektest::RunChild({kProbe, "set", "lm", "SOFTWARE\\Vek\\Vek Setup", "Path", "sz", "/opt/vek"});
  ASSERT_EQ(set.exitCode, 0) << set.output;
  DWORD x = 0;
  // The key was opened before the child wrote, so reading 12 shows that an open key fetches the
  // current value and does not keep its own old one.
  EXPECT_EQ(key.QueryDword(L"TLPosX", x), ERROR_SUCCESS);
  EXPECT_EQ(x, 12u);
  plat::RegKey setup;
  ASSERT_EQ(setup.Open(Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Setup"), ERROR_SUCCESS);
  std::wstring path;
  EXPECT_EQ(setup.QueryString(L"Path", path), ERROR_SUCCESS);
  EXPECT_EQ(path, L"/opt/vek");

  // A value this process removes is gone for the next process too.
  ASSERT_EQ(key.DeleteValue(L"TLPosX"), ERROR_SUCCESS);
  got = vektest::RunChild({kProbe, "get", "cu", "SOFTWARE\\Vek\\Vek Browser", "TLPosX"});
  // Error 2 is ERROR_FILE_NOT_FOUND. It comes from the query step, so the key itself still opened.
  EXPECT_EQ(got.output, "error query 2\n");
}

TEST_F(RegistryProcesses, TheSqliteShellReadsTheHiveAsStored) {
  plat::RegKey key;
  ASSERT_EQ(key.Create(Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Browser"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword(L"CacheSizeLimit", 4000000), ERROR_SUCCESS);
  ASSERT_EQ(key.SetQword(L"LastFromServer", 0xFFFFFFFFFFFFFFFFull), ERROR_SUCCESS);
  ASSERT_EQ(key.SetBinary(L"Blob", std::vector<BYTE>{0xde, 0xad}), ERROR_SUCCESS);
  // Blobs go through hex() to be printable. SQLite integers are signed 64-bit, so a QWORD with all
  // bits set is stored as -1.
  const auto out = vektest::RunChild(
      {"sqlite3", plat::HiveFile(Hive::LocalMachine).string(),
       "SELECT key, name, type, CASE typeof(data) WHEN 'blob' THEN hex(data) ELSE data END"
       " FROM reg_value ORDER BY name;"});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(out.output,
            "SOFTWARE\\Vek\\Vek Browser|Blob|3|DEAD\n"
            "SOFTWARE\\Vek\\Vek Browser|CacheSizeLimit|4|4000000\n"
            "SOFTWARE\\Vek\\Vek Browser|LastFromServer|11|-1\n");
}

TEST_F(RegistryProcesses, ConcurrentWritersLoseNothing) {
  // Two children and this process write into one key at the same time, one commit per value.
  const std::string key = "SOFTWARE\\Vek\\Shared";
  plat::RegKey mine;
  ASSERT_EQ(mine.Create(Hive::CurrentUser, L"SOFTWARE\\Vek\\Shared"), ERROR_SUCCESS);
  std::vector<std::thread> children;
  // Sized before the threads start, so each thread fills its own element and the vector never
  // reallocates under them.
  std::vector<vektest::ChildResult> results(2);
  for (int i = 0; i < 2; ++i)
    children.emplace_back([&, i] {
      results[i] = vektest::RunChild({kProbe, "fill", "cu", key, i == 0 ? "a" : "b", "40"});
    });
  for (int i = 0; i < 40; ++i) ASSERT_EQ(mine.SetDword(L"c" + std::to_wstring(i), i), ERROR_SUCCESS);
  for (auto& t : children) t.join();
  for (const auto& r : results) EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<plat::RegValueInfo> all;
  ASSERT_EQ(mine.EnumValues(all), ERROR_SUCCESS);
  // The prefixes keep the names apart: a0 to a39, b0 to b39 and c0 to c39 make 3 * 40 = 120
  // values.
  EXPECT_EQ(all.size(), 120u);
}

}  // namespace
