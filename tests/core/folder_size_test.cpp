/*
 * Checks that FolderSize adds up the sizes of the files directly in a folder, gives 0 for an empty
 * or missing one, and accepts either path separator.
 */
#include "core/folder_size.h"

#include <gtest/gtest.h>

#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace {

CString Wide(const std::filesystem::path& path) { return CString(plat::Utf8ToWide(path.string())); }

TEST(FolderSizeTest, SumsTheFilesOfOneFolderOnly) {
  vektest::TempDir dir;
  EXPECT_EQ(FolderSize(Wide(dir.path())), 0u) << "empty";
  EXPECT_EQ(FolderSize(Wide(dir / "missing")), 0u) << "missing";
  vektest::WriteFile(dir / "a.bin", "abc");
  vektest::WriteFile(dir / "b.tcf", "12345");
  vektest::WriteFile(dir / "sub" / "deep.bin", std::string(100, 'x'));
  // 3 bytes of a.bin plus 5 of b.tcf; the 100 in sub are left out.
  EXPECT_EQ(FolderSize(Wide(dir.path())), 8u) << "a subfolder's contents do not count";
  // Callers build the path with backslashes.
  CString backslashed = Wide(dir.path());
  backslashed.Replace(L"/", L"\\");
  EXPECT_EQ(FolderSize(backslashed), 8u);
}

}  // namespace
