#include "core/directory_listing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/time/time.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class DirectoryListingTest : public testing::Test {
protected:
  // The start folder "<tmp>/a" as the program names it, and a sub-path of it in that form.
  CString Start() const { return CString((m_tmp.path() / "a").wstring()); }
  CString Sub(const wchar_t* relative) const { return Start() + L"\\" + relative; }
  fs::path Disk(const std::string& relative) const { return m_tmp.path() / "a" / relative; }

  void File(const std::string& relative, std::size_t size = 1) { vektest::WriteFile(Disk(relative), std::string(size, 'x')); }
  void Folder(const std::string& relative) { fs::create_directories(Disk(relative)); }

  static std::vector<std::wstring> FolderPaths(const CDirectoryListing& listing) {
    std::vector<std::wstring> out;
    for (const auto& folder : listing.GetFolders()) out.push_back(folder.path.str());
    return out;
  }
  // The names of the listed files, in list order.
  static std::vector<std::wstring> FileNames(const CDirectoryListing& listing) {
    std::vector<std::wstring> out;
    for (const auto& file : listing.GetFiles()) {
      const std::wstring& p = file.path.str();
      out.push_back(p.substr(p.rfind(L'\\') + 1));
    }
    return out;
  }

  vektest::TempDir m_tmp;
};

TEST_F(DirectoryListingTest, RecursiveFolderListIsDeepestFirstWithTheStartFolderLast) {
  Folder("b/c");
  Folder("d");
  File("b/c/deep.txt");
  File("top.txt");

  std::vector<std::pair<std::wstring, bool>> told;
  CDirectoryListing listing;
  // Given with a trailing backslash, which is cut.
  listing.SetFolder(Start() + L"\\", true, [&](const CString& path, bool isFolder) { told.emplace_back(path.str(), isFolder); });

  EXPECT_EQ(FolderPaths(listing), (std::vector<std::wstring>{Sub(L"b\\c").str(), Sub(L"b").str(), Sub(L"d").str(), Start().str()}));
  EXPECT_EQ(listing.GetStartFolder(), Start());
  const std::vector<std::pair<std::wstring, bool>> expected = {
      {Sub(L"b\\c\\deep.txt").str(), false}, {Sub(L"b\\c").str(), true}, {Sub(L"b").str(), true},
      {Sub(L"d").str(), true},               {Sub(L"top.txt").str(), false}, {Start().str(), true},
  };
  EXPECT_EQ(told, expected);
}

TEST_F(DirectoryListingTest, SetFolderCutsTrailingSeparatorsAndAddsToTheList) {
  Folder("b");
  CDirectoryListing listing;
  listing.SetFolder(CString(), true);
  EXPECT_TRUE(listing.GetFolders().empty());

  // A path without backslashes loses its trailing slashes; without recursion only it is listed.
  listing.SetFolder(Start() + L"//", false);
  EXPECT_EQ(FolderPaths(listing), std::vector<std::wstring>{Start().str()});
  // A second call adds to the same list.
  listing.SetFolder(Sub(L"b"), false);
  EXPECT_EQ(FolderPaths(listing), (std::vector<std::wstring>{Start().str(), Sub(L"b").str()}));
  // A bare root would be cut to nothing: it is never listed.
  listing.SetFolder(CString(L"/"), true);
  EXPECT_EQ(listing.GetFolders().size(), 2u);
}

