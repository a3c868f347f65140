/*
 * Pins down the wire layout of the single statistics events from several sides. Random records
 * built by the Python generator are read and written back, a few records are compared with bytes
 * written out by hand, and records filled with place numbers go to the Python decoder, which knows
 * the fields by name. The last test reads values wider than the members that receive them and
 * checks what is kept and written again.
 */
#include "serialization/stats_events.h"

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

// The classes are listed by hand, so a new event class is covered only once its name is added
// here. With 36 names at 20 records each, the helper expects 720 records.
TEST(StatsEvents, RandomRecordsOfEveryClassRoundTrip) {
  sertest::ExpectRandomRecordsRoundTrip(
      {"WibbleWobble", "Event", "Taxi", "GenerateQuad", "VisitStart", "GrindByQuad", "LoadFromCache", "MapSearch",
       "SelectQuad", "VisitEnd", "LeafChange", "StartStats", "CityChange", "ClickThrough", "WallSelect",
       "WallClickThrough", "EnterCity", "ExitCity", "ExitVek", "InitStats", "Search", "CityDataChange",
       "EnterWebview", "ExitWebview", "MapCategorySelect", "MapChange", "MapLandmarkSelect", "MapQuadSelect",
       "MenuSelect", "MouseClick", "ErrorReport", "SkinProblem", "StartTreasureHunt", "EndTreasureHunt", "EndView",
       "StartView"},
      20);
}

TEST(StatsEvents, GoldenBytes) {
  Taxi taxi;
  // Four different bytes make the byte order visible: the lowest goes first, as 04 03 02 01. In
  // the same way startLeaf 0x0102 appears as 02 01.
  taxi.time = 0x01020304;
  taxi.target = 1;
  taxi.newDestination = true;
  taxi.distanceA = 1.0f;
  taxi.distanceB = 2.0f;
  taxi.startLeaf = 0x0102;
  taxi.rideStartDistance = 0.5f;
  taxi.startCode = 2;
  taxi.startFlag = true;
  taxi.endCode = 1;
  taxi.rideDistance = -1.0f;
  taxi.rideMs = 1000;
  taxi.value1 = 7;
  taxi.taxiKind = 0xC8;  // no named kind: travels as it is
  taxi.taxiStatus = Taxi::STATUS_EXIT;
  // A negative leaf shows the field's width and sign: two bytes, ff ff.
  taxi.endLeaf = -1;

  ExitWebview exitWebview;
  exitWebview.quadId = 5;
  exitWebview.firstEntry = true;
  // The two distances differ so that their order can be seen in the bytes: 1.0 is 00 00 80 3f and
  // 2.0 is 00 00 00 40. ExitWebview and EnterWebview write them in opposite orders, so the field
  // order of one cannot be reused for the other.
  exitWebview.distanceA = 1.0f;
  exitWebview.distanceB = 2.0f;
  exitWebview.leaf = 3;
  exitWebview.webviewMs = 0x100;
  exitWebview.code1 = 1;
  exitWebview.code2 = 2;
  EnterWebview enterWebview;
  enterWebview.quadId = 5;
  enterWebview.firstEntry = true;
  enterWebview.distanceA = 1.0f;
  enterWebview.distanceB = 2.0f;
  enterWebview.leaf = 3;

  WibbleWobble wibble;
  // All bits are set so that a sign extension would show: the upper four bytes must be 00, not ff.
  // The value 200 serves the same end for smallValue, where c8 00 is expected and not c8 ff.
  wibble.id = 0xFFFFFFFF;
  wibble.smallValue = 200;

  VisitEnd visitEnd;
  // The other two arrays stay absent and take one byte each, 7b 7b. This one is written as 7a, the
  // count 2 in four bytes, then 01 00 and ff ff.
  visitEnd.entryValues = std::vector<SHORT>{1, -1};

  struct Case {
    const char* what;
    // A reference, because a copy made as the base class would lose the fields of the derived
    // record.
    const CppSerializable& object;
    const char* hex;
  } cases[] = {
      {"Taxi: 2 tag bytes, time, then 44 bytes of fields",
       taxi,
       "09 07 04 03 02 01"
       " 01 00 00 00 01 00 00 80 3f 00 00 00 40"  // target, newDestination, distanceA 1.0, distanceB 2.0
       " 02 01 00 00 00 3f 02 01 01 00"           // startLeaf, rideStartDistance 0.5, startCode, startFlag, endCode, flag3
       " 00 00 80 bf e8 03 00 00 07 00 00 00"     // rideDistance -1.0, rideMs 1000, value1
       " 00 00 00 00 00 c8 63 ff ff"},            // value2, flag4, taxiKind, taxiStatus 99, endLeaf -1
      {"ExitWebview: distanceB (2.0) before distanceA (1.0)",
       exitWebview,
       "45 07 00 00 00 00 05 00 00 00 01 00 00 00 40 00 00 80 3f 03 00 00 01 00 00 01 02"},
      {"EnterWebview: distanceA (1.0) first",
       enterWebview,
       "44 07 00 00 00 00 05 00 00 00 01 00 00 80 3f 00 00 00 40 03 00"
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"WibbleWobble: id zero-extended to 64 bits, smallValue as a char16",
       wibble,
       "05 ff ff ff ff 00 00 00 00 7b 00 00 00 00 c8 00"
       " 00 00 00 00 00 00 00 00 7b 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"VisitEnd: int16 elements take 2 bytes each",
       visitEnd,
       "20 07 00 00 00 00"
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // machine, count1, spare, colourBits
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"     // filterCaps, texture sizes, two texts
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"           // value1, value2, averages, rate
       " 00 00 00 00 00 00 00 00 00 00 00 00 7b 7b"                       // durations, entryIds, entryMs
       " 7a 02 00 00 00 01 00 ff ff"},
  };
  // The expected text goes through Bytes and back through Hex, which evens out the spacing between
  // the joined string pieces.
  for (const auto& c : cases) EXPECT_EQ(Hex(Serialize(&c.object)), Hex(Bytes(c.hex))) << c.what;
  EXPECT_EQ(Serialize(&taxi).size(), 50u);
}

