// Files of the binary storage decoded by an independent decoder written in Python
// (storage_decode.py), and an event record read back through it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "events/file_storage.h"
#include "events/hl_event.h"
#include "tests/support/test_support.h"

using namespace Vekra;

namespace {

// Runs the Python decoder on the file and returns what it printed. Stderr is merged into the
// output, so a Python traceback appears in the failed comparison.
std::string Decode(const std::filesystem::path& file) {
  const std::string script = (vektest::SourceDir() / "tests/events/storage_decode.py").string();
  const std::string command = "python3 '" + script + "' '" + file.string() + "' 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot start python3";
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  const int status = pclose(pipe);
  // A non-zero status is added to the text, so a decoder that printed the expected line and then
  // failed still breaks the comparison.
  if (status != 0) out += "[exit status " + std::to_string(status) + "]";
  return out;
}

TEST(StorageDecode, EveryTypeAndNestingDecodesIndependently) {
  vektest::TempDir dir;
  CVekIOBinFileStorage storage;
  CVekIOStorageBox& root = *storage.GetBox();
  root.AppendInt(-2);
  // This is 1099511627776, too large for 32 bits, so a value cut to an int would show in the
  // decoded text.
  root.AppendInt64(1LL << 40);
  root.AppendFloat(0.75f);
  root.AppendDouble(-1.5);
  // One character fits in 16 bits and one does not; the decoder prints the second as the surrogate
  // pair d83d, de00.
  root.AppendString(L"\u00e9\U0001F600");
  CStorageElem bytes;
  bytes.SetBin("\x01\xfe", 2);
  root.AppendElementCopy(&bytes);
  auto nested = root.NewBox();
  // An empty box two levels down checks that a box without elements decodes as an empty list.
  nested->AppendBox(nested->NewBox());
  nested->AppendString(L"ab");
  root.AppendBox(std::move(nested));
  const auto file = dir / "all.bin";
  storage.SetFileName(plat::Utf8ToWide(file.string()).c_str());
  ASSERT_TRUE(storage.Save());
  EXPECT_EQ(Decode(file),
            R"([["INT", -2], ["I64", 1099511627776], ["FL", 0.75], ["DB", -1.5], )"
            R"(["STR", "\u00e9\ud83d\ude00"], ["BIN", "01fe"], ["BOX", [["BOX", []], ["STR", "ab"]]]])"
            "\n");
}

TEST(StorageDecode, AnEventRecordAsStored) {
  vektest::TempDir dir;
  CVekIOBinFileStorage storage;
  CHLEvent event(HLE_ChangeView);
  event.AddParamInt(L"View", 2);
  event.AddParamString(L"Url", L"abc");
  event.AddParamDouble(L"Zoom", 0.5);
  auto box = storage.GetBox()->NewBox();
  ASSERT_TRUE(event.Serialize(box.get()));
  storage.GetBox()->AppendBox(std::move(box));
  const auto file = dir / "event.bin";
  storage.SetFileName(plat::Utf8ToWide(file.string()).c_str());
  ASSERT_TRUE(storage.Save());
  // The parameters are stored as Url, View, Zoom although View was added first. The INT 3 ahead of
  // them matches their number, and a parameter takes four elements: for View its name, 1, 4 and
  // the value 2.
  EXPECT_EQ(Decode(file),
            R"([["BOX", [["INT", 1], ["STR", "HLE_ChangeView"], ["INT", 0], ["INT", 3], )"
            R"(["STR", "Url"], ["INT", 0], ["INT", 8], ["STR", "abc"], )"
            R"(["STR", "View"], ["INT", 1], ["INT", 4], ["INT", 2], )"
            R"(["STR", "Zoom"], ["INT", 4], ["INT", 8], ["DB", 0.5]]]])"
            "\n");
}

}  // namespace
