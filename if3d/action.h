// IF3D::CActionCreator: anything that starts actions and may be told when they reach a point.
// IF3D::CAction: a running copy of an action definition of a live interface. It plays the Start
// and Stop lists: image and text changes with the effects in force, timed frames, and
// sub-actions that start, stop or wait for other actions of the interface. Entry points play at
// once as far as no time is needed; the rest goes on in the world's per-frame pure-list update,
// which also learns when the action next needs one. Templates (one per definition, kept by the
// action manager) are only copied. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/entity.h"
#include "if3d/effect_stack.h"

namespace IFD {
class CAction;
class CEffect;
class CFrame;
class CImageChange;
class CItem;
class CSubAction;
class CTextChange;
class CVisualChange;
}  // namespace IFD

namespace IF3D {

class CAction;

// When a running action tells its listener.
enum NotifyKind : std::uint32_t { NotifyNone = 0, NotifyStartEnd = 1, NotifyStopEnd = 2, NotifyDone = 3 };

class CActionCreator {
public:
  virtual ~CActionCreator() = default;

  // Drops every entry of the dependants that is this action.
  virtual void RemoveDependant(const boost::shared_ptr<CAction>& action);
  virtual void Notify(float* /*elapsed*/, std::uint32_t /*kind*/) {}

  // The actions this creator started as their creator, in starting order.
  std::vector<boost::shared_ptr<CAction>> m_dependants;
  // Among the active actions of its interface; 0 when not registered.
  std::uint32_t m_registrationId = 0;
};

class CAction : public CActionCreator, public C3DVisibleEntity, public boost::enable_shared_from_this<CAction> {
public:
  enum Phase : std::uint32_t { PhaseIdle = 0, PhaseStart = 1, PhaseStartOnly = 2, PhaseStop = 3 };
  enum WaitState : std::uint32_t { NotWaiting = 0, Waiting = 1, Woken = 2 };

  CAction();
  // A running copy: the template's definition and interface id, everything else new.
  CAction(const CAction& other);
  CAction& operator=(const CAction&) = delete;
  // Leaves every list (DoDelete).
  ~CAction() override;

  void Init(std::uint32_t interfaceId, const IFD::CAction* definition);
  void AddToRenderList();

  // The entry points: Start plays the Start list then the Stop list, StartOnly the Start list,
  // Stop the Stop list (stopping the dependants first when `notifyDependants`).
  void Start(float* elapsed, std::uint32_t actionImage, std::uint32_t actionText);
  void StartOnly(float* elapsed, std::uint32_t actionImage, std::uint32_t actionText);
  void Stop(float* elapsed, bool notifyDependants, std::uint32_t actionImage, std::uint32_t actionText);
  // Plays as far as the lists go without more time; lowers *next to the time of the next need.
  std::uint32_t Update(float* elapsed, float* next);
  // A waited-for action reached its point: the waiting list goes on at once.
  void Notify(float* elapsed, std::uint32_t kind) override;
  // Ends the action: out of the active actions, the listener's dependants and the render list.
  void DoFinish();
  // Out of every list, without notifying anyone; dependants keep running.
  void DoDelete();
  void PushEffect(const IFD::CEffect* effect);
  // Drops the definition and goes idle: for copies whose action the manager removed, which
  // others may still hold while the definition goes away.
  void Forget();

  // The pure-list update; an entry point deferred by the start (see CActionManager) runs here.
  HRESULT PureFrameMove(float* elapsed, float* nextEvent) override;

  boost::shared_ptr<C3DVisibleEntity> GetSharedEntity() { return shared_from_this(); }
  boost::shared_ptr<CActionCreator> GetSharedCreator() { return shared_from_this(); }
  boost::shared_ptr<CAction> GetSharedAction() { return shared_from_this(); }

  // An entry point to run at the first pure-list update instead of now.
  void DeferEntry(std::uint32_t mode, std::uint32_t actionImage, std::uint32_t actionText);
  void SetListener(const boost::shared_ptr<CActionCreator>& listener, std::uint32_t notifyKind) {
    m_listener = listener;
    m_notifyKind = notifyKind;
  }

  const IFD::CAction* GetDefinition() const { return m_definition; }
  std::uint32_t GetInterfaceId() const { return m_interfaceId; }
  std::uint32_t GetPhase() const { return m_phase; }
  std::uint32_t GetWaitState() const { return m_waitState; }
  std::uint32_t GetRenderId() const { return m_renderId; }
  std::uint32_t GetActionImage() const { return m_actionImage; }
  std::uint32_t GetActionText() const { return m_actionText; }
  std::uint32_t GetNotifyKind() const { return m_notifyKind; }
  float GetFrameWait() const { return m_frameWait; }
  const CEffectStack& GetEffects() const { return m_effects; }
  static std::int64_t GetLiveCount();
  // How deeply Update calls are nested on this thread now.
  static int GetUpdateDepth();

private:
  // Start and StartOnly: the lists from their beginning in `phase`, with the entry's name in the log.
  void Begin(Phase phase, const char* name, const char* callback, float* elapsed, std::uint32_t actionImage,
             std::uint32_t actionText);
  void DoStartList(float* elapsed);
  void DoStopList(float* elapsed);
  bool DoItem(float* elapsed, IFD::CItem* item);
  bool DoFrame(float* elapsed, const IFD::CFrame* frame);
  void EndFrame();
  bool DoVisualChange(float* elapsed, const IFD::CVisualChange* change);
  bool DoSubAction(float* elapsed, const IFD::CSubAction* sub);
  void DoImageItem(const IFD::CImageChange* change);
  void DoTextItem(const IFD::CTextChange* change);
  void DoStopDependants(float* elapsed);
  void ReportWait(float* next) const;
  std::uint32_t DefinitionId() const;

  const IFD::CAction* m_definition = nullptr;
  std::uint32_t m_phase = PhaseIdle;
  std::uint32_t m_interfaceId = 0;
  std::uint32_t m_listIndex = 0;
  std::uint32_t m_renderId = 0;
  // 1 + the index of the visual change's item under way; 0 when none is under way.
  std::uint32_t m_visualIndex = 0;
  std::uint32_t m_visualPushed = 0;
  std::uint32_t m_frameItemIndex = 0;
  std::uint32_t m_frameLoop = 0;
  std::uint32_t m_framePassesLeft = 0;
  std::uint32_t m_actionImage = 0;
  std::uint32_t m_actionText = 0;
  std::uint32_t m_waitState = NotWaiting;
  float m_frameDuration = 0;
  float m_frameElapsed = 0;
  float m_frameWait = 0;
  IFD::CItem* m_currentItem = nullptr;
  CEffectStack m_effects;
  bool m_frameActive = false;
  boost::shared_ptr<CActionCreator> m_listener;
  std::uint32_t m_notifyKind = NotifyDone;
  // A deferred entry point: its mode (0 to 2) or -1, and its image and text.
  int m_deferredMode = -1;
  std::uint32_t m_deferredImage = 0;
  std::uint32_t m_deferredText = 0;
};

}  // namespace IF3D
