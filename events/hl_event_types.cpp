/*
 * Builds the event type table at compile time from the header's id list and answers lookups by id
 * or by name. Beside the constant rows stands one atomic counter per id, which the event manager
 * raises when it queues an event and lowers when it is done with it. The lookups by id check the
 * range first, so an id outside the table gets an empty name, false or 0.
 */
#include "events/hl_event_types.h"

#include <array>
#include <atomic>
#include <cwchar>

namespace Vekra {
namespace {

struct HLEventTypeRow {
  const wchar_t* name;
  bool passesWhileFollowing;  // flag A
  bool needsCityView;         // flag B
};

constexpr bool InRanges(std::int32_t id, std::initializer_list<std::pair<int, int>> ranges) {
  for (const auto& [first, last] : ranges)
    if (id >= first && id <= last) return true;
  return false;
}

constexpr bool FlagA(std::int32_t id) {
  return InRanges(id, {{11, 12}, {21, 25}, {33, 33}, {35, 35}, {51, 56}, {58, 100}, {103, 192}});
}

constexpr bool FlagB(std::int32_t id) {
  return InRanges(id, {{3, 4}, {6, 8}, {12, 14}, {17, 17}, {20, 20}, {24, 27}, {29, 34}, {40, 41}, {46, 47},
                       {193, 193}});
}

constexpr std::array<HLEventTypeRow, kHLEventTypeCount> BuildTable() {
  std::array<HLEventTypeRow, kHLEventTypeCount> rows{};
  std::int32_t id = 0;
// The increment comes last, so the name and both flags of a row are taken for the same id; HLE_MAX
// lands in row 193.
#define VEK_HLE_ROW(name) rows[id] = {L## #name, FlagA(id), FlagB(id)}, ++id;
  VEK_HLE_EVENT_TYPES(VEK_HLE_ROW)
#undef VEK_HLE_ROW
  return rows;
}

constexpr std::array<HLEventTypeRow, kHLEventTypeCount> HLEventTypeTable = BuildTable();

std::array<std::atomic<std::int32_t>, kHLEventTypeCount> g_queuedCounts{};

bool InTable(std::int32_t id) { return id >= 0 && id < kHLEventTypeCount; }

}  // namespace

CString GetHLEventName(std::int32_t id) { return InTable(id) ? CString(HLEventTypeTable[id].name) : CString(); }

std::int32_t GetHLEventQueuedCount(std::int32_t id) { return InTable(id) ? g_queuedCounts[id].load() : 0; }

}  // namespace Vekra

using namespace Vekra;

std::int32_t FindHLEventIdByName(const wchar_t* name) {
  if (!name || !*name) return HLE_MAX;
  for (std::int32_t id = 0; id < HLE_MAX; ++id)
    if (std::wcscmp(HLEventTypeTable[id].name, name) == 0) return id;
  return HLE_MAX;
}

bool HLEventPassesWhileFollowing(std::int32_t id) { return InTable(id) && HLEventTypeTable[id].passesWhileFollowing; }

bool HLEventNeedsCityView(std::int32_t id) { return InTable(id) && HLEventTypeTable[id].needsCityView; }

void IncHLEventQueuedCount(std::int32_t id) {
  if (InTable(id)) ++g_queuedCounts[id];
}

void DecHLEventQueuedCount(std::int32_t id) {
  if (!InTable(id)) return;
  std::int32_t count = g_queuedCounts[id].load();
  // A failed exchange reloads count, so the test for above 0 is repeated on the fresh value: two
  // threads lowering a count of 1 leave 0, not -1.
  while (count > 0 && !g_queuedCounts[id].compare_exchange_weak(count, count - 1)) {
  }
}

void ResetHLEventQueuedCounts() {
  for (std::int32_t id = 0; id < HLE_MAX; ++id) g_queuedCounts[id] = 0;
}
