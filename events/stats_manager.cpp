/*
 * Turns what the user and the engine do (city visits, moves, taxi rides, searches, views, web
 * pages) into statistics events for the harvester's queue. The usual path is a check whether the
 * event may be sent, a new stamped event, values copied from the shared m_state under its lock,
 * then QueueEvent. Some results are held back: a search waits for its result click, and per-city
 * tallies gather in the one record that AddExitVek sends. Start and end methods work in pairs, the
 * first leaving values in m_state or in the caller's record for the second.
 */
#include "events/stats_manager.h"

#include <cmath>
#include <cstdio>

#include "core/settings.h"
#include "engine/d3d_app.h"
#include "net/login_mgr.h"
#include "net/universe.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"

namespace {

constexpr float kStatsTwoPi = 6.2831855f;

// Wall time cut to whole seconds, so a difference of two such values can be off by almost a
// second.
LONGLONG NowSeconds() { return plat::WallMilliseconds() / 1000; }

// Rides and moves are measured as the change in this sum: from (10, 20) to (13, 25) gives 38 - 30
// = 8.
float PosSum(const StatsState& s) { return s.posX + s.posZ; }

// A tick count below `start`, as after the 32-bit counter wraps, gives 0 instead of a huge
// unsigned difference.
DWORD MsSince(DWORD start) {
  const DWORD now = plat::TickCount();
  return now >= start ? now - start : 0;
}

}  // namespace

// Maps a full circle to 0-255: radians to degrees, then times 255/360, truncated. A quarter turn
// is 90 x 0.7083333 = 63.75, so 63; minus a quarter turn becomes 270 degrees and gives 191. One
// turn is added to a negative angle, which is enough for the range of atan2.
BYTE StatsAngleByte(float radians) {
  if (radians < 0.0f) radians += kStatsTwoPi;
  return static_cast<BYTE>(static_cast<int>(radians * 57.295776f * 0.7083333f) & 0xFF);
}

// Full screen counts only within kind 2 here; UpdateMapViewStatsState tests it before the kind, so
// the two can give different codes for the same state.
BYTE ActivityViewCode(const StatsState& state) {
  switch (state.activityKind) {
    case 0: return 1;
    case 1: return 2;
    case 2:
      if (state.mapFullScreen) return 3;
      return (state.mapDisplayVariant == 1 || state.mapDisplayVariant == 3) ? 7 : 4;
    case 3: return 8;
    default: return 0;
  }
}

// The order of the tests decides: full screen wins even when the activity kind is 0. The last
// choice rests on mapFlag, not on the display variant that ActivityViewCode reads.
BYTE UpdateMapViewStatsState(const StatsState& state) {
  if (state.mapFullScreen) return 3;
  if (state.activityKind == 0) return 1;
  return state.mapFlag ? 7 : 4;
}

// Codes the change of GetQuadSkinState over a view. From 0 to 2 gives 2, from 1 to 2 gives 3, and
// 0 means the state was 2 at both ends. A view that starts and ends at 1 falls under 4, like the
// other pairs not named.
BYTE ViewEndCode(BYTE stateAtStart, BYTE stateNow) {
  switch (stateAtStart) {
    case 0: return stateNow == 1 ? 1 : stateNow == 2 ? 2 : 4;
    case 1: return stateNow == 2 ? 3 : 4;
    case 2: return stateNow == 2 ? 0 : 4;
    default: return 4;
  }
}

// Bit 0x80 outranks 0x02, so flags 0x82 give 2.
BYTE GetQuadSkinState(const StatsSkin& skin) {
  if (skin.flags & 0x80) return 2;
  if (skin.flags & 0x02) return 1;
  return 0;
}

CStatsManager::CStatsManager() {
  m_lastEventTime = NowSeconds();
  m_startTime = m_lastEventTime;
  // SetEnabledEvents changes existing records but adds none, so a tag left out of kTags stays
  // disabled for good.
  for (LONG tag : kTags) AddEnableRecord(tag);
  m_exitRecord = std::make_unique<ExitVek>();
  // The lists are optional members; creating them here lets EndTally push to them without a test.
  m_exitRecord->cityIds.emplace();
  m_exitRecord->wallSelects.emplace();
  m_exitRecord->wallClickThroughs.emplace();
  m_exitRecord->citySeconds.emplace();
  SetDataFolder(CVekSettings::GetInstance()->GetText(VS_CacheFolder).GetString());
  SetInsideRoomQuery([this] {
    std::scoped_lock guard(m_state.lock);
    return m_state.insideRoom;
  });
  // Has to be set before InstallNewHeader below, which calls it for the header's user id; without
  // a source the header would carry 0.
  SetUserIdSource([] { return CLoginMgr::GetInstance()->GetUserId(); });
  InstallNewHeader();
}

