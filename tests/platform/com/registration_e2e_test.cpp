// A component library's registration entry, run in a child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/com/registration.h"
#include "platform/text/convert.h"

namespace {

const std::wstring kComponent = plat::Utf8ToWide(COM_TEST_COMPONENT);

// The component's registration creates this file and its unregistration removes it, which shows
// from outside the child process which entry ran. VEK_HOME must be set.
std::filesystem::path Marker() { return std::filesystem::path(std::getenv("VEK_HOME")) / "component.registered"; }

TEST(LibraryRegistration, RunsTheEntriesAndReturnsTheirResult) {
  ASSERT_EQ(plat::com::RunLibraryRegistration(kComponent, false, 10'000), S_OK);
  EXPECT_TRUE(std::filesystem::exists(Marker()));
  // S_FALSE is a success code other than S_OK, so this shows that the entry's own result comes
  // back and is not flattened to S_OK.
  EXPECT_EQ(plat::com::RunLibraryRegistration(kComponent, true, 10'000), S_FALSE);
  EXPECT_FALSE(std::filesystem::exists(Marker()));
}

TEST(LibraryRegistration, MissingLibraryOrEntry) {
  EXPECT_EQ(plat::com::RunLibraryRegistration(L"/nonexistent/libnothing.so", false, 10'000),
            HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  // The maths library does load but has no registration entry, which separates this error from the
  // one for a library that is not found.
  EXPECT_EQ(plat::com::RunLibraryRegistration(L"libm.so.6", false, 10'000), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
}

TEST(LibraryRegistration, AHangingEntryIsStoppedAtTheBound) {
  ::setenv("VEK_COM_TEST_HANG", "1", 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plat::com::RunLibraryRegistration(kComponent, false, 500), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
  ::unsetenv("VEK_COM_TEST_HANG");
  // Well above the 500 ms bound, to allow for starting and ending the child.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(std::filesystem::exists(Marker()));
}

}  // namespace
