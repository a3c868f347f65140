/*
 * Carries events from the pump to the avatars. A click on a link of the create window becomes an
 * event through MakeAvatarLinkEvent; the listener OnAvatarHLEvent picks a handler by id, and the
 * handler fetches the figure or preview through g_targets at that moment, keeping no pointer
 * between events. An event whose figure, preview or limits cannot be had is dropped.
 * LoadAvatarPreview stands apart from the listener and fills the preview once the window is open.
 */
#include "avatars/avatar_events.h"

#include <cwchar>

#include "avatars/avatar.h"
#include "avatars/avatar_data_manager.h"
#include "avatars/avatar_manager.h"
#include "avatars/interface_avatar.h"
#include "core/hook_points.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "if3d/interface_manager.h"
#include "if3d/manager.h"
#include "if3d/trigger.h"
#include "ifd/items.h"

using Vekra::CHLEvent;

namespace {

// Its members may be empty, and calling an empty std::function throws, so each use tests the
// member first.
AvatarEventTargets g_targets;
bool g_listening = false;

const CHookPointDeclaration g_targetsHookPoint("avatars: players' figures and the avatar create preview", [] {
  return g_targets.playerAvatar && g_targets.memberFadedIn && g_targets.preview && g_targets.ownLimits;
});

// Must hold the same ids as the switch in OnAvatarHLEvent: the listener is added only for these,
// and an id without a case there does nothing.
constexpr std::int32_t kAvatarEvents[] = {
    Vekra::HLE_Int_AvatarStyleChange, Vekra::HLE_Int_AvatarColorChange, Vekra::HLE_Int_AvatarRotateRight,
    Vekra::HLE_Int_AvatarRotateLeft,  Vekra::HLE_Int_AvatarRotateStop,  Vekra::HLE_Int_FadeAvatarIn,
    Vekra::HLE_Int_FadeAvatarOut,     Vekra::HLE_Int_PlayAvatarAction,  Vekra::HLE_Int_SetAvatarAttitude,
    Vekra::HLE_Int_ShowAvatarCreate};

constexpr int kEventsCreateInterface = C3DAvatar::kAvatarCreateInterface;

// A parameter that cannot be read gives 0, so a fade without a player id asks for the figure of
// user 0.
std::int32_t AvatarEventInt(const CHLEvent& event, const wchar_t* name) {
  std::int32_t value = 0;
  return event.GetParamInt(name, &value) ? value : 0;
}

boost::shared_ptr<C3DAvatar> PlayerAvatar(const CHLEvent& event, const wchar_t* idName) {
  return g_targets.playerAvatar ? g_targets.playerAvatar(AvatarEventInt(event, idName)) : boost::shared_ptr<C3DAvatar>();
}

// A member the session knows fades only against its faded-in flag's direction at that moment:
// the flag has changed again while the event waited.
bool FadeIsStale(std::int32_t userId, bool fadingIn) {
  bool fadedIn = false;
  // A user without a record, or a lookup that is not installed, does not make the fade stale, so
  // it runs. With a record, a fade-in is dropped when the flag now reads false.
  if (!g_targets.memberFadedIn || !g_targets.memberFadedIn(userId, fadedIn)) return false;
  return fadedIn != fadingIn;
}

void OnFade(const CHLEvent& event, bool fadingIn) {
  const std::int32_t userId = AvatarEventInt(event, L"PlayerID");
  const boost::shared_ptr<C3DAvatar> avatar = PlayerAvatar(event, L"PlayerID");
  if (!avatar || FadeIsStale(userId, fadingIn)) return;
  float seconds = 0.0f;
  (void)event.GetParamFloat(L"Time", &seconds);
  // Without a positive time a fade-in is left out, whereas a fade-out still runs, in 0.001 seconds
  // and with the last argument true instead of false.
  if (fadingIn) {
    if (seconds > 0.0f) (void)avatar->DoFadeIn(seconds);
  } else if (seconds > 0.0f) {
    (void)avatar->DoFadeOut(seconds, false);  // stays drawn at the ghost alpha
  } else {
    (void)avatar->DoFadeOut(0.001f, true);
  }
}

void OnEmote(const CHLEvent& event, bool action) {
  const boost::shared_ptr<C3DAvatar> avatar = PlayerAvatar(event, L"SatId");
  CString name;
  if (!avatar || !event.GetParamString(L"EmoteName", &name)) return;
  if (action)
    (void)avatar->SetAnimation(name, true, C3DAvatar::kCrossFade, C3DAvatar::kEmoteSlot);
  else
    (void)avatar->SetAttitude(name);
}

// Hands out the preview only once it has an avatar, which lets OnRotate use GetAvatar() without a
// test.
CInterfaceAvatar* LoadedPreview() {
  CInterfaceAvatar* preview = g_targets.preview ? g_targets.preview() : nullptr;
  return preview != nullptr && preview->GetAvatar() ? preview : nullptr;
}

void OnPreviewChange(const CHLEvent& event, bool style) {
  CInterfaceAvatar* preview = LoadedPreview();
  AVD::CLimitManager limits;
  if (preview == nullptr || !g_targets.ownLimits || !g_targets.ownLimits(limits)) return;
  IFD::CInterfaceMgr* createInterface = IF3D::CManager::GetInstance()->GetInterfaceMgrByType(kEventsCreateInterface);
  const std::int32_t part = AvatarEventInt(event, L"SortOrder");
  if (style) {
    bool next = false;
    (void)Vekra::GetHLEventBool(&event, L"IsNext", Vekra::HLBoolRule::NotZero, &next);
    preview->ChangePartStyle(part, next, createInterface, limits);
  } else {
    preview->SetPartColour(part, AvatarEventInt(event, L"PaletteSortOrder"), createInterface, limits);
  }
}

// Modes as the dispatcher passes them: 0 left, 1 right, 2 stop.
void OnRotate(int mode) {
  if (CInterfaceAvatar* preview = LoadedPreview()) preview->GetAvatar()->SetRotationMode(mode);
}

// The chosen avatar's rows go into the definition read afresh, before the window is built from it.
void OnShowAvatarCreate(const CHLEvent& event) {
  std::int32_t avatarId = 1;
  std::int32_t baseMeshId = 1;
  (void)event.GetParamInt(L"ModelNum", &avatarId);
  (void)event.GetParamInt(L"ModelBaseMesh", &baseMeshId);
  C3DInterfaceManager* manager = C3DInterfaceManager::GetInstance();
  // The callback captures the two ids by reference, so it must run before DoOpenAvatarCreation
  // returns; stored for later it would read dead locals.
  manager->DoOpenAvatarCreation(manager->GetViewWindow(), [&](IFD::CInterfaceMgr* definition) {
    CAvatarDataManager::GetInstance()->BuildCreateInterface(definition, C3DAvatarManager::GetInstance()->GetRegistry(),
                                                            avatarId, baseMeshId);
  });
}

// A row link's number parameter; 0 when absent. Copies of parameters mark every field set, so the
// decimal text is what counts.
std::int32_t LinkNumber(const IFD::CLink& link, const wchar_t* name) {
  IFD::Param param;
  if (!link.FindParam(name, param)) return 0;
  // Parsing stops at the first character that does not fit: "12" gives 12, and text with no number
  // at its start gives 0, which the row links treat as missing.
  return static_cast<std::int32_t>(std::wcstol(param.String.c_str(), nullptr, 10));
}

}  // namespace

