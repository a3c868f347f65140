// The city build, entry and stop sequence as the communication layer drives it, and the
// controller's build steps: the values and the city's parts they use. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/text/cstring.h"

// The city's parts of the build and entry; the program wires the loaded city and its loader.
// Unset links are skipped (a step without its city part succeeds).
struct CCityBuildLinks {
  // The city's own work of a build step (0 to 7) after the controller's; false fails the step.
  std::function<bool(int step, void* data)> cityStep;
  // The city computes its bounding box from its quads: false when it has none.
  std::function<bool()> computeBoundingBox;
  // The graphics object that step 1 receives; null fails the step.
  std::function<void*()> stepGraphics;
  // The city description passes the city's validity check.
  std::function<bool()> cityValid;
  // Starts the texture cache: false while it is not ready.
  std::function<bool()> startTextureCache;
  // Starts page generation for the city.
  std::function<void()> startGeneration;
  std::function<void()> stopGeneration;
  // Load steps of the entry delay: the number the loader performed.
  std::function<int(int count)> loaderSteps;
  // The loader has no request open and nothing of type 13 queued.
  std::function<bool()> loaderIdle;
  std::function<void()> finishPlacement;
  // The loader's entry-loading flag: set when the entry delay starts, cleared once it is idle.
  std::function<void(bool on)> setEntryLoading;
  // The loader's data is complete.
  std::function<bool()> dataComplete;
  // The loader confirms within a short wait that it can stop.
  std::function<bool()> loaderCanStop;
  // The loader places the user at the city's start.
  std::function<void()> placeUserAtCityStart;
  // The controller's entry into the city view.
  std::function<void()> enterCityView;
  // The controller's work once the place is loaded and entered.
  std::function<void(bool refresh)> finishPlaceLoad;
};
extern CCityBuildLinks CityBuildLinks;

// ---- process-wide values of the sequence ----
extern bool FirstEntryRequest;     // the first city entry of a run uses the first-city delay
extern bool GenerationStarted;
extern bool CitySplashShown;       // the splash page was shown, at CitySplashStampMs
extern std::int64_t CitySplashStampMs;
extern std::int64_t EntryStartClockMs;
extern std::int32_t EntryTickTotal;
extern bool ThreeDInterfaceCreated;
extern bool RoomLoadFailurePending;
// Set when the entry delay starts; the city loader counts it down by one at each tick in which it
// performs load steps while its entry-loading flag is set; 0 in the city.
extern std::int32_t EntryCountdown;
constexpr std::int32_t kEntryCountdownStart = 6;

// The delay of the entry timers in seconds: the first entry uses the universe's first-city delay
// (or twice the page renderers plus 4 s); a city unknown to the universe 20 s; otherwise the
// city's delay (5 s when not positive) shortened by the loaded share ahead. At least 1 s.
float CityEntryDelaySeconds(bool firstEntry, std::int32_t firstCityDelayMs, int pageRenderers, bool cityKnown,
                            std::int32_t cityDelayMs, float loadedShare);
// The load steps of a tick of `elapsedMs` at `perSecond` steps a second (limited to 1 to 1000).
int LoadingTickCount(std::int64_t elapsedMs, std::int32_t perSecond);
// The octree's levels for the box: 4 up to 16 units across, 5 up to 32, else 6; vertical levels
// 2 from 8 units high, 1 from 4, else 0.
struct COctreeLevels {
  int levels = 0;
  float cellSize = 0.0f;
  int verticalLevels = 0;
};
COctreeLevels ComputeOctreeLevels(float extentX, float extentZ, float height);
// The particles of a route segment of that length: one every `spacing`, both ends counted.
int RouteParticleCount(float length, float spacing);

// The place name by the rules of the first build step; a city name missing for the language is
// stored as "No City Name Set." under language 1.
CString ChoosePlaceName(bool village, CString* villageName, std::map<std::int32_t, CString>& cityNames,
                        std::int32_t language);
void SetCityNameForLanguage(std::map<std::int32_t, CString>& cityNames, std::int32_t language, const CString& name);

void ResetCityEntryState();
