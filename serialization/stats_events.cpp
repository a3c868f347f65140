/*
 * Turns the statistics records into a run of values on a CpsWriter and fills them again from a
 * CpsReader. Except for the first class, each pair of WriteFields and ReadFields comes from one
 * VEK_STATS_FIELDS list, which expands into PutAll and GetAll over the same members. The first
 * class spells out its opening members by hand, because two of them travel in a wider type than
 * they are stored in. The methods put no names between the values, so a reader gets the right
 * members only by reading in the order of writing.
 */
#include "serialization/stats_events.h"

#include "serialization/stats_fields.h"

void WibbleWobble::WriteFields(CpsWriter& writer) const {
  // DWORD is unsigned, so the cast fills the high half with zeros: 0xFFFFFFFF goes out as
  // 4294967295 and not as -1. PutAll could not take this member, since Put has no DWORD overload
  // and the call would be ambiguous.
  writer.WriteInt64(static_cast<LONGLONG>(id));
  writer.WriteArray(numbersA);
  writer.WriteInt32(valueA);
  // Handing this BYTE to PutAll would pick the byte encoding, and a reader expecting a char16
  // would then take the values after it from the wrong place.
  writer.WriteChar16(smallValue);
  stats_fields::PutAll(writer, textA, ratioA, numbersB, textB, valueB, valueC, ratioB, ratioC);
}

void WibbleWobble::ReadFields(CpsReader& reader) {
  id = static_cast<DWORD>(reader.ReadInt64());
  reader.ReadArray(numbersA);
  valueA = reader.ReadInt32();
  // The assignment keeps the low eight bits: a char16 of 0x0141 would arrive as 0x41. Values sent
  // by WriteFields are at most 255 and come back unchanged.
  smallValue = reader.ReadChar16();
  stats_fields::GetAll(reader, textA, ratioA, numbersB, textB, valueB, valueC, ratioB, ratioC);
}

// A list names only the members its own class adds; the time of a derived record is left to this
// pair. A member missing from its list still compiles but is neither sent nor read, while one
// whose type has no Put and Get overload stops the build. Put a new member at the same place in
// the list as in the class.
VEK_STATS_FIELDS(Event, time)

VEK_STATS_FIELDS(Taxi, target, newDestination, distanceA, distanceB, startLeaf, rideStartDistance, startCode,
                 startFlag, endCode, flag3, rideDistance, rideMs, value1, value2, flag4, taxiKind, taxiStatus,
                 endLeaf)
VEK_STATS_FIELDS(GenerateQuad, id1, quadId, heading, heading2, quadDistance, speed, leaf, generateMs, code1, result,
                 waited, waitMs, value1)
VEK_STATS_FIELDS(VisitStart, cpuMHz, freeDiskKB, videoMemoryKB, pageFileKB, count1, spare, colourBits, filterCaps,
                 maxTextureWidth, maxTextureHeight, startValue, processorVendor, displayText)
VEK_STATS_FIELDS(GrindByQuad, quadId, value1, flag1, distanceA, distanceB, speed, leaf, heading, bearing)
VEK_STATS_FIELDS(LoadFromCache, value1, quadId, heading, bearing, quadDistance, speed, leaf, loadMs, code1)
VEK_STATS_FIELDS(MapSearch, query, code1, short1)
VEK_STATS_FIELDS(SelectQuad, quadId, newQuad, distanceA, distanceB, markLeaf, markDistance, markCode, markFlag,
                 code2, flag3, moveDistance, moveMs, value1, selectedBy, hitU, hitV, markHeading, markBearing)
VEK_STATS_FIELDS(VisitEnd, cpuMHz, freeDiskKB, videoMemoryKB, pageFileKB, count1, spare, colourBits, filterCaps,
                 maxTextureWidth, maxTextureHeight, processorName, displayText, value1, value2, averageCacheLoadMs,
                 averageGenerateMs, rate, durationA, durationB, durationC, entryIds, entryMs, entryValues)
VEK_STATS_FIELDS(LeafChange, firstVisit, speed, moveMode, sameLeaf, leaf, previousLeaf, sinceLastMs, heading)
VEK_STATS_FIELDS(StartStats, value1, stamp1, stamp2, value2, value3, value4, numbers, stamps1, stamps2)
VEK_STATS_FIELDS(CityChange, name, value1, value2, numbers, stamps1, stamps2, stamps3, stamps4, data, numbers2)
VEK_STATS_FIELDS(ClickThrough, quadId, linkText)
VEK_STATS_FIELDS(WallSelect, quadId, value1, value2, flag1, flag2, byMouse, hitU, hitV)
VEK_STATS_FIELDS(WallClickThrough, quadId, value1, value2, flag1, flag2, hitU, hitV)
VEK_STATS_FIELDS(EnterCity, previousCity, previousPlace, previousPlaceName)
VEK_STATS_FIELDS(ExitCity, wallSelects, wallClickThroughs, value3, value4, text, durationA, durationB, durationC)
VEK_STATS_FIELDS(ExitVek, sessionSeconds, cityIds, wallSelects, wallClickThroughs, citySeconds)
VEK_STATS_FIELDS(InitStats, stamp1, startTimeMs, timeOffsetMs, stamp2, clientVersion, value1)
VEK_STATS_FIELDS(Search, query, short1, clickedEntry, clickedEntryValue)
VEK_STATS_FIELDS(CityDataChange, name, value0, stampA1, stampA2, codeA, valueA, stampB1, stampB2, codeB, valueB,
                 stampC1, stampC2, codeC, valueC, stampD1, stampD2, codeD, valueD, stampE1, stampE2, codeE, valueE,
                 stampF1, stampF2, codeF, valueF)
VEK_STATS_FIELDS(EnterWebview, quadId, firstEntry, distanceA, distanceB, leaf, groundDistance, quadCode, quadFlag,
                 entryKind, pointX, pointY, bearing, heading)
VEK_STATS_FIELDS(ExitWebview, quadId, firstEntry, distanceB, distanceA, leaf, webviewMs, code1, code2)
VEK_STATS_FIELDS(MapCategorySelect, viewMode, category)
VEK_STATS_FIELDS(MapChange, flag1, distanceA, distanceB, leaf, code1, code2, code3, code4, changed)
VEK_STATS_FIELDS(MapLandmarkSelect, code1, value1)
VEK_STATS_FIELDS(MapQuadSelect, viewMode, quad)
VEK_STATS_FIELDS(MenuSelect, menuCommand)
VEK_STATS_FIELDS(MouseClick, viewMode, mouseX, mouseY, flag1)
VEK_STATS_FIELDS(ErrorReport, messageId, majorCode, minorCode, text)
VEK_STATS_FIELDS(SkinProblem, value1, value2, speed, code1, flag1, flag2, flag3, flag4)
VEK_STATS_FIELDS(StartTreasureHunt, value1, value2)
VEK_STATS_FIELDS(EndTreasureHunt, value1, value2, value3, value4, code1, code2, flag1, short1, short2, value5, text)
VEK_STATS_FIELDS(EndView, value1, flag1, speed, moveMode, code1, code2, viewMs, value2, heading)
VEK_STATS_FIELDS(StartView, value1, flag1, flag2, speed, moveMode, distanceA, distanceB, code1, flag3, heading,
                 bearing)
