/*
 * Turns movement, speed, taxi and map commands into posted events or into keys held for a set
 * time. The DoHL functions mostly just ask: the speed level, for instance, changes only when the
 * posted event comes back to ApplyMoveSpeed, through the handlers that InstallMovementHandlers
 * registers. DoKeyService is given the elapsed time, counts a held key down and then passes
 * control to the 3D key handling or to the map's arrow keys. The state is in globals shared with
 * other code, so UserPosition, the district sizes and the arrow flags must be current before the
 * functions that read them are called.
 */
#include "app/movement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/app_services.h"
#include "app/keyboard_input.h"
#include "app/main_view_state.h"
#include "app/vek_menu.h"
#include "app/view_switching.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "events/stats_manager.h"
#include "platform/time/time.h"

using namespace Vekra;

// Normally an index into kMoveSpeedTable, but ApplyMoveSpeed stores what the event carries, so
// test the range before indexing.
int MoveSpeedLevel = 1;
// While set, keys go to the map's arrows instead of the 3D view, and a running menu move is ended.
bool KeyboardTo2D = false;
int KeyboardFocusTarget = 0;
CVector3 UserPosition;
CVector3 UserDirection;
// In the units of UserPosition. The functions that count districts give 0 for a size of zero.
float DistrictWidth = 16.0f;
float DistrictDepth = 16.0f;
// Steps from the user's own district to the one the map shows: the user in column 3 with an offset
// of 2 sees column 5.
std::int16_t MapDistrictOffsetX = 0;
std::int16_t MapDistrictOffsetZ = 0;
bool DistrictMapShown = false;
// Marks a key held by a command; DoKeyService leaves the keyboard unpolled for as long as it is
// set.
bool MenuMoveActive = false;
float MenuMoveTime = 0.0f;
// Seconds left before a held arrow key may move the map again.
float MapKeyRepeatTime = 0.0f;
// Worked out by UpdateMapArrowAvailability and not kept up by themselves, so they can lag behind
// the position.
bool MapArrowUp = false, MapArrowDown = false, MapArrowLeft = false, MapArrowRight = false;
int StatsTaxiOrigin = 0;
int StatsTaxiOrigin2 = 0;
int StatsMapChangeReason = 0;

// One row for each level, 0 to 3; the program starts with row 1, whose movement factor is 1.
const MoveSpeedFactors kMoveSpeedTable[kMoveSpeedLevels] = {
    {0.5f, 0.45f, 0.35f}, {1.0f, 0.9f, 0.7f}, {1.25f, 1.125f, 1.0f}, {1.5f, 1.35f, 1.25f}};

namespace {

constexpr int kKeyShuffleLeft = 33;
constexpr int kKeyShuffleRight = 34;
// The keys and menu statistics of the Move commands, forwards to shuffle right.
constexpr int kMoveKeys[] = {CKeyboardInput::kKeyUp,   CKeyboardInput::kKeyDown, CKeyboardInput::kKeyLeft,
                             CKeyboardInput::kKeyRight, kKeyShuffleLeft,          kKeyShuffleRight};
// The command's index is added: the third command, index 2, counts as 15. The order of kMoveKeys
// therefore has to match the order of the command ids.
constexpr BYTE kFirstMoveStat = 13;
constexpr BYTE kRandomStepStat = 18;
// Levels 0 to 3 count as 31 to 34.
constexpr BYTE kFirstSpeedStat = 31;
constexpr int kMovementLoadingView = 3;
constexpr int kMovementMapView = 2;
// The speed events carry this for a level outside the menus' (the level then steps to medium).
constexpr int kMovementOutsideLevel = 4;
constexpr int kMovementZoomCity = 0;
constexpr int kMovementZoomDistrict = 2;
constexpr int kMovementUserDistrict = 0;
constexpr int kMovementArrowDistrict = 2;
constexpr int kMovementMapChangeByKey = 4;

std::function<int()> g_movementRandomStep;

void MovementStat(BYTE code) { CStatsManager::GetInstance()->AddMenuSelect(code); }

void MovementPost(std::unique_ptr<CHLEvent> event, const wchar_t* trace, int line) {
  CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), trace, line, 0);
}