CStatsManager::~CStatsManager() = default;

bool CStatsManager::IsPrivate() { return CVekSettings::GetInstance()->GetValue(VS_SessionPrivate) == 1.0f; }

// Milliseconds since the visit clock base, which AddVisitStart and RestartClocks move; the two
// factors cancel out.
LONG CStatsManager::Now() const {
  return static_cast<LONG>(static_cast<double>(plat::ProcessClock() - m_visitClockBase) * 0.001 * 1000.0);
}

void CStatsManager::SetEnabledEventsForCity(LONG cityId) {
  const auto& cities = CUniverse::GetInstance()->GetCities();
  const auto found = cities.find(cityId);
  // For an unknown city the switches stay as the last known city left them.
  if (found == cities.end()) return;
  std::vector<LONG> tags;
  // The keys of the city's object types serve as event tags, so an event type is enabled just
  // where the city lists it.
  for (const auto& [type, unused] : found->second.ObjectTypes) tags.push_back(type);
  SetEnabledEvents(tags);
}

// The meaning of the result depends on `kind`: for 0 it tells whether an open search was flushed
// (1 or 0), for other kinds it is the activity kind that was replaced.
LONG CStatsManager::SetStatsActivityType(LONG kind) {
  if (kind == 0) {
    const bool flushed = FlushPendingEvent();
    std::scoped_lock guard(m_state.lock);
    m_state.previousActivityKind = m_state.activityKind;
    m_state.activityKind = 0;
    return flushed ? 1 : 0;
  }
  std::scoped_lock guard(m_state.lock);
  const LONG previous = m_state.activityKind;
  m_state.previousActivityKind = previous;
  m_state.activityKind = kind;
  return previous;
}

// True means that a search was open, not that it was kept: QueueEvent drops it while the user is
// inside a room. The flag is cleared first and the move leaves m_openSearch null, so one search
// goes out at most once.
bool CStatsManager::FlushPendingEvent() {
  if (!m_openSearchFlag) return false;
  m_openSearchFlag = false;
  QueueEvent(std::move(m_openSearch));
  return true;
}

// Adds the clicked result to the search that AddSearch left open, then sends it. Without an open
// search the click is not recorded.
void CStatsManager::CompleteSearch(LONG resultKind, LONG resultValue) {
  if (IsPrivate() || !m_openSearchFlag || !m_openSearch) return;
  m_openSearch->clickedEntry = resultKind;
  m_openSearch->clickedEntryValue = resultValue;
  FlushPendingEvent();
}

void CStatsManager::UpdateLeaf(float x, float z) {
  // Packs a grid cell into one number: (3.7, 2.2) gives 3 + 2 x 256 = 515. floor rounds down below
  // zero too, so -0.5 lies in cell -1 rather than sharing cell 0. Numbers of different cells stay
  // apart only while the x cell is within 0 to 255.
  const auto cell = static_cast<SHORT>(static_cast<int>(std::floor(x)) + static_cast<int>(std::floor(z)) * 256);
  {
    std::scoped_lock guard(m_state.lock);
    m_state.posX = x;
    m_state.posZ = z;
    // The position above is refreshed on every call; the history and the event wait for a change
    // of cell.
    if (m_state.hasLeaf && cell == m_state.leaf) return;
    // Shifts the history from the oldest end, since the reverse order would overwrite values
    // before they are copied. Going through cells 5, 6, 5 leaves 5 here, 6 as previous and 5 as
    // current. The first cell of all counts as its own predecessor.
    m_state.leafBeforePrevious = m_state.previousLeaf;
    m_state.previousLeaf = m_state.hasLeaf ? m_state.leaf : cell;
    m_state.leaf = cell;
    m_state.hasLeaf = true;
  }
  AddLeafChange();
}

void CStatsManager::RecordQuadView(LONG id, LONG secondId, float x, float y, float z, LONG previousId) {
  if (IsPrivate()) return;
  std::scoped_lock guard(m_state.lock);
  m_state.viewQuadId = id;
  m_state.viewQuadSecondId = secondId;
  m_state.viewQuadCentreX = x;
  m_state.viewQuadCentreY = y;
  m_state.viewQuadCentreZ = z;
  m_state.viewQuadPreviousId = previousId;
}

// Overwrites a tally that is still open, so EndTally has to run first if its counts are to reach
// the exit record.
void CStatsManager::StartTally(LONG cityId) {
  m_tally.cityId = cityId;
  m_tally.wallSelections = 0;
  m_tally.wallClickThroughs = 0;
  m_tally.enterTime = NowSeconds();
  m_tally.active = true;
}

