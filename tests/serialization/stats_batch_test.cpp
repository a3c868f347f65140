/*
 * Checks how statistics events are packed into a compressed envelope. Small makers build events
 * with fixed fields, MakeBatch collects them, and PackStatsBatch appends the result to a byte
 * vector that the Python decoder turns back into JSON. A second test hands over batches that
 * cannot be packed and expects a false result with the output untouched.
 */
#include "serialization/stats_batch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "serialization/buffer_socket.h"
#include "tests/serialization/stats_test_util.h"

namespace {

using sertest::Hex;

std::string AsString(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Takes makers rather than events because a unique_ptr cannot be copied out of an initializer
// list. A nullptr in the list becomes an empty std::function, which tests as false and puts a null
// event into the batch.
StatsBatch MakeBatch(std::vector<std::function<std::unique_ptr<Event>()>> makers) {
  StatsBatch batch;
  for (auto& make : makers) batch.push_back(make ? make() : nullptr);
  return batch;
}

std::unique_ptr<Event> Init() {
  auto init = std::make_unique<InitStats>();
  init->startTimeMs = 1'700'000'000'000;
  init->clientVersion = CpsClientVersion;
  init->value1 = 42;
  return init;
}

std::unique_ptr<Event> Menu() {
  auto menu = std::make_unique<MenuSelect>();
  menu->time = 1500;
  menu->menuCommand = 9;
  return menu;
}

std::unique_ptr<Event> Click() {
  auto click = std::make_unique<ClickThrough>();
  click->time = 2500;
  click->quadId = 77;
  click->linkText = "http://example.test/";
  return click;
}

// Python inflates each envelope with zlib and reads the byte array's content as records: each
// holds exactly the records of its batch, back to back. Batches packed into one buffer stand one
// after the other, as in a spool file.
TEST(StatsBatch, PackedBatchesUnwrapToTheirRecordsBackToBack) {
  const StatsBatch batches[] = {
      MakeBatch({Init, Menu, Click}),
      MakeBatch({Init}),
      MakeBatch({nullptr, Init, nullptr, Click}),
  };
  // One buffer takes the three batches in turn, so PackStatsBatch has to append; before marks
  // where the current envelope begins.
  std::vector<BYTE> out;
  for (const auto& batch : batches) {
    const std::size_t before = out.size();
    ASSERT_TRUE(PackStatsBatch(batch, out));
    // A raw envelope (0x40, its base 0x38) marked compressed.
    ASSERT_GT(out.size(), before + 3);
    EXPECT_EQ(Hex(AsString(out).substr(before, 3)), "40 38 02");
  }
  // The decoder's output is compared as text, so the keys stand in alphabetical order here. The
  // third batch has four entries, two of them null, and yields two records.
  const std::string init =
      R"({"class": "InitStats", "clientVersion": 391100, "stamp1": 0, "stamp2": 0, "startTimeMs": 1700000000000, )"
      R"("time": 0, "timeOffsetMs": 0, "value1": 42})";
  const std::string menu = R"({"class": "MenuSelect", "menuCommand": 9, "time": 1500})";
  const std::string click = R"({"class": "ClickThrough", "linkText": "http://example.test/", "quadId": 77, "time": 2500})";
  EXPECT_EQ(sertest::RunDecoder("batch", AsString(out)),
            "[" + init + ", " + menu + ", " + click + "]\n"
            "[" + init + "]\n"
            "[" + init + ", " + click + "]\n");
}

TEST(StatsBatch, NothingToSendOrUnwritableSendsNothing) {
  auto huge = std::make_unique<VisitStart>();
  huge->displayText.assign(static_cast<std::size_t>(BufferSocket::kCapacity), 'x');  // outgrows the memory stream
  StatsBatch tooBig;
  tooBig.push_back(Init());
  tooBig.push_back(std::move(huge));
  struct Case {
    const char* what;
    const StatsBatch& batch;
  };
  const StatsBatch empty;
  const StatsBatch nulls = MakeBatch({nullptr, nullptr});
  for (const Case& c : {Case{"empty", empty}, Case{"only nulls", nulls}, Case{"too big", tooBig}}) {
    // The byte already present shows that a failed call neither clears the output nor leaves part
    // of an envelope in it.
    std::vector<BYTE> out = {'a'};
    EXPECT_FALSE(PackStatsBatch(c.batch, out)) << c.what;
    EXPECT_EQ(out, std::vector<BYTE>{'a'}) << c.what;
  }
}

}  // namespace