// Only requests the level. Until the event is handled MoveSpeedLevel keeps its old value, so two
// quick increases may ask for the same level.
void MovementPostSpeed(int level) {
  auto event = std::make_unique<CHLEvent>(HLE_ChangeSpeed);
  event->SetParamInt(L"Speed", level);
  MovementPost(std::move(event), L"MoveSpeed", __LINE__);
}

void MovementPostZoom(int x, int z, int type) {
  auto event = std::make_unique<CHLChangeZoomEvent>();
  event->SetZoom(kMovementZoomDistrict);
  event->SetDistrict(x, z);
  event->SetDistrictType(type);
  MovementPost(std::move(event), L"MapZoom", __LINE__);
}

// A hold of `key` for `seconds`, as if the user pressed it: the keyboard starts clean.
void MovementHoldKey(int key, float seconds) {
  // The change of view is only posted, while the hold below starts at once.
  if (CurrentView != 0) DoHLSwitchToVekWorld();
  MenuMoveActive = true;
  MenuMoveTime = seconds;
  CKeyboardInput& keyboard = GetKeyboardInput();
  // Clearing comes before the key is set, or it would wipe the hold itself.
  keyboard.Clear();
  keyboard.SetKeyDown(key, true);
  keyboard.SetHeldTime(key, seconds);
}

void MovementPostTaxi(int quadId) {
  auto event = std::make_unique<CHLStartTaxiEvent>();
  event->SetPos(UserPosition);
  // The look-at is a point and not a direction, hence the sum.
  event->SetLookAt(UserPosition + UserDirection);
  event->SetQuadIds(quadId);
  MovementPost(std::move(event), L"Taxi", __LINE__);
}

// Signed, because a negative offset can lead below zero: column 3 with an offset of -5 gives -2.
// The arrow functions correct this before posting.
int ShownDistrictX() { return static_cast<int>(UserDistrictX()) + MapDistrictOffsetX; }
int ShownDistrictZ() { return static_cast<int>(UserDistrictZ()) + MapDistrictOffsetZ; }

int MovementDistrictCount(float low, float high, float size) {
  if (size <= 0.0f || high <= low) return 0;
  // A district only partly inside the city counts as a whole one: 100 units at 16 each are 6.25,
  // so 7.
  return static_cast<int>(std::ceil((high - low) / size));
}

}  // namespace

// Cuts off the fraction: at x = 40 with districts 16 wide the user is in column 2.
std::uint16_t UserDistrictX() {
  return DistrictWidth > 0.0f ? static_cast<std::uint16_t>(static_cast<int>(UserPosition.x / DistrictWidth)) : 0;
}
std::uint16_t UserDistrictZ() {
  return DistrictDepth > 0.0f ? static_cast<std::uint16_t>(static_cast<int>(UserPosition.z / DistrictDepth)) : 0;
}

// Gives 0 when the city's bounds aren't known, which leaves the right arrow unavailable.
int CityDistrictColumns() {
  float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  return app::CityBounds(minX, minZ, maxX, maxZ) ? MovementDistrictCount(minX, maxX, DistrictWidth) : 0;
}
int CityDistrictRows() {
  float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  return app::CityBounds(minX, minZ, maxX, maxZ) ? MovementDistrictCount(minZ, maxZ, DistrictDepth) : 0;
}

// Rows grow upwards on the map, so up needs a row above the shown one. With 7 columns the last is
// 6, and there the right arrow is off.
void UpdateMapArrowAvailability() {
  const int x = ShownDistrictX();
  const int z = ShownDistrictZ();
  MapArrowUp = z < CityDistrictRows() - 1;
  MapArrowDown = z > 0;
  MapArrowLeft = x > 0;
  MapArrowRight = x < CityDistrictColumns() - 1;
}

