/*
 * Tests how ResUtils collects resources, saves them as one file and loads them back. A file starts
 * with a set header, with a bare content id, or directly with resources, and the loader has to be
 * told about the last form. Written files are checked twice: by a separate Python decoder, so that
 * a matching error in writer and reader cannot hide, and by loading them with ResUtils. The
 * remaining tests cover write order, damaged files, odd set ids and failing input. Each test works
 * in its own temporary folder through the fixture.
 */
#include "net/res_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/convert.h"
#include "serialization/connection_manager_wrapper.h"
#include "tests/serialization/python_test_util.h"
#include "tests/support/test_support.h"

namespace {

// Gives each resource the same side fields, so the decoded lines differ only in type, id, data and
// name. Language 3 and value5 5 show up as the "3" and "5" around the timestamp column.
CompleteResourceCPS Resource(LONG type, LONG id, const std::string& data, const std::string& name = "n") {
  CompleteResourceCPS r;
  r.type = type;
  r.id = id;
  r.language = 3;
  // Deliberately not zero: the files must show 0 here, which proves that saving does not carry the
  // timestamp over.
  r.timestamp = 1'700'000'000'123LL;
  r.value5 = 5;
  r.SetData(data.data(), static_cast<LONG>(data.size()));
  r.value7 = CompleteResourceCPS::kLocalValue7;
  r.value8 = CompleteResourceCPS::kLocalValue8;
  r.name = name;
  return r;
}

// The length is passed explicitly so that zero bytes inside the data survive; a resource without
// data reads as empty.
std::string DataOf(const CompleteResourceCPS& r) {
  return r.data.data ? std::string(reinterpret_cast<const char*>(r.data.data.get()), r.data.length) : std::string();
}

// The file as the independent decoder reads it, one record a line.
std::string Decode(const std::filesystem::path& file) {
  return sertest::RunPython({(vektest::SourceDir() / "tests/net/res_set_file.py").string(), file.string()});
}

class ResUtilsTest : public ::testing::Test {
protected:
  std::wstring Path(const std::string& name) const { return plat::Utf8ToWide((dir / name).string()); }

  // Loads the file; the resources handed on, in order.
  bool LoadAll(ResUtils& utils, const std::string& name, LONG& contentId, bool resourcesOnly,
               std::vector<std::unique_ptr<CompleteResourceCPS>>& out) {
    // Each resource is handed over by unique_ptr, so out owns it even when the load fails later
    // on.
    return utils.Load(
        Path(name), [&](std::unique_ptr<CompleteResourceCPS> r) { out.push_back(std::move(r)); }, contentId,
        resourcesOnly);
  }

  vektest::TempDir dir;
};

TEST_F(ResUtilsTest, SaveWithHeaderAndLoadBack) {
  ResUtils writer;
  ASSERT_TRUE(writer.SetHeader(77, 11));
  ASSERT_TRUE(writer.AddResourceCopy(Resource(20015, 1, "<ui/>", "welcome.xml")));
  // The data holds a zero byte, so its length of 6 has to be given; as a C string it would end
  // after four bytes.
  ASSERT_TRUE(writer.AddResourceCopy(Resource(20016, 2, std::string("\x89PNG\0\x01", 6), "welcome.png")));
  // The header set above wins over the content id given here: the file carries 77, not 5.
  ASSERT_TRUE(writer.Save(Path("set.vrs"), 5, false, 0));
  // Saving empties the list and drops the header.
  LONG contentId = 0;
  ResourceTypeSet setId = 0;
  EXPECT_FALSE(writer.GetHeader(contentId, setId));
  // Fails because the successful save above emptied the list; adding resources again is needed
  // before another save.
  EXPECT_FALSE(writer.Save(Path("again.vrs"), 5, false, 0));

  EXPECT_EQ(Decode(dir / "set.vrs"),
            "ResourceSetHeaderCPS 77 11 Startupwelcomescreen3.9- [20015,20016]\n"
            "CompleteResourceCPS 20015 1 3 0 5 3c75692f3e 0 99999999 welcome.xml\n"
            "CompleteResourceCPS 20016 2 3 0 5 89504e470001 0 99999999 welcome.png\n");

  ResUtils reader;
  std::vector<std::unique_ptr<CompleteResourceCPS>> loaded;
  ASSERT_TRUE(LoadAll(reader, "set.vrs", contentId, false, loaded));
  EXPECT_EQ(contentId, 77);
  ASSERT_TRUE(reader.GetHeader(contentId, setId));
  EXPECT_EQ(contentId, 77);
  EXPECT_EQ(setId, 11);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0]->type, 20015);
  EXPECT_EQ(loaded[0]->timestamp, 0);
  EXPECT_EQ(loaded[0]->name, "welcome.xml");
  EXPECT_EQ(DataOf(*loaded[1]), std::string("\x89PNG\0\x01", 6));
}