// Closes one city visit by adding an entry to each of the four lists, so the same index in each
// describes the same visit; a second visit to a city gets its own entry. The active flag keeps
// AddExitCity followed by AddExitVek from counting the visit twice.
void CStatsManager::EndTally() {
  if (!m_tally.active || !m_exitRecord) return;
  m_exitRecord->cityIds->push_back(m_tally.cityId);
  m_exitRecord->wallSelects->push_back(m_tally.wallSelections);
  m_exitRecord->wallClickThroughs->push_back(m_tally.wallClickThroughs);
  m_exitRecord->citySeconds->push_back(static_cast<LONG>(NowSeconds() - m_tally.enterTime));
  m_tally.active = false;
}

std::string CStatsManager::SystemTextWithVersion() const {
  DWORD version = 0, revision = 0;
  GetDirectXVersion(&version, &revision);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, " |%u.%u.%u.%u", static_cast<unsigned>(version >> 16),
                static_cast<unsigned>(version & 0xFFFF), static_cast<unsigned>(revision >> 16),
                static_cast<unsigned>(revision & 0xFFFF));
  return m_state.machine.systemText + suffix;
}

// Fills the fields that VisitStart and VisitEnd share. It reads m_state without locking, so the
// caller must hold the state lock, as both callers do.
template <class T>
void CStatsManager::FillMachine(T& event, const std::string& firstText) const {
  const auto& m = m_state.machine;
  event.cpuMHz = m.cpuMHz;
  event.freeDiskKB = m.systemValue1;
  event.videoMemoryKB = m.systemValue2;
  event.pageFileKB = m.memoryKB;
  event.count1 = m_state.visitCount;
  event.spare = 0;
  event.colourBits = m_state.visitByte;
  // Keeps the low 20 bits of the mask.
  event.filterCaps = m_state.deviceMask & 0xFFFFF;
  event.maxTextureWidth = m_state.maxTextureWidth;
  event.maxTextureHeight = m_state.maxTextureHeight;
  (void)firstText;
}

// Direction from the current position to `point` on the byte scale: 0 along +x, 63 along +z. Like
// DistanceTo it takes no lock and relies on the caller holding the state lock.
BYTE CStatsManager::BearingTo(StatsPoint point) const {
  return StatsAngleByte(std::atan2(point.z - m_state.posZ, point.x - m_state.posX));
}

float CStatsManager::DistanceTo(StatsPoint point) const {
  return std::hypot(point.x - m_state.posX, point.z - m_state.posZ);
}

// Also restarts m_startTime, from which AddExitVek counts the session; AddVisitStart leaves that
// one alone.
void CStatsManager::RestartClocks() {
  m_startTime = m_lastEventTime = NowSeconds();
  m_visitClockBase = plat::ProcessClock();
}

// Moves the current place into the enter values before overwriting it, so the order of the lines
// matters. AddEnterCity reports the enter values as the previous city and place.
void CStatsManager::MovePlaceValues(LONG cityId, LONGLONG villageOwner, const std::string& villageName) {
  std::scoped_lock guard(m_state.lock);
  m_state.enterValue1 = m_state.currentPlaceCity;
  m_state.enterValue2 = m_state.currentPlaceOwner;
  m_state.enterText = std::move(m_state.currentPlaceName);
  m_state.currentPlaceCity = cityId;
  m_state.currentPlaceOwner = villageOwner;
  m_state.currentPlaceName = villageName;
}

void CStatsManager::AddVisitStart(LONG value) {
  if (IsPrivate()) return;
  m_lastEventTime = NowSeconds();
  // Restarted before the test for event 18, because Now() counts from this base even when the
  // start event itself is disabled.
  m_visitClockBase = plat::ProcessClock();
  if (!IsEventEnabled(18)) return;
  auto event = std::make_unique<VisitStart>();
  // The visit clock has just been restarted, so this event lies at zero by definition.
  event->time = 0;
  {
    std::scoped_lock guard(m_state.lock);
    FillMachine(*event, m_state.machine.vendor);
    event->startValue = value;
    event->processorVendor = m_state.machine.vendor;
    event->displayText = SystemTextWithVersion();
  }
  QueueEvent(std::move(event));
}

