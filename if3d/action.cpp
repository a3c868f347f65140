/*
 * Plays an action's start and stop item lists over time. The entry points reset the list position
 * and call Update, which walks the lists through DoItem and, as phases end, goes from start to
 * stop to finished. Time is a pointer to the seconds left, and items that take time subtract from
 * it. An item that cannot finish returns false and leaves its progress in members, so the next
 * update resumes there. Sub-actions wake a waiting action through Notify, which can run updates
 * inside updates.
 */
#include "if3d/action.h"

#include <algorithm>

#include "city/world.h"
#include "core/debug_log.h"
#include "if3d/action_manager.h"
#include "if3d/image_manager.h"
#include "if3d/text_manager.h"
#include "ifd/items.h"
#include "ifd/timed_items.h"

namespace IF3D {

namespace {

std::int64_t g_live = 0;
// Counts updates nested on this thread, as when a notification updates one action from within
// another's list.
thread_local int g_updateDepth = 0;

// Lowers the count on every return path; a copy would lower it twice, so copying is deleted.
struct DepthGuard {
  DepthGuard() { ++g_updateDepth; }
  ~DepthGuard() { --g_updateDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

template <class... Args>
void Trace(const char* format, const Args&... args) {
  CVekDebugLog::GetInstance()->Write(format, args...);
}

}  // namespace

// ---- creator ----

void CActionCreator::RemoveDependant(const boost::shared_ptr<CAction>& action) {
  m_dependants.erase(std::remove(m_dependants.begin(), m_dependants.end(), action), m_dependants.end());
}

// ---- life ----

CAction::CAction() {
  ++g_live;
  Trace("[IF3D] Actions %I64i (ADD)", g_live);
}

// Copies only the definition and the interface. Phase, listener, dependants and list entries
// belong to one running instance, so the copy begins without them.
CAction::CAction(const CAction& other)
    : CActionCreator(),
      C3DVisibleEntity(),
      boost::enable_shared_from_this<CAction>(),
      m_definition(other.m_definition),
      m_interfaceId(other.m_interfaceId) {
  ++g_live;
  if (m_definition != nullptr)
    Trace("[IF3D] Actions %I64i (ADD) Action %u", g_live, m_definition->Id);
  else
    Trace("[IF3D] Actions %I64i (ADD)", g_live);
}

CAction::~CAction() {
  // Still listed means the pure list itself is letting go (the world's reset or end).
  m_renderId = 0;
  DoDelete();
  --g_live;
  Trace("[IF3D] Actions %I64i (REM)", g_live);
}

std::int64_t CAction::GetLiveCount() { return g_live; }
int CAction::GetUpdateDepth() { return g_updateDepth; }

std::uint32_t CAction::DefinitionId() const { return m_definition != nullptr ? m_definition->Id : 0; }

void CAction::Init(std::uint32_t interfaceId, const IFD::CAction* definition) {
  m_interfaceId = interfaceId;
  m_definition = definition;
  m_listIndex = 0;
  m_renderId = 0;
  m_effects.Clear();
}

// The returned id is kept for RemovePureItem; 0 means the action is not in the list.
void CAction::AddToRenderList() {
  m_renderId = C3DWorld::GetInstance()->GetRenderQueue().AddPureItem(GetSharedEntity());
  m_effects.Clear();
}

void CAction::Forget() {
  m_definition = nullptr;
  m_phase = PhaseIdle;
  // The item came from the definition just dropped, so the pointer must not outlive it.
  m_currentItem = nullptr;
  m_listIndex = 0;
}

void CAction::PushEffect(const IFD::CEffect* effect) {
  if (effect != nullptr) m_effects.Push(effect);
}

// Keeps one entry for the next PureFrameMove: mode 0 is Start, 1 is StartOnly, 2 is Stop, and -1
// means none. A second call before then replaces the first.
void CAction::DeferEntry(std::uint32_t mode, std::uint32_t actionImage, std::uint32_t actionText) {
  m_deferredMode = static_cast<int>(mode);
  m_deferredImage = actionImage;
  m_deferredText = actionText;
}

// ---- entry points ----

void CAction::Start(float* elapsed, std::uint32_t actionImage, std::uint32_t actionText) {
  Begin(PhaseStart, "Start", "Start Callback", elapsed, actionImage, actionText);
}

void CAction::StartOnly(float* elapsed, std::uint32_t actionImage, std::uint32_t actionText) {
  Begin(PhaseStartOnly, "StartOnly", "StartOnly", elapsed, actionImage, actionText);
}

void CAction::Begin(Phase phase, const char* name, const char* callback, float* elapsed, std::uint32_t actionImage,
                    std::uint32_t actionText) {
  if (m_definition == nullptr) {
    Trace("[IF3D] Warning, Action %s no data.", name);
    return;
  }
  Trace("[IF3D] AID %u %0.4f %s Action Image %u Text %u", m_definition->Id, *elapsed, callback, actionImage,
        actionText);
  m_phase = phase;
  m_listIndex = 0;
  m_visualIndex = 0;
  m_currentItem = nullptr;
  m_waitState = NotWaiting;
  m_effects.Clear();
  m_actionImage = actionImage;
  m_actionText = actionText;
  // Stays 0, so ReportWait never writes to it: a wait found during this first pass is reported by
  // a later update from the frame move.
  float next = 0;
  Update(elapsed, &next);
}

// Plays the stop list from its top, whatever phase the action was in. DoStartList calls it with
// `notifyDependants` false when the start list ends by itself, so the started sub-actions go on;
// only a stop with true takes them along.
void CAction::Stop(float* elapsed, bool notifyDependants, std::uint32_t actionImage, std::uint32_t actionText) {
  if (m_definition == nullptr) {
    Trace("[IF3D] Warning, Action Stop no data.");
    return;
  }
  Trace("[IF3D] AID %u %0.4f Stop", m_definition->Id, *elapsed);
  m_phase = PhaseStop;
  m_listIndex = 0;
  m_visualIndex = 0;
  m_currentItem = nullptr;
  m_waitState = NotWaiting;
  m_effects.Clear();
  m_frameItemIndex = 0;
  m_frameElapsed = 0;
  m_frameActive = false;
  if (notifyDependants) {
    DoStopDependants(elapsed);
    // 0 means no new image, and the one given at the start stays in use; the text below works the
    // same way.
    if (actionImage != 0) {
      m_actionImage = actionImage;
      Trace("[IF3D] AID %u Notify Stop changed AI %u", m_definition->Id, actionImage);
    }
    if (actionText != 0) {
      m_actionText = actionText;
      Trace("[IF3D] AID %u Notify Stop changed AT %u", m_definition->Id, actionText);
    }
  }
  float next = 0;
  Update(elapsed, &next);
}

// ---- the update ----

HRESULT CAction::PureFrameMove(float* elapsed, float* nextEvent) {
  if (m_deferredMode >= 0) {
    const boost::shared_ptr<CAction> self = weak_from_this().lock();
    const int mode = m_deferredMode;
    // Cleared before the entry runs, so an entry deferred again during that run is not lost.
    m_deferredMode = -1;
    DepthGuard depth;
    if (mode == 0) Start(elapsed, m_deferredImage, m_deferredText);
    if (mode == 1) StartOnly(elapsed, m_deferredImage, m_deferredText);
    if (mode == 2) Stop(elapsed, true, m_deferredImage, m_deferredText);
    ReportWait(nextEvent);
    // The entry has already updated the action with this frame's time, so Update must not run
    // again here.
    return S_OK;
  }
  Update(elapsed, nextEvent);
  return S_OK;
}

void CAction::ReportWait(float* next) const {
  // Only ever lowers the value, so the caller ends up with the shortest wait among those that
  // report to it. A wait of 0 reports nothing.
  if (next != nullptr && m_frameWait > 0 && m_frameWait < *next) *next = m_frameWait;
}

std::uint32_t CAction::Update(float* elapsed, float* next) {
  // Finishing may drop the last outside reference while the lists are still being played.
  const boost::shared_ptr<CAction> self = weak_from_this().lock();
  DepthGuard depth;
  // Loops because the start list can pass on to the stop list within one update. Stop has then
  // already run its own nested Update, and this loop goes on from whatever phase that left: a stop
  // list that still waits is tried once more, and an idle action ends in the default branch.
  for (;;) {
    switch (m_phase) {
      case PhaseStart:
      case PhaseStartOnly:
        DoStartList(elapsed);
        if (m_phase == PhaseStart || m_phase == PhaseStartOnly) {
          ReportWait(next);
          return 0;
        }
        break;
      case PhaseStop:
        DoStopList(elapsed);
        if (m_phase == PhaseStop) {
          ReportWait(next);
          return 0;
        }
        break;
      default:
        if (m_definition != nullptr)
          Trace("[IF3D] Warning action waisting time %u", m_definition->Id);
        else
          Trace("[IF3D] Warning action waisting time.");
        return 0;
    }
  }
}

void CAction::DoStartList(float* elapsed) {
  for (;;) {
    // A current item is one that an earlier update left unfinished, so it is resumed first. The
    // index moves on only once the item reports that it is done; after a fresh start there is no
    // current item and the first one is fetched at index 0.
    if (m_currentItem != nullptr) {
      if (!DoItem(elapsed, m_currentItem)) return;
      ++m_listIndex;
    }
    m_currentItem = m_definition != nullptr ? m_definition->GetStartItem(m_listIndex) : nullptr;
    if (m_currentItem == nullptr) break;
  }
  if (m_notifyKind == NotifyStartEnd && m_listener) {
    Trace("[IF3D] AID %u Notify End", DefinitionId());
    // Held locally because the notification can lead back here and reset m_listener during the
    // call.
    const boost::shared_ptr<CActionCreator> listener = m_listener;
    listener->Notify(elapsed, NotifyStartEnd);
  }
  // The listener may have moved this action on meanwhile.
  if (m_phase == PhaseStartOnly)
    DoFinish();
  else if (m_phase == PhaseStart)
    Stop(elapsed, false, m_actionImage, m_actionText);
}

void CAction::DoStopList(float* elapsed) {
  for (;;) {
    if (m_currentItem != nullptr) {
      if (!DoItem(elapsed, m_currentItem)) return;
      ++m_listIndex;
    }
    m_currentItem = m_definition != nullptr ? m_definition->GetStopItem(m_listIndex) : nullptr;
    if (m_currentItem == nullptr) break;
  }
  if (m_notifyKind == NotifyStopEnd && m_listener) {
    Trace("[IF3D] AID %u Notify End", DefinitionId());
    const boost::shared_ptr<CActionCreator> listener = m_listener;
    listener->Notify(elapsed, NotifyStopEnd);
  }
  // If the listener started the action again, the phase is no longer stop and the new run must not
  // be finished.
  if (m_phase == PhaseStop) DoFinish();
}

// True means the item is done and the list may go on; false means it needs more time and must be
// called again with its state kept. Unknown kinds count as done, so they cannot block a list.
bool CAction::DoItem(float* elapsed, IFD::CItem* item) {
  if (item == nullptr) return true;
  switch (item->GetKind()) {
    case IFD::ItemKindEffect:
      PushEffect(static_cast<const IFD::CEffect*>(item));
      return true;
    case IFD::ItemKindFrame:
      return DoFrame(elapsed, static_cast<const IFD::CFrame*>(item));
    case IFD::ItemKindImageChange:
      DoImageItem(static_cast<const IFD::CImageChange*>(item));
      return true;
    case IFD::ItemKindSubAction:
      return DoSubAction(elapsed, static_cast<const IFD::CSubAction*>(item));
    case IFD::ItemKindTextChange:
      DoTextItem(static_cast<const IFD::CTextChange*>(item));
      return true;
    case IFD::ItemKindVisualChange:
      return DoVisualChange(elapsed, static_cast<const IFD::CVisualChange*>(item));
    default:
      return true;
  }
}

void CAction::EndFrame() {
  m_frameActive = false;
  m_frameItemIndex = 0;
  m_frameElapsed = 0;
  m_frameWait = 0;
}

// Plays a frame's items once per pass and stretches each pass to the frame's duration. The
// settings are copied on first entry, and m_frameActive marks that later calls resume the same
// frame. A frame without items just waits.
bool CAction::DoFrame(float* elapsed, const IFD::CFrame* frame) {
  if (frame == nullptr) return true;
  const auto n = static_cast<std::uint32_t>(frame->Items.size());
  if (!m_frameActive) {
    m_frameActive = true;
    m_frameItemIndex = 0;
    m_frameLoop = frame->Loop;
    m_framePassesLeft = frame->Count;
    m_frameDuration = static_cast<float>(frame->TimeMS) * 0.001f;
    m_frameElapsed = 0;
    m_frameWait = 0;
    Trace("[IF3D] AID %u Frame Start Loop %u Count %u TimeMS %0.4f Items %u", DefinitionId(), m_frameLoop,
          m_framePassesLeft, m_frameDuration, n);
  }
  if (n == 0) {
    // A pause.
    const float rest = m_frameDuration - m_frameElapsed;
    if (rest <= *elapsed) {
      *elapsed -= rest;
      EndFrame();
      return true;
    }
    m_frameElapsed += *elapsed;
    *elapsed = 0;
    m_frameWait = m_frameDuration - m_frameElapsed;
    return false;
  }
  for (;;) {
    float step = m_frameDuration == 0 ? *elapsed : std::min(m_frameDuration, *elapsed);
    if (m_frameItemIndex >= n) {
      if (m_frameDuration == 0) {
        m_frameItemIndex = 0;
        // A frame without duration plays at most one pass per update. Going round again here would
        // never end, because no time is used up.
        if (m_frameLoop != 0) return false;
        // Counts of 0 and 1 both play a single pass.
        if (m_framePassesLeft <= 1) {
          EndFrame();
          return true;
        }
        --m_framePassesLeft;
        return false;
      }
      if (step + m_frameElapsed < m_frameDuration) {
        m_frameElapsed += *elapsed;
        *elapsed = 0;
        m_frameWait = m_frameDuration - m_frameElapsed;
        return false;
      }
      *elapsed -= m_frameDuration - m_frameElapsed;
      // Time beyond the pass goes into the next one. A looping 0.1 s frame given 0.25 s, with
      // items that use no time, plays its items three times and then waits 0.05 s.
      step = std::min(*elapsed, m_frameDuration);
      m_frameElapsed = 0;
      m_frameItemIndex = 0;
      if (m_frameLoop == 0) {
        if (m_framePassesLeft <= 1) {
          EndFrame();
          return true;
        }
        --m_framePassesLeft;
      }
    }
    while (m_frameItemIndex < n) {
      IFD::CItem* item = frame->GetItem(m_frameItemIndex);
      if (item == nullptr) {
        Trace("[IF3D] Error, Invalid State. %s %d", "IF3D::CAction::DoFrame", 968);
        // A null item ends the whole frame as done, so the list can carry on.
        EndFrame();
        return true;
      }
      const float before = step;
      // Items draw on `step`, not on the caller's time, so one item cannot use more than a pass's
      // duration at once. What it used is then charged to both the frame and the caller.
      const bool done = DoItem(&step, item);
      const float used = before - step;
      m_frameElapsed += used;
      *elapsed -= used;
      if (!done) {
        // How long the item will wait is not known here, so a short wait is reported to be called
        // again soon. The item index stays, and the same item resumes.
        m_frameWait = 0.001f;
        return false;
      }
      ++m_frameItemIndex;
    }
  }
}

bool CAction::DoVisualChange(float* elapsed, const IFD::CVisualChange* change) {
  if (change == nullptr) return true;
  // 0 means the change has not begun; otherwise m_visualIndex is the current item's position plus
  // one, which leaves 0 free as the mark.
  if (m_visualIndex == 0) {
    // Pushed once as the change begins; a change that waits resumes at the same item.
    m_visualPushed = 0;
    for (const auto& effect : change->Effects) {
      // The first null effect ends the list; those after it are not pushed.
      if (!effect) break;
      PushEffect(static_cast<const IFD::CEffect*>(effect.get()));
      ++m_visualPushed;
    }
    m_visualIndex = 1;
  }
  while (m_visualIndex - 1 < change->Items.size()) {
    if (!DoItem(elapsed, change->Items[m_visualIndex - 1].get())) return false;
    // A nested update may have finished the change meanwhile.
    if (m_visualIndex == 0) return true;
    ++m_visualIndex;
  }
  m_visualIndex = 0;
  // Takes off exactly as many effects as were pushed, so those that lay beneath apply again to the
  // items that follow.
  for (std::uint32_t i = 0; i < m_visualPushed; ++i) m_effects.Pop();
  m_visualPushed = 0;
  return true;
}

// A waiting item is called again on each update and must not start its sub-action twice. It
// answers false while Waiting; once Notify has set Woken, it clears the state and counts as done.
bool CAction::DoSubAction(float* elapsed, const IFD::CSubAction* sub) {
  if (sub == nullptr) return true;
  if (m_waitState == Waiting) return false;
  if (m_waitState == Woken) {
    m_waitState = NotWaiting;
    return true;
  }
  std::uint32_t mode = 0;
  std::uint32_t kind = NotifyNone;
  bool waits = false;
  switch (sub->Type) {
    case IFD::SubActionStart:
      Trace("[IF3D] AID %u Notify Start AID %u", DefinitionId(), sub->ActionId);
      break;
    case IFD::SubActionStartOnly:
      Trace("[IF3D] AID %u Notify StartOnly AID %u", DefinitionId(), sub->ActionId);
      mode = 1;
      break;
    case IFD::SubActionStop:
      Trace("[IF3D] AID %u Notify Stop AID %u", DefinitionId(), sub->ActionId);
      mode = 2;
      break;
    case IFD::SubActionWaitForStartEnd:
      Trace("[IF3D] AID %u Notify WaitForStartEnd AID %u", DefinitionId(), sub->ActionId);
      kind = NotifyStartEnd;
      waits = true;
      break;
    case IFD::SubActionWaitForEnd:
      Trace("[IF3D] AID %u Notify WaitForEnd AID %u", DefinitionId(), sub->ActionId);
      kind = NotifyStopEnd;
      waits = true;
      break;
    case IFD::SubActionWaitForStart:
      Trace("[IF3D] AID %u Notify WaitForStart AID %u", DefinitionId(), sub->ActionId);
      mode = 1;
      kind = NotifyStartEnd;
      waits = true;
      break;
    default:
      return true;
  }
  // Set before the call because the sub-action may end inside it and notify at once. Set
  // afterwards, it would overwrite that wake-up and the action would wait for good.
  if (waits) m_waitState = Waiting;
  boost::shared_ptr<CAction> started;
  CActionManager::GetInstance()->StartAction(elapsed, m_interfaceId, sub->ActionId, mode, kind, sub->ActionImage,
                                             sub->ActionText, started, GetSharedCreator());
  // False even if the wake-up has already come: the nested Update has then moved the list on, and
  // the outer pass must not advance it again.
  return !waits;
}

void CAction::DoImageItem(const IFD::CImageChange* change) {
  if (change == nullptr) return;
  // An item without its own image acts on the one the action was started with; if that is 0 too,
  // nothing happens.
  const std::uint32_t image = change->Id != 0 ? change->Id : m_actionImage;
  if (image == 0) return;
  if (change->ShowSet)
    CImageManager::GetInstance()->DoImageChange(m_interfaceId, image, change->Show, &m_effects);
  else
    CImageManager::GetInstance()->ApplyVisualChange(m_interfaceId, image, &m_effects);
}

void CAction::DoTextItem(const IFD::CTextChange* change) {
  if (change == nullptr) return;
  CTextManager::GetInstance()->DoTextChange(m_interfaceId, change, m_actionText, &m_effects);
}

void CAction::Notify(float* elapsed, std::uint32_t kind) {
  if (kind != NotifyStartEnd && kind != NotifyStopEnd) return;
  // Only a waiting action is woken. The Update below then goes on at once, with the time the ended
  // sub-action left over.
  if (m_waitState == Waiting) m_waitState = Woken;
  float next = 0;
  Update(elapsed, &next);
}

void CAction::DoStopDependants(float* elapsed) {
  // Works on a copy, since a dependant that finishes takes itself out of its listener's list while
  // this loop runs.
  const std::vector<boost::shared_ptr<CAction>> dependants = m_dependants;
  for (const boost::shared_ptr<CAction>& dependant : dependants) {
    if (!dependant) continue;
    Trace("[IF3D] AID %u Notify Stop SubAction %u AI %u AT %u", DefinitionId(), dependant->DefinitionId(),
          m_actionImage, m_actionText);
    boost::shared_ptr<CAction> target = dependant;
    CActionManager::GetInstance()->RunActionObject(elapsed, 2, NotifyNone, target,
                                                   boost::shared_ptr<CActionCreator>());
  }
}

// ---- ends ----

void CAction::DoFinish() {
  // The removals below may release the last other references; this one keeps the object alive to
  // the end of the method.
  const boost::shared_ptr<CAction> self = weak_from_this().lock();
  Trace("[IF3D] Action finished %u AT %u AI %u", DefinitionId(), m_actionText, m_actionImage);
  m_phase = PhaseIdle;
  m_listIndex = 0;
  m_visualIndex = 0;
  m_frameItemIndex = 0;
  m_frameElapsed = 0;
  m_frameWait = 0;
  m_frameActive = false;
  m_waitState = NotWaiting;
  m_currentItem = nullptr;
  m_actionImage = 0;
  m_actionText = 0;
  if (m_registrationId != 0) {
    if (self && CActionManager::HasInstance()) CActionManager::GetInstance()->RemoveActive(m_interfaceId, self);
    m_registrationId = 0;
  }
  if (m_listener) {
    const boost::shared_ptr<CActionCreator> listener = m_listener;
    // Cleared before the call, so anything that comes back in during it finds no listener left to
    // notify.
    m_listener.reset();
    if (self) listener->RemoveDependant(self);
  }
  m_notifyKind = NotifyDone;
  // Sub-actions still running are let go, not stopped; Stop has dealt with them before if it was
  // asked to.
  m_dependants.clear();
  if (m_renderId != 0) {
    // The world may already be gone at shutdown, hence the instance test.
    if (C3DWorld::HasInstance()) C3DWorld::GetInstance()->GetRenderQueue().RemovePureItem(m_renderId);
    m_renderId = 0;
  }
}

void CAction::DoDelete() {
  // Empty when called from the destructor, because no shared pointer owns the object any more; the
  // removal from the active list is then skipped. Unlike DoFinish, this drops the action without
  // taking it out of its listener's dependants.
  const boost::shared_ptr<CAction> self = weak_from_this().lock();
  Trace("[IF3D] Delete Action ObjectID %u", m_renderId);
  if (m_renderId != 0) {
    if (C3DWorld::HasInstance()) C3DWorld::GetInstance()->GetRenderQueue().RemovePureItem(m_renderId);
    m_renderId = 0;
  }
  m_visualIndex = 0;
  m_visualPushed = 0;
  m_frameItemIndex = 0;
  m_frameActive = false;
  m_waitState = NotWaiting;
  m_effects.Clear();
  m_deferredMode = -1;
  m_listener.reset();
  if (!m_dependants.empty()) Trace("[IF3D] Warning we are removing an action which might have dependencies.");
  if (m_registrationId != 0) {
    if (self && CActionManager::HasInstance()) CActionManager::GetInstance()->RemoveActive(m_interfaceId, self);
    m_registrationId = 0;
  }
}

}  // namespace IF3D
