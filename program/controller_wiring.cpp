/*
 * Connects the controller to the rest of the program by installing the hosts and links through
 * which it asks about the city, the pointer, statistics and rides. The hosts are function-local
 * statics handed over by reference, and most of their methods just forward. City and controller
 * are looked up at the time of each call, so either may come, go or change after the wiring is
 * installed. Beside the hosts stand the frame's helpers for hover, highlight and the frame-rate
 * line, which share the remembered highlight city and the time of the last line written.
 */
#include "program/controller_wiring.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/keyboard_input.h"
#include "app/main_view_state.h"
#include "app/movement.h"
#include "city/city.h"
#include "city/city3d.h"
#include "city/skin_table.h"
#include "controller/city_scene_links.h"
#include "controller/main_controller.h"
#include "controller/inactivity.h"
#include "controller/ride_legs.h"
#include "controller/startup_work.h"
#include "controller/stats_posting.h"
#include "dialogs/history_manager.h"
#include "engine/particles.h"
#include "if3d/dialog.h"
#include "net/res_man.h"
#include "program/click_services.h"
#include "program/console_log.h"
#include "program/controller_host.h"
#include "program/highlight_frame.h"

namespace {

// Milliseconds on a clock that setting the system time does not move, so differences between two
// readings stay valid.
std::int64_t MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The cast comes before the multiplication so the product is formed in 64 bits. 12 s and
  // 345678901 ns give 12000 + 345 = 12345.
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Kept between frames, since it holds the time of the last line written.
CFrameRateLog g_frameRateLog;
// The city the highlight was last used in: a quad it keeps belongs to that city only.
const C3DCity* g_highlightCity = nullptr;

void ResetHighlight() {
  if (CMainController::HasInstance()) CMainController::GetInstance()->GetQuadHighlight().Reset(true);
}

}  // namespace

// Compares the current city's address with the remembered one, so repeated calls in one city cost
// nothing. Leaving a city (current becomes null) resets the highlight too. The remembered pointer
// is just compared and never followed, as its city may be gone.
void ResetHighlightOnCityChange() {
  const C3DCity* city = C3DCity::Current();
  if (city == g_highlightCity) return;
  g_highlightCity = city;
  ResetHighlight();
}

namespace {

// The pointer in the 3D viewport's client coordinates; false when it is outside the viewport.
bool PointerInViewport(int* x, int* y) {
  CAppForm* view = CAppForm::Instance();
  HWND viewport = view ? view->ViewportWindow() : nullptr;
  POINT point{};
  RECT client{};
  // The steps rely on their order: the pointer is read in screen coordinates, then converted in
  // place to the viewport's. A failure at any step counts as outside, and the caller's x and y
  // stay unwritten.
  if (viewport == nullptr || !::GetCursorPos(&point) || !::ScreenToClient(viewport, &point) ||
      !::GetClientRect(viewport, &client))
    return false;
  // The right and bottom edges are exclusive: in a client area 800 wide, x = 799 is inside and x =
  // 800 is not.
  if (point.x < client.left || point.y < client.top || point.x >= client.right || point.y >= client.bottom) return false;
  *x = point.x;
  *y = point.y;
  return true;
}

}  // namespace