void CStatsManager::AddVisitEnd(float seconds, const StatsVisitEntries& entries) {
  if (!Allowed(32)) return;
  auto event = std::make_unique<VisitEnd>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    const auto& s = m_state;
    FillMachine(*event, s.machine.processorName);
    // The vendor text stands in when no processor name is known.
    event->processorName = s.machine.processorName.empty() ? s.machine.vendor : s.machine.processorName;
    event->displayText = SystemTextWithVersion();
    event->value1 = s.visitCounter1;
    event->value2 = s.visitCounter2;
    // The sum is in seconds and the average in milliseconds: 1.5 s over 3 loads gives 500. No
    // loads give 0 and avoid the division.
    event->averageCacheLoadMs =
        s.cacheLoads > 0 ? static_cast<LONG>(s.cacheLoadSeconds / s.cacheLoads * 1000.0) : 0;
    // Failed generations count here as well, and the sum includes waiting time; see
    // FinishGenerateQuadRecord.
    event->averageGenerateMs = s.generations > 0 ? static_cast<LONG>(s.generationMsSum / s.generations) : 0;
    event->rate = static_cast<SHORT>(seconds);
    event->durationA = static_cast<LONG>(s.secondsA * 1000.0f);
    event->durationB = static_cast<LONG>(s.secondsB * 1000.0f);
    event->durationC = static_cast<LONG>(s.secondsC * 1000.0f);
  }
  event->entryIds = entries.quadIds;
  event->entryMs = entries.milliseconds;
  event->entryValues = entries.counts;
  QueueEvent(std::move(event));
}

void CStatsManager::AddEnterCity(LONG cityId) {
  if (IsPrivate()) return;
  m_lastEventTime = NowSeconds();
  // Starts ahead of the tests below, so the city reaches the exit record even when event 45 is
  // disabled.
  StartTally(cityId);
  // m_inCity pairs enter and exit events: a second enter without an exit between them sends
  // nothing.
  if (m_inCity || !IsEventEnabled(45)) return;
  m_inCity = true;
  auto event = std::make_unique<EnterCity>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    event->previousCity = m_state.enterValue1;
    event->previousPlace = m_state.enterValue2;
    event->previousPlaceName = m_state.enterText;
  }
  QueueEvent(std::move(event));
}

void CStatsManager::AddExitCity(const StatsExitTarget& target) {
  if (IsPrivate()) return;
  m_lastEventTime = NowSeconds();
  EndTally();
  // Stays null when no exit event is due; the rest of the method still runs to reset the counters.
  std::unique_ptr<ExitCity> event;
  if (m_inCity && IsEventEnabled(46)) {
    m_inCity = false;
    event = std::make_unique<ExitCity>();
    Stamp(*event);
  }
  std::scoped_lock guard(m_state.lock);
  if (event) {
    event->wallSelects = m_state.exitCounter1;
    event->wallClickThroughs = m_state.exitCounter2;
    // Leaving for another city reports that city's id; leaving for anything else reports the
    // target's kind and address.
    if (target.cityId != 0) {
      event->value3 = target.cityId;
      event->value4 = 0;
    } else {
      event->value3 = 0;
      event->value4 = target.kind;
      event->text = target.url;
    }
    event->durationA = static_cast<LONG>(m_state.secondsA * 1000.0f);
    event->durationB = static_cast<LONG>(m_state.secondsB * 1000.0f);
    event->durationC = static_cast<LONG>(m_state.secondsC * 1000.0f);
  }
  // Reset whether or not an event is sent, so the next city does not inherit these counts.
  m_state.exitCounter1 = 0;
  m_state.exitCounter2 = 0;
  if (event) QueueEvent(std::move(event));
}

void CStatsManager::AddExitVek() {
  if (IsPrivate()) return;
  // Closes the city still open, so its visit is part of the record sent below.
  EndTally();
  if (!m_exitRecord || !IsEventEnabled(47)) return;
  Stamp(*m_exitRecord);
  m_exitRecord->sessionSeconds = static_cast<LONG>(NowSeconds() - m_startTime);
  // The move leaves m_exitRecord null, so a later call returns at the test above and EndTally
  // stops adding entries.
  QueueEvent(std::move(m_exitRecord));
}