TEST_F(ResUtilsTest, WithoutAHeaderSetTheContentIdStandsFirst) {
  ResUtils writer;
  ASSERT_TRUE(writer.AddResourceCopy(Resource(10000, 9, "city")));
  // No SetHeader call came before, so the content id 42 is written as a record of its own ahead of
  // the resources.
  ASSERT_TRUE(writer.Save(Path("ided.vrs"), 42, false, 0));
  EXPECT_EQ(Decode(dir / "ided.vrs"),
            "IdentifiedCPS 42\n"
            "CompleteResourceCPS 10000 9 3 0 5 63697479 0 99999999 n\n");

  ResUtils reader;
  LONG contentId = 0;
  std::vector<std::unique_ptr<CompleteResourceCPS>> loaded;
  ASSERT_TRUE(LoadAll(reader, "ided.vrs", contentId, false, loaded));
  EXPECT_EQ(contentId, 42);
  ASSERT_EQ(loaded.size(), 1u);
  ResourceTypeSet setId = 0;
  // A content id on its own is not a header: the load reports 42, yet there is no set id to ask
  // for.
  EXPECT_FALSE(reader.GetHeader(contentId, setId));
}

TEST_F(ResUtilsTest, AFileWithoutHeaderLoadsOnlyAsResources) {
  ResUtils writer;
  ASSERT_TRUE(writer.SetHeader(1, 4));
  ASSERT_TRUE(writer.AddResourceCopy(Resource(2003, 1, "a")));
  ASSERT_TRUE(writer.AddResourceCopy(Resource(2004, 2, "b")));
  // The third argument leaves out everything but the resources: neither the header with content id
  // 1 nor the id 8 given here reaches the file.
  ASSERT_TRUE(writer.Save(Path("bare.vrs"), 8, true, 0));
  EXPECT_EQ(Decode(dir / "bare.vrs"),
            "CompleteResourceCPS 2003 1 3 0 5 61 0 99999999 n\n"
            "CompleteResourceCPS 2004 2 3 0 5 62 0 99999999 n\n");

  ResUtils reader;
  // Starts at -1 so that the checks below can tell an untouched value from one that was read.
  LONG contentId = -1;
  std::vector<std::unique_ptr<CompleteResourceCPS>> loaded;
  // Without the resourcesOnly flag the file must begin with a header or a content id. A resource
  // in that place fails the load before anything is handed on.
  EXPECT_FALSE(LoadAll(reader, "bare.vrs", contentId, false, loaded));
  EXPECT_TRUE(loaded.empty());
  EXPECT_EQ(contentId, -1);
  ASSERT_TRUE(LoadAll(reader, "bare.vrs", contentId, true, loaded));
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(DataOf(*loaded[1]), "b");
  EXPECT_EQ(contentId, -1);

  // Without a receiver nothing can take the resources: the load stops at the first.
  EXPECT_FALSE(reader.Load(Path("bare.vrs"), nullptr, contentId, true));
}

TEST_F(ResUtilsTest, PreferredTypeIsWrittenFirstKeepingEachGroupsOrder) {
  ResUtils writer;
  ASSERT_TRUE(writer.AddResourceCopy(Resource(20002, 1, "t1")));
  ASSERT_TRUE(writer.AddResourceCopy(Resource(20001, 2, "x1")));
  ASSERT_TRUE(writer.AddResourceCopy(Resource(20002, 3, "t2")));
  ASSERT_TRUE(writer.AddResourceCopy(Resource(20001, 4, "x2")));
  ASSERT_TRUE(writer.AddResourceCopy(Resource(10002, 5, "o")));
  // Type 20001 is preferred, so its ids 2 and 4 go first. The rest follow as they were added, not
  // sorted by type: 1, 3, 5.
  ASSERT_TRUE(writer.Save(Path("order.vrs"), 0, true, 20001));

  ResUtils reader;
  LONG contentId = 0;
  std::vector<std::unique_ptr<CompleteResourceCPS>> loaded;
  ASSERT_TRUE(LoadAll(reader, "order.vrs", contentId, true, loaded));
  std::vector<LONG> ids;
  for (const auto& r : loaded) ids.push_back(r->id);
  EXPECT_EQ(ids, (std::vector<LONG>{2, 4, 1, 3, 5}));
}