void DoHLSwitchToVekWorld() {
  // A view that is still loading isn't interrupted.
  if (CurrentView == kMovementLoadingView) return;
  auto event = std::make_unique<CHLChangeViewEvent>();
  event->SetView(0);
  CVector3 position, lookAt;
  // If the position isn't known the event goes out without one.
  if (app::UserPositionAndLookAt(position, lookAt)) {
    event->SetPos(position);
    event->SetLookAt(lookAt);
  }
  MovementPost(std::move(event), L"DoHLSwitchToVekWorld", __LINE__);
}

// Returns false for commands outside the Move range, so that the caller can try them elsewhere.
bool DoMenuMove(UINT command) {
  if (command < kMoveForwardsCommand || command > kMoveShuffleRightCommand) return false;
  const int index = static_cast<int>(command - kMoveForwardsCommand);
  MovementStat(static_cast<BYTE>(kFirstMoveStat + index));
  MovementHoldKey(kMoveKeys[index], kMenuMoveSeconds);
  return true;
}

void DoMoveInRandomDirection() {
  MovementStat(kRandomStepStat);
  int r = 0;
  if (g_movementRandomStep) {
    r = g_movementRandomStep();
  } else {
    std::srand(static_cast<unsigned>(plat::WallMilliseconds()));
    r = std::rand();
  }
  // The turning keys are left out: each random step changes the place.
  constexpr int kRandomKeys[] = {CKeyboardInput::kKeyDown, CKeyboardInput::kKeyUp, kKeyShuffleLeft, kKeyShuffleRight};
  // The remainder of a negative number is negative in C++, so 4 is added: -3 gives -3, then 1,
  // which is kKeyUp.
  MovementHoldKey(kRandomKeys[((r % 4) + 4) % 4], kMenuMoveSeconds);
}

// An empty function brings back the standard generator.
void SetRandomStepGenerator(std::function<int()> generator) { g_movementRandomStep = std::move(generator); }

// The statistic is counted here and not in the stepwise commands below.
void DoHLSetMoveSpeed(int level) {
  if (level < 0 || level >= kMoveSpeedLevels) return;
  MovementStat(static_cast<BYTE>(kFirstSpeedStat + level));
  MovementPostSpeed(level);
}

// Level 2 asks for 3, level 3 is the end and does nothing, and 4 returns to 1.
void DoHLIncreaseUserSpeed() {
  if (MoveSpeedLevel == kMoveSpeedLevels - 1) return;
  MovementPostSpeed(MoveSpeedLevel == kMovementOutsideLevel ? 1 : MoveSpeedLevel + 1);
}

void DoHLDecreaseUserSpeed() {
  if (MoveSpeedLevel == 0) return;
  // Without the test, 4 would step down to 3, the fastest level, instead of medium.
  MovementPostSpeed(MoveSpeedLevel == kMovementOutsideLevel ? 1 : MoveSpeedLevel - 1);
}

// The one place where a requested speed takes effect. The level is stored, shown and saved before
// its range is tested, so an outside level also reaches the settings.
void ApplyMoveSpeed(CHLEvent* event) {
  if (!event || event->GetId() != HLE_ChangeSpeed) return;
  // Stays 0, the slowest level, if the event carries no speed.
  std::int32_t level = 0;
  (void)event->GetParamInt(L"Speed", &level);
  MoveSpeedLevel = level;
  const AppViewServices& view = ViewServices();
  if (view.redrawToolbars) view.redrawToolbars(true, false);
  CheckSpeedMenuItem();
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_UserMoveSpeed, static_cast<float>(level));
  (void)settings->SaveSetting(VS_UserMoveSpeed);
  // A level the menus cannot give keeps the factors the controller has.
  if (level < 0 || level >= kMoveSpeedLevels) return;
  const MoveSpeedFactors& factors = kMoveSpeedTable[level];
  app::SetMoveSpeedFactors(factors.movement, factors.second, factors.third);
}

// Zooms to the user's own district, whatever offset the map is showing.
void DoHLMapZoomIn() { MovementPostZoom(UserDistrictX(), UserDistrictZ(), kMovementUserDistrict); }

void DoHLMapZoomOut() {
  auto event = std::make_unique<CHLChangeZoomEvent>();
  event->SetZoom(kMovementZoomCity);
  MovementPost(std::move(event), L"DoHLMapZoomOut", __LINE__);
}

