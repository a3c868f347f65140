// The statistics event records: the base Event, the events derived from it, and WibbleWobble,
// a record of the same family on CppSerializable itself. Members are declared in wire order.
// A default record is all zeros, false, empty texts and absent arrays and blocks; the code that
// fills a record sets every value it sends (the client version of InitStats included).
#pragma once

#include <string>

#include "serialization/cps_serializable.h"

// Derives from CppSerializable directly, so it has no event time and cannot be passed where an
// Event is expected.
class WibbleWobble : public CppSerializable {
  VEK_CPS_CLASS(WibbleWobble, 5, CppSerializable);
  // Travels as an int64 whose high half is 0; a read keeps the low 32 bits.
  DWORD id = 0;
  CpsArray<LONG> numbersA;
  LONG valueA = 0;
  // Travels as a char16.
  BYTE smallValue = 0;
  std::string textA;
  float ratioA = 0;
  CpsArray<LONG> numbersB;
  std::string textB;
  LONG valueB = 0;
  LONG valueC = 0;
  float ratioB = 0;
  float ratioC = 0;
};

// The time is a signed 32-bit count, so it can reach 2147483647 ms, a little under 25 days.
class Event : public CppSerializable {
  VEK_CPS_CLASS(Event, 7, CppSerializable);
  // Milliseconds since the current visit started.
  LONG time = 0;
};

class Taxi : public Event {
  VEK_CPS_CLASS(Taxi, 9, Event);
  // How the sender names the values of taxiKind and taxiStatus; any other value travels as well.
  static constexpr BYTE TAXI_OTHER = 0, TAXI_STARTBUTTON_MAP = 1, TAXI_STARTBUTTON_VEK = 2,
                        TAXI_MENU_NEAREST_TUBE = 3, TAXI_MENU_ARRIVAL_POINT = 4, TAXI_POPUPMAP = 5;
  // The values jump from 10 to 99 and 100, so taxiStatus is no index into a table of the named
  // cases. The constants are static and not in the field list, so they do not travel themselves.
  static constexpr BYTE STATUS_OTHER = 0, STATUS_SPACE_SELECT = 1, STATUS_CLICK_SELECT = 2, STATUS_MINIMAP = 3,
                        STATUS_MENUMAP = 4, STATUS_WEBTAB = 5, STATUS_TOUR = 6, STATUS_TOPBAR_STOP = 7,
                        STATUS_TOPBAR_CLEAR = 8, STATUS_NEAREST_TUBE = 9, STATUS_ARRIVAL_POINT = 10,
                        STATUS_EXIT = 99, STATUS_SUCCESS = 100;

  LONG target = 0;
  bool newDestination = false;
  float distanceA = 0;
  float distanceB = 0;
  SHORT startLeaf = 0;
  float rideStartDistance = 0;
  BYTE startCode = 0;
  bool startFlag = false;
  BYTE endCode = 0;
  bool flag3 = false;
  float rideDistance = 0;
  LONG rideMs = 0;
  LONG value1 = 0;
  LONG value2 = 0;
  bool flag4 = false;
  // A plain BYTE and not an enum: a value without a constant, such as 50, is kept exactly as it
  // was read, so a switch on it needs a default case.
  BYTE taxiKind = 0;
  BYTE taxiStatus = 0;
  SHORT endLeaf = 0;
};

// The city scene prepares this record while a generation runs; the sender sends a copy.
class GenerateQuad : public Event {
  VEK_CPS_CLASS(GenerateQuad, 17, Event);
  LONG id1 = 0;
  LONG quadId = 0;
  BYTE heading = 0;
  BYTE heading2 = 0;
  float quadDistance = 0;
  BYTE speed = 0;
  SHORT leaf = 0;
  LONG generateMs = 0;
  BYTE code1 = 0;
  BYTE result = 0;
  bool waited = false;
  LONG waitMs = 0;
  // Last here but first in LoadFromCache, although the two records share many other members. One
  // field list cannot be copied from the other.
  LONG value1 = 0;
};

class VisitStart : public Event {
  VEK_CPS_CLASS(VisitStart, 18, Event);
  LONG cpuMHz = 0;
  // Signed 32 bits of KB end at 2147483647, just under 2 TB. The record does not clamp, so whoever
  // fills it has to bring a larger figure into range first.
  LONG freeDiskKB = 0;
  LONG videoMemoryKB = 0;
  LONG pageFileKB = 0;
  SHORT count1 = 0;
  // Travels as an int16 like any other member, whatever it holds. Dropping it on one side only
  // would shift colourBits and the members after it.
  SHORT spare = 0;
  BYTE colourBits = 0;
  LONG filterCaps = 0;
  LONG maxTextureWidth = 0;
  LONG maxTextureHeight = 0;
  LONG startValue = 0;
  std::string processorVendor;
  std::string displayText;
};

