/*
 * Tests the records that carry other statistics data: the wrapper classes with their base chains,
 * the carrier packets and the event array. Records are serialized, compared with expected bytes or
 * with the Python decoder's view, and read back through CpsReader. Further tests cover who frees
 * the array's elements, what a read that fails halfway leaves behind, how a block of length zero
 * travels and how deep arrays may nest. The byte 7a opens a present array and 7b stands for an
 * absent one or a null element.
 */
#include "serialization/stats_carriers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/serialization/stats_test_util.h"

namespace {

using sertest::Bytes;
using sertest::FillOrdinals;
using sertest::Hex;
using sertest::Serialize;

using sertest::ObjectReadError;

// The helper also compares the number of records: eight classes at 20 each must give 160, so a
// generator that stops early fails the test.
TEST(StatsCarriers, RandomRecordsOfEveryClassRoundTrip) {
  sertest::ExpectRandomRecordsRoundTrip({"StatsWrapping", "StatsWrapper2", "StatsWrapper3", "StatsWrapperMk2",
                                         "StatsWrapper", "StartStatsPacket", "StatsCarrierCPS", "ServerToFESStatsCPS"},
                                        20);
}

// The tags run from the most derived class down to the innermost base: 26 is StatsWrapper3, 25
// StatsWrapper2 and 3c StatsWrapping. The fields then follow in the opposite order, which is why
// value1 of the base comes right after the tags.
TEST(StatsCarriers, RecordsOpenWithTheirTagChains) {
  StatsWrapper3 wrapper3;
  wrapper3.value1 = 0x11;
  wrapper3.value7 = 0x77;
  StatsWrapper wrapper;
  wrapper.value1 = 0x11;
  wrapper.flagA = true;
  StatsCarrierCPS carrier;
  carrier.value1 = 0x11;
  ServerToFESStatsCPS server;
  server.value1 = 0x11;
  StartStatsPacket packet;
  packet.time = 0x22;
  packet.value1 = 0x11;
  struct Case {
    const CppSerializable& object;
    const char* opening;  // the tags, then the first field
  } cases[] = {
      {wrapper3, "26 25 3c 11 00 00 00"},
      {wrapper, "ff 16 5c 11 00 00 00"},
      {carrier, "ff 24 11 00 00 00"},
      {server, "ff 29 11 00 00 00"},
      {packet, "4c 07 22 00 00 00 11 00 00 00"},
  };
  for (const auto& c : cases) {
    // Only as many bytes are compared as the opening has. For the packet these are ten: two tags,
    // then time 0x22 and value1 0x11, four bytes each with the lowest byte first.
    const std::string opening = Bytes(c.opening);
    EXPECT_EQ(Hex(Serialize(&c.object).substr(0, opening.size())), Hex(opening));
  }
  // StatsWrapper3's own field comes after its whole base chain.
  EXPECT_EQ(Hex(Serialize(&wrapper3).substr(Serialize(&wrapper3).size() - 4)), "77 00 00 00");
}

// Base fields first, each in its named place, as the Python decoder reads the nested records.
TEST(StatsCarriers, FieldsStandInTheirNamedPlaces) {
  StatsWrapper3 w3;
  // The order of the arguments is the order on the wire, since each field gets its position as its
  // value. Here data is the 11th field and holds the byte 11, flag2 is the 14th and so false, and
  // value7 is the 16th.
  FillOrdinals(w3.value1, w3.value2, w3.value3, w3.stamp1, w3.stamp2, w3.stamp3, w3.stamp4, w3.text, w3.value4,
               w3.flag1, w3.data, w3.value5, w3.value6, w3.flag2, w3.flag3, w3.value7);
  StatsWrapper w;
  // The order differs from StatsWrapper3 although many names are the same: value5 directly follows
  // flag1, and data comes only 17th, after numbers.
  FillOrdinals(w.value1, w.value2, w.value3, w.stamp1, w.stamp2, w.stamp3, w.stamp4, w.text, w.value4, w.flag1,
               w.value5, w.value6, w.flag2, w.flag3, w.value7, w.numbers, w.data, w.flagA, w.flagB, w.flagC, w.flagD,
               w.flagE, w.flagF, w.value8, w.flagG, w.stamp5, w.flagH, w.stamp6, w.flagI, w.stamp7, w.flagJ, w.stamp8,
               w.flagK, w.stamp9, w.flagL, w.stamp10, w.flagM, w.value9, w.flagN, w.value10, w.flagO, w.value11,
               w.flagP, w.value12, w.text2);
  StatsCarrierCPS c;
  FillOrdinals(c.value1, c.value2, c.text1, c.text2, c.flag1, c.flag2, c.flag3, c.value3, c.value4, c.value5, c.stamp1,
               c.stamp2, c.stamp3, c.value6, c.value7, c.flag4, c.numbers1, c.stamps1, c.stamps2, c.stamp4, c.data,
               c.value8, c.stamp5, c.value9, c.stamp6, c.stamp7, c.numbers2, c.numbers3, c.numbers4, c.value10);
  StartStatsPacket p;
  FillOrdinals(p.time, p.value1, p.stamp1, p.stamp2, p.value2, p.stamp3, p.stamp4, p.stamp5, p.stamp6, p.stamp7,
               p.value3);
  // The four records follow each other without separators, so the decoder finds the start of one
  // only by reading the one before at its exact length. A field of the wrong width therefore
  // upsets the records after it as well.
  EXPECT_EQ(sertest::RunDecoder("ordinals", Serialize(&w3) + Serialize(&w) + Serialize(&c) + Serialize(&p)),
            "StatsWrapper3 ok\nStatsWrapper ok\nStatsCarrierCPS ok\nStartStatsPacket ok\n");
}

TEST(StatsCarriers, EventArrayOfTaxiNullAndInitStatsRoundTrips) {
  CpsEventArray array;
  // The events are an optional: emplace makes an array that is present but empty, and without it
  // there would be no vector to push into.
  array.events.emplace();
  auto taxi = std::make_unique<Taxi>();
  taxi->time = 12;
  taxi->taxiStatus = Taxi::STATUS_SUCCESS;
  array.events->push_back(std::move(taxi));
  array.events->push_back(nullptr);
  auto init = std::make_unique<InitStats>();
  init->clientVersion = CpsClientVersion;
  array.events->push_back(std::move(init));

  const std::string bytes = Serialize(&array);
  // After the tag 5b and the mark 7a comes the count 3, lowest byte first, which includes the null
  // element. The next two bytes are the tags of the Taxi.
  EXPECT_EQ(Hex(bytes.substr(0, 8)), "5b 7a 03 00 00 00 09 07");
  BufferSocket s;
  sertest::Fill(s, bytes);
  CpsReader r(&s);
  std::unique_ptr<CppSerializable> object(r.ReadObject());
  auto* copy = dynamic_cast<CpsEventArray*>(object.get());
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->events.has_value());
  ASSERT_EQ(copy->events->size(), 3u);
  auto* first = dynamic_cast<Taxi*>((*copy->events)[0].get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->time, 12);
  EXPECT_EQ(first->taxiStatus, Taxi::STATUS_SUCCESS);
  EXPECT_EQ((*copy->events)[1], nullptr);
  auto* third = dynamic_cast<InitStats*>((*copy->events)[2].get());
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->clientVersion, CpsClientVersion);
  EXPECT_EQ(s.Remaining(), 0);
  // Writing the copy again also covers the fields that were not compared one by one above.
  EXPECT_EQ(Hex(Serialize(copy)), Hex(bytes));
}

