// What the statistics know of the user's situation: the view and the controller write it as the
// user moves, clicks and travels, and the statistics events copy it as it stands. Values whose
// meaning belongs to the view or the controller are kept here with the width the events send.
//
// Thread safety: the city worker reads the position, heading, mode and leaf for its cache-load
// events and grows the cache-load counters while the user-interface thread writes the rest, so
// every access goes through `lock` (a writer takes it for the whole change it makes).
#pragma once

#include <mutex>
#include <string>

#include "platform/base/base.h"

// The machine description of the visit events; the application fills it once at start-up.
struct StatsMachineInfo {
  LONG cpuMHz = 0;
  LONG systemValue1 = 0;
  LONG systemValue2 = 0;
  LONG memoryKB = 0;
  std::string vendor;         // UTF-8
  std::string processorName;  // UTF-8
  std::string systemText;     // UTF-8, without the version suffix
};

struct StatsState {
  // Recursive: an event queued while the lock is held asks whether the user is inside a room.
  mutable std::recursive_mutex lock;

  // Where the user is and looks. The map position is (x, z) of the world.
  float posX = 0.0f;
  float posZ = 0.0f;
  float viewAngle = 0.0f;  // radians
  BYTE mode = 0;           // movement mode
  BYTE viewModeCode = 0;   // the view's code from its display flags (3, 1, 3 or 2)
  SHORT leaf = 0;
  SHORT previousLeaf = 0;
  SHORT leafBeforePrevious = 0;
  bool hasLeaf = false;
  // The walk-map cell of the octree leaf that last held the viewer; the frame's view step sets it.
  SHORT gridLeaf = 0;

  // The user is inside a room: statistics events are dropped.
  bool insideRoom = false;

  // Activity and map.
  LONG activityKind = 0;
  LONG previousActivityKind = 0;
  bool mapFullScreen = false;
  BYTE mapDisplayVariant = 0;  // 0 to 3
  bool mapFlag = false;
  BYTE mapCode1 = 0, mapCode2 = 0, mapCode3 = 0;
  BYTE mapChangeKind = 0;  // reset after each MapChange

  // The last quad the view settled on, as focus detection reports it; nothing sends it.
  LONG viewQuadId = 0;
  LONG viewQuadSecondId = 0;
  float viewQuadCentreX = 0.0f, viewQuadCentreY = 0.0f, viewQuadCentreZ = 0.0f;
  LONG viewQuadPreviousId = 0;

  // Selection of walls and quads.
  LONG selectedQuadId = 0;
  float wallU = 0.0f, wallV = 0.0f;
  BYTE selectionKind = 0;
  LONG wallSelectValue = 0;
  bool selectNewQuad = false;
  SHORT selectLeaf = 0;
  float selectMarkDistance = 0.0f;
  BYTE selectBytes[4] = {0, 0, 0, 0};
  float selectLastPosSum = 0.0f;
  DWORD selectTimerMs = 0;  // TickCount at the last selection
  LONG selectTotal = 0;
  float selectMarkValues[2] = {0.0f, 0.0f};  // sent cut to integers

  // Taxi rides.
  LONG taxiTarget = 0;
  bool taxiNewDestination = false;
  SHORT taxiStartLeaf = 0;
  float taxiStartValue = 0.0f;
  BYTE taxiBytes[4] = {0, 0, 0, 0};
  float taxiStartPosSum = 0.0f;
  DWORD taxiStartMs = 0;  // TickCount when the ride started
  LONG taxiTotal = 0;
  LONG taxiTotalAfterFailure = 0;
  bool taxiFailedBefore = false;
  BYTE taxiSource = 0;
  bool taxiHasNextSource = false;
  BYTE taxiNextSource = 0;
  BYTE taxiStatus = 0;
  SHORT taxiEndLeaf = 0;

  // Grind-by and search.
  bool grindFlag = false;
  SHORT searchKind = 0;

  // City entry and exit: the place before the current one (which EnterCity reports) and the
  // current one, each a city id, a village owner id (0 outside a village) and a village name.
  LONG enterValue1 = 0;
  LONGLONG enterValue2 = 0;
  std::string enterText;  // UTF-8; empty when none
  LONG currentPlaceCity = 0;
  LONGLONG currentPlaceOwner = 0;
  std::string currentPlaceName;
  LONG exitCounter1 = 0;
  LONG exitCounter2 = 0;
  float secondsA = 0.0f, secondsB = 0.0f, secondsC = 0.0f;

  // Web view and page clicks.
  LONG pageQuadId = 0;
  LONG previousPageQuadId = 0;
  std::string pageUrl;  // UTF-8
  BYTE webEntryKind = 0;
  float clickX = 0.0f, clickY = 0.0f;
  SHORT mouseX = 0, mouseY = 0;
  bool webFirstEntry = false;
  float webValues[2] = {0.0f, 0.0f};  // sent cut to integers
  LONG webValue = 0;
  bool webQuadFlag = false;
  SHORT webQuadCode = 0;
  DWORD webEnterMs = 0;  // TickCount when the web view was entered
  BYTE webExitCode1 = 0, webExitCode2 = 0;

  // Device and machine.
  LONG deviceMask = 0;  // 20 bits
  LONG maxTextureWidth = 0;
  LONG maxTextureHeight = 0;
  SHORT visitCount = 0;
  BYTE visitByte = 0;
  StatsMachineInfo machine;
  LONG visitCounter1 = 0, visitCounter2 = 0;

  // Page loads from the cache and page generations.
  LONG cacheLoads = 0;
  double cacheLoadSeconds = 0.0;
  LONG generations = 0;
  LONG successfulGenerations = 0;
  double generationMsSum = 0.0;
};

// The byte the events send for an angle in radians: made positive, in 1/255 turns, cut.
BYTE StatsAngleByte(float radians);

// The view code that the click and map events carry.
BYTE ActivityViewCode(const StatsState& state);
// The map's state for MapChange.
BYTE UpdateMapViewStatsState(const StatsState& state);
// The change of a page's skin state between the start and the end of a view.
BYTE ViewEndCode(BYTE stateAtStart, BYTE stateNow);

// What the statistics read of a skin record: flags and update count.
struct StatsSkin {
  LONG id = 0;
  DWORD flags = 0;
  LONG updateCount = 0;
};
// 2 with flag 0x80, else 1 with flag 0x02, else 0.
BYTE GetQuadSkinState(const StatsSkin& skin);
inline BYTE GetQuadSkinFlag(const StatsSkin& skin) { return skin.updateCount != 0 ? 1 : 0; }
