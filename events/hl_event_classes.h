// The typed high-level events: each class fixes an id and names the parameters of its type. They
// add no data to CHLEvent, so every accessor works on any received event that holds the
// parameters, and a listener may read a plain event through the class that matches its id.
//
// Each class body is its accessor table: one row per parameter, giving the accessor's name
// (the parameter's), its kind and, for booleans, the reading rule.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "events/hl_event.h"

namespace Vekra {

// How a boolean parameter (an int holding 0 or 1) reads back.
enum class HLBoolRule { EqualsOne, NotZero };

// The accessor kinds behind the table rows. Getters answer true when the parameter exists and
// write `out` only when it holds the expected type.
bool SetHLEventBool(CHLEvent* event, const wchar_t* name, bool value);
bool GetHLEventBool(const CHLEvent* event, const wchar_t* name, HLBoolRule rule, bool* out);
// 16-bit values travel in int parameters: the setter keeps the low 16 bits.
bool SetHLEventU16(CHLEvent* event, const wchar_t* name, std::int32_t value);
bool GetHLEventU16(const CHLEvent* event, const wchar_t* name, std::uint16_t* out);
// Three float parameters; true only when all three were stored (exist).
bool SetHLEventVector(CHLEvent* event, const wchar_t* x, const wchar_t* y, const wchar_t* z, const CVector3& v);
bool GetHLEventVector(const CHLEvent* event, const wchar_t* x, const wchar_t* y, const wchar_t* z, CVector3* out);

// A typed copy: the class's id, the source's origin, and the source's parameters only when the
// source has that id.
void InitHLEventFrom(CHLEvent* self, const CHLEvent& source, std::int32_t id);
// Takes the source's origin in any case; replaces the parameters only from a source of the id.
bool CopyHLEventOfId(CHLEvent* self, const CHLEvent* source, std::int32_t id);

#define VEK_HLE_W_(s) L##s
#define VEK_HLE_NAME(n) VEK_HLE_W_(#n)

#define VEK_HLE_INT(n)                                                              \
  bool Set##n(std::int32_t v) { return SetParamInt(VEK_HLE_NAME(n), v); }          \
  bool Get##n(std::int32_t* out) const { return GetParamInt(VEK_HLE_NAME(n), out); }
#define VEK_HLE_I64(n)                                                              \
  bool Set##n(std::int64_t v) { return SetParamInt64(VEK_HLE_NAME(n), v); }        \
  bool Get##n(std::int64_t* out) const { return GetParamInt64(VEK_HLE_NAME(n), out); }
#define VEK_HLE_FLOAT(n)                                                            \
  bool Set##n(float v) { return SetParamFloat(VEK_HLE_NAME(n), v); }               \
  bool Get##n(float* out) const { return GetParamFloat(VEK_HLE_NAME(n), out); }
#define VEK_HLE_STR(n)                                                              \
  bool Set##n(const wchar_t* v) { return SetParamString(VEK_HLE_NAME(n), v); }     \
  bool Get##n(CString* out) const { return GetParamString(VEK_HLE_NAME(n), out); }
#define VEK_HLE_BOOL(n, rule)                                                       \
  bool Set##n(bool v) { return SetHLEventBool(this, VEK_HLE_NAME(n), v); }          \
  bool Get##n(bool* out) const { return GetHLEventBool(this, VEK_HLE_NAME(n), HLBoolRule::rule, out); }
#define VEK_HLE_U16(n)                                                              \
  bool Set##n(std::int32_t v) { return SetHLEventU16(this, VEK_HLE_NAME(n), v); }   \
  bool Get##n(std::uint16_t* out) const { return GetHLEventU16(this, VEK_HLE_NAME(n), out); }

// The id, the default constructor and the CopyFrom that accepts only a source of the id.
#define VEK_HLE_TYPED(Class, Id)                                                      \
 public:                                                                             \
  static constexpr std::int32_t kId = Id;                                            \
  Class() { SetId(Id); }                                                             \
  bool CopyFrom(const CHLEvent* other) override { return CopyHLEventOfId(this, other, Id); }
// The converting constructor from any event.
#define VEK_HLE_CONVERTING(Class, Id) \
  explicit Class(const CHLEvent& source) { InitHLEventFrom(this, source, Id); }

// ---- bases ----

// Movement and view events: a position, a look-at point, an arrival time, and for taxi rides a
// target (a quad or a position).
class CHLEventPosInterface : public CHLEvent {
public:
  CHLEventPosInterface() = default;  // id HLE_MAX
  // Copies any event whole, whatever its id.
  explicit CHLEventPosInterface(const CHLEvent& any) : CHLEvent(any) {}