TEST(StatsCarriers, EventArrayDestroysItsRecords) {
  // Static because the member functions of a local class cannot use the automatic variables of the
  // function around it.
  static int destroyed = 0;
  struct CountedTaxi : Taxi {
    ~CountedTaxi() override { ++destroyed; }
  };
  struct CountedSearch : Search {
    ~CountedSearch() override { ++destroyed; }
  };
  {
    // The inner block ends the array's life before the last check. The array holds its elements
    // through base pointers, so the counts rise only if the derived destructors run; the null adds
    // nothing, which leaves 2.
    CpsEventArray array;
    array.events.emplace();
    array.events->push_back(std::make_unique<CountedTaxi>());
    array.events->push_back(nullptr);
    array.events->push_back(std::make_unique<CountedSearch>());
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(StatsCarriers, FailedReadsLeaveNoRecordBehind) {
  // Under the address sanitizer, a record or element kept alive by a failed read shows as a leak.
  const std::string taxi = Bytes("09 07") + std::string(48, '\0');
  // The taxi string is a complete record of 50 bytes, two tags and 48 zero bytes. In the first two
  // cases it has already been read as an element when a later one breaks off, so there is a
  // finished object to free.
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"array whose second element ends early", Bytes("5b 7a 02 00 00 00") + taxi + Bytes("31 07 00 00"),
       "failed to read all"},
      {"array inside an array, cut inside the inner one",
       Bytes("5b 7a 02 00 00 00") + taxi + Bytes("5b 7a 01 00 00 00") + taxi.substr(0, 20), "failed to read all"},
      {"StatsWrapper3 whose innermost base ends early", Bytes("26 25 3c 01 00 00 00"), "failed to read all"},
      {"StatsWrapper whose own fields end early", Bytes("ff 16 5c") + std::string(67, '\0') + Bytes("7b 7b 01 01"),
       "failed to read all"},
      {"StatsWrapper3 over a StatsWrapping without its StatsWrapper2", Bytes("26 3c"),
       "failed to cast object to gStatsWrapper3"},
      {"StartStatsPacket over another event", Bytes("4c 09 07"), "failed to cast object to gStartStatsPacket"},
  };
  for (const auto& c : cases) EXPECT_EQ(ObjectReadError(c.bytes), c.message) << c.what;
}