class GrindByQuad : public Event {
  VEK_CPS_CLASS(GrindByQuad, 22, Event);
  LONG quadId = 0;
  LONG value1 = 0;
  bool flag1 = false;
  float distanceA = 0;
  float distanceB = 0;
  BYTE speed = 0;
  SHORT leaf = 0;
  BYTE heading = 0;
  BYTE bearing = 0;
};

class LoadFromCache : public Event {
  VEK_CPS_CLASS(LoadFromCache, 26, Event);
  LONG value1 = 0;
  LONG quadId = 0;
  BYTE heading = 0;
  BYTE bearing = 0;
  float quadDistance = 0;
  BYTE speed = 0;
  SHORT leaf = 0;
  LONG loadMs = 0;
  BYTE code1 = 0;
};

class MapSearch : public Event {
  VEK_CPS_CLASS(MapSearch, 28, Event);
  std::string query;
  BYTE code1 = 0;
  SHORT short1 = 0;
};

class SelectQuad : public Event {
  VEK_CPS_CLASS(SelectQuad, 30, Event);
  LONG quadId = 0;
  bool newQuad = false;
  float distanceA = 0;
  // Distances are floats like the hit position further down, and two neighbouring floats have the
  // same encoding, so exchanging them on one side would give wrong values without a read error.
  float distanceB = 0;
  SHORT markLeaf = 0;
  float markDistance = 0;
  BYTE markCode = 0;
  bool markFlag = false;
  BYTE code2 = 0;
  bool flag3 = false;
  float moveDistance = 0;
  LONG moveMs = 0;
  LONG value1 = 0;
  BYTE selectedBy = 0;
  float hitU = 0;
  float hitV = 0;
  // The mark members are not all together: leaf, distance, code and flag come early, while these
  // two close the record after the hit position.
  BYTE markHeading = 0;
  BYTE markBearing = 0;
};

// entryIds, entryMs and entryValues hold one element per entry, in the same order.
class VisitEnd : public Event {
  // The first ten members repeat those of VisitStart in the same order. After them the records
  // part: there is no startValue here, and processorName stands where VisitStart has
  // processorVendor.
  VEK_CPS_CLASS(VisitEnd, 32, Event);
  LONG cpuMHz = 0;
  LONG freeDiskKB = 0;
  LONG videoMemoryKB = 0;
  LONG pageFileKB = 0;
  SHORT count1 = 0;
  SHORT spare = 0;
  BYTE colourBits = 0;
  LONG filterCaps = 0;
  LONG maxTextureWidth = 0;
  LONG maxTextureHeight = 0;
  std::string processorName;
  std::string displayText;
  LONG value1 = 0;
  LONG value2 = 0;
  LONG averageCacheLoadMs = 0;
  LONG averageGenerateMs = 0;
  SHORT rate = 0;
  LONG durationA = 0;
  LONG durationB = 0;
  LONG durationC = 0;
  // Nothing in the record ties the three lengths together, so each entry has to be added to all
  // three arrays at once. The third holds 16-bit values, unlike the first two.
  CpsArray<LONG> entryIds;
  CpsArray<LONG> entryMs;
  CpsArray<SHORT> entryValues;
};

class LeafChange : public Event {
  VEK_CPS_CLASS(LeafChange, 35, Event);
  bool firstVisit = false;
  BYTE speed = 0;
  BYTE moveMode = 0;
  bool sameLeaf = false;
  SHORT leaf = 0;
  SHORT previousLeaf = 0;
  LONG sinceLastMs = 0;
  BYTE heading = 0;
};

class StartStats : public Event {
  VEK_CPS_CLASS(StartStats, 40, Event);
  LONG value1 = 0;
  LONGLONG stamp1 = 0;
  LONGLONG stamp2 = 0;
  LONG value2 = 0;
  LONG value3 = 0;
  LONG value4 = 0;
  CpsArray<LONG> numbers;
  CpsArray<LONGLONG> stamps1;
  CpsArray<LONGLONG> stamps2;
};

class CityChange : public Event {
  VEK_CPS_CLASS(CityChange, 41, Event);
  std::string name;
  LONG value1 = 0;
  LONG value2 = 0;
  CpsArray<LONG> numbers;
  // Four arrays of one type in a row: swapping two names in the field list would still compile,
  // and a peer with the old order would take one array for the other.
  CpsArray<LONGLONG> stamps1;
  CpsArray<LONGLONG> stamps2;
  CpsArray<LONGLONG> stamps3;
  CpsArray<LONGLONG> stamps4;
  // Goes through WriteBlock and ReadBlock, although the members on both sides of it use the array
  // calls.
  CpsByteBlock data;
  CpsArray<LONG> numbers2;
};

