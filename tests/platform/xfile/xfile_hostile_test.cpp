// Broken and hostile .x files fail cleanly: the exact error, no crash, nothing huge allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/xfile/templates.h"
#include "platform/xfile/xfile.h"
#include "tests/platform/xfile/xfile_fixture.h"

namespace xfiletest {
namespace {

// The first line is the 16-byte header: text format, version 0303, 32-bit floats.
std::string Text(const std::string& body) { return "xof 0303txt 0032\n" + body; }

// The result of opening `bytes`, or of the first GetNextDataObject that fails when it opens.
HRESULT FirstFailure(XFile& file, const std::string& bytes, std::size_t* objects = nullptr) {
  // DumpBytes sets `last` on both of its paths, so S_OK never comes back from here. A file read to
  // its end gives DXFILEERR_NOMOREOBJECTS, which is what the cases below expect of a good file.
  HRESULT last = S_OK;
  const Tree tree = DumpBytes(file, bytes, &last);
  // Counts lines of the tree, so nested objects and references are included, not just the
  // top-level ones.
  if (objects != nullptr) *objects = tree.size();
  return last;
}

TEST(XFileHeaderTest, WrongHeadersAreRefused) {
  // The header is four fields of four characters: magic, version, format and float size. The
  // refused cases are too short, the second by one character with 15 of 16, or spoil one field.
  // The last two show that a header alone is a valid file, and that version 0302 and 64-bit floats
  // are accepted.
  const struct {
    std::string bytes;
    HRESULT expected;
  } cases[] = {
      {"", DXFILEERR_BADFILETYPE},
      {"xof 0303txt 003", DXFILEERR_BADFILETYPE},
      {"xif 0303txt 0032", DXFILEERR_BADFILETYPE},
      {"xof 0304txt 0032", DXFILEERR_BADFILEVERSION},
      {"xof 0303zip 0032", DXFILEERR_BADFILETYPE},
      {"xof 0303txt 0016", DXFILEERR_BADFILEFLOATSIZE},
      {"xof 0303txt 0032", DXFILEERR_NOMOREOBJECTS},  // empty but whole
      {"xof 0302bin 0064", DXFILEERR_NOMOREOBJECTS},
  };
  // One object serves all the cases, so a refused file must not spoil the next open.
  XFile file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FirstFailure(file, c.bytes), c.expected);
  }
  LPDIRECTXFILEENUMOBJECT enumObject = nullptr;
  EXPECT_EQ(file.file->CreateEnumObject(const_cast<char*>("/no/such/file.x"), DXFILELOAD_FROMFILE, &enumObject),
            DXFILEERR_FILENOTFOUND);
  EXPECT_EQ(file.file->CreateEnumObject(nullptr, DXFILELOAD_FROMMEMORY, &enumObject), DXFILEERR_BADVALUE);
}