  virtual bool SetPosLookAtETA(const CVector3& pos, const CVector3& lookAt, std::int64_t eta);
  // The ETA reads 0 when missing; true only when all seven parameters exist.
  virtual bool GetPosLookAtETA(CVector3* pos, CVector3* lookAt, std::int64_t* eta) const;

  bool SetPos(const CVector3& pos);
  bool SetLookAt(const CVector3& lookAt);
  bool GetPos(CVector3* out) const;
  bool GetLookAt(CVector3* out) const;
  VEK_HLE_I64(ETA)
  // A ride to a quad: "QuadId" and "GoToQuad" 1; a ride to a position: the "Trg" values and
  // "GoToQuad" 0 ("QuadId" stays).
  bool SetQuadIds(std::int32_t quadId);
  bool SetTarget(const CVector3& pos, const CVector3& lookAt);
  bool GetTarget(CVector3* pos, CVector3* lookAt) const;
  VEK_HLE_INT(QuadId)
  bool GetGoToQuad(bool* out) const;
};

// The visibility test: a source and a target, each a position and a look-at point.
class CHLEventSrcAndTrgInterface : public CHLEvent {
public:
  CHLEventSrcAndTrgInterface() = default;

  virtual bool SetSrc(const CVector3& pos, const CVector3& lookAt);
  virtual bool SetTrg(const CVector3& pos, const CVector3& lookAt);
  virtual bool SetSrcAndTrg(const CVector3& srcPos, const CVector3& srcLookAt, const CVector3& trgPos,
                            const CVector3& trgLookAt);
  virtual bool GetSrc(CVector3* pos, CVector3* lookAt) const;
  virtual bool GetTrg(CVector3* pos, CVector3* lookAt) const;
  virtual bool GetSrcAndTrg(CVector3* srcPos, CVector3* srcLookAt, CVector3* trgPos, CVector3* trgLookAt) const;