void CStatsManager::AddTaxi(LONG value) {
  if (!Allowed(9)) return;
  auto event = std::make_unique<Taxi>();
  Stamp(*event);
  std::scoped_lock guard(m_state.lock);
  auto& s = m_state;
  s.taxiTarget = value;
  event->target = value;
  event->newDestination = s.taxiNewDestination;
  event->distanceA = s.posX;
  event->distanceB = s.posZ;
  event->startLeaf = s.taxiStartLeaf;
  event->rideStartDistance = s.taxiStartValue;
  event->startCode = s.taxiBytes[0];
  event->startFlag = s.taxiBytes[1] != 0;
  event->endCode = s.taxiBytes[2];
  event->flag3 = s.taxiBytes[3] != 0;
  // A change in the sum of x and z since the ride began, as PosSum defines it, not the length of
  // the path.
  event->rideDistance = PosSum(s) - s.taxiStartPosSum;
  event->rideMs = static_cast<LONG>(MsSince(s.taxiStartMs));
  event->value1 = s.taxiTotal;
  event->value2 = s.taxiTotalAfterFailure;
  event->flag4 = s.taxiFailedBefore;
  event->taxiKind = s.taxiSource;
  event->taxiStatus = s.taxiStatus;
  event->endLeaf = s.taxiEndLeaf;
  // From here on the state is prepared for the next ride. The outcome is noted after flag4 was
  // filled, so each event tells about the ride before it.
  s.taxiFailedBefore = s.taxiStatus != Taxi::STATUS_SUCCESS;
  // A source announced in advance is used for one ride; without one the next ride counts as
  // TAXI_OTHER.
  s.taxiSource = s.taxiHasNextSource ? s.taxiNextSource : Taxi::TAXI_OTHER;
  s.taxiHasNextSource = false;
  // Set back so the next ride does not inherit this one's result.
  s.taxiStatus = Taxi::STATUS_OTHER;
  QueueEvent(std::move(event));
}

void CStatsManager::AddWallClickThrough(LONG a, LONG b) {
  if (IsPrivate()) return;
  // Counted before the test for event 44: the exit record's totals do not depend on whether the
  // single clicks are sent.
  ++m_tally.wallClickThroughs;
  if (!IsEventEnabled(44)) return;
  auto event = std::make_unique<WallClickThrough>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    event->quadId = m_state.selectedQuadId;
    event->value1 = b;
    event->value2 = a;
    event->hitU = m_state.wallU;
    event->hitV = m_state.wallV;
  }
  QueueEvent(std::move(event));
}

void CStatsManager::AddWallSelect(LONG a) {
  if (IsPrivate()) return;
  // As in AddWallClickThrough, the tally counts even when event 43 is disabled.
  ++m_tally.wallSelections;
  if (!IsEventEnabled(43)) return;
  auto event = std::make_unique<WallSelect>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    event->quadId = m_state.selectedQuadId;
    event->value1 = a;
    event->value2 = m_state.wallSelectValue;
    event->byMouse = m_state.selectionKind == 2;
    event->hitU = m_state.wallU;
    event->hitV = m_state.wallV;
  }
  QueueEvent(std::move(event));
}

void CStatsManager::AddSelectQuad() {
  if (!Allowed(30)) return;
  auto event = std::make_unique<SelectQuad>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    const auto& s = m_state;
    event->quadId = s.selectedQuadId;
    event->newQuad = s.selectNewQuad;
    event->distanceA = s.posX;
    event->distanceB = s.posZ;
    event->markLeaf = s.selectLeaf;
    event->markDistance = s.selectMarkDistance;
    event->markCode = s.selectBytes[0];
    event->markFlag = s.selectBytes[1] != 0;
    event->code2 = s.selectBytes[2];
    event->flag3 = s.selectBytes[3] != 0;
    event->moveDistance = PosSum(s) - s.selectLastPosSum;
    event->moveMs = static_cast<LONG>(MsSince(s.selectTimerMs));
    event->value1 = s.selectTotal;
    event->selectedBy = s.selectionKind;
    event->hitU = s.wallU;
    event->hitV = s.wallV;
    // Going through int first drops the fraction and then keeps the low 8 bits, so 300.7 becomes
    // 300 and then 44; a direct cast of an out-of-range float to a byte is undefined.
    event->markHeading = static_cast<BYTE>(static_cast<int>(s.selectMarkValues[0]));
    event->markBearing = static_cast<BYTE>(static_cast<int>(s.selectMarkValues[1]));
  }
  QueueEvent(std::move(event));
}

void CStatsManager::AddMapChange() {
  if (!Allowed(71)) return;
  auto event = std::make_unique<MapChange>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    auto& s = m_state;
    event->flag1 = false;
    event->distanceA = s.posX;
    event->distanceB = s.posZ;
    event->leaf = s.leaf;
    event->code1 = s.mapCode1;
    event->code2 = s.mapCode2;
    event->code3 = UpdateMapViewStatsState(s);
    event->code4 = s.mapCode3;
    event->changed = s.mapChangeKind;
    // Cleared once reported, so one change shows up in one event. If the event is not allowed the
    // kind stays set for the next call.
    s.mapChangeKind = 0;
  }
  QueueEvent(std::move(event));
}