// Compressed files: the stated sizes are checked before anything is inflated or allocated.
TEST(XFileCompressedTest, DamagedBlocksFailTheOpen) {
  const std::string good = ReadModel("test_cube_compressed.x");
  // Bytes 16..19: total size (2816, with the header); 20..21: the block's size (2800);
  // 22..23: its packed size with "CK"; 24..25: "CK".
  const auto patched = [&](std::size_t at, std::initializer_list<unsigned char> values) {
    // Works on a fresh copy, so each case damages one place only. Values are stored low byte
    // first: 0x60, 0xEA is 60000, 0xF1, 0x0A is 2801 and 0xEF, 0x0A is 2799, one either side of
    // the true 2800. In the total, a last byte of 0x05 gives 0x05000000, which is 80 MB, and 0x01,
    // 0x0B gives 2817, one more than the file holds.
    std::string bytes = good;
    for (unsigned char v : values) bytes[at++] = static_cast<char>(v);
    return bytes;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a block that claims 60000 bytes", patched(20, {0x60, 0xEA})},
      {"a block one byte short of what it states", patched(20, {0xF1, 0x0A})},
      {"a block that states one byte less than it holds", patched(20, {0xEF, 0x0A})},
      {"a total past 64 MB", patched(16, {0x00, 0x00, 0x00, 0x05})},
      {"a total below the header", patched(16, {0x0F, 0x00, 0x00, 0x00})},
      {"a total beyond the blocks", patched(16, {0x01, 0x0B, 0x00, 0x00})},
      {"no signature", patched(24, {'C', 'C'})},
      {"a packed size past the end", patched(22, {0xFF, 0xFF})},
      {"a broken deflate stream", patched(30, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  XFile file(true);
  // The undamaged file must read to its end first; otherwise the failures below would not show
  // that the patches caused them.
  EXPECT_EQ(FirstFailure(file, good), DXFILEERR_NOMOREOBJECTS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FirstFailure(file, c.bytes), DXFILEERR_BADFILE);
  }
}

// Cut at every 97th byte, each cube fails cleanly: at the open, at the object that is cut, or by
// ending early.
TEST(XFileTruncationTest, EveryNinetySeventhByte) {
  XFile file(true);
  for (const char* name : {"test_cube_text.x", "test_cube_binary.x", "test_cube_compressed.x"}) {
    SCOPED_TRACE(name);
    const std::string whole = ReadModel(name);
    std::size_t wholeObjects = 0;
    // The count of the whole file is the yardstick for the cuts, so the test stops here if the
    // file does not read completely.
    ASSERT_EQ(FirstFailure(file, whole, &wholeObjects), DXFILEERR_NOMOREOBJECTS);
    // Starts at 0, the empty file, and stays below the full size, so each cut removes at least one
    // byte.
    for (std::size_t cut = 0; cut < whole.size(); cut += 97) {
      SCOPED_TRACE(cut);
      std::size_t objects = 0;
      const HRESULT hr = FirstFailure(file, whole.substr(0, cut), &objects);
      if (hr == DXFILEERR_NOMOREOBJECTS) {
        // A cut may fall where the rest still reads as a complete file. It must then have lost at
        // least one object; an equal count would mean that missing data went unnoticed.
        EXPECT_LT(objects, wholeObjects);
      } else {
        // The bad file type covers cut 0, the only one shorter than the 16-byte header.
        EXPECT_TRUE(hr == DXFILEERR_BADFILE || hr == DXFILEERR_PARSEERROR || hr == DXFILEERR_BADFILETYPE) << hr;
      }
    }
  }
}

// Builds a chain of templates, each holding the next, and one object of the outermost. For 3
// levels: T2 holds a DWORD, T1 holds T2, T0 holds T1, and the single 7 in T0 fills the leaf at the
// bottom.
std::string NestedTemplates(int levels) {
  std::string text;
  // Counts down so that the innermost template comes first and each type is declared before
  // another uses it.
  for (int i = levels - 1; i >= 0; --i) {
    char guid[40];
    // i + 1 gives each template its own GUID and keeps T0 from getting the all-zero one.
    std::snprintf(guid, sizeof guid, "%08X-0000-0000-0000-000000000000", i + 1);
    text += "template T" + std::to_string(i) + " { <" + guid + "> " +
            (i == levels - 1 ? std::string("DWORD leaf;") : "T" + std::to_string(i + 1) + " inner;") + " }\n";
  }
  return text + "T0 { 7; }\n";
}

// Two levels give "Frame {Frame {}}". The braces balance, so depth is the only thing that can make
// it fail.
std::string NestedFrames(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "Frame {";
  for (int i = 0; i < levels; ++i) text += "}";
  return text + "\n";
}

// Sizes, counts and nesting from the file are checked before they are used.
TEST(XFileLimitsTest, CountsAndNestingAreBounded) {
  // Cases on both sides pin the limits loosely: 60 nested templates and 64 nested objects must
  // pass, 100 of either must fail. Elements of an empty template take no input, so the bytes left
  // in the file do not bound their count by themselves. The small version, 10 times 10 empty
  // elements, must still pass, which shows that such arrays are legal and only their number is
  // refused.
  const struct {
    const char* what;
    std::string bytes;
    HRESULT expected;
  } cases[] = {
      {"an array count of 2^31", Text("Mesh { 2147483648; 1;2;3;; 0;; }"), DXFILEERR_PARSEERROR},
      {"an array count of 2^32-1", Text("MeshFace { 4294967295; 1, 2; }"), DXFILEERR_PARSEERROR},
      {"60 nested templates", Text(NestedTemplates(60)), DXFILEERR_NOMOREOBJECTS},
      {"100 nested templates", Text(NestedTemplates(100)), DXFILEERR_PARSEERROR},
      {"a template that holds itself",
       Text("template Loop { <00000000-0000-0000-0000-00000000000F> Loop again; }\nLoop { }"), DXFILEERR_PARSEERROR},
      {"an array of empty templates past what remains",
       Text("template E { <00000000-0000-0000-0000-0000000000E0> }\n"
            "template A { <00000000-0000-0000-0000-0000000000E1> array E e[4000000000]; }\n"
            "A { }"),
       DXFILEERR_PARSEERROR},
      // Each level alone fits in what remains; together they would loop 10^10 times.
      {"empty templates in nested arrays",
       Text("template E { <00000000-0000-0000-0000-0000000000E0> }\n"
            "template A { <00000000-0000-0000-0000-0000000000E1> array E e[100]; }\n"
            "template B { <00000000-0000-0000-0000-0000000000E2> array A a[100]; }\n"
            "template C { <00000000-0000-0000-0000-0000000000E3> array B b[100]; }\n"
            "template D { <00000000-0000-0000-0000-0000000000E4> array C c[100]; }\n"
            "template F { <00000000-0000-0000-0000-0000000000E5> array D d[100]; }\n"
            "F { }"),
       DXFILEERR_PARSEERROR},
      {"empty templates in small nested arrays",
       Text("template E { <00000000-0000-0000-0000-0000000000E0> }\n"
            "template A { <00000000-0000-0000-0000-0000000000E1> array E e[10]; }\n"
            "template B { <00000000-0000-0000-0000-0000000000E2> array A a[10]; DWORD x; }\n"
            "B { 1; }"),
       DXFILEERR_NOMOREOBJECTS},
      {"a member type no template declares",
       Text("template Odd { <00000000-0000-0000-0000-0000000000D0> Missing m; }\nOdd { 1; }"), DXFILEERR_PARSEERROR},
      {"an array sized by an unknown member",
       Text("template Odd { <00000000-0000-0000-0000-0000000000D1> array DWORD a[n]; }\nOdd { 1; }"),
       DXFILEERR_PARSEERROR},
      {"64 nested objects", Text(NestedFrames(64)), DXFILEERR_NOMOREOBJECTS},
      {"100 nested objects", Text(NestedFrames(100)), DXFILEERR_PARSEERROR},
      {"an unclosed string", Text("TextureFilename { \"open; }"), DXFILEERR_PARSEERROR},
      {"a broken GUID", Text("Frame <1234> { }"), DXFILEERR_PARSEERROR},
      {"a word where a number goes", Text("Vector { 1; two; 3; }"), DXFILEERR_PARSEERROR},
      {"a number where a child goes", Text("Vector { 1; 2; 3; 4; }"), DXFILEERR_PARSEERROR},
      {"an unclosed object", Text("Frame { Frame { }"), DXFILEERR_PARSEERROR},
  };
  // Shared by all cases, several of which declare E, A and B again. The small nested arrays must
  // still read, so templates declared by an earlier file must not get in the way of a later one.
  XFile file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FirstFailure(file, c.bytes), c.expected);
  }
}