// The Python decoder names each field from its own list: every field must stand in its place,
// base fields first.
TEST(StatsEvents, FieldsStandInTheirNamedPlaces) {
  WibbleWobble wibble;
  FillOrdinals(wibble.id, wibble.numbersA, wibble.valueA, wibble.smallValue, wibble.textA, wibble.ratioA,
               wibble.numbersB, wibble.textB, wibble.valueB, wibble.valueC, wibble.ratioB, wibble.ratioC);
  Taxi taxi;
  // Place numbers turn a wrong order into wrong values: startLeaf is the 6th field and must read
  // 6. The flags show only odd or even, so newDestination (3rd) is true and flag4 (16th) is false.
  FillOrdinals(taxi.time, taxi.target, taxi.newDestination, taxi.distanceA, taxi.distanceB, taxi.startLeaf,
               taxi.rideStartDistance, taxi.startCode, taxi.startFlag, taxi.endCode, taxi.flag3, taxi.rideDistance,
               taxi.rideMs, taxi.value1, taxi.value2, taxi.flag4, taxi.taxiKind, taxi.taxiStatus, taxi.endLeaf);
  VisitEnd end;
  // Texts hold their number as digits, so processorName, the 12th field, is "12". The three arrays
  // at the end hold one element each: 22, 23 and 24.
  FillOrdinals(end.time, end.cpuMHz, end.freeDiskKB, end.videoMemoryKB, end.pageFileKB, end.count1, end.spare,
               end.colourBits, end.filterCaps, end.maxTextureWidth, end.maxTextureHeight, end.processorName,
               end.displayText, end.value1, end.value2, end.averageCacheLoadMs, end.averageGenerateMs, end.rate,
               end.durationA, end.durationB, end.durationC, end.entryIds, end.entryMs, end.entryValues);
  ExitWebview exitWebview;
  // Here distanceB comes before distanceA, as on the wire, and gets 4 while distanceA gets 5.
  FillOrdinals(exitWebview.time, exitWebview.quadId, exitWebview.firstEntry, exitWebview.distanceB,
               exitWebview.distanceA, exitWebview.leaf, exitWebview.webviewMs, exitWebview.code1, exitWebview.code2);
  InitStats init;
  FillOrdinals(init.time, init.stamp1, init.startTimeMs, init.timeOffsetMs, init.stamp2, init.clientVersion,
               init.value1);

  const std::string stream =
      Serialize(&wibble) + Serialize(&taxi) + Serialize(&end) + Serialize(&exitWebview) + Serialize(&init);
  EXPECT_EQ(sertest::RunDecoder("ordinals", stream),
            "WibbleWobble ok\nTaxi ok\nVisitEnd ok\nExitWebview ok\nInitStats ok\n");
}

TEST(StatsEvents, ReadersKeepWhatTheirMembersCanHold) {
  BufferSocket s;
  // The Taxi is made up of 11 bytes written out here and 39 zero bytes, 50 in all, so the stream
  // ends exactly with it.
  sertest::Fill(s, Bytes("05 ff ff ff ff 01 00 00 00 7b 00 00 00 00 41 12"  // id with a high half, char16 41 12
                         " 00 00 00 00 00 00 00 00 7b 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                         " 09 07 00 00 00 00 00 00 00 00 02") +  // Taxi whose newDestination byte is 2
                       std::string(39, '\0'));
  CpsReader r(&s);
  std::unique_ptr<CppSerializable> first(r.ReadObject());
  auto* wibble = dynamic_cast<WibbleWobble*>(first.get());
  ASSERT_NE(wibble, nullptr);
  // On the wire the id is 0x1FFFFFFFF; the member keeps the lower 32 bits. The char16 0x1241
  // likewise loses its upper byte and becomes 0x41.
  EXPECT_EQ(wibble->id, 0xFFFFFFFFu);
  EXPECT_EQ(wibble->smallValue, 0x41);
  std::unique_ptr<CppSerializable> second(r.ReadObject());
  auto* taxi = dynamic_cast<Taxi*>(second.get());
  ASSERT_NE(taxi, nullptr);
  // The flag byte 2 reads as false: being nonzero is not enough to count as true.
  EXPECT_FALSE(taxi->newDestination);
  EXPECT_EQ(s.Remaining(), 0);
  // Written back as the members now hold them.
  EXPECT_EQ(Hex(Serialize(wibble).substr(1, 8)), "ff ff ff ff 00 00 00 00");
  // Offset 14 is smallValue: one tag, eight bytes of id, one absent mark and four bytes of valueA
  // come before it.
  EXPECT_EQ(Hex(Serialize(wibble).substr(14, 2)), "41 00");
  // Offset 10 is newDestination, after two tags, four bytes of time and four of target. The 2 that
  // was read goes out as 0.
  EXPECT_EQ(Serialize(taxi)[10], '\0');
}

}  // namespace