class ClickThrough : public Event {
  VEK_CPS_CLASS(ClickThrough, 42, Event);
  LONG quadId = 0;
  std::string linkText;
};

class WallSelect : public Event {
  VEK_CPS_CLASS(WallSelect, 43, Event);
  LONG quadId = 0;
  LONG value1 = 0;
  LONG value2 = 0;
  bool flag1 = false;
  bool flag2 = false;
  // The one member that WallClickThrough lacks. It sits before hitU, so the two records match only
  // up to flag2 and cannot share a reader.
  bool byMouse = false;
  float hitU = 0;
  float hitV = 0;
};

class WallClickThrough : public Event {
  VEK_CPS_CLASS(WallClickThrough, 44, Event);
  LONG quadId = 0;
  LONG value1 = 0;
  LONG value2 = 0;
  bool flag1 = false;
  bool flag2 = false;
  float hitU = 0;
  float hitV = 0;
};

class EnterCity : public Event {
  VEK_CPS_CLASS(EnterCity, 45, Event);
  LONG previousCity = 0;
  // An int64, while previousCity is an int32. Copying it into a LONG would cut it to the low half.
  LONGLONG previousPlace = 0;
  std::string previousPlaceName;
};

class ExitCity : public Event {
  VEK_CPS_CLASS(ExitCity, 46, Event);
  // A single figure for one city; ExitVek has arrays under the same names with one element per
  // city.
  LONG wallSelects = 0;
  LONG wallClickThroughs = 0;
  LONG value3 = 0;
  LONGLONG value4 = 0;
  std::string text;
  LONG durationA = 0;
  LONG durationB = 0;
  LONG durationC = 0;
};

// The four arrays hold one element per city left during the session, in the order left.
class ExitVek : public Event {
  VEK_CPS_CLASS(ExitVek, 47, Event);
  LONG sessionSeconds = 0;
  // Element i of each array belongs to the same city, so the four must be extended together. A
  // city left twice calls for two elements, since the order is that of leaving.
  CpsArray<LONG> cityIds;
  CpsArray<LONG> wallSelects;
  CpsArray<LONG> wallClickThroughs;
  CpsArray<LONG> citySeconds;
};

// The first record of every batch.
class InitStats : public Event {
  VEK_CPS_CLASS(InitStats, 49, Event);
  LONGLONG stamp1 = 0;
  // An int64, unlike the 32-bit time of the base, so it is not bound to the 25 days of
  // milliseconds that fit there.
  LONGLONG startTimeMs = 0;
  LONGLONG timeOffsetMs = 0;
  LONGLONG stamp2 = 0;
  LONG clientVersion = 0;
  LONG value1 = 0;
};

class Search : public Event {
  VEK_CPS_CLASS(Search, 52, Event);
  std::string query;
  SHORT short1 = 0;
  LONG clickedEntry = 0;
  LONG clickedEntryValue = 0;
};

// A text and an int32, then six groups (A to F) of int64, int64, byte and int32.
class CityDataChange : public Event {
  // The groups go out one after another, all of A before any of B, which makes 2 + 6 * 4 = 26
  // values. No group count is written, so a group that was not filled still travels, as zeros.
  VEK_CPS_CLASS(CityDataChange, 67, Event);
  std::string name;
  LONG value0 = 0;
  LONGLONG stampA1 = 0, stampA2 = 0;
  BYTE codeA = 0;
  LONG valueA = 0;
  LONGLONG stampB1 = 0, stampB2 = 0;
  BYTE codeB = 0;
  LONG valueB = 0;
  LONGLONG stampC1 = 0, stampC2 = 0;
  BYTE codeC = 0;
  LONG valueC = 0;
  LONGLONG stampD1 = 0, stampD2 = 0;
  BYTE codeD = 0;
  LONG valueD = 0;
  LONGLONG stampE1 = 0, stampE2 = 0;
  BYTE codeE = 0;
  LONG valueE = 0;
  LONGLONG stampF1 = 0, stampF2 = 0;
  BYTE codeF = 0;
  LONG valueF = 0;
};

class EnterWebview : public Event {
  VEK_CPS_CLASS(EnterWebview, 68, Event);
  LONG quadId = 0;
  bool firstEntry = false;
  float distanceA = 0;
  float distanceB = 0;
  SHORT leaf = 0;
  float groundDistance = 0;
  SHORT quadCode = 0;
  bool quadFlag = false;
  BYTE entryKind = 0;
  float pointX = 0;
  float pointY = 0;
  // Bearing comes before heading here, the reverse of the other records that have both. Both are
  // bytes, so a mix-up would not show as a read error.
  BYTE bearing = 0;
  BYTE heading = 0;
};

