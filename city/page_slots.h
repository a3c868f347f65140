// The renderer slots of the city: a skin that needs its page waits in a slot until the page
// dispatcher thread has submitted it to the page generator; the finished image comes back
// through OnImageUpdate and is taken over by the skin's page record.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "city/page_pool.h"

struct CRendererSlot {
  CSkinInfo* skin = nullptr;
  BYTE send = 1;             // free: may take a new skin
  BYTE mode = 0;             // pending: waits to be submitted
  BYTE rendererBusy = 0;     // the renderer reports it in use
  BYTE deferredRelease = 0;  // released while the city was stopping
  BYTE inGeneration = 0;     // being submitted
  BYTE requestValue = 0;
};

// What the program installs at start-up: whether the user's group is active, delivery of the
// due high-level events of one id, and the skin id of the quad the controller has in focus (0:
// none). Unset hooks count as no group and no focus.
struct PageSlotHooks {
  bool (*inGroup)() = nullptr;
  void (*deliverDueEventsOfId)(std::int32_t id) = nullptr;
  int (*focusSkinId)() = nullptr;
};
void SetPageSlotHooks(const PageSlotHooks& hooks);
// The skin id of the quad in focus, 0 when none or no hook.
int FocusSkinId();

class CPageSlotTable {
public:
  // The group status event kept flowing while the table waits for its slots.
  static constexpr std::int32_t kGroupStatusEvent = 62;
  // The steps of AssignRendererSlot that are timed: the skin, the slot record, the dispatcher's
  // signal, the extra delay, the flags.
  static constexpr int kAssignSteps = 5;

  static constexpr int kPageTimeoutMs = 45000;
  static constexpr int kMaxItemsAwaitingStore = 8;
  static constexpr int kBusyItemPolls = 50;

  // Submits the skin's page for the slot (0-based); true when the generator took it.
  using RequestPage = std::function<bool(CSkinInfo& skin, int slotIndex, int timeoutMs, BYTE requestValue)>;

  // `slotCount` 0 counts as 1.
  explicit CPageSlotTable(int slotCount, RequestPage request = {});
  ~CPageSlotTable();  // stops the dispatcher
  CPageSlotTable(const CPageSlotTable&) = delete;
  CPageSlotTable& operator=(const CPageSlotTable&) = delete;

  int count() const;
  // Under the slot lock.
  CRendererSlot slot(int index);

  bool FindFreeSlot(int& index);
  bool IsAnySlotFree();
  void AssignRendererSlot(int index, CSkinInfo* skin, BYTE requestValue);
  void SlotStateChanged(int slotIndex, int state);
  // The renderer has answered the slot's request for the skin, whatever became of the page: the
  // skin is marked reported, so that its request ends at the next scheduling pass and its page
  // record makes room even when no picture came (a refused page), and the slot is free again.
  // An answer for a skin the slot no longer holds leaves the slot to its new request.
  void RequestEnded(int slotIndex, int skinId);
  void RendererAvailabilityChanged(bool available);
  // On the renderer's thread: the finished image of the skin.
  void OnImageUpdate(CSkinInfo* skin, const CPageImageUpdate& update);
  void ResetSlots();
  // A page request ended: the slot loses its skin and its pending submission, and is free
  // again unless the renderer still uses it.
  void ReleaseSkinSlot(int index, const CSkinInfo* skin);
  // A new table of `count` free records (0 counts as 1).
  void Recreate(int count);
  // Every record loses its skin and its pending request; those the renderer does not hold are
  // free again.
  void ReleaseAll();
  // The loaders stop: the workers are waited for, every record loses its skin and is not free
  // until the table is reset or made again, and the items still in work are marked loaded.
  void StopLoading();
  // Generation starts again: the stop flag is cleared, every record that holds a skin is pending,
  // one without a skin is free (unless the renderer holds it), none is counted as being
  // submitted; the dispatcher is woken.
  void StartGenerationWait();
  // Lets slots in generation finish and drops the pending ones (bounded wait).
  void WaitForCityWorkersIdle();

  void StartDispatcher();
  // Ends the dispatcher: up to 10 signals 400 ms apart, then up to 10 s more.
  void StopDispatcher();
  bool dispatcherExited() const;

  // What the dispatcher thread shares with the table; it outlives a table whose thread would
  // not end in time.
  struct State;
  std::atomic<bool>& generationEnabled();
  std::atomic<bool>& stopping();
  std::atomic<bool>& cityPresent();
  std::atomic<bool>& imageApplied();
  std::atomic<int>& loadSequence();
  std::atomic<int>& extraDelay();
  // Set when a slot takes the skin of the quad in focus, and when any slot is assigned.
  std::atomic<bool>& focusedQuadLoading();
  std::atomic<bool>& slotAssigned();
  // Performance-counter ticks of the last AssignRendererSlot's steps.
  std::array<LONGLONG, kAssignSteps> assignStepTimes() const;

private:
  std::shared_ptr<State> m_state;
  std::thread m_thread;
};