TEST_F(DirectoryListingTest, ScanFilesListsMatchingFilesWithFullPathsAndFoldersOnRequest) {
  File("x.tcf", 5);
  File("y.TCF", 7);
  File("z.txt");
  File("sub/w.tcf", 3);
  Folder("sub/empty.tcf");  // a folder whose name matches

  CDirectoryListing listing;
  listing.SetFolder(Start(), true);
  std::vector<std::wstring> told;
  ASSERT_TRUE(listing.ScanFiles(CString(L"*.tcf"), false, [&](const CDirectoryListing::FileEntry& e) { told.push_back(e.path.str()); }));
  std::vector<std::wstring> paths;
  for (const auto& file : listing.GetFiles()) {
    paths.push_back(file.path.str());
    EXPECT_EQ(file.isFolder, 0);
    EXPECT_EQ(file.status, 0u);
  }
  // Deepest folder first, each folder's files in name order.
  const std::vector<std::wstring> expected = {Sub(L"sub\\w.tcf").str(), Sub(L"x.tcf").str(), Sub(L"y.TCF").str()};
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(told, expected);
  const std::vector<ULONGLONG> sizes = {3, 5, 7};
  std::vector<ULONGLONG> got;
  for (const auto& file : listing.GetFiles()) got.push_back(file.size);
  EXPECT_EQ(got, sizes);
  const auto& first = listing.GetFiles().front();
  struct stat st {};
  ASSERT_EQ(stat(Disk("sub/w.tcf").c_str(), &st), 0);
  EXPECT_EQ(first.written, plat::UnixNanosToFileTime(st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec));

  // With folders included, the matching folder joins as a folder entry; the list grows.
  ASSERT_TRUE(listing.ScanFiles(CString(L"*.tcf"), true));
  EXPECT_TRUE(listing.GetIncludeFolders());
  ASSERT_EQ(listing.GetFiles().size(), 7u);
  const auto folderEntry = std::find_if(listing.GetFiles().begin(), listing.GetFiles().end(),
                                        [](const auto& e) { return e.isFolder == 1; });
  ASSERT_NE(folderEntry, listing.GetFiles().end());
  EXPECT_EQ(folderEntry->path, Sub(L"sub\\empty.tcf"));
  EXPECT_NE(folderEntry->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(DirectoryListingTest, ScanFilesOfAMissingFolderAddsNothing) {
  CDirectoryListing listing;
  listing.SetFolder(Sub(L"missing"), true);
  EXPECT_TRUE(listing.ScanFiles(CString(L"*.*"), true));
  EXPECT_TRUE(listing.GetFiles().empty());
}

TEST_F(DirectoryListingTest, SortFilesByEveryKey) {
  // Scan order is by name: a.dat, B.dat, cc.dat, d.dat.
  const struct {
    const char* name;
    std::size_t size;
    int accessed;  // seconds after the base time
    int written;
  } files[] = {{"a.dat", 10, 1, 3}, {"B.dat", 30, 3, 1}, {"cc.dat", 20, 2, 2}, {"d.dat", 20, 4, 4}};
  const time_t base = 1'600'000'000;
  for (const auto& f : files) {
    File(f.name, f.size);
    const timespec times[2] = {{base + f.accessed, 0}, {base + f.written, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Disk(f.name).c_str(), times, 0), 0);
  }

  CDirectoryListing listing;
  listing.SetFolder(Start(), false);
  ASSERT_TRUE(listing.ScanFiles(CString(L"*.dat"), false));
  // Creation times cannot be set on disk; the entries take them from the test.
  const ULONGLONG created[] = {400, 200, 100, 300};
  int i = 0;
  for (auto& file : listing.GetFiles()) file.created = UInt64ToFileTime(created[i++]);

  using Names = std::vector<std::wstring>;
  const struct {
    int key;
    int order;
    Names expected;
  } cases[] = {
      // Both orders keep the equal sizes of d and cc in their order before the sort.
      {CDirectoryListing::kSortBySize, 0, {L"a.dat", L"d.dat", L"cc.dat", L"B.dat"}},
      {CDirectoryListing::kSortBySize, 1, {L"B.dat", L"d.dat", L"cc.dat", L"a.dat"}},
      {CDirectoryListing::kSortByCreated, 0, {L"cc.dat", L"B.dat", L"d.dat", L"a.dat"}},
      {CDirectoryListing::kSortByAccessed, 0, {L"a.dat", L"cc.dat", L"B.dat", L"d.dat"}},
      {CDirectoryListing::kSortByAccessed, 1, {L"d.dat", L"B.dat", L"cc.dat", L"a.dat"}},
      {CDirectoryListing::kSortByWritten, 0, {L"B.dat", L"cc.dat", L"a.dat", L"d.dat"}},
      // Paths ignore case: "a" < "B" < "cc" although 'B' < 'a' by code.
      {CDirectoryListing::kSortByPath, 0, {L"a.dat", L"B.dat", L"cc.dat", L"d.dat"}},
      {CDirectoryListing::kSortByPath, 1, {L"d.dat", L"cc.dat", L"B.dat", L"a.dat"}},
  };
  for (const auto& c : cases) {
    // Start each case from the same order, which no other key gives: a, d, B, cc.
    ASSERT_TRUE(listing.SortFiles(CDirectoryListing::kSortByCreated, 1));
    ASSERT_TRUE(listing.SortFiles(c.key, c.order));
    EXPECT_EQ(FileNames(listing), c.expected) << "key " << c.key << " order " << c.order;
  }

  // Path length: the one longer name goes last; the others keep their order.
  ASSERT_TRUE(listing.SortFiles(CDirectoryListing::kSortByPath, 1));
  ASSERT_TRUE(listing.SortFiles(CDirectoryListing::kSortByPathLength, 0));
  EXPECT_EQ(FileNames(listing), (Names{L"d.dat", L"B.dat", L"a.dat", L"cc.dat"}));

  // An unknown key or order sorts nothing.
  const Names before = FileNames(listing);
  EXPECT_FALSE(listing.SortFiles(6, 0));
  EXPECT_FALSE(listing.SortFiles(0, 2));
  EXPECT_FALSE(listing.SortFiles(-1, 0));
  EXPECT_EQ(FileNames(listing), before);
}

TEST_F(DirectoryListingTest, SortFoldersByPathAndLength) {
  Folder("bb/Ccc");
  Folder("A");
  CDirectoryListing listing;
  listing.SetFolder(Start(), true);
  ASSERT_EQ(FolderPaths(listing), (std::vector<std::wstring>{Sub(L"A").str(), Sub(L"bb\\Ccc").str(), Sub(L"bb").str(), Start().str()}));

  ASSERT_TRUE(listing.SortFolders(CDirectoryListing::kFolderSortByPathLength, 1));
  EXPECT_EQ(FolderPaths(listing), (std::vector<std::wstring>{Sub(L"bb\\Ccc").str(), Sub(L"bb").str(), Sub(L"A").str(), Start().str()}));
  ASSERT_TRUE(listing.SortFolders(CDirectoryListing::kFolderSortByPath, 0));
  EXPECT_EQ(FolderPaths(listing), (std::vector<std::wstring>{Start().str(), Sub(L"A").str(), Sub(L"bb").str(), Sub(L"bb\\Ccc").str()}));
  EXPECT_FALSE(listing.SortFolders(2, 0));
  EXPECT_FALSE(listing.SortFolders(0, 5));
}

TEST_F(DirectoryListingTest, DeleteFilesDeletesUpToTheCountFromTheFront) {
  for (int i = 0; i < 50; ++i) File("f" + std::to_string(100 + i) + ".tcf");
  CDirectoryListing listing;
  listing.SetFolder(Start(), true);
  ASSERT_TRUE(listing.ScanFiles(CString(L"*.tcf"), false));
  ASSERT_EQ(listing.GetFiles().size(), 50u);

  EXPECT_EQ(listing.DeleteFiles(0), 0);
  EXPECT_EQ(listing.DeleteFiles(-3), 0);
  EXPECT_EQ(listing.DeleteFiles(20), 20);
  EXPECT_EQ(listing.GetFiles().size(), 30u);
  EXPECT_EQ(FileNames(listing).front(), L"f120.tcf");
  EXPECT_FALSE(fs::exists(Disk("f119.tcf")));
  EXPECT_TRUE(fs::exists(Disk("f120.tcf")));

  EXPECT_EQ(listing.DeleteFiles(200), 30);
  EXPECT_TRUE(listing.GetFiles().empty());
  EXPECT_TRUE(fs::is_empty(Disk("")));
}

TEST_F(DirectoryListingTest, FilesThatCannotBeDeletedStayMarkedAndUseUpTheCount) {
  for (const char* name : {"1.tcf", "2.tcf", "3.tcf", "4.tcf"}) File(name);
  ASSERT_EQ(chmod(Disk("2.tcf").c_str(), 0444), 0);  // read-only files are never deleted
  CDirectoryListing listing;
  listing.SetFolder(Start(), false);
  ASSERT_TRUE(listing.ScanFiles(CString(L"*.tcf"), false));

  EXPECT_EQ(listing.DeleteFiles(3), 2);
  EXPECT_EQ(FileNames(listing), (std::vector<std::wstring>{L"2.tcf", L"4.tcf"}));
  EXPECT_EQ(listing.GetFiles().front().status, CDirectoryListing::kFileDeleteFailed);
  EXPECT_EQ(listing.GetFiles().back().status, 0u);
  EXPECT_TRUE(fs::exists(Disk("4.tcf")));

  // DeleteAllFiles keeps every entry and marks each.
  EXPECT_TRUE(listing.DeleteAllFiles());
  ASSERT_EQ(listing.GetFiles().size(), 2u);
  EXPECT_EQ(listing.GetFiles().front().status, CDirectoryListing::kFileDeleteFailed);
  EXPECT_EQ(listing.GetFiles().back().status, CDirectoryListing::kFileDeleted);
  EXPECT_FALSE(fs::exists(Disk("4.tcf")));
  EXPECT_TRUE(fs::exists(Disk("2.tcf")));
}

TEST_F(DirectoryListingTest, RemoveFoldersKeepsTheFolderToKeepAndMarksEachFolder) {
  Folder("b/c");
  Folder("d");
  Folder("full");
  File("full/keep.txt");
  CDirectoryListing listing;
  listing.SetFolder(Start(), true);
  fs::remove(Disk("d"));  // gone before the removal

  // The folder to keep may be given with trailing separators.
  EXPECT_TRUE(listing.RemoveFolders((Start() + L"\\").GetString()));
  std::vector<std::pair<std::wstring, DWORD>> statuses;
  for (const auto& folder : listing.GetFolders()) statuses.emplace_back(folder.path.str(), folder.status);
  const std::vector<std::pair<std::wstring, DWORD>> expected = {
      {Sub(L"b\\c").str(), CDirectoryListing::kFolderRemoved},
      {Sub(L"b").str(), CDirectoryListing::kFolderRemoved},
      {Sub(L"d").str(), CDirectoryListing::kFolderMissing},
      {Sub(L"full").str(), CDirectoryListing::kFolderNotEmpty},
      {Start().str(), 0},
  };
  EXPECT_EQ(statuses, expected);
  EXPECT_TRUE(fs::exists(Disk("full/keep.txt")));
  EXPECT_FALSE(fs::exists(Disk("b")));

  // Without a folder to keep the start folder goes too, once it is empty.
  fs::remove_all(Disk("full"));
  CDirectoryListing again;
  again.SetFolder(Start(), true);
  EXPECT_TRUE(again.RemoveFolders());
  EXPECT_EQ(again.GetFolders().back().status, CDirectoryListing::kFolderRemoved);
  EXPECT_FALSE(fs::exists(Disk("")));
}

TEST_F(DirectoryListingTest, ALinkedFolderIsListedAsAnEntryButNeverEntered) {
  vektest::TempDir outside;
  vektest::WriteFile(outside / "precious.txt", "keep");
  fs::create_directories(outside / "inner");
  Folder("b");
  File("b/own.txt");
  fs::create_directory_symlink(outside.path(), Disk("b/link"));
  fs::create_symlink(outside / "precious.txt", Disk("filelink.txt"));

  std::vector<std::pair<std::wstring, bool>> told;
  CDirectoryListing listing;
  listing.SetFolder(Start(), true, [&](const CString& path, bool isFolder) { told.emplace_back(path.str(), isFolder); });
  EXPECT_EQ(FolderPaths(listing), (std::vector<std::wstring>{Sub(L"b").str(), Start().str()}));
  // The link is met as a file of its folder.
  EXPECT_NE(std::find(told.begin(), told.end(), std::make_pair(Sub(L"b\\link").str(), false)), told.end());

  ASSERT_TRUE(listing.ScanFiles(CString(L"*.*"), true));
  EXPECT_EQ(FileNames(listing), (std::vector<std::wstring>{L"link", L"own.txt", L"b", L"filelink.txt"}));
  const auto& link = listing.GetFiles().front();
  EXPECT_EQ(link.isFolder, 0);
  EXPECT_NE(link.attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

  // Clearing the tree removes the links, never what they point to.
  EXPECT_TRUE(listing.DeleteAllFiles());
  EXPECT_TRUE(listing.RemoveFolders());
  EXPECT_FALSE(fs::exists(Disk("")));
  EXPECT_EQ(vektest::ReadFile(outside / "precious.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(outside / "inner"));
}

TEST_F(DirectoryListingTest, FindFolderByEndingIgnoresCase) {
  Folder("Vek/Cache");
  CDirectoryListing listing;
  listing.SetFolder(Start(), true);
  CString found(L"old");
  ASSERT_TRUE(listing.FindFolderByEnding(CString(L"CACHE"), found));
  EXPECT_EQ(found, Sub(L"Vek\\Cache"));
  found = L"old";
  EXPECT_FALSE(listing.FindFolderByEnding(CString(L"Cache2"), found));
  EXPECT_EQ(found, L"old");
}

}  // namespace