// Unlike every other record, carries distanceB before distanceA.
class ExitWebview : public Event {
  VEK_CPS_CLASS(ExitWebview, 69, Event);
  LONG quadId = 0;
  bool firstEntry = false;
  // The field list has the same unusual order. Both members are floats, so restoring the common
  // order on one side would only exchange the two values.
  float distanceB = 0;
  float distanceA = 0;
  SHORT leaf = 0;
  LONG webviewMs = 0;
  BYTE code1 = 0;
  BYTE code2 = 0;
};

// A byte followed by an int32, the same field layout as MapLandmarkSelect and MapQuadSelect, so
// the values alone do not tell which of the three records was sent.
class MapCategorySelect : public Event {
  VEK_CPS_CLASS(MapCategorySelect, 70, Event);
  BYTE viewMode = 0;
  LONG category = 0;
};

class MapChange : public Event {
  VEK_CPS_CLASS(MapChange, 71, Event);
  bool flag1 = false;
  float distanceA = 0;
  float distanceB = 0;
  SHORT leaf = 0;
  BYTE code1 = 0;
  BYTE code2 = 0;
  BYTE code3 = 0;
  BYTE code4 = 0;
  // A BYTE and not a bool, so it is written with WriteByte and can carry more than two values.
  BYTE changed = 0;
};

class MapLandmarkSelect : public Event {
  VEK_CPS_CLASS(MapLandmarkSelect, 72, Event);
  BYTE code1 = 0;
  LONG value1 = 0;
};

class MapQuadSelect : public Event {
  VEK_CPS_CLASS(MapQuadSelect, 73, Event);
  BYTE viewMode = 0;
  LONG quad = 0;
};

class MenuSelect : public Event {
  VEK_CPS_CLASS(MenuSelect, 74, Event);
  BYTE menuCommand = 0;
};

class MouseClick : public Event {
  VEK_CPS_CLASS(MouseClick, 75, Event);
  BYTE viewMode = 0;
  // Signed 16 bits: positions from -32768 to 32767 fit, negative ones included.
  SHORT mouseX = 0;
  SHORT mouseY = 0;
  bool flag1 = false;
};

class ErrorReport : public Event {
  VEK_CPS_CLASS(ErrorReport, 77, Event);
  SHORT messageId = 0;
  LONG majorCode = 0;
  LONG minorCode = 0;
  std::string text;
};

class SkinProblem : public Event {
  VEK_CPS_CLASS(SkinProblem, 78, Event);
  LONG value1 = 0;
  LONG value2 = 0;
  BYTE speed = 0;
  BYTE code1 = 0;
  bool flag1 = false;
  bool flag2 = false;
  bool flag3 = false;
  bool flag4 = false;
};

class StartTreasureHunt : public Event {
  VEK_CPS_CLASS(StartTreasureHunt, 85, Event);
  LONG value1 = 0;
  LONG value2 = 0;
};

// Starts with the same two members as StartTreasureHunt but does not derive from it, so code that
// handles the start record does not pick this one up.
class EndTreasureHunt : public Event {
  VEK_CPS_CLASS(EndTreasureHunt, 86, Event);
  LONG value1 = 0;
  LONG value2 = 0;
  LONG value3 = 0;
  LONG value4 = 0;
  BYTE code1 = 0;
  BYTE code2 = 0;
  bool flag1 = false;
  SHORT short1 = 0;
  SHORT short2 = 0;
  LONG value5 = 0;
  std::string text;
};

class EndView : public Event {
  VEK_CPS_CLASS(EndView, 88, Event);
  LONG value1 = 0;
  bool flag1 = false;
  BYTE speed = 0;
  BYTE moveMode = 0;
  BYTE code1 = 0;
  BYTE code2 = 0;
  LONG viewMs = 0;
  LONG value2 = 0;
  BYTE heading = 0;
};

// No mirror of EndView: after value1 and flag1 this record inserts flag2, so speed and moveMode
// come one place later.
class StartView : public Event {
  VEK_CPS_CLASS(StartView, 89, Event);
  LONG value1 = 0;
  bool flag1 = false;
  bool flag2 = false;
  BYTE speed = 0;
  BYTE moveMode = 0;
  float distanceA = 0;
  float distanceB = 0;
  BYTE code1 = 0;
  bool flag3 = false;
  BYTE heading = 0;
  BYTE bearing = 0;
};