void WriteFrameRateLine() {
  if (!ConsoleDebugLevel() || !CMainController::HasInstance()) return;
  const float rate = CMainController::GetInstance()->GetFramesPerSecond();
  const std::string line = FrameRateLine(rate);
  // Due() records the time when it answers true, so it is asked last, once there is a line to
  // write.
  if (line.empty() || !g_frameRateLog.Due(MonotonicMs(), rate)) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

void ResetQuadHighlight() { ResetHighlight(); }

// A pointer outside the 3D view rests on no quad.
void HoverAtPointer() {
  if (!CMainController::HasInstance()) return;
  CMainController* controller = CMainController::GetInstance();
  const int visibility = controller->GetUserInterface().GetViewingState();
  int x = 0, y = 0;
  if (PointerInViewport(&x, &y)) {
    controller->DoHoverStep(x, y, visibility, MonotonicMs());
  } else {
    // Both are needed: the first drops the hover's own state, the second hands the highlight a
    // null quad with the current visibility.
    controller->ResetHover();
    controller->GetQuadHighlight().DoHighlightQuad(nullptr, visibility);
  }
}

// The ids and the centre are filled for any quad. The skin's part is filled just when the item is
// loaded, so callers must test `itemLoaded` before they rely on `facts.skin`.
CStatsQuadFacts StatsQuadFactsOf(const CCityQuad& quad) {
  CStatsQuadFacts facts;
  facts.cityItemId = quad.skinId;
  facts.quadId = quad.quadId;
  // The midpoint of the diagonal: corners (0, 0, 0) and (4, 2, 0) give (2, 1, 0).
  facts.centre = (quad.topLeft + quad.bottomRight) * 0.5f;
  CSkinInfo* skin = nullptr;
  if (quad.skinId != 0 && FindLoadedCityItem(quad.skinId, skin) && skin != nullptr) {
    facts.itemLoaded = true;
    facts.skin.id = quad.skinId;
    facts.skin.flags = static_cast<std::uint32_t>(skin->flags);
    facts.skin.updateCount = skin->updateCount;
  }
  return facts;
}

// Places points along each stretch between neighbouring curve points, all at the given height. A
// spacing that is zero, negative or NaN gives no points, which also keeps the division below
// valid.
std::vector<CVector3> RouteParticlePoints(const CBezierPath& curve, float height, float spacing) {
  std::vector<CVector3> points;
  if (!(spacing > 0.0f)) return points;
  // Written as i + 1 < size because size - 1 would wrap around for an empty curve. Fewer than two
  // points give no stretch.
  for (std::size_t i = 0; i + 1 < curve.points.size(); ++i) {
    CVector3 from = curve.points[i], to = curve.points[i + 1];
    // Both ends are levelled before the length is taken, so the spacing is measured horizontally
    // and slopes do not stretch it.
    from.y = to.y = height;
    const CVector3 step = to - from;
    const float length = std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
    // Two points that coincide once levelled have no direction to divide out; they yield a single
    // point.
    if (!(length > 0.0f)) {
      points.push_back(from);
      continue;
    }
    const CVector3 direction = step * (1.0f / length);
    // The fraction is dropped: length 10 at spacing 3 gives count 3, so points at 0, 3, 6 and 9.
    // The end itself is reached just when the length is a multiple of the spacing, and the next
    // stretch then adds that corner again.
    const auto count = static_cast<std::uint16_t>(length / spacing);
    // The counter is wider than `count`, so the <= test can still end the loop when `count` is
    // 65535.
    for (std::uint32_t k = 0; k <= count; ++k) points.push_back(from + direction * (spacing * static_cast<float>(k)));
  }
  return points;
}

std::string FrameRateLine(float framesPerSecond) {
  if (!(framesPerSecond > 0.0f)) return {};
  char line[48];
  std::snprintf(line, sizeof line, "vek: %.2f fps", static_cast<double>(framesPerSecond));
  return line;
}

// The first valid rate is due at once, later ones when at least 1000 ms have passed since the last
// accepted call. After one at 5000, 5999 is refused and 6000 accepted. A refusal changes nothing,
// so frequent calls do not push the next line back.
bool CFrameRateLog::Due(std::int64_t nowMs, float framesPerSecond) {
  if (!(framesPerSecond > 0.0f)) return false;
  if (m_written && nowMs - m_lastMs < 1000) return false;
  m_written = true;
  m_lastMs = nowMs;
  return true;
}

namespace controller {

// Made at the first call and kept until the program ends, so the reference given to the controller
// stays valid.
ProgramUserInterfaceHost& TheProgramUserInterfaceHost() {
  static ProgramUserInterfaceHost host;
  return host;
}

// The window system keeps no foreground of its own here: the program counts as in front.
bool ProgramUserInterfaceHost::Foreground() { return true; }

// The start tooltip, once shown, is followed by the click-to-stop hint at the walk's first press.
bool ProgramUserInterfaceHost::ClickToStopHintPending() { return StartTooltipShown != 0; }

void ProgramUserInterfaceHost::ViewingFade(bool viewing) { ApplyViewingFade(viewing); }

void ProgramUserInterfaceHost::LayersVisible(bool visible) { UserInterfaceOwn::LayersVisible(visible); }

// The walk follows the pointer over the viewport.
bool ProgramUserInterfaceHost::MouseClientPoint(int* x, int* y) {
  POINT screen{0, 0};
  POINT client{0, 0};
  // Both forms of the position are fetched, but just the client one is passed on. On failure x and
  // y are left as they were.
  if (!ViewportCursor(&screen, &client)) return false;
  *x = client.x;
  *y = client.y;
  return true;
}

std::int64_t ProgramUserInterfaceHost::ClockMs() { return UserInterfaceOwn::ClockMs(); }

ProgramVisitStatsHost& TheProgramVisitStatsHost() {
  static ProgramVisitStatsHost host;
  return host;
}

std::vector<std::int32_t> ProgramVisitStatsHost::QuadsUnderLeaf() { return VisitStatsOwn::QuadsUnderLeaf(); }

bool ProgramVisitStatsHost::UserInWalkByZone(std::int32_t quadId) { return VisitStatsOwn::UserInWalkByZone(quadId); }

CCityQuad* ProgramVisitStatsHost::CityQuad(std::int32_t quadId) { return VisitStatsOwn::CityQuad(quadId); }

ProgramRideLegHost& TheProgramRideLegHost() {
  static ProgramRideLegHost host;
  return host;
}

// The current city is fetched for each question, here and in the three methods below, so no city
// pointer is kept across a city change.
bool ProgramRideLegHost::FindPathLink(int windowA, int windowB, CPathLinkEnds* link) {
  return RideLegOwn::FindPathLink(C3DCity::Current(), windowA, windowB, link);
}

bool ProgramRideLegHost::QuadWindows(std::int32_t quadId, std::vector<CWindowPlace>* windows) {
  return RideLegOwn::QuadWindows(C3DCity::Current(), quadId, windows);
}

bool ProgramRideLegHost::WindowQuads(int windowId, std::vector<std::int32_t>* quads) {
  return RideLegOwn::WindowQuads(C3DCity::Current(), windowId, quads);
}

bool ProgramRideLegHost::QuadCorners(std::int32_t quadId, CVector3 corners[3]) {
  return RideLegOwn::QuadCorners(C3DCity::Current(), quadId, corners);
}

// Without a controller or its particle system the route simply gets no particles.
void ProgramRideLegHost::EmitRouteParticles(const CBezierPath& curve, float height, float spacing) {
  if (!CMainController::HasInstance()) return;
  const auto& particles = CMainController::GetInstance()->GetParticleSystem();
  if (!particles) return;
  constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  constexpr float kLife = 30000.0f;
  for (const CVector3& point : RouteParticlePoints(curve, height, spacing))
    (void)particles->AddParticle(D3DXVECTOR3(point.x, point.y, point.z), kWhite, kWhite, kLife);
}

// The arrival adds the wall to the history as the frame's own arrival does.
void ProgramRideLegHost::AddToHistory(CCityQuad* quad) {
  CString name, tooltip;
  std::int32_t quadId = 0;
  // A quad for which the city gives no history place adds nothing.
  if (CityScene::HistoryPlace(quad, name, tooltip, quadId))
    CHistoryManager::GetInstance()->DoAddPlace(name, tooltip, quadId);
}

bool ProgramSystemWorkHost::WorkAtConstruction() { return workAtConstruction; }
// Registered with the controller's system work; the controller's own registration right after
// replaces it, so each event still reaches the listener once.
ControllerListener ProgramSystemWorkHost::Listener() { return &CMainController::OnHLEvent; }
void ProgramSystemWorkHost::GeckoDesktopKeys() { SystemWorkOwn::GeckoDesktopKeys(); }
void ProgramSystemWorkHost::CreateWebviewProfile(const CString& folder) { SystemWorkOwn::CreateWebviewProfile(folder); }
void ProgramSystemWorkHost::SaveHistory() {
  // Without a history manager there is nothing to save.
  if (CHistoryManager::HasInstance()) CHistoryManager::GetInstance()->Save();
}
// The view's end, from the controller's own shut-down work while the controller still lives: the
// visit's end, then the statistics session's.
void ProgramSystemWorkHost::SendVisitEnd() {
  if (!CMainController::HasInstance()) return;
  CMainController* controller = CMainController::GetInstance();
  controller->DoSendVisitEnd();
  // The flush stands before the session's end, so it still runs while the session is open.
  GetStatsPosting().DoFlushStatsOfLayer();
  controller->DoEndStatsSession();
}
void ProgramSystemWorkHost::SetInsetMapScaleStart(float scale) { SystemWorkOwn::SetInsetMapScaleStart(scale); }
// The cache is the controller's own result and point, which the start-up work clears itself.
void ProgramSystemWorkHost::ClearGroundTestCache() {}
void ProgramSystemWorkHost::WaitForCityWorkersIdle() { SystemWorkOwn::WaitForCityWorkersIdle(); }
void ProgramSystemWorkHost::StopCityLoading() { SystemWorkOwn::StopCityLoading(); }
void ProgramSystemWorkHost::ClearLoadedCityItems() { SystemWorkOwn::ClearLoadedCityItems(); }

ProgramSystemWorkHost& TheProgramSystemWorkHost() {
  static ProgramSystemWorkHost host;
  return host;
}

}  // namespace controller

// Each host and link is put in place here without needing a controller or a city to exist yet.
void InstallControllerWiring() {
  controller::InstallUserInterfaceHost(controller::TheProgramUserInterfaceHost());
  controller::InstallVisitStatsHost(controller::TheProgramVisitStatsHost());
  // Passes a function rather than a pointer, so the links see whichever city is current when they
  // ask.
  InstallRideLegLinks([] { return C3DCity::Current(); });
  InstallHighlightFrame();
  controller::InstallRideLegHost(controller::TheProgramRideLegHost());
  // False for a null record, with `facts` left untouched.
  StatsRecordLinks.quadFacts = [](CCityQuad* record, CStatsQuadFacts& facts) {
    const auto* quad = record;
    if (quad == nullptr) return false;
    facts = StatsQuadFactsOf(*quad);
    return true;
  };
  // The controller's host answers every link of its frame.
  InstallProgramControllerHost();

}

// Without a controller the choice is dropped, not remembered for one made later.
void SelectControllerKeySet(bool twoD) {
  if (CMainController::HasInstance()) CMainController::GetInstance()->SelectKeySet(twoD);
}

// Goes through a static function, so it needs no controller instance.
bool TakeControllerNamedDemo(int& demoId) { return CMainController::TakeNamedDemo(demoId); }

// Empty without a controller, the same answer as a route with no segments.
std::vector<std::array<CVector3, 4>> ControllerRouteSegments() {
  if (!CMainController::HasInstance()) return {};
  return CMainController::GetInstance()->GetRouteSegments();
}
