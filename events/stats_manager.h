// CStatsManager: builds the usage statistics events from the statistics state and hands them to
// its harvester. Every method returns at once while the setting SessionPrivate is 1.
//
// Threads: everything runs on the user-interface thread except AddLoadFromCache and
// CountCacheLoad, which the city worker calls; those touch only the state (under its lock) and
// the harvester (under its own).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "events/stats_harvester.h"
#include "events/stats_state.h"

// Where the user went when leaving a city: another city, or a kind with a URL.
struct StatsExitTarget {
  LONG cityId = 0;
  LONG kind = 0;
  std::string url;  // UTF-8
};

// A point on a quad or in the world, (x, z).
struct StatsPoint {
  float x = 0.0f;
  float z = 0.0f;
};

// The quads that had the focus during a visit, one element per quad in each array: its id, its
// focus time in milliseconds and how often it had the focus.
struct StatsVisitEntries {
  std::vector<LONG> quadIds;
  std::vector<LONG> milliseconds;
  std::vector<SHORT> counts;
};

// The view of a page that StartView and EndView describe.
struct StatsViewRecord {
  LONG id = 0;
  bool byte1 = false;
  bool byte2 = false;
  BYTE stateAtStart = 0;
  BYTE flagAtStart = 0;
  DWORD startMs = 0;  // TickCount when the view started
};

class CStatsManager : public CTVekSingleton<CStatsManager>, public StatsHarvester {
public:
  static constexpr LONG kTags[] = {18, 32, 9,  30, 71, 17, 35, 22, 26, 28, 75, 74, 70, 72, 73,
                                   77, 78, 89, 88, 68, 69, 67, 42, 45, 46, 47, 43, 44, 52};

  CStatsManager();
  ~CStatsManager() override;

  StatsState& State() { return m_state; }

  // Takes the city's statistics tags from the universe configuration; unknown city: no change.
  void SetEnabledEventsForCity(LONG cityId);
  // Sets the activity kind and answers the previous one; 0 flushes an open search instead.
  LONG SetStatsActivityType(LONG kind);
  bool FlushPendingEvent();
  void CompleteSearch(LONG resultKind, LONG resultValue);

  // The leaf of the position; a changed leaf builds LeafChange.
  void UpdateLeaf(float x, float z);
  // The quad the view settled on (its id, second id and centre) and the one before it.
  void RecordQuadView(LONG id, LONG secondId, float x, float y, float z, LONG previousId);

  // A new place is being built: the current place's values become the previous place's, which
  // the next EnterCity reports.
  // A new place: the session's start, the visit's start and the events' clock are now.
  void RestartClocks();
  void MovePlaceValues(LONG cityId, LONGLONG villageOwner, const std::string& villageName);

  void AddVisitStart(LONG value);
  void AddVisitEnd(float seconds, const StatsVisitEntries& entries = {});
  void AddEnterCity(LONG cityId);
  void AddExitCity(const StatsExitTarget& target);
  void AddExitVek();
  void AddTaxi(LONG value);
  void AddWallClickThrough(LONG a, LONG b);
  void AddWallSelect(LONG a);
  void AddSelectQuad();
  void AddMapChange();
  // Queues a copy of a record the city prepared (PrepareGenerateQuadRecord).
  void AddGenerateQuad(const GenerateQuad& record);
  void AddLeafChange();
  void AddGrindByQuad(LONG a, StatsPoint point, LONG b);
  // On the city worker: one cache read of a quad's page; result 1 loaded, 2 not.
  void AddLoadFromCache(LONG quadId, LONG skinId, StatsPoint quadPoint, LONG result, LONG ms);
  // On the city worker: a cache load that delivered its page, with its seconds.
  void CountCacheLoad(double seconds);
  void AddSearch(const std::string& text);
  void AddMouseClick();
  void AddMenuSelect(BYTE code);
  void AddMapCategorySelect(LONG categoryId);
  void AddMapQuadSelect(LONG quadId);
  void AddErrorReport(LONG a, LONG major, LONG minor);
  void AddSkinProblem(const StatsSkin& skin, LONG quadId, LONG itemState);
  void AddStartView(StatsViewRecord& view, const StatsSkin& skin, StatsPoint point);
  void AddEndView(const StatsViewRecord& view, const StatsSkin& skin);
  void AddClickThrough();
  void AddEnterWebview();
  void AddExitWebview();

  // Page generation: fills `record` from the state (runs whatever SessionPrivate says), and
  // finishes it: the counters grow and the copy is queued.
  void PrepareGenerateQuadRecord(GenerateQuad& record, LONG skinId, LONG quadId, StatsPoint quadPoint, BYTE kind,
                                 LONGLONG& startTick, LONGLONG& waitTick);
  void FinishGenerateQuadRecord(GenerateQuad& record, bool failed, LONGLONG startTick, LONGLONG waitTick);

  // For tests and traces.
  bool IsInCity() const { return m_inCity; }
  bool HasOpenSearch() const { return m_openSearchFlag; }
  const std::wstring& SearchText() const { return m_searchText; }
  LONG TallyWallSelections() const { return m_tally.wallSelections; }
  LONG TallyClickThroughs() const { return m_tally.wallClickThroughs; }
  const ExitVek* ExitRecord() const { return m_exitRecord.get(); }

private:
  struct CityTally {
    LONG cityId = 0;
    LONG wallSelections = 0;
    LONG wallClickThroughs = 0;
    LONGLONG enterTime = 0;
    bool active = false;
  };

  static bool IsPrivate();
  bool Allowed(LONG tag) const { return !IsPrivate() && IsEventEnabled(tag); }
  // Milliseconds since the visit clock base.
  LONG Now() const;
  void Stamp(Event& event) const { event.time = Now(); }
  void StartTally(LONG cityId);
  void EndTally();
  // Copies the machine and device fields shared by VisitStart and VisitEnd.
  template <class T>
  void FillMachine(T& event, const std::string& firstText) const;
  std::string SystemTextWithVersion() const;
  BYTE BearingTo(StatsPoint point) const;
  float DistanceTo(StatsPoint point) const;

  StatsState m_state;
  LONGLONG m_lastEventTime = 0;
  LONGLONG m_startTime = 0;
  LONGLONG m_visitClockBase = 0;
  std::set<LONG> m_visitedLeaves;
  std::wstring m_searchText;
  bool m_openSearchFlag = false;
  bool m_inCity = false;
  std::unique_ptr<Search> m_openSearch;
  std::unique_ptr<ExitVek> m_exitRecord;
  CityTally m_tally;
  DWORD m_leafTimer = 0;
  bool m_hasLeafTimer = false;
};