// Sends a copy, so the caller can go on using its record. The record's time is not copied; the new
// event is stamped on its own.
void CStatsManager::AddGenerateQuad(const GenerateQuad& record) {
  if (!Allowed(17)) return;
  auto event = std::make_unique<GenerateQuad>();
  event->id1 = record.id1;
  event->quadId = record.quadId;
  event->heading = record.heading;
  event->heading2 = record.heading2;
  event->quadDistance = record.quadDistance;
  event->speed = record.speed;
  event->leaf = record.leaf;
  event->generateMs = record.generateMs;
  event->code1 = record.code1;
  event->result = record.result;
  event->waited = record.waited;
  event->waitMs = record.waitMs;
  event->value1 = record.value1;
  Stamp(*event);
  QueueEvent(std::move(event));
}

void CStatsManager::PrepareGenerateQuadRecord(GenerateQuad& record, LONG skinId, LONG quadId, StatsPoint quadPoint,
                                              BYTE kind, LONGLONG& startTick, LONGLONG& waitTick) {
  // Saved across the reset below, which puts the other fields back to their defaults.
  const LONG time = record.time;
  record = GenerateQuad();
  record.time = time;
  record.id1 = skinId;
  record.quadId = quadId;
  {
    std::scoped_lock guard(m_state.lock);
    record.heading = StatsAngleByte(m_state.viewAngle);
    record.heading2 = BearingTo(quadPoint);
    record.quadDistance = DistanceTo(quadPoint);
    record.speed = m_state.mode;
    record.leaf = m_state.gridLeaf;
  }
  record.code1 = kind;
  record.waited = false;
  // Both ticks start equal and belong to the caller, who hands them back to
  // FinishGenerateQuadRecord.
  startTick = waitTick = plat::ProcessClock();
}

void CStatsManager::FinishGenerateQuadRecord(GenerateQuad& record, bool failed, LONGLONG startTick,
                                             LONGLONG waitTick) {
  const LONGLONG now = plat::ProcessClock();
  record.generateMs = static_cast<LONG>(static_cast<double>(now - startTick) * 0.001 * 1000.0);
  record.result = failed ? 2 : 1;
  // Both spans end at the same `now`. With startTick 1000, waitTick 1400 and now 2000, generateMs
  // is 1000 and waitMs is 600 if `waited` was set, else 0.
  record.waitMs = record.waited ? static_cast<LONG>(now - waitTick) : 0;
  {
    std::scoped_lock guard(m_state.lock);
    if (!failed) ++m_state.successfulGenerations;
    ++m_state.generations;
    // Adds both spans, so the example above adds 1600. The totals feed the average in AddVisitEnd
    // and grow even if the event itself is not sent.
    m_state.generationMsSum += static_cast<double>(record.waitMs) + record.generateMs;
  }
  if (record.waited) record.value1 = 0;
  AddGenerateQuad(record);
}

void CStatsManager::AddLeafChange() {
  if (!Allowed(35)) return;
  auto event = std::make_unique<LeafChange>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    const auto& s = m_state;
    // insert reports true only for a cell not yet in the set. Cells entered while event 35 was not
    // allowed are not in it, so they can still count as first visits later.
    event->firstVisit = m_visitedLeaves.insert(s.leaf).second;
    event->speed = s.mode;
    event->moveMode = s.viewModeCode;
    // Compares with the cell before the previous one: true when the user steps back to where they
    // came from, as in 5, 6, 5.
    event->sameLeaf = s.leaf == s.leafBeforePrevious;
    event->leaf = s.leaf;
    event->previousLeaf = s.previousLeaf;
    const DWORD now = plat::TickCount();
    // Gives 0 for the first change and when the tick counter has wrapped.
    event->sinceLastMs = (!m_hasLeafTimer || now < m_leafTimer) ? 0 : static_cast<LONG>(now - m_leafTimer);
    m_leafTimer = now;
    m_hasLeafTimer = true;
    event->heading = StatsAngleByte(s.viewAngle);
  }
  QueueEvent(std::move(event));
}

void CStatsManager::AddGrindByQuad(LONG a, StatsPoint point, LONG b) {
  if (!Allowed(22)) return;
  auto event = std::make_unique<GrindByQuad>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    const auto& s = m_state;
    event->quadId = a;
    event->value1 = b;
    event->flag1 = s.grindFlag;
    event->distanceA = s.posX;
    event->distanceB = s.posZ;
    event->speed = s.mode;
    event->leaf = s.leaf;
    // Where the user looks, against the bearing below, which is where the quad lies; both use the
    // same byte scale and can be compared directly.
    event->heading = StatsAngleByte(s.viewAngle);
    event->bearing = BearingTo(point);
  }
  QueueEvent(std::move(event));
}

