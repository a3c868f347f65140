// The controller's links that the program fills from the city, the statistics and its own frame:
// the ride's legs and the focus detection, the statistics records' quad facts, the controller's
// event listener, the quad highlight's reset, and the once-a-second frame-rate line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/stats_records.h"
#include "controller/ride_legs.h"
#include "controller/startup_work.h"
#include "controller/user_interface.h"
#include "controller/visit_stats.h"

struct CCityQuad;

// The statistics records' facts of a city quad: its page's skin record when that is loaded.
CStatsQuadFacts StatsQuadFactsOf(const CCityQuad& quad);

// Where the particles along a ride's leg go: on each piece of the leg's polyline, lifted to
// `height`, from its start every `spacing` units, the count of whole spacings plus one.
std::vector<CVector3> RouteParticlePoints(const CBezierPath& curve, float height, float spacing);

// The frame-rate line of the log ("vek: 29.87 fps"), or empty when no value is measured yet.
std::string FrameRateLine(float framesPerSecond);

// Whether a frame-rate line is due at `nowMs` for the controller's value `framesPerSecond`: once
// a second from its first measured value on.
class CFrameRateLog {
public:
  bool Due(std::int64_t nowMs, float framesPerSecond);

private:
  std::int64_t m_lastMs = 0;
  bool m_written = false;
};

namespace controller {

// The movement buttons' host: the view's pointer, the start tooltip's flag, the scene's fades and
// layers.
class ProgramUserInterfaceHost final : public UserInterfaceHost {
public:
  bool Foreground() override;
  bool ClickToStopHintPending() override;
  void ViewingFade(bool viewing) override;
  void LayersVisible(bool visible) override;
  bool MouseClientPoint(int* x, int* y) override;
  std::int64_t ClockMs() override;
};

ProgramUserInterfaceHost& TheProgramUserInterfaceHost();

// The visit statistics' host: the walk-by zones and quads of the city the controller shows.
class ProgramVisitStatsHost final : public VisitStatsHost {
public:
  std::vector<std::int32_t> QuadsUnderLeaf() override;
  bool UserInWalkByZone(std::int32_t quadId) override;
  CCityQuad* CityQuad(std::int32_t quadId) override;
};

ProgramVisitStatsHost& TheProgramVisitStatsHost();

// The taxi ride's host: the path graph of the current city, the route's particles and the history.
class ProgramRideLegHost final : public RideLegHost {
public:
  bool FindPathLink(int windowA, int windowB, CPathLinkEnds* link) override;
  bool QuadWindows(std::int32_t quadId, std::vector<CWindowPlace>* windows) override;
  bool WindowQuads(int windowId, std::vector<std::int32_t>* quads) override;
  bool QuadCorners(std::int32_t quadId, CVector3 corners[3]) override;
  void EmitRouteParticles(const CBezierPath& curve, float height, float spacing) override;
  void AddToHistory(CCityQuad* quad) override;
};

ProgramRideLegHost& TheProgramRideLegHost();

// The start-up and shut-down work's host: the controller's own neighbours, the history, the view's
// end and the program's listener.
class ProgramSystemWorkHost final : public SystemWorkHost {
public:
  // Set by the program, never in a test process: the controller's system work on the machine
  // (registry records, settings, textures list, the default sound, the cache folder's marker).
  bool workAtConstruction = false;

  bool WorkAtConstruction() override;
  ControllerListener Listener() override;
  void GeckoDesktopKeys() override;
  void CreateWebviewProfile(const CString& folder) override;
  void SaveHistory() override;
  void SendVisitEnd() override;
  void SetInsetMapScaleStart(float scale) override;
  void ClearGroundTestCache() override;
  void WaitForCityWorkersIdle() override;
  void StopCityLoading() override;
  void ClearLoadedCityItems() override;
};

ProgramSystemWorkHost& TheProgramSystemWorkHost();

}  // namespace controller

// Installs the links above, the movement buttons', the visit statistics' and the taxi ride's hosts.
// (The start-up work's host is installed before the controller is made, by InstallProgramHooks.)
void InstallControllerWiring();

// The frame's hover update: the quad under the resting pointer is highlighted.
void HoverAtPointer();
// The highlight frame is dropped (its quad belongs to a scene that is going).
void ResetQuadHighlight();
// The highlight keeps to one city: dropped when the current city is another than at its last use.
void ResetHighlightOnCityChange();
// The frame-rate line on the console at debug level, when due.
void WriteFrameRateLine();

// The controller's answers for the main view's services, whose 2D drawing headers cannot share a
// file with the controller's: the key set (2D reads no movement keys), the named demo a command
// asked for (taken once), and the ride's legs as curves (none without a controller).
void SelectControllerKeySet(bool twoD);
bool TakeControllerNamedDemo(int& demoId);
std::vector<std::array<CVector3, 4>> ControllerRouteSegments();