TEST_F(ResUtilsTest, ATrailingPartialRecordHandsOverTheCompleteOnesAndFails) {
  // Bytes that do not compress, so that each record is longer than the cuts below.
  const auto noise = [](LONG id) {
    std::string bytes(300, '\0');
    // A xorshift generator seeded by the id: the same id gives the same bytes again, so the loaded
    // data can be compared without storing it. The seed must not be zero, because such a generator
    // would then yield only zeros.
    unsigned x = 2463534242u + static_cast<unsigned>(id);
    for (char& c : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    return bytes;
  };
  ResUtils writer;
  ASSERT_TRUE(writer.SetHeader(3, 12));
  for (LONG id = 1; id <= 3; ++id) ASSERT_TRUE(writer.AddResourceCopy(Resource(20017, id, noise(id))));
  ASSERT_TRUE(writer.Save(Path("whole.vrs"), 0, false, 0));
  const std::string whole = vektest::ReadFile(dir / "whole.vrs");

  // The last record short of one byte or of thirty; stray bytes after complete records.
  const struct {
    std::string bytes;
    // How many whole records the damaged file still holds. A cut falls inside the third record and
    // leaves 2, while stray bytes come after it and leave 3.
    std::size_t complete;
  } cases[] = {
      {whole.substr(0, whole.size() - 1), 2},
      {whole.substr(0, whole.size() - 30), 2},
      {whole + "\x40\x38", 3},
      {whole + "junk", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    vektest::WriteFile(dir / "damaged.vrs", c.bytes);
    ResUtils reader;
    LONG contentId = 0;
    std::vector<std::unique_ptr<CompleteResourceCPS>> loaded;
    // A false result does not mean that nothing arrived: the receiver already holds the complete
    // resources, and a caller has to decide what to do with them.
    EXPECT_FALSE(LoadAll(reader, "damaged.vrs", contentId, false, loaded));
    // The header stands at the front and is read before the damage, so the content id is set even
    // though the load fails.
    EXPECT_EQ(contentId, 3);
    ASSERT_EQ(loaded.size(), c.complete);
    for (const auto& r : loaded) EXPECT_EQ(DataOf(*r), noise(r->id));
  }
}

TEST_F(ResUtilsTest, HeaderSetIdReadsAs16OutsideOneToFifteen) {
  const struct {
    LONG stored;
    ResourceTypeSet read;
  } cases[] = {{0, 16}, {42, 16}, {-1, 16}, {16, 16}, {1, 1}, {15, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // A header with any set id, as another writer may have stored it.
    ResourceSetHeaderCPS header;
    header.contentId = 9;
    header.typeSet = c.stored;
    BYTE* bytes = nullptr;
    // The record is serialized directly because SetHeader refuses ids such as 42. The call hands
    // back a new buffer, which the caller has to free with delete[].
    const unsigned length = CpsObjectToBytes(&header, &bytes, true);
    const std::string file(reinterpret_cast<const char*>(bytes), length);
    delete[] bytes;
    vektest::WriteFile(dir / "header.vrs", file);

    ResUtils reader;
    LONG contentId = 0;
    std::vector<std::unique_ptr<CompleteResourceCPS>> loaded;
    // A header with no resources after it is a complete file, so the load succeeds.
    ASSERT_TRUE(LoadAll(reader, "header.vrs", contentId, false, loaded));
    // No lookup yields -5, so a value that GetHeader failed to write would show.
    ResourceTypeSet setId = -5;
    ASSERT_TRUE(reader.GetHeader(contentId, setId));
    EXPECT_EQ(contentId, 9);
    EXPECT_EQ(setId, c.read);
  }

  ResUtils utils;
  EXPECT_FALSE(utils.SetHeader(1, 42));
  // Zero is accepted, unlike 42, but it reads back as 16 just as a stored zero does.
  EXPECT_TRUE(utils.SetHeader(1, 0));
  LONG contentId = 0;
  ResourceTypeSet setId = 0;
  ASSERT_TRUE(utils.GetHeader(contentId, setId));
  EXPECT_EQ(setId, 16);
}

TEST_F(ResUtilsTest, NothingToSaveOrNothingToReadFails) {
  ResUtils utils;
  EXPECT_FALSE(utils.Save(Path("empty.vrs"), 1, false, 0));
  // The refused save must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.vrs"));
  ASSERT_TRUE(utils.AddResourceCopy(Resource(1, 1, "x")));
  EXPECT_FALSE(utils.Save(L"", 1, false, 0));
  EXPECT_FALSE(utils.Save(Path("missing-folder/set.vrs"), 1, false, 0));
  // A failed save keeps the list.
  EXPECT_TRUE(utils.Save(Path("set.vrs"), 1, false, 0));

  LONG contentId = 0;
  std::vector<std::unique_ptr<CompleteResourceCPS>> loaded;
  EXPECT_FALSE(LoadAll(utils, "nothing-here.vrs", contentId, false, loaded));
  vektest::WriteFile(dir / "zero.vrs", "");
  // An empty file fails like a missing one, whereas a file with only a header loads.
  EXPECT_FALSE(LoadAll(utils, "zero.vrs", contentId, false, loaded));
}

TEST_F(ResUtilsTest, ResourcesFromFilesAndDataToFiles) {
  vektest::WriteFile(dir / "texture.png", std::string("\x89PNG\r\n\x1a\n", 8));
  vektest::WriteFile(dir / "empty.bin", "");
  ResUtils utils;
  // A missing or empty file adds nothing to the list, which the single record decoded below
  // confirms.
  EXPECT_FALSE(utils.AddResourceFromFile(Path("absent.png"), 20002, 1, 0, 0, 0, 0, "absent.png"));
  EXPECT_FALSE(utils.AddResourceFromFile(Path("empty.bin"), 20002, 1, 0, 0, 0, 0, "empty.bin"));
  ASSERT_TRUE(utils.AddResourceFromFile(Path("texture.png"), 20002, 7, 2, 5, CompleteResourceCPS::kLocalValue7,
                                        CompleteResourceCPS::kLocalValue8, "texture.png"));
  ASSERT_TRUE(utils.Save(Path("one.vrs"), 4, false, 0));
  EXPECT_EQ(Decode(dir / "one.vrs"),
            "IdentifiedCPS 4\n"
            "CompleteResourceCPS 20002 7 2 0 5 89504e470d0a1a0a 0 99999999 texture.png\n");

  LONG contentId = 0;
  std::vector<std::unique_ptr<CompleteResourceCPS>> loaded;
  ASSERT_TRUE(LoadAll(utils, "one.vrs", contentId, false, loaded));
  ASSERT_EQ(loaded.size(), 1u);
  // Writes the bare data without any record around it. The bytes include "\r\n" and a lone "\n",
  // so a write that translated line ends would change them.
  ASSERT_TRUE(utils.WriteResourceData(Path("out.png"), *loaded[0]));
  EXPECT_EQ(vektest::ReadFile(dir / "out.png"), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(ResUtilsTest, WholeFileHelpers) {
  // The zero in the middle shows that the helpers go by length and not by a terminator.
  const BYTE bytes[] = {1, 0, 2};
  EXPECT_FALSE(ResUtils::WriteWholeFile(Path("a.bin"), nullptr, 3));
  EXPECT_FALSE(ResUtils::WriteWholeFile(L"", bytes, 3));
  ASSERT_TRUE(ResUtils::WriteWholeFile(Path("a.bin"), bytes, 3));
  std::unique_ptr<BYTE[]> read;
  ULONG length = 0;
  ASSERT_TRUE(ResUtils::ReadWholeFile(Path("a.bin"), read, length));
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.get()), 3), std::string("\1\0\2", 3));
  vektest::WriteFile(dir / "empty.bin", "");
  // Reading treats an empty file as a failure, so a caller cannot tell it from a missing one by
  // the result.
  EXPECT_FALSE(ResUtils::ReadWholeFile(Path("empty.bin"), read, length));
  EXPECT_FALSE(ResUtils::ReadWholeFile(Path("absent.bin"), read, length));
}

}  // namespace
