#include "app/file_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_support.h"

namespace {

TEST(FileCommandsTest, AboutTextIsTheLicenceOrTheErrorWithItsPath) {
  vektest::TempDir dir;
  const CString folder((dir.path().wstring() + L"/"));
  EXPECT_EQ(ReadAboutText(folder), L"Error reading file " + folder.str() + L"License.txt");
  {
    std::ofstream out(dir / "License.txt", std::ios::binary);
    out << "Terms\r\nSecond line \xc3\xa9";
  }
  EXPECT_EQ(ReadAboutText(folder), L"Terms\r\nSecond line \u00e9");
  {
    std::ofstream out(dir / "License.txt", std::ios::binary | std::ios::trunc);
  }
  EXPECT_EQ(ReadAboutText(folder), L"") << "an empty licence is read whole";
}

}  // namespace
