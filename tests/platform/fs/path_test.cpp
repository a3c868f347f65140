/*
 * Fixes the string rules for paths that may use either separator: mapping to native form,
 * splitting, joining and wildcard matching. The tests run tables of inputs and expected results
 * through the library and create no files. A new rule is best added as a table row, since failures
 * in the mapping and wildcard tables print the row's input.
 */
#include <gtest/gtest.h>

#include "platform/fs/fs.h"

TEST(FsPath, MapPathTurnsSeparatorsAndDropsTrailingDots) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"c12\\345.tcf", L"c12/345.tcf"},
      {L"FDB.", L"FDB"},
      {L"cache\\FDB...", L"cache/FDB"},      // the last segment loses every trailing dot
      {L"a.\\b", L"a/b"},                    // an inner segment loses one
      {L"a..\\b", L"a../b"},                 // but not two
      {L"..\\x\\.\\y", L"../x/./y"},         // relative segments stay
      {L"dir.\\", L"dir/"},
      {L"/abs/x.y/z", L"/abs/x.y/z"},
      {L"..", L".."},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::MapPath(c.in), c.out) << "in: " << plat::NativePath(c.in);
  // NativePath applies the same mapping and then encodes as UTF-8, so U+00E9 becomes the bytes C3
  // A9.
  EXPECT_EQ(plat::NativePath(L"caf\u00e9\\x."), "caf\xc3\xa9/x");
}

// The extension starts at the last dot of the name itself, so the dot in the folder "a.b" does not
// count. The parent loses its separator except at the root, where "/" stays.
TEST(FsPath, HelpersAcceptEitherSeparator) {
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* extension;
    const wchar_t* parent;
  } cases[] = {
      {L"c:\\cache\\c12\\345.tcf", L"345.tcf", L".tcf", L"c:\\cache\\c12"},
      {L"/data/a.b/file", L"file", L"", L"/data/a.b"},
      {L"/top", L"top", L"", L"/"},
      {L"mixed/dir\\x.tar.gz", L"x.tar.gz", L".gz", L"mixed/dir"},
      {L"plain", L"plain", L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::FileNameOf(c.path), c.name);
    EXPECT_EQ(plat::ExtensionOf(c.path), c.extension);
    EXPECT_EQ(plat::ParentOf(c.path), c.parent);
  }
  EXPECT_EQ(plat::JoinPath(L"/a", L"b"), L"/a/b");
  EXPECT_EQ(plat::JoinPath(L"c:\\a\\", L"b"), L"c:\\a\\b");
  // An empty folder adds no separator, which would otherwise turn a relative name into an absolute
  // path.
  EXPECT_EQ(plat::JoinPath(L"", L"b"), L"b");
}

// The pattern has to cover the whole name. For "abcbd" and "a*bd", the star first takes nothing,
// fails at "c", and must then grow to "bc" before "bd" fits.
TEST(FsPath, WildcardsIgnoreCase) {
  struct Case {
    const wchar_t* name;
    const wchar_t* pattern;
    bool match;
  } cases[] = {
      {L"abc.cr", L"*.CR", true},
      {L"abc.cre", L"*.cr", false},
      {L"cr", L"*.cr", false},
      {L".cr", L"*.cr", true},
      {L"noext", L"*.*", true},  // "*.*" means every name
      {L"a.b.c", L"*.c", true},
      {L"x", L"?", true},
      {L"xy", L"?", false},
      {L"", L"*", true},
      {L"a", L"", false},
      {L"abcbd", L"a*bd", true},  // the first "b" is a false start
      {L"ab", L"a*b*", true},
      {L"\u00c9T\u00c9.txt", L"\u00e9t\u00e9.*", true},
      {L"user@site[1].txt", L"user@site[*].txt", true},  // brackets are plain characters
      {L"user@site1.txt", L"user@site[*].txt", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::MatchWildcard(c.name, c.pattern), c.match)
        << plat::NativePath(c.name) << " ~ " << plat::NativePath(c.pattern);
}
