// The collector's batches decoded by the independent python decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "events/stats_manager.h"
#include "platform/time/time.h"
#include "tests/serialization/python_test_util.h"
#include "tests/support/test_support.h"

namespace {

class StatsManagerDecodeTest : public ::testing::Test {
protected:
  void SetUp() override {
    CStatsManager::DestroyInstance();
    // A private session would build no records at all.
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
    m = CStatsManager::GetInstance();
    m->SetDataFolder(dir.path().wstring());
    m->SetUserIdSource([] { return 777; });
    std::vector<BYTE> first;
    // Drains that first batch, so that a test's own harvest begins with a fresh header.
    EXPECT_TRUE(m->Harvest(1, first));  // the batch begun at construction
  }
  void TearDown() override { CStatsManager::DestroyInstance(); }

  std::string Decode(LONG city = 1) {
    std::vector<BYTE> buffer;
    EXPECT_TRUE(m->Harvest(city, buffer));
    // Built from the iterator range, so zero bytes inside the binary batch do not cut it short.
    return sertest::RunDecoder("batch", std::string(buffer.begin(), buffer.end()));
  }

  plat::ManualClock clock;
  plat::ScopedClock scoped{clock};
  vektest::TempDir dir;
  CStatsManager* m = nullptr;
};

TEST_F(StatsManagerDecodeTest, EmptyHarvestIsOneHeader) {
  // The clock counts nanoseconds while the header holds milliseconds, hence the division. The text
  // is compared in full, so the order of the decoder's keys matters too.
  const std::string wall = std::to_string(clock.WallNanos() / 1'000'000);
  EXPECT_EQ(Decode(), "[{\"class\": \"InitStats\", \"clientVersion\": 391100, \"stamp1\": 0, \"stamp2\": 0, "
                      "\"startTimeMs\": " + wall + ", \"time\": 0, \"timeOffsetMs\": 0, \"value1\": 777}]\n");
}

// Mixes repeated and unfinished calls on purpose. The second entry into city 20 and the second
// exit add no record, and the search for "bar" closes the one before it. City 22 is still open at
// AddExitVek: it appears in the list of cities but gets no ExitCity record, so there are three
// entries and two exits.
TEST_F(StatsManagerDecodeTest, ScriptedSession) {
  m->AddVisitStart(5);
  m->AddEnterCity(20);
  m->AddEnterCity(20);
  m->UpdateLeaf(3.5f, 0.5f);
  m->UpdateLeaf(4.5f, 0.5f);
  // Shows up as sinceLastMs 10 in the third leaf change.
  clock.AdvanceMs(10);
  m->UpdateLeaf(3.5f, 0.5f);
  m->AddSearch("caf\xC3\xA9");
  m->AddSearch("bar");
  m->CompleteSearch(2, 31);
  m->AddExitCity({21, 0, ""});
  m->AddExitCity({});
  m->AddEnterCity(21);
  m->AddExitCity({0, 3, "http://a/"});
  m->AddEnterCity(22);
  m->AddExitVek();
  const std::string out = Decode();
  // The classes in order.
  std::vector<std::string> classes;
  for (std::size_t at = out.find("\"class\": \""); at != std::string::npos; at = out.find("\"class\": \"", at + 1)) {
    // Skips the ten characters of the search text, up to the first letter of the class name.
    const std::size_t start = at + 10;
    classes.push_back(out.substr(start, out.find('"', start) - start));
  }
  EXPECT_EQ(classes, (std::vector<std::string>{"InitStats", "VisitStart", "EnterCity", "LeafChange", "LeafChange",
                                               "LeafChange", "Search", "Search", "ExitCity", "EnterCity", "ExitCity",
                                               "EnterCity", "ExitVek"}))
      << out;
  // The decoder shows text bytes one by one, so UTF-8 "\xC3\xA9" reads as two characters.
  for (const char* field :
       {"\"firstVisit\": true, \"heading\": 0, \"leaf\": 3", "\"firstVisit\": false, \"heading\": 0, \"leaf\": 3",
        "\"previousLeaf\": 4, \"sameLeaf\": true, \"sinceLastMs\": 10", "\"query\": \"caf\\u00c3\\u00a9\"",
        "\"clickedEntry\": 2, \"clickedEntryValue\": 31, \"query\": \"bar\"", "\"cityIds\": [20, 21, 22]",
        "\"text\": \"http://a/\"", "\"startValue\": 5", "\"value1\": 777"})
    EXPECT_NE(out.find(field), std::string::npos) << field << "\n" << out;
}

}  // namespace