// Replaces the whole set: a member left empty in the new targets is empty from then on.
void SetAvatarEventTargets(AvatarEventTargets targets) { g_targets = std::move(targets); }
const AvatarEventTargets& GetAvatarEventTargets() { return g_targets; }

void RegisterAvatarEventListener() {
  if (g_listening) return;
  for (std::int32_t id : kAvatarEvents) Vekra::CHLEventsMgr::GetInstance()->AddListener(&OnAvatarHLEvent, id);
  g_listening = true;
}

void RemoveAvatarEventListener() {
  if (!g_listening) return;
  // HasInstance is asked first so that removal does not call GetInstance when there is no pump.
  // The one call stands against the whole loop of AddListener calls, as it names no id.
  if (Vekra::CHLEventsMgr::HasInstance()) Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&OnAvatarHLEvent);
  g_listening = false;
}

void OnAvatarHLEvent(CHLEvent* event) {
  if (event == nullptr) return;
  switch (event->GetId()) {
    case Vekra::HLE_Int_AvatarStyleChange: OnPreviewChange(*event, true); break;
    case Vekra::HLE_Int_AvatarColorChange: OnPreviewChange(*event, false); break;
    case Vekra::HLE_Int_AvatarRotateLeft: OnRotate(0); break;
    case Vekra::HLE_Int_AvatarRotateRight: OnRotate(1); break;
    case Vekra::HLE_Int_AvatarRotateStop: OnRotate(2); break;
    case Vekra::HLE_Int_FadeAvatarIn: OnFade(*event, true); break;
    case Vekra::HLE_Int_FadeAvatarOut: OnFade(*event, false); break;
    case Vekra::HLE_Int_PlayAvatarAction: OnEmote(*event, true); break;
    case Vekra::HLE_Int_SetAvatarAttitude: OnEmote(*event, false); break;
    case Vekra::HLE_Int_ShowAvatarCreate: OnShowAvatarCreate(*event); break;
    default: break;
  }
}

