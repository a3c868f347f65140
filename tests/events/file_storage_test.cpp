/*
 * Tests how storage boxes are saved to and loaded from files, in a binary format that restores
 * them and a text format meant for reading. The helpers build binary elements byte by byte, so
 * damaged and hostile files can be put together without the writer. The fixture gives each test
 * its own folder and a way to load raw bytes. Saved files are compared with exact contents, and
 * loading is checked by its result and by the number of elements the root box keeps.
 */
#include "events/file_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/test_support.h"

using namespace Vekra;

namespace {

// The length is given because the string contains zeros; without it the text would end after the
// first byte.
const std::string kHeader("_\0B\0I\0N\0_\0\0\0", 12);

// Little-endian int32, as the binary format stores it.
std::string I32(std::int32_t v) {
  std::string s(4, '\0');
  // The cast to unsigned comes before the shift so that negative values work too: -1 gives four FF
  // bytes.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

std::string ValueElem(std::int32_t type, const std::string& bytes) {
  // A value element is its type, a zero byte, the length and then the bytes, so 9 bytes stand
  // before the value.
  return I32(type) + std::string(1, '\0') + I32(static_cast<std::int32_t>(bytes.size())) + bytes;
}

// A box element has a 1 after the type and no length. The nested box follows directly, beginning
// with its own element count.
std::string BoxElem(const std::string& nestedBox) { return I32(DT_BIN) + std::string(1, '\1') + nestedBox; }

// {INT 1, box{STR "ab", FL 0.5}}: the example every format test here starts from.
void FillExample(CVekIOStorageBox& root) {
  root.AppendInt(1);
  // The nested box comes from the root, so it is of the root's own kind. It is filled first and
  // then moved into the root, after which `nested` must not be used.
  auto nested = root.NewBox();
  nested->AppendString(L"ab");
  nested->AppendFloat(0.5f);
  root.AppendBox(std::move(nested));
}

class FileStorage : public ::testing::Test {
protected:
  std::wstring PathOf(const std::string& name) const {
    return plat::Utf8ToWide((dir / name).string());
  }
  // Loads `bytes` as a binary storage file.
  bool LoadBytes(const std::string& bytes, CVekIOBinFileStorage& storage) const {
    vektest::WriteFile(dir / "in.bin", bytes);
    storage.SetFileName(PathOf("in.bin").c_str());
    return storage.Load();
  }

  vektest::TempDir dir;
};

TEST_F(FileStorage, BinaryGoldenBytes) {
  CVekIOBinFileStorage storage;
  FillExample(*storage.GetBox());
  storage.SetFileName(PathOf("HLEventsRec.bin").c_str());
  ASSERT_TRUE(storage.Save());

  // The pieces are separate literals because \x00 followed directly by the letter a would be read
  // as one longer hex escape. Their explicit lengths keep the zeros and add up to 66 bytes.
  const std::string expected =
      kHeader +                                                        // "_BIN_" NUL in UTF-16LE
      std::string("\x02\x00\x00\x00", 4) +                            // root: 2 elements
      std::string("\x01\x00\x00\x00" "\x00" "\x04\x00\x00\x00" "\x01\x00\x00\x00", 13) +  // INT, value, len 4, 1
      std::string("\x05\x00\x00\x00" "\x01", 5) +                     // BIN, box
      std::string("\x02\x00\x00\x00", 4) +                            //   2 elements
      std::string("\x00\x00\x00\x00" "\x00" "\x06\x00\x00\x00" "a\0b\0\0\0", 15) +  //   STR, len 6, "ab" NUL
      std::string("\x03\x00\x00\x00" "\x00" "\x04\x00\x00\x00" "\x00\x00\x00\x3f", 13);  // FL, len 4, 0.5f
  EXPECT_EQ(vektest::ReadFile(dir / "HLEventsRec.bin"), expected);
}

TEST_F(FileStorage, TextExampleLines) {
  CVekIOTextFileStorage storage;
  FillExample(*storage.GetBox());
  storage.SetFileName(PathOf("HLEventsRec.txt").c_str());
  ASSERT_TRUE(storage.Save());
  // Each box line starts with its element count, then type and value pairs. A string also gives
  // its length. A nested box goes on lines of its own, indented by two spaces, and no line end
  // follows the last line.
  EXPECT_EQ(vektest::ReadFile(dir / "HLEventsRec.txt"),
            "_TXT_\r\n"
            "MAINBOX\r\n"
            "2;INT;1;BIN\r\n"
            "  2;STR;2;\"ab\";FL;0.5000\r\n"
            "/BIN\r\n"
            "/MAINBOX");
}

TEST_F(FileStorage, TextFormatsEveryTypeAndIndentsNestedBoxes) {
  CVekIOTextFileStorage storage;
  CVekIOStorageBox& root = *storage.GetBox();
  root.AppendInt64(-5000000000LL);
  root.AppendFloat(1.0f / 3);
  root.AppendDouble(2.0 / 3);
  root.AppendString(L"\u00e9t\u00e9");
  auto middle = root.NewBox();
  auto inner = root.NewBox();
  inner->AppendInt(-1);
  middle->AppendBox(std::move(inner));
  root.AppendBox(std::move(middle));
  CStorageElem bytes;
  bytes.SetBin("xy", 2);
  root.AppendElementCopy(&bytes);
  storage.SetFileName(PathOf("t.txt").c_str());
  ASSERT_TRUE(storage.Save());
  // The string length counts characters, so it is 3 although the text takes 5 bytes in UTF-8.
  // After a nested box the parent's line goes on behind /BIN. The raw bytes show only their type.
  // Floats have four decimals and doubles eight.
  EXPECT_EQ(vektest::ReadFile(dir / "t.txt"),
            "_TXT_\r\n"
            "MAINBOX\r\n"
            "6;I64;-5000000000;FL;0.3333;DB;0.66666667;STR;3;\"\xC3\xA9t\xC3\xA9\";BIN\r\n"
            "  1;BIN\r\n"
            "    1;INT;-1\r\n"
            "  /BIN\r\n"
            "/BIN;BIN\r\n"
            "/MAINBOX");

  // The text is for people: loading checks the first line and restores nothing.
  CVekIOTextFileStorage reader;
  reader.SetFileName(PathOf("t.txt").c_str());
  EXPECT_TRUE(reader.Load());
  EXPECT_EQ(reader.GetBox()->Count(), 0u);
}

TEST_F(FileStorage, TextLoadChecksTheFirstLine) {
  const std::pair<std::string, bool> cases[] = {
      {"_TXT_\r\nMAINBOX", true}, {"_TXT_\n", true}, {"_TXT_", false}, {"_txt_\r\n", false}, {"", false}};
  // The first line must match exactly, case included, and must be ended; a lone LF is enough.
  for (const auto& [content, accepted] : cases) {
    vektest::WriteFile(dir / "x.txt", content);
    CVekIOTextFileStorage storage;
    storage.SetFileName(PathOf("x.txt").c_str());
    EXPECT_EQ(storage.Load(), accepted) << content;
  }
}

TEST_F(FileStorage, BinaryRoundTripKeepsTypesLengthsAndBytes) {
  CVekIOBinFileStorage storage;
  CVekIOStorageBox& root = *storage.GetBox();
  FillExample(root);
  root.AppendInt64(-1234567890123LL);
  root.AppendDouble(-0.25);
  CStorageElem bytes;
  // A zero byte and one above 0x7F, with the length given, show that the bytes are not treated as
  // text.
  bytes.SetBin("\0\xff", 2);
  root.AppendElementCopy(&bytes);
  auto deep = root.NewBox();
  auto deeper = root.NewBox();
  deeper->AppendString(L"\U0001F600 z");
  deep->AppendBox(std::move(deeper));
  root.AppendBox(std::move(deep));
  storage.SetFileName(PathOf("r.bin").c_str());
  ASSERT_TRUE(storage.Save());

  CVekIOBinFileStorage loaded;
  loaded.SetFileName(PathOf("r.bin").c_str());
  ASSERT_TRUE(loaded.Load());
  CVekIOStorageBox& back = *loaded.GetBox();
  // Unread begins at the read position, so the box is rewound to compare it from its first
  // element.
  root.Rewind();
  ASSERT_EQ(back.Count(), root.Count());
  auto a = root.Unread().begin();
  auto b = back.Unread().begin();
  // Only the end of the first box is tested, which is enough because the counts were asserted
  // equal above.
  for (; a != root.Unread().end(); ++a, ++b) {
    EXPECT_EQ((*b)->GetType(), (*a)->GetType());
    EXPECT_EQ((*b)->GetLength(), (*a)->GetLength());
    EXPECT_EQ((*b)->IsBox(), (*a)->IsBox());
    // Boxes have no flat bytes to compare; their contents are read one by one below.
    if (!(*a)->IsBox()) {
      EXPECT_EQ(0, std::memcmp((*b)->GetData(), (*a)->GetData(), static_cast<std::size_t>((*a)->GetLength())));
    }
  }

  std::int32_t i = 0;
  ASSERT_TRUE(back.ReadInt(&i));
  std::unique_ptr<CVekIOStorageBox> nested;
  ASSERT_TRUE(back.ReadBox(&nested));
  CString s;
  ASSERT_TRUE(nested->ReadString(&s));  // a nested box comes back rewound
  EXPECT_EQ(s, L"ab");
  // These calls are only there to step over the 64-bit integer, the double and the raw bytes, so
  // their results are ignored. The next element is the box with two levels.
  for (int skip = 0; skip < 3; ++skip) back.ReadInt(&i);
  ASSERT_TRUE(back.ReadBox(&nested));
  std::unique_ptr<CVekIOStorageBox> innermost;
  ASSERT_TRUE(nested->ReadBox(&innermost));
  ASSERT_TRUE(innermost->ReadString(&s));
  EXPECT_EQ(s, L"\U0001F600 z");
}

TEST_F(FileStorage, LoadRefusesForeignAndMissingFilesAndKeepsTheBox) {
  const std::string cases[] = {"", "_BIN", std::string("_\0B\0I\0N\0", 8), std::string("_\0B\0I\0X\0_\0\0\0", 12),
                               std::string("_\0B\0I\0N\0_\0X\0", 12) + I32(0)};
  for (const std::string& content : cases) {
    CVekIOBinFileStorage storage;
    // This element shows whether a refused load touched the box: it must still be there
    // afterwards.
    storage.GetBox()->AppendInt(42);
    EXPECT_FALSE(LoadBytes(content, storage)) << content.size();
    EXPECT_EQ(storage.GetBox()->Count(), 1u);
  }
  CVekIOBinFileStorage missing;
  missing.SetFileName(PathOf("nowhere.bin").c_str());
  EXPECT_FALSE(missing.Load());
  CVekIOBinFileStorage unnamed;
  // Without a file name there is nothing to open, so both calls fail.
  EXPECT_FALSE(unnamed.Load());
  EXPECT_FALSE(unnamed.Save());
}

TEST_F(FileStorage, ShortFilesLoadWhatIsThere) {
  struct Case {
    const char* what;
    std::string body;
    std::size_t elements;
  } cases[] = {
      // Missing header bytes count as zero, so "_BIN_" alone is a header.
      {"header without its NUL", "", 0},
      {"header only", kHeader, 0},
      {"ends after the count", kHeader + I32(3), 0},
      {"ends inside the second element", kHeader + I32(3) + ValueElem(DT_INT, I32(1)) + I32(DT_INT), 1},
      {"value cut short", kHeader + I32(2) + ValueElem(DT_INT, I32(1)) + I32(DT_INT) + '\0' + I32(4) + "ab", 1},
      {"count of zero", kHeader + I32(0) + ValueElem(DT_INT, I32(1)), 0},
      {"negative count", kHeader + I32(-1) + ValueElem(DT_INT, I32(1)), 0},
  };
  // Ten bytes, the header without its last two. They contain zeros, so the length has to be given.
  cases[0].body = std::string("_\0B\0I\0N\0_\0", 10);
  for (const auto& c : cases) {
    CVekIOBinFileStorage storage;
    storage.GetBox()->AppendInt(42);
    EXPECT_TRUE(LoadBytes(c.body, storage)) << c.what;
    // The 42 put in before is gone in every case, since an accepted header replaces the contents.
    // A value announced with 4 bytes but holding 2 is dropped whole, and the element before it
    // stays.
    EXPECT_EQ(storage.GetBox()->Count(), c.elements) << c.what;
  }
}

TEST_F(FileStorage, HostileBoxesFailCleanly) {
  // 100000 boxes, each holding the next; the innermost holds an INT.
  std::string deep;
  // Each round adds 9 bytes: a count of 1, the type and the box flag. The empty nested part is
  // filled by the next round's count, so the boxes nest without closing marks.
  for (int level = 0; level < 100000; ++level) deep += I32(1) + BoxElem("");
  deep += I32(1) + ValueElem(DT_INT, I32(7));
  struct Case {
    const char* what;
    std::string body;
    std::size_t elements;  // what the root keeps
  } cases[] = {
      {"huge length", I32(2) + ValueElem(DT_INT, I32(1)) + I32(DT_BIN) + '\0' + I32(0x7FFFFFFF) + "abc", 1},
      {"length past the end", I32(1) + I32(DT_BIN) + '\0' + I32(100) + "abc", 0},
      {"negative length", I32(1) + I32(DT_BIN) + '\0' + I32(-8) + "abcdefgh", 0},
      {"odd text length", I32(2) + ValueElem(DT_INT, I32(1)) + ValueElem(DT_STR, std::string("a\0b", 3)), 1},
      {"huge count", I32(0x7FFFFFFF) + ValueElem(DT_INT, I32(1)), 1},
      {"deep nesting", deep, 1},
  };
  for (const auto& c : cases) {
    CVekIOBinFileStorage storage;
    EXPECT_TRUE(LoadBytes(kHeader + c.body, storage)) << c.what;
    // A bad length ends the reading but keeps the elements before it. Three bytes cannot be a
    // string of 16-bit units, and a huge count yields only the elements the file really holds.
    EXPECT_EQ(storage.GetBox()->Count(), c.elements) << c.what;
  }

  // The nesting cap: the levels above it stay, nothing below is read.
  CVekIOBinFileStorage storage;
  ASSERT_TRUE(LoadBytes(kHeader + deep, storage));
  int depth = 0;
  // Counts the boxes that hold something, the root included. The walk ends at an empty box, or at
  // a value, for which Box() gives null.
  for (const CVekIOStorageBox* box = storage.GetBox(); box && !box->Unread().empty();
       box = box->Unread().front()->Box())
    ++depth;
  EXPECT_EQ(depth, kMaxStorageBoxDepth);
}

TEST_F(FileStorage, TextWithoutTerminatorReadsOnlyItsOwnBytes) {
  CVekIOBinFileStorage storage;
  // Saving writes a NUL after a string, as the 6 bytes for "ab" show. This element has 4 bytes and
  // no NUL, so the length alone must end the text.
  ASSERT_TRUE(LoadBytes(kHeader + I32(1) + ValueElem(DT_STR, std::string("h\0i\0", 4)), storage));
  CString s;
  ASSERT_TRUE(storage.GetBox()->ReadString(&s));
  EXPECT_EQ(s, L"hi");
}

TEST_F(FileStorage, SaveReportsAFileThatCannotBeWritten) {
  CVekIOBinFileStorage bin;
  bin.GetBox()->AppendInt(1);
  bin.SetFileName(PathOf("missing-folder/x.bin").c_str());
  EXPECT_FALSE(bin.Save());
  CVekIOTextFileStorage text;
  text.SetFileName(PathOf("missing-folder/x.txt").c_str());
  EXPECT_FALSE(text.Save());
  // On Linux this device can be opened but refuses all data as if the disk were full. Where it
  // does not exist, the check is skipped.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    bin.SetFileName(L"/dev/full");
    EXPECT_FALSE(bin.Save());  // the write fails when the stream is flushed
  }
}

TEST_F(FileStorage, BoxesWithoutAFileNeitherReadNorWrite) {
  CVekIOBinFileStorageBox bin;
  bin.AppendInt(1);
  // These boxes were made directly and not by a storage, so they have no file. Both calls fail and
  // leave the element in place.
  EXPECT_FALSE(bin.Write());
  EXPECT_FALSE(bin.Read());
  EXPECT_EQ(bin.Count(), 1u);
  CVekIOTextFileStorageBox text;
  text.AppendInt(1);
  EXPECT_FALSE(text.Read());
  EXPECT_EQ(text.Count(), 1u);
  auto kind = text.NewBox();
  // NewBox must give a box of the same class as its parent, so that nested boxes use the same
  // format.
  EXPECT_NE(dynamic_cast<CVekIOTextFileStorageBox*>(kind.get()), nullptr);
}

}  // namespace