  bool SetSrcPos(const CVector3& v);
  bool SetSrcLookAt(const CVector3& v);
  bool SetTrgPos(const CVector3& v);
  bool SetTrgLookAt(const CVector3& v);
  bool GetSrcPos(CVector3* out) const;
  bool GetSrcLookAt(CVector3* out) const;
  bool GetTrgPos(CVector3* out) const;
  bool GetTrgLookAt(CVector3* out) const;
};

// ---- bases that carry shared accessors ----

class CHLFadeAvatar : public CHLEvent {
public:
  VEK_HLE_INT(PlayerID)
  VEK_HLE_FLOAT(Time)
};

class CHLAvatarEmote : public CHLEvent {
public:
  VEK_HLE_INT(SatId)
  VEK_HLE_STR(EmoteName)
};

class CHLGroupUser : public CHLEvent {
public:
  VEK_HLE_INT(SatId)
};

class CHLObjectUpdateEvent : public CHLEvent {
public:
  VEK_HLE_I64(RoomId)
  VEK_HLE_INT(ObjectId)
  VEK_HLE_I64(OwnerUID)
  VEK_HLE_STR(ObjectMDS)
  bool SetPos(const CVector3& v) { return SetHLEventVector(this, L"PosX", L"PosY", L"PosZ", v); }
  bool GetPos(CVector3* out) const { return GetHLEventVector(this, L"PosX", L"PosY", L"PosZ", out); }
  bool SetRot(const CVector3& v) { return SetHLEventVector(this, L"RotX", L"RotY", L"RotZ", v); }
  bool GetRot(CVector3* out) const { return GetHLEventVector(this, L"RotX", L"RotY", L"RotZ", out); }
  bool SetScale(const CVector3& v) { return SetHLEventVector(this, L"ScaleX", L"ScaleY", L"ScaleZ", v); }
  bool GetScale(CVector3* out) const { return GetHLEventVector(this, L"ScaleX", L"ScaleY", L"ScaleZ", out); }
};

// The buddy list entry's fields, as far as the buddy data manager provides them.
#define VEK_HLE_BUDDY_BLOCK      \
  VEK_HLE_INT(UserId)            \
  VEK_HLE_STR(Nickname)          \
  VEK_HLE_INT(ListState)         \
  VEK_HLE_BOOL(IsOnline, EqualsOne) \
  VEK_HLE_INT(LastLoginTime)     \
  VEK_HLE_BOOL(IsBlockedBy, EqualsOne)

// ---- the typed events ----

class CHLChangeViewEvent : public CHLEventPosInterface {
  VEK_HLE_TYPED(CHLChangeViewEvent, HLE_ChangeView)
  VEK_HLE_CONVERTING(CHLChangeViewEvent, HLE_ChangeView)
  VEK_HLE_INT(View)
  VEK_HLE_INT(WebViewTarget)
  VEK_HLE_STR(WebViewUrl)
};

class CHLChangeZoomEvent : public CHLEvent {
  VEK_HLE_TYPED(CHLChangeZoomEvent, HLE_ChangeMapZoom)
  VEK_HLE_CONVERTING(CHLChangeZoomEvent, HLE_ChangeMapZoom)
  VEK_HLE_INT(Zoom)
  VEK_HLE_U16(DistrictX)
  VEK_HLE_U16(DistrictY)
  VEK_HLE_INT(DistrictType)
  bool SetDistrict(std::int32_t x, std::int32_t y) {
    const bool a = SetDistrictX(x);
    const bool b = SetDistrictY(y);
    return a && b;
  }
  bool GetDistrict(std::uint16_t* x, std::uint16_t* y) const {
    const bool a = GetDistrictX(x);
    const bool b = GetDistrictY(y);
    return a && b;
  }
};

class CHLStartTaxiEvent : public CHLEventPosInterface {
  VEK_HLE_TYPED(CHLStartTaxiEvent, HLE_StartTaxi)
  VEK_HLE_CONVERTING(CHLStartTaxiEvent, HLE_StartTaxi)
};

class CHLStopTaxiEvent : public CHLEventPosInterface {
  VEK_HLE_TYPED(CHLStopTaxiEvent, HLE_StopTaxi)
  VEK_HLE_CONVERTING(CHLStopTaxiEvent, HLE_StopTaxi)
  VEK_HLE_BOOL(PauseOnly, NotZero)
};

class CHLRequestCityEvent : public CHLEvent {
  VEK_HLE_TYPED(CHLRequestCityEvent, HLE_RequestCity)
  VEK_HLE_CONVERTING(CHLRequestCityEvent, HLE_RequestCity)
  VEK_HLE_INT(CityId)
};

class CHLRequestVillageEvent : public CHLEvent {
  VEK_HLE_TYPED(CHLRequestVillageEvent, HLE_RequestVillage)
  VEK_HLE_CONVERTING(CHLRequestVillageEvent, HLE_RequestVillage)
  VEK_HLE_STR(VillageUrl)
  VEK_HLE_BOOL(CallingAppIgnore, EqualsOne)
};

class CHLUserPositionEvent : public CHLEventPosInterface {
  VEK_HLE_TYPED(CHLUserPositionEvent, HLE_UserPosition)
};

class CHLUserStoppedEvent : public CHLEventPosInterface {
  VEK_HLE_TYPED(CHLUserStoppedEvent, HLE_UserStopped)
};

class CHLReturnFromWebviewEvent : public CHLEvent {
  VEK_HLE_TYPED(CHLReturnFromWebviewEvent, HLE_ReturnFromWebView)
  VEK_HLE_CONVERTING(CHLReturnFromWebviewEvent, HLE_ReturnFromWebView)
  VEK_HLE_BOOL(UseDefault, NotZero)
  VEK_HLE_STR(LastUrl)
  // An explicit action overrides the default.
  bool SetAction(std::int32_t action) {
    const bool a = SetUseDefault(false);
    const bool b = SetParamInt(L"Action", action);
    return a && b;
  }
  bool GetAction(std::int32_t* out) const { return GetParamInt(L"Action", out); }
};

class CHLPlayDemoNum : public CHLEvent {
  VEK_HLE_TYPED(CHLPlayDemoNum, HLE_PlayDemoNum)
  VEK_HLE_INT(DemoId)
};

class CHLPlayVideo : public CHLEvent {
  VEK_HLE_TYPED(CHLPlayVideo, PlayQAVideo)
  VEK_HLE_INT(QuadID)
  VEK_HLE_INT(PosX)
  VEK_HLE_INT(PosY)
  VEK_HLE_INT(Click)
  VEK_HLE_INT(PlayDefault)
};

class CHLShowAvatarCreate : public CHLEvent {
  VEK_HLE_TYPED(CHLShowAvatarCreate, HLE_Int_ShowAvatarCreate)
  VEK_HLE_INT(ModelNum)
  VEK_HLE_INT(ModelBaseMesh)
};

class CHLGotoFocusQuad : public CHLEvent {
public:
  static constexpr std::int32_t kId = HLE_Int_GoToFocusQuad;
  CHLGotoFocusQuad() {
    SetId(kId);
    SetUseQA(false);
  }
  bool CopyFrom(const CHLEvent* other) override { return CopyHLEventOfId(this, other, kId); }
  VEK_HLE_BOOL(UseQA, EqualsOne)
  VEK_HLE_STR(QAHref)
  VEK_HLE_STR(QAAlt)
};

class CHLJoinGroupRequest : public CHLEvent {
  VEK_HLE_TYPED(CHLJoinGroupRequest, HLE_Int_JoinGroupAvailable)
  VEK_HLE_CONVERTING(CHLJoinGroupRequest, HLE_Int_JoinGroupAvailable)
  VEK_HLE_BOOL(JoinWithoutAsking, EqualsOne)
  VEK_HLE_BOOL(JoinHere, EqualsOne)
};

class CHLJoinRandom : public CHLEvent {
  VEK_HLE_TYPED(CHLJoinRandom, HLE_Int_JoinRandom)
  VEK_HLE_BOOL(JoinWithoutAsking, EqualsOne)
  VEK_HLE_BOOL(JoinHere, EqualsOne)
};

class CHLCloseAvatarSelect : public CHLEvent {
  VEK_HLE_TYPED(CHLCloseAvatarSelect, HLE_Int_CloseAvatarSelectWnd)
  explicit CHLCloseAvatarSelect(bool removeFromMemory) : CHLCloseAvatarSelect() { SetRemoveFromMemory(removeFromMemory); }
  VEK_HLE_BOOL(RemoveFromMemory, NotZero)
};

class CHLCloseAvatarCreate : public CHLEvent {
  VEK_HLE_TYPED(CHLCloseAvatarCreate, HLE_Int_CloseAvatarCreateWnd)
  explicit CHLCloseAvatarCreate(bool closeAll) : CHLCloseAvatarCreate() { SetCloseAll(closeAll); }
  VEK_HLE_BOOL(CloseAll, NotZero)
};

class CHLAvatarStyleChange : public CHLEvent {
  VEK_HLE_TYPED(CHLAvatarStyleChange, HLE_Int_AvatarStyleChange)
  CHLAvatarStyleChange(std::int32_t sortOrder, bool isNext) : CHLAvatarStyleChange() {
    SetSortOrder(sortOrder);
    SetIsNext(isNext);
  }
  VEK_HLE_INT(SortOrder)
  VEK_HLE_BOOL(IsNext, NotZero)
};

class CHLAvatarColorChange : public CHLEvent {
  VEK_HLE_TYPED(CHLAvatarColorChange, HLE_Int_AvatarColorChange)
  CHLAvatarColorChange(std::int32_t sortOrder, std::int32_t paletteSortOrder) : CHLAvatarColorChange() {
    SetSortOrder(sortOrder);
    SetPaletteSortOrder(paletteSortOrder);
  }
  VEK_HLE_INT(SortOrder)
  VEK_HLE_INT(PaletteSortOrder)
};

class CHLCancelTooltipEvent : public CHLEvent {
  VEK_HLE_TYPED(CHLCancelTooltipEvent, HLE_Int_CancelTooltip)
  VEK_HLE_INT(TooltipType)
};

// ---- the request events of the result board ----

class CHLDistrictPositionEvent : public CHLEvent {
  VEK_HLE_TYPED(CHLDistrictPositionEvent, HLE_Int_Request_DistrictPosition)
  VEK_HLE_U16(DistrictNum)
};

class CHLVisibilityTestEvent : public CHLEventSrcAndTrgInterface {
  VEK_HLE_TYPED(CHLVisibilityTestEvent, HLE_Int_Request_VisibilityTest)
};

class CHLCityStartPosEvent : public CHLEvent {
  VEK_HLE_TYPED(CHLCityStartPosEvent, HLE_Int_Request_CityStartPos)
  VEK_HLE_INT(CityId)
};

class CHLShowUserLocationTooltip : public CHLEvent {
  VEK_HLE_TYPED(CHLShowUserLocationTooltip, HLE_Int_ShowUserLocationTooltip)
  // A 32-bit id kept in an int64 parameter with a zero high half.
  bool SetUserID(std::uint32_t id) { return SetParamInt64(L"UserID", static_cast<std::int64_t>(id)); }
  bool GetUserID(std::uint32_t* out) const {
    std::int64_t v = 0;
    const auto param = GetParam(L"UserID");
    if (!param) return false;
    if (param->GetInt64(&v) && out) *out = static_cast<std::uint32_t>(v);
    return true;
  }
  VEK_HLE_INT(PosX)
  VEK_HLE_INT(PosY)
};

class CHLFadeAvatarIn : public CHLFadeAvatar {
  VEK_HLE_TYPED(CHLFadeAvatarIn, HLE_Int_FadeAvatarIn)
};

class CHLFadeAvatarOut : public CHLFadeAvatar {
  VEK_HLE_TYPED(CHLFadeAvatarOut, HLE_Int_FadeAvatarOut)
};

class CHLAvatarAction : public CHLAvatarEmote {
  VEK_HLE_TYPED(CHLAvatarAction, HLE_Int_PlayAvatarAction)
  CHLAvatarAction(std::int32_t satId, const wchar_t* emoteName) : CHLAvatarAction() {
    SetSatId(satId);
    SetEmoteName(emoteName);
  }
};

class CHLAvatarAttitude : public CHLAvatarEmote {
  VEK_HLE_TYPED(CHLAvatarAttitude, HLE_Int_SetAvatarAttitude)
  CHLAvatarAttitude(std::int32_t satId, const wchar_t* emoteName) : CHLAvatarAttitude() {
    SetSatId(satId);
    SetEmoteName(emoteName);
  }
};

class CHLPositionChanged : public CHLEvent {
  VEK_HLE_TYPED(CHLPositionChanged, HLE_Int_PositionChanged)
  VEK_HLE_CONVERTING(CHLPositionChanged, HLE_Int_PositionChanged)
  VEK_HLE_INT(SatId)
};

class CHLJoinUser : public CHLGroupUser {
  VEK_HLE_TYPED(CHLJoinUser, HLE_Int_JoinUser)
};

class CHLIgnoreUser : public CHLGroupUser {
  VEK_HLE_TYPED(CHLIgnoreUser, HLE_Int_IgnoreUser)
};

class CHLStopIgnoreUser : public CHLGroupUser {
  VEK_HLE_TYPED(CHLStopIgnoreUser, HLE_Int_StopIgnoreUser)
};

class CHLRequestVillageFileEvent : public CHLEvent {
  VEK_HLE_TYPED(CHLRequestVillageFileEvent, HLE_Int_RequestVillageFile)
  VEK_HLE_STR(VillageUrl)
};

class CHLSimpleRequestOnProgress : public CHLEvent {
  VEK_HLE_TYPED(CHLSimpleRequestOnProgress, HLE_Int_SimpleRequestOnProgress)
  CHLSimpleRequestOnProgress(std::int32_t requestId, std::int32_t code) : CHLSimpleRequestOnProgress() {
    SetRequestID(requestId);
    SetCode(code);
  }
  VEK_HLE_INT(RequestID)
  VEK_HLE_INT(Code)
};

class CHLOpenFileOrUrlEvent : public CHLEvent {
  VEK_HLE_TYPED(CHLOpenFileOrUrlEvent, OpenFileOrUrl)
  VEK_HLE_STR(Url)
};

class CHLWebviewOpenFromLookupEvent : public CHLEvent {
  VEK_HLE_TYPED(CHLWebviewOpenFromLookupEvent, WebviewOpenFromLookup)
  VEK_HLE_CONVERTING(CHLWebviewOpenFromLookupEvent, WebviewOpenFromLookup)
  VEK_HLE_STR(LookupUrl)
};

class CHLDoTryGoToUrl : public CHLEvent {
  VEK_HLE_TYPED(CHLDoTryGoToUrl, DoTryGoToUrl)
  VEK_HLE_CONVERTING(CHLDoTryGoToUrl, DoTryGoToUrl)
  VEK_HLE_STR(Url)
  VEK_HLE_BOOL(UseFocusQuad, EqualsOne)
  VEK_HLE_BOOL(UseFocusQuadImageArea, EqualsOne)
  VEK_HLE_BOOL(ForceToWebview, EqualsOne)
};

class CHLGoToWebBrowser : public CHLEvent {
  VEK_HLE_TYPED(CHLGoToWebBrowser, GoToWebBrowser)
  VEK_HLE_STR(Url)
  VEK_HLE_INT(EnumGoToWebBrowser)
};

class CHLShowQuadTooltip : public CHLEvent {
  VEK_HLE_TYPED(CHLShowQuadTooltip, ShowQuadTooltip)
  VEK_HLE_STR(Msg)
  VEK_HLE_INT(PosX)
  VEK_HLE_INT(PosY)
  VEK_HLE_INT(MinScreenX)
  VEK_HLE_INT(MaxScreenX)
  VEK_HLE_INT(MinScreenY)
  VEK_HLE_INT(MaxScreenY)
};

class CHLBuddy_ListUpdate : public CHLEvent {
  VEK_HLE_TYPED(CHLBuddy_ListUpdate, Buddy_ListUpdate)
  VEK_HLE_BUDDY_BLOCK
};

class CHLBuddy_OnlineState : public CHLEvent {
  VEK_HLE_TYPED(CHLBuddy_OnlineState, Buddy_OnlineState)
  VEK_HLE_BUDDY_BLOCK
};

class CHLBuddy_Receive_Request : public CHLEvent {
  VEK_HLE_TYPED(CHLBuddy_Receive_Request, Buddy_Receive_Request)
  VEK_HLE_BUDDY_BLOCK
};

class CHLBuddy_Whisper_Received : public CHLEvent {
  VEK_HLE_TYPED(CHLBuddy_Whisper_Received, Whisper_Received)
  VEK_HLE_INT(SenderId)
  VEK_HLE_INT(ReceiverId)
  VEK_HLE_STR(Nickname)
  VEK_HLE_STR(ChatMsg)
  VEK_HLE_INT(WhisperState)
};

class CHLUserSetBlocked : public CHLEvent {
  VEK_HLE_TYPED(CHLUserSetBlocked, Buddy_AddToBlocked)
  VEK_HLE_INT(UserId)
};

class CHLUserAddBuddy : public CHLEvent {
  VEK_HLE_TYPED(CHLUserAddBuddy, Buddy_AddToBuddies)
  VEK_HLE_INT(UserId)
};

class CHLUserRemovesBuddy : public CHLEvent {
  VEK_HLE_TYPED(CHLUserRemovesBuddy, Buddy_Remove)
  VEK_HLE_INT(UserId)
};

class CHLGoToUser : public CHLEvent {
  VEK_HLE_TYPED(CHLGoToUser, GoToUser)
  VEK_HLE_INT(UserId)
};

class CHLObjectUpdateEventReceived : public CHLObjectUpdateEvent {
  VEK_HLE_TYPED(CHLObjectUpdateEventReceived, ObjectUpdateReceived)
};

// ---- the room-object update listener ----

// What the village registers: the room id of the current village (false when there is none),
// and the update of a room object, which the room applies when it has an object of that id.
struct RoomObjectUpdateHooks {
  bool (*currentRoomId)(std::int64_t* out) = nullptr;
  void (*updateObject)(std::int32_t objectId, const CString& description, const CVector3& pos, const CVector3& rot,
                       const CVector3& scale) = nullptr;
};
void SetRoomObjectUpdateHooks(const RoomObjectUpdateHooks& hooks);

// Registered for ObjectUpdateReceived (187): applies an update meant for the current village's
// room; anything else, or an update missing a field, changes nothing.
void OnRoomObjectUpdateEvent(CHLEvent* event);

}  // namespace Vekra
