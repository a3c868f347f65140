/*
 * Runs DeleteFileIfWritable on a missing, a writable and a read-only file and on a folder with
 * contents, checking both the returned HRESULT and what is left on disk.
 */
#include "core/file_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fs/fs.h"
#include "tests/support/test_support.h"

namespace {

TEST(DeleteFileIfWritableTest, DeletesOnlyWhatMayBeWritten) {
  struct Case {
    const char* name;
    bool create;
    bool readOnly;
    HRESULT expected;
    bool remains;
  };
  const Case cases[] = {
      {"missing", false, false, S_OK, false},
      {"plain", true, false, S_OK, false},
      {"read-only", true, true, E_FAIL, true},
  };
  vektest::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = tmp / (std::string(c.name) + ".dds");
    // The missing case skips this and still expects S_OK: a file that is already gone is no
    // failure.
    if (c.create) {
      vektest::WriteFile(file, "DDS ");
      if (c.readOnly) {
        ASSERT_TRUE(plat::SetReadOnly(file.wstring(), true));
      }
    }
    // The program names its files with backslashes.
    const CString name((tmp.path().wstring() + L"\\" + file.filename().wstring()).c_str());
    EXPECT_EQ(DeleteFileIfWritable(name), c.expected);
    EXPECT_EQ(std::filesystem::exists(file), c.remains);
  }
  // A folder with something in it cannot be deleted as a file: the failure is reported.
  std::filesystem::create_directory(tmp / "full");
  // This file keeps the folder from being empty, and its survival shows that the call does not
  // delete recursively.
  vektest::WriteFile(tmp / "full" / "inside", "x");
  EXPECT_EQ(DeleteFileIfWritable(CString((tmp.path() / "full").wstring().c_str())), E_FAIL);
  EXPECT_TRUE(std::filesystem::exists(tmp / "full" / "inside"));
}

}  // namespace