// Returns whether a change was posted, which the key repeat needs for its statistics. From a row
// below zero it goes to 1, as if it had started at 0.
bool MapArrowUpClicked() {
  if (!MapArrowUp) return false;
  const int z = ShownDistrictZ();
  MovementPostZoom(std::max(ShownDistrictX(), 0), z < 0 ? 1 : z + 1, kMovementArrowDistrict);
  return true;
}

bool MapArrowDownClicked() {
  const int z = ShownDistrictZ();
  // The row is tested as well as the flag, since the flag may be out of date and z - 1 must not
  // fall below zero.
  if (!MapArrowDown || z <= 0) return false;
  MovementPostZoom(std::max(ShownDistrictX(), 0), z - 1, kMovementArrowDistrict);
  return true;
}

bool MapArrowLeftClicked() {
  // Raised to 0 first, so a column left of the city counts as the edge and the click is refused.
  const int x = std::max(ShownDistrictX(), 0);
  if (!MapArrowLeft || x <= 0) return false;
  MovementPostZoom(x - 1, std::max(ShownDistrictZ(), 0), kMovementArrowDistrict);
  return true;
}

bool MapArrowRightClicked() {
  if (!MapArrowRight) return false;
  const int x = ShownDistrictX();
  // From column -2 this goes to 1; from 3 to 4.
  MovementPostZoom(x < 0 ? 1 : x + 1, std::max(ShownDistrictZ(), 0), kMovementArrowDistrict);
  return true;
}

// Works only while the map view shows a district. The call that uses up the remaining time still
// returns, and the next one moves the map.
void DoMapArrowKeyRepeat(float elapsedSeconds) {
  if (CurrentView != kMovementMapView || !DistrictMapShown) return;
  if (MapKeyRepeatTime > 0.0f) {
    MapKeyRepeatTime -= elapsedSeconds;
    return;
  }
  const CKeyboardInput& keyboard = GetKeyboardInput();
  const struct {
    int key;
    bool (*arrow)();
  } arrows[] = {{CKeyboardInput::kKeyDown, &MapArrowDownClicked},
                {CKeyboardInput::kKeyUp, &MapArrowUpClicked},
                {CKeyboardInput::kKeyLeft, &MapArrowLeftClicked},
                {CKeyboardInput::kKeyRight, &MapArrowRightClicked}};
  for (const auto& arrow : arrows) {
    if (!keyboard.IsKeyDown(arrow.key)) continue;
    // Set even if the arrow then refuses, so a key held at the city's edge is also retried only
    // once per interval.
    MapKeyRepeatTime = kMapKeyRepeatSeconds;
    if (arrow.arrow()) {
      // AddMapChange takes no argument, so the reason has to be in place before the call.
      StatsMapChangeReason = kMovementMapChangeByKey;
      CStatsManager::GetInstance()->AddMapChange();
    }
  }
}

void DoHLTakeTaxi() { MovementPostTaxi(DestinationQuadId); }

void DoHLStopTaxi() {
  auto event = std::make_unique<CHLStopTaxiEvent>();
  event->SetPos(UserPosition);
  event->SetLookAt(UserPosition + UserDirection);
  event->SetPauseOnly(true);
  MovementPost(std::move(event), L"DoHLStopTaxi", __LINE__);
}

void DoHLTaxiToArrivalPoint() {
  // The origins are set before the taxi event is posted, so they are in place when it is handled.
  StatsTaxiOrigin = 10;
  StatsTaxiOrigin2 = 4;
  MovementPostTaxi(app::ArrivalQuadId());
}

void DoHLTaxiToNearestTube() {
  StatsTaxiOrigin = 9;
  StatsTaxiOrigin2 = 4;
  const int quad = app::NearestSubwayQuadId(UserPosition);
  // An id of 0 means there is no station to go to, so no taxi is started.
  if (quad == 0) return;
  MovementPostTaxi(quad);
}