std::unique_ptr<CHLEvent> MakeAvatarLinkEvent(const IFD::CLink& link) {
  const std::wstring& name = link.Name;
  if (name == L"avatar_rotate_left") return std::make_unique<CHLEvent>(Vekra::HLE_Int_AvatarRotateLeft);
  if (name == L"avatar_rotate_right") return std::make_unique<CHLEvent>(Vekra::HLE_Int_AvatarRotateRight);
  if (name == L"avatar_rotate_stop") return std::make_unique<CHLEvent>(Vekra::HLE_Int_AvatarRotateStop);
  const std::int32_t part = LinkNumber(link, L"item_sortorder");
  if (name == L"avatar_style_item") {
    if (part == 0) return nullptr;
    IFD::Param next;
    // Only the presence of "style_next" counts, not its value: "item_sortorder" 3 with it gives a
    // change of part 3 with true, without it one with false.
    return std::make_unique<Vekra::CHLAvatarStyleChange>(part, link.FindParam(L"style_next", next));
  }
  if (name == L"avatar_color_item") {
    const std::int32_t colour = LinkNumber(link, L"colorpalette_sortorder");
    if (part == 0 || colour == 0) return nullptr;
    return std::make_unique<Vekra::CHLAvatarColorChange>(part, colour);
  }
  return nullptr;
}

bool LoadAvatarPreview(CInterfaceAvatar& preview, ResMan* resMan, const CString& ownText, std::uint32_t baseLayerKey) {
  IF3D::CManager* live = IF3D::CManager::GetInstance();
  // When the trigger or its area is missing, the preview keeps the rectangle and layer key it had,
  // and loading goes on.
  if (IF3D::CTrigger* trigger = live->FindTriggerByType(kEventsCreateInterface, L"avatar_model_space")) {
    if (IF3D::CTriggerArea* area = trigger->GetArea()) {
      preview.SetScreenRect(area->GetScreenX(), area->GetScreenY(), area->m_width, area->m_height);
      IFD::Param layer;
      std::int32_t layerValue = 0;
      if (trigger->FindLinkParam(L"avatar_model_space", L"Layer", layer))
        layerValue = static_cast<std::int32_t>(std::wcstol(layer.String.c_str(), nullptr, 10));
      // With a base of 100 and a "Layer" of "5" the key is 105. A negative layer works through
      // unsigned wrap-around: "-1" gives 99. Without the parameter the base is used alone.
      preview.SetLayerKey(baseLayerKey + static_cast<std::uint32_t>(layerValue));
    }
  }
  AVD::CLimitManager limits;
  if (!g_targets.ownLimits || !g_targets.ownLimits(limits)) return false;
  const CAvatarDataManager* data = CAvatarDataManager::GetInstance();
  // Both ids come from the data manager, so the build made in OnShowAvatarCreate has to come
  // before this.
  preview.Load(resMan, data->GetAvatarId(), data->GetBaseMeshId(), ownText, limits,
               live->GetInterfaceMgrByType(kEventsCreateInterface), true);
  return true;
}