TEST(StatsCarriers, ByteBlockOfLengthZeroTravelsAbsent) {
  StatsWrapping wrapping;
  // The block has a buffer but the length 0, so this shows that the length decides, not the
  // pointer.
  wrapping.data.data = std::make_unique<BYTE[]>(4);
  wrapping.data.length = 0;
  const std::string bytes = Serialize(&wrapping);
  // The block is the last field of a StatsWrapping, so the record's last byte is the block's mark;
  // '{' is 0x7b.
  EXPECT_EQ(bytes.back(), '{');
  BufferSocket s;
  sertest::Fill(s, bytes);
  CpsReader r(&s);
  std::unique_ptr<CppSerializable> copy(r.ReadObject());
  ASSERT_NE(dynamic_cast<StatsWrapping*>(copy.get()), nullptr);
  EXPECT_FALSE(static_cast<StatsWrapping&>(*copy).data.IsPresent());
}

TEST(StatsCarriers, NestedArraysOfCarriersStopAtTheDepthCap) {
  // Every level: an event array whose first element is a full carrier chain (StatsWrapper3, three
  // records deep) and whose second is the next level. The carrier in the deepest array is one
  // object deeper than that array.
  const std::string wrapper3 = Serialize(std::make_unique<StatsWrapper3>().get());
  // Each level leaves its second element open, and the next level fills it. The closing 7b is the
  // null second element of the deepest array.
  auto nested = [&](int depth) {
    std::string bytes;
    for (int i = 0; i < depth; ++i) bytes += Bytes("5b 7a 02 00 00 00") + wrapper3;
    return bytes + Bytes("7b");
  };
  // With CpsMaxDepth - 1 arrays the deepest carrier is object number CpsMaxDepth and still passes;
  // one array more puts it over the cap. The two bases of a StatsWrapper3 cost no depth of their
  // own, or this first read would fail too.
  EXPECT_EQ(ObjectReadError(nested(CpsMaxDepth - 1)), "");
  EXPECT_EQ(ObjectReadError(nested(CpsMaxDepth)), "failed to read all");
  // Input nested this deeply must end in the same stream error and not exhaust the call stack.
  EXPECT_EQ(ObjectReadError(nested(50'000)), "failed to read all");
}

}  // namespace