// A binary integer list that claims more than the file holds, and a name longer than the file.
TEST(XFileLimitsTest, BinaryRecordsLongerThanTheFile) {
  // Packs 16-bit words, low byte first, after a binary header. Tokens are one word; counts and
  // integers are two, low word first, so 6, 0 is 6 and 0, 0x8000 is 0x80000000. A name packs two
  // letters into each word.
  const auto binary = [](std::initializer_list<unsigned> words) {
    std::string bytes = "xof 0302bin 0032";
    for (unsigned w : words) bytes += static_cast<char>(w & 0xFF), bytes += static_cast<char>(w >> 8);
    return bytes;
  };
  // TOKEN_NAME "Vector" (count 6), TOKEN_OBRACE, TOKEN_INTEGER_LIST with count 0x80000000, one value.
  const std::string hugeList = binary({1, 6, 0, 'V' | 'e' << 8, 'c' | 't' << 8, 'o' | 'r' << 8, 10, 6, 0, 0x8000, 1, 0});
  // TOKEN_NAME with count 0xFFFFFFFF.
  const std::string hugeName = binary({1, 0xFFFF, 0xFFFF, 'A'});
  // An unknown token.
  const std::string badToken = binary({99});
  XFile file(true);
  // 2^31 values of 4 bytes are 8 GB, but one value follows. In 32 bits that product wraps to 0, so
  // a size check done that way would let the list through.
  EXPECT_EQ(FirstFailure(file, hugeList), DXFILEERR_PARSEERROR);
  // The count is the largest a DWORD holds, and adding even 1 to it in 32 bits wraps to 0. Two
  // bytes of name follow.
  EXPECT_EQ(FirstFailure(file, hugeName), DXFILEERR_PARSEERROR);
  EXPECT_EQ(FirstFailure(file, badToken), DXFILEERR_PARSEERROR);
}

// Objects before a broken one are handed out; the failure comes after them.
TEST(XFileLimitsTest, ObjectsBeforeTheBreakStillCome) {
  XFile file;
  std::size_t objects = 0;
  // Vector takes three numbers and gets two, so the error falls in the third object.
  EXPECT_EQ(FirstFailure(file, Text("Frame A { }\nFrame B { }\nVector { 1; 2; }\n"), &objects), DXFILEERR_PARSEERROR);
  // A reader that parsed the whole file before handing anything out would give 0 here.
  EXPECT_EQ(objects, 2u);
}

}  // namespace
}  // namespace xfiletest
