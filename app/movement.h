// Moving without the keyboard: the Go menu's simulated key holds and random step, the movement
// speed levels, the taxi requests, the district map's arrows with their key repeat and the
// district-position answer, and the per-frame key service that carries a menu move over time.
// The map's zoom state and the views are the view switching's; positions are the controller's.
#pragma once

#include <cstdint>
#include <functional>

#include "core/geometry.h"
#include "platform/base/base.h"

namespace Vekra {
class CHLEvent;
}

// ---- the main view's movement state ----
// 0 slow, 1 medium, 2 fast, 3 very fast.
extern int MoveSpeedLevel;
// The keyboard serves the 2D controls (search box, map) instead of 3D movement.
extern bool KeyboardTo2D;
// 0 the 3D view, 1 the search box, 3 the history drop-down.
extern int KeyboardFocusTarget;
// The user's position and view direction as the controller last reported them.
extern CVector3 UserPosition;
extern CVector3 UserDirection;
// The size of one map district along x and z.
extern float DistrictWidth;
extern float DistrictDepth;
// The district the map shows, relative to the user's, in districts.
extern std::int16_t MapDistrictOffsetX;
extern std::int16_t MapDistrictOffsetZ;
// The map shows one district.
extern bool DistrictMapShown;
// A movement started from a menu or the wheel is held, with its remaining seconds.
extern bool MenuMoveActive;
extern float MenuMoveTime;
// Seconds until the next district step while a map arrow key is held.
extern float MapKeyRepeatTime;
// Whether the shown district can be scrolled up, down, left and right.
extern bool MapArrowUp, MapArrowDown, MapArrowLeft, MapArrowRight;
// Statistics context written by the taxi requests and the map.
extern int StatsTaxiOrigin;
extern int StatsTaxiOrigin2;
extern int StatsMapChangeReason;

// The speed table: the controller's three movement factors of each level.
struct MoveSpeedFactors {
  float movement;
  float second;
  float third;
};
inline constexpr int kMoveSpeedLevels = 4;
extern const MoveSpeedFactors kMoveSpeedTable[kMoveSpeedLevels];

// The Go > Move commands, forwards (183) to shuffle right (188).
inline constexpr UINT kMoveForwardsCommand = 183;
inline constexpr UINT kMoveShuffleRightCommand = 188;
// A menu move lasts this long.
inline constexpr float kMenuMoveSeconds = 2.0f;
inline constexpr float kMapKeyRepeatSeconds = 0.3f;

// The user's district: integer parts of position / district size, as unsigned 16-bit values.
std::uint16_t UserDistrictX();
std::uint16_t UserDistrictZ();
// The city's district counts along x and z from the controller's city bounds (0 without a city).
int CityDistrictColumns();
int CityDistrictRows();
// The four arrow flags from the shown district and the city's district counts.
void UpdateMapArrowAvailability();

// Posts ChangeView to the 3D world with the controller's position, unless on the loading screen.
void DoHLSwitchToVekWorld();

// A Move command (183-188): switches to the 3D world and holds its key for 2 s. False for
// another command.
bool DoMenuMove(UINT command);
// The random step (HLE 141): a 2 s hold forwards, backwards or shuffling.
void DoMoveInRandomDirection();
// The random generator of the random step (tests make it known); null restores rand().
void SetRandomStepGenerator(std::function<int()> generator);

// Menu statistic and HLE_ChangeSpeed with the level (the Options menu's four items).
void DoHLSetMoveSpeed(int level);
void DoHLIncreaseUserSpeed();
void DoHLDecreaseUserSpeed();
// The HLE_ChangeSpeed handler: stores the level, saves "UserMoveSpeed" and, for levels 0-3,
// sets the controller's three factors.
void ApplyMoveSpeed(Vekra::CHLEvent* event);

// Map zoom in (the user's district) and out (the whole city).
void DoHLMapZoomIn();
void DoHLMapZoomOut();
// The map arrows: post ChangeMapZoom for the neighbouring district; false, posting nothing, when
// the direction is not available.
bool MapArrowUpClicked();
bool MapArrowDownClicked();
bool MapArrowLeftClicked();
bool MapArrowRightClicked();
// Per frame while the district map shows: a held arrow key steps a district every 0.3 s.
void DoMapArrowKeyRepeat(float elapsedSeconds);

// Taxi requests: to the destination, pause, to the city's arrival point, to the nearest subway
// station (nothing without one).
void DoHLTakeTaxi();
void DoHLStopTaxi();
void DoHLTaxiToArrivalPoint();
void DoHLTaxiToNearestTube();

// HLE 112: the district of a DistrictKey on the request-result board.
void AnswerDistrictPosition(Vekra::CHLEvent* event);

// The key service of the frame: carries a menu move, polls the keyboard otherwise, then runs
// the controller's key handling or the map-arrow repeat.
void DoKeyService(float elapsedSeconds);

// Registers the high-level event handlers above with the main view's dispatcher.
void InstallMovementHandlers();
// Puts the state above back to its start (tests).
void ResetMovementState();