// Splits a district number into row and column, with DistrictWidth as the length of a row: 35 at
// width 16 gives z = 2 and x = 35 - 32 = 3. The answer is left in CHLRequestResult for the asker
// to fetch.
void AnswerDistrictPosition(CHLEvent* event) {
  if (!event || event->GetId() != HLE_Int_Request_DistrictPosition) return;
  std::uint16_t key = 0;
  (void)GetHLEventU16(event, L"DistrictNum", &key);
  const float width = DistrictWidth;
  const int z = static_cast<int>(static_cast<float>(key) / width);
  const int x = static_cast<int>(static_cast<float>(key) - static_cast<float>(z) * width);
  CHLRequestResult::GetInstance()->SetDistrictPosition(key, static_cast<std::uint16_t>(x),
                                                       static_cast<std::uint16_t>(z));
}

// The order matters: the hold is counted down before the poll, so the keyboard is read again in
// the very call that ends it. With 0.5 seconds left and calls 0.25 apart, the second call clears
// the hold and polls.
void DoKeyService(float elapsedSeconds) {
  if (KeyboardTo2D) MenuMoveActive = false;
  if (MenuMoveActive) {
    MenuMoveTime = std::max(MenuMoveTime - elapsedSeconds, 0.0f);
    if (MenuMoveTime <= 0.0f) MenuMoveActive = false;
  }
  // Without the focus no keys are polled, so typing in another program doesn't move the user.
  if (!MenuMoveActive && ApplicationHasFocus) GetKeyboardInput().Poll(elapsedSeconds);
  if (!KeyboardTo2D) {
    app::DoKeyHandling();
  } else if (KeyboardFocusTarget != 1 && KeyboardFocusTarget != 3) {
    DoMapArrowKeyRepeat(elapsedSeconds);
  }
}

// Until this has run, the speed events posted above have no handler here and MoveSpeedLevel
// doesn't change.
void InstallMovementHandlers() {
  SetMainViewHLHandler(HLE_ChangeSpeed, [](CHLEvent* event) { ApplyMoveSpeed(event); });
  SetMainViewHLHandler(HLE_Int_IncreaseSpeed, [](CHLEvent*) { DoHLIncreaseUserSpeed(); });
  SetMainViewHLHandler(HLE_Int_DecreaseSpeed, [](CHLEvent*) { DoHLDecreaseUserSpeed(); });
  SetMainViewHLHandler(HLE_Int_MapZoomIn, [](CHLEvent*) { DoHLMapZoomIn(); });
  SetMainViewHLHandler(HLE_Int_MapZoomOut, [](CHLEvent*) { DoHLMapZoomOut(); });
  SetMainViewHLHandler(HLE_Int_TakeTaxi, [](CHLEvent*) { DoHLTakeTaxi(); });
  SetMainViewHLHandler(HLE_Int_StopTaxi, [](CHLEvent*) { DoHLStopTaxi(); });
  SetMainViewHLHandler(HLE_Int_Request_DistrictPosition, [](CHLEvent* event) { AnswerDistrictPosition(event); });
  SetMainViewHLHandler(HLE_Int_MoveInRandomDirection, [](CHLEvent*) { DoMoveInRandomDirection(); });
}

// Repeats the starting values from the top, so a new global needs a line here too. Installed
// handlers stay in place.
void ResetMovementState() {
  MoveSpeedLevel = 1;
  KeyboardTo2D = false;
  KeyboardFocusTarget = 0;
  UserPosition = CVector3();
  UserDirection = CVector3();
  DistrictWidth = 16.0f;
  DistrictDepth = 16.0f;
  MapDistrictOffsetX = 0;
  MapDistrictOffsetZ = 0;
  DistrictMapShown = false;
  MenuMoveActive = false;
  MenuMoveTime = 0.0f;
  MapKeyRepeatTime = 0.0f;
  MapArrowUp = MapArrowDown = MapArrowLeft = MapArrowRight = false;
  StatsTaxiOrigin = 0;
  StatsTaxiOrigin2 = 0;
  StatsMapChangeReason = 0;
  g_movementRandomStep = nullptr;
  GetKeyboardInput().Clear();
}