void CStatsManager::AddLoadFromCache(LONG quadId, LONG skinId, StatsPoint quadPoint, LONG result, LONG ms) {
  if (!Allowed(26)) return;
  auto event = std::make_unique<LoadFromCache>();
  Stamp(*event);
  event->value1 = skinId;
  event->quadId = quadId;
  {
    std::scoped_lock guard(m_state.lock);
    event->heading = StatsAngleByte(m_state.viewAngle);
    event->bearing = BearingTo(quadPoint);
    // Cut to whole units on the way through SHORT: 12.8 is sent as 12.0.
    event->quadDistance = static_cast<float>(static_cast<SHORT>(DistanceTo(quadPoint)));
    event->speed = m_state.mode;
    event->leaf = m_state.leaf;
  }
  event->loadMs = ms;
  event->code1 = static_cast<BYTE>(result);
  QueueEvent(std::move(event));
}

// Gathers the sums behind averageCacheLoadMs, apart from the single events of AddLoadFromCache.
void CStatsManager::CountCacheLoad(double seconds) {
  if (IsPrivate()) return;
  std::scoped_lock guard(m_state.lock);
  ++m_state.cacheLoads;
  m_state.cacheLoadSeconds += seconds;
}

void CStatsManager::AddSearch(const std::string& text) {
  if (IsPrivate()) return;
  // A search still open goes out now without a clicked result. This comes before the test for
  // event 52, so it is sent even if no new search may follow.
  FlushPendingEvent();
  if (!IsEventEnabled(52)) return;
  auto event = std::make_unique<Search>();
  Stamp(*event);
  event->query = text;
  {
    std::scoped_lock guard(m_state.lock);
    event->short1 = m_state.searchKind;
  }
  m_searchText = plat::Utf8ToWide(text);
  // Held back instead of queued, so CompleteSearch can still add the click. The record and the
  // flag must be set together, since FlushPendingEvent goes by the flag alone.
  m_openSearch = std::move(event);
  m_openSearchFlag = true;
}

void CStatsManager::AddMouseClick() {
  if (!Allowed(75)) return;
  auto event = std::make_unique<MouseClick>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    event->viewMode = ActivityViewCode(m_state);
    event->mouseX = m_state.mouseX;
    event->mouseY = m_state.mouseY;
  }
  QueueEvent(std::move(event));
}

void CStatsManager::AddMenuSelect(BYTE code) {
  if (!Allowed(74)) return;
  auto event = std::make_unique<MenuSelect>();
  Stamp(*event);
  event->menuCommand = code;
  QueueEvent(std::move(event));
}

void CStatsManager::AddMapCategorySelect(LONG categoryId) {
  if (!Allowed(70)) return;
  auto event = std::make_unique<MapCategorySelect>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    event->viewMode = ActivityViewCode(m_state);
  }
  event->category = categoryId;
  QueueEvent(std::move(event));
}

void CStatsManager::AddMapQuadSelect(LONG quadId) {
  if (!Allowed(73)) return;
  auto event = std::make_unique<MapQuadSelect>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    event->viewMode = ActivityViewCode(m_state);
  }
  event->quad = quadId;
  QueueEvent(std::move(event));
}

void CStatsManager::AddErrorReport(LONG a, LONG major, LONG minor) {
  if (!Allowed(77)) return;
  auto event = std::make_unique<ErrorReport>();
  Stamp(*event);
  event->messageId = static_cast<SHORT>(a);
  event->majorCode = major;
  event->minorCode = minor;
  QueueEvent(std::move(event));
}

void CStatsManager::AddSkinProblem(const StatsSkin& skin, LONG quadId, LONG itemState) {
  if (!Allowed(78)) return;
  auto event = std::make_unique<SkinProblem>();
  Stamp(*event);
  event->value1 = quadId;
  event->value2 = skin.id;
  {
    std::scoped_lock guard(m_state.lock);
    event->speed = m_state.mode;
  }
  event->code1 = GetQuadSkinState(skin);
  event->flag1 = GetQuadSkinFlag(skin) != 0;
  event->flag2 = itemState == 12 || itemState == 13 || itemState == 14;
  // Sent beside code1 because the state code hides the lower bits: flags 0x84 give code1 = 2 and
  // flag3 true.
  event->flag3 = (skin.flags & 0x04) != 0;
  event->flag4 = (skin.flags & 0x10) != 0;
  QueueEvent(std::move(event));
}

