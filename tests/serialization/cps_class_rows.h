// The class table of the object format as the tests expect it: tag, class, and the tag bytes that
// open a default record (its own tag, then each base's tag).
#pragma once

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "serialization/envelope_messages.h"
#include "serialization/resource_messages.h"
#include "serialization/stats_carriers.h"
#include "serialization/stats_events.h"

namespace sertest {

// The layout of chainHex matters: lower-case hex with one space between bytes, because tests cut
// it by character position and compare it with Hex output as text. A tag below 128 takes one byte.
// A higher one takes two, ff and then the tag less 128, so 150 opens with ff 16 because 150 - 128
// = 22 = 0x16.
struct ClassRow {
  int tag;
  const char* name;
  const char* chainHex;
  // Hands back a new object that the caller owns and must delete; the tests put it straight into a
  // unique_ptr.
  std::function<CppSerializable*()> create;
  // A type_info object lives until the program ends, so the reference cannot dangle. It does make
  // a row copyable but not assignable.
  const std::type_info& type;
};

// Name, factory and type come from one argument and so cannot drift apart; tag and chain are typed
// by hand. The class needs a default constructor and must derive from CppSerializable, or the row
// does not compile.
#define ROW(tag, Class, chain) \
  ClassRow { tag, #Class, chain, [] { return static_cast<CppSerializable*>(new Class()); }, typeid(Class) }

inline const std::vector<ClassRow>& ClassRows() {
  // Built on the first call and shared by later ones. A new row also changes the totals that
  // cps_class_table_test.cpp expects: 72 rows, and 43 with a base in their chain.
  static const std::vector<ClassRow> rows = {
      ROW(5, WibbleWobble, "05"),
      ROW(7, Event, "07"),
      ROW(9, Taxi, "09 07"),
      ROW(17, GenerateQuad, "11 07"),
      ROW(18, VisitStart, "12 07"),
      ROW(22, GrindByQuad, "16 07"),
      ROW(26, LoadFromCache, "1a 07"),
      ROW(28, MapSearch, "1c 07"),
      ROW(30, SelectQuad, "1e 07"),
      ROW(32, VisitEnd, "20 07"),
      ROW(35, LeafChange, "23 07"),
      ROW(36, UniverseReply, "24"),
      ROW(37, StatsWrapper2, "25 3c"),
      ROW(38, StatsWrapper3, "26 25 3c"),
      ROW(39, SkinToGenerateCPS, "27"),
      ROW(40, StartStats, "28 07"),
      ROW(41, CityChange, "29 07"),
      ROW(42, ClickThrough, "2a 07"),
      ROW(43, WallSelect, "2b 07"),
      ROW(44, WallClickThrough, "2c 07"),
      ROW(45, EnterCity, "2d 07"),
      ROW(46, ExitCity, "2e 07"),
      ROW(47, ExitVek, "2f 07"),
      ROW(48, GenerationAttemptCPS, "30"),
      ROW(49, InitStats, "31 07"),
      ROW(50, CppDocument, "32 3a"),
      ROW(51, CityReply, "33"),
      ROW(52, Search, "34 07"),
      ROW(53, SignedCppSerializable, "35 38"),
      ROW(55, EncryptedCppSerializable, "37 38"),
      ROW(56, SecurityCppSerializable, "38"),
      ROW(57, RequestedResourceCPS, "39"),
      ROW(58, CpsString, "3a"),
      ROW(59, PVSetCPS, "3b"),
      ROW(60, StatsWrapping, "3c"),
      ROW(61, ThumbnailCPS, "3d"),
      ROW(62, ResourceObject, "3e"),
      ROW(64, RawSecurityCppSerializable, "40 38"),
      ROW(65, CpsByteArray, "41"),
      ROW(66, ResourceReplyCPS, "42"),
      ROW(67, CityDataChange, "43 07"),
      ROW(68, EnterWebview, "44 07"),
      ROW(69, ExitWebview, "45 07"),
      ROW(70, MapCategorySelect, "46 07"),
      ROW(71, MapChange, "47 07"),
      ROW(72, MapLandmarkSelect, "48 07"),
      ROW(73, MapQuadSelect, "49 07"),
      ROW(74, MenuSelect, "4a 07"),
      ROW(75, MouseClick, "4b 07"),
      ROW(76, StartStatsPacket, "4c 07"),
      ROW(77, ErrorReport, "4d 07"),
      ROW(78, SkinProblem, "4e 07"),
      ROW(85, StartTreasureHunt, "55 07"),
      ROW(86, EndTreasureHunt, "56 07"),
      ROW(88, EndView, "58 07"),
      ROW(89, StartView, "59 07"),
      ROW(90, ByteWrapper, "5a"),
      ROW(91, CpsEventArray, "5b"),
      ROW(92, StatsWrapperMk2, "5c"),
      ROW(94, PublicKey, "5e"),
      ROW(95, ResourceRequestCPS, "5f"),
      ROW(96, CompleteResourceCPS, "60 62"),
      ROW(97, ResourceSummaryCPS, "61"),
      ROW(98, ResourceCPS, "62"),
      ROW(99, ResourceSetHeaderCPS, "63"),
      ROW(100, IdentifiedCPS, "64"),
      ROW(124, CityReply2, "7c"),
      ROW(150, StatsWrapper, "ff 16 5c"),
      ROW(164, StatsCarrierCPS, "ff 24"),
      ROW(167, AllocatedSessionIdCPS, "ff 27"),
      ROW(168, AllocatedBrowserIdCPS, "ff 28"),
      ROW(169, ServerToFESStatsCPS, "ff 29"),
  };
  return rows;
}

#undef ROW

}  // namespace sertest