// Writes the starting state, flag and tick into the caller's record; AddEndView compares against
// them, so both calls need the same record. When the event is not allowed, the record is left
// unchanged.
void CStatsManager::AddStartView(StatsViewRecord& view, const StatsSkin& skin, StatsPoint point) {
  if (!Allowed(89)) return;
  auto event = std::make_unique<StartView>();
  Stamp(*event);
  view.stateAtStart = GetQuadSkinState(skin);
  view.flagAtStart = GetQuadSkinFlag(skin);
  view.startMs = plat::TickCount();
  event->value1 = view.id;
  event->flag1 = view.byte1;
  event->flag2 = view.byte2;
  {
    std::scoped_lock guard(m_state.lock);
    event->speed = m_state.mode;
    event->moveMode = m_state.viewModeCode;
    event->distanceA = m_state.posX;
    event->distanceB = m_state.posZ;
    event->heading = StatsAngleByte(m_state.viewAngle);
    event->bearing = BearingTo(point);
  }
  event->code1 = view.stateAtStart;
  event->flag3 = view.flagAtStart != 0;
  QueueEvent(std::move(event));
}

void CStatsManager::AddEndView(const StatsViewRecord& view, const StatsSkin& skin) {
  if (!Allowed(88)) return;
  auto event = std::make_unique<EndView>();
  Stamp(*event);
  event->value1 = view.id;
  event->flag1 = view.byte1;
  {
    std::scoped_lock guard(m_state.lock);
    event->speed = m_state.mode;
    event->moveMode = m_state.viewModeCode;
    event->heading = StatsAngleByte(m_state.viewAngle);
  }
  event->code1 = ViewEndCode(view.stateAtStart, GetQuadSkinState(skin));
  // 2 means the flag was already set when the view began; otherwise the present flag is sent.
  event->code2 = view.flagAtStart != 0 ? 2 : GetQuadSkinFlag(skin);
  event->viewMs = static_cast<LONG>(MsSince(view.startMs));
  event->value2 = 0;
  QueueEvent(std::move(event));
}

void CStatsManager::AddClickThrough() {
  if (!Allowed(42)) return;
  auto event = std::make_unique<ClickThrough>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    event->quadId = m_state.pageQuadId;
    event->linkText = m_state.pageUrl;
  }
  QueueEvent(std::move(event));
}

void CStatsManager::AddEnterWebview() {
  if (IsPrivate()) return;
  // Must come first: it sends the page's quad id, which is cleared further down. It makes its own
  // check, so it can send even when event 68 is disabled.
  AddClickThrough();
  if (!IsEventEnabled(68)) return;
  auto event = std::make_unique<EnterWebview>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    auto& s = m_state;
    // Only kinds 2 and 4 carry a point, the click position for 2 and the wall hit for 4.
    switch (s.webEntryKind) {
      case 0: event->entryKind = 8; break;
      case 1: event->entryKind = 7; break;
      case 2:
        event->entryKind = 6;
        event->pointX = s.clickX;
        event->pointY = s.clickY;
        break;
      case 3: event->entryKind = 1; break;
      case 4:
        event->entryKind = 2;
        event->pointX = s.wallU;
        event->pointY = s.wallV;
        break;
      default: event->entryKind = 0; break;
    }
    event->firstEntry = s.webFirstEntry;
    event->distanceA = s.posX;
    event->distanceB = s.posZ;
    event->bearing = static_cast<BYTE>(static_cast<int>(s.webValues[0]));
    event->heading = static_cast<BYTE>(static_cast<int>(s.webValues[1]));
    event->groundDistance = static_cast<float>(s.webValue);
    event->quadId = s.pageQuadId;
    event->leaf = s.leaf;
    event->quadFlag = s.webQuadFlag;
    event->quadCode = s.webQuadCode;
    s.webEnterMs = plat::TickCount();
    // Falls under the default case above, so an entry whose kind was not set anew is sent as 0.
    s.webEntryKind = 5;
    // The id moves to the previous slot before it is cleared, because AddExitWebview reports the
    // page from there.
    s.previousPageQuadId = s.pageQuadId;
    s.pageQuadId = 0;
  }
  QueueEvent(std::move(event));
}

void CStatsManager::AddExitWebview() {
  if (!Allowed(69)) return;
  auto event = std::make_unique<ExitWebview>();
  Stamp(*event);
  {
    std::scoped_lock guard(m_state.lock);
    auto& s = m_state;
    event->quadId = s.previousPageQuadId;
    event->firstEntry = s.webFirstEntry;
    event->distanceB = s.posX;
    event->distanceA = s.posZ;
    event->leaf = s.leaf;
    event->webviewMs = static_cast<LONG>(MsSince(s.webEnterMs));
    event->code1 = s.webExitCode1;
    event->code2 = s.webExitCode2;
    // Back to the values an exit reports when nothing sets other codes before it.
    s.webExitCode1 = 1;
    s.webExitCode2 = 2;
  }
  QueueEvent(std::move(event));
}
