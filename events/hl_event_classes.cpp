/*
 * Maps booleans, 16-bit numbers and vectors onto the int and float parameters of a generic event,
 * and builds the position, source and target accessors of the typed events from those helpers. The
 * typed classes hold no data of their own, so what these functions share is the parameter names,
 * which setter and getter must spell alike. The last part listens for room-object updates: it
 * checks the event's id and room, reads the fields strictly by type and passes them to a
 * registered hook. Updates have no effect until SetRoomObjectUpdateHooks has supplied both hooks.
 */
#include "events/hl_event_classes.h"

#include "core/hook_points.h"

namespace Vekra {

bool SetHLEventBool(CHLEvent* event, const wchar_t* name, bool value) {
  // Writing exactly 1 or 0 makes the value read back the same under either HLBoolRule.
  return event->SetParamInt(name, value ? 1 : 0);
}

bool GetHLEventBool(const CHLEvent* event, const wchar_t* name, HLBoolRule rule, bool* out) {
  const auto param = event->GetParam(name);
  if (!param) return false;
  std::int32_t v = 0;
  // The rules differ for other ints: a stored 2 reads false under EqualsOne and true under
  // NotZero. A null `out` turns the call into a test for existence.
  if (param->GetInt(&v) && out) *out = rule == HLBoolRule::EqualsOne ? v == 1 : v != 0;
  return true;
}

bool SetHLEventU16(CHLEvent* event, const wchar_t* name, std::int32_t value) {
  // 70000 is stored as 4464 and -1 as 65535; the value is cut, not refused.
  return event->SetParamInt(name, value & 0xFFFF);
}

bool GetHLEventU16(const CHLEvent* event, const wchar_t* name, std::uint16_t* out) {
  const auto param = event->GetParam(name);
  if (!param) return false;
  std::int32_t v = 0;
  // The cast also cuts an int stored by some other route, so 65537 reads as 1.
  if (param->GetInt(&v) && out) *out = static_cast<std::uint16_t>(v);
  return true;
}

bool SetHLEventVector(CHLEvent* event, const wchar_t* x, const wchar_t* y, const wchar_t* z, const CVector3& v) {
  // Separate locals make all three setters run; chaining the calls with && would leave Y and Z
  // unset after a failure on X.
  const bool a = event->SetParamFloat(x, v.x);
  const bool b = event->SetParamFloat(y, v.y);
  const bool c = event->SetParamFloat(z, v.z);
  return a && b && c;
}

bool GetHLEventVector(const CHLEvent* event, const wchar_t* x, const wchar_t* y, const wchar_t* z, CVector3* out) {
  // Starting from the caller's vector lets a missing or mistyped component keep its old value.
  // With X = 1 and Z = 3 stored and (0, 7, 0) passed in, the result is (1, 7, 3) and false,
  // because Y is missing.
  CVector3 v = out ? *out : CVector3();
  const bool a = event->GetParamFloat(x, &v.x);
  const bool b = event->GetParamFloat(y, &v.y);
  const bool c = event->GetParamFloat(z, &v.z);
  if (out) *out = v;
  return a && b && c;
}

// Serves the converting constructors, where `self` is new and has no parameters to clear. A source
// with another id yields an event of the class's id and the source's origin, but with no
// parameters.
void InitHLEventFrom(CHLEvent* self, const CHLEvent& source, std::int32_t id) {
  self->SetId(id);
  self->SetOrigin(source.GetOrigin());
  if (source.GetId() == id) source.CopyParamsTo(self);
}

bool CopyHLEventOfId(CHLEvent* self, const CHLEvent* source, std::int32_t id) {
  if (!source) return false;
  // Runs before the id test, so a false result for a foreign id still means the origin has
  // changed.
  self->SetOrigin(source->GetOrigin());
  if (source->GetId() != id) return false;
  // Clearing waits until the id matches, so a refused source leaves the parameters alone. It is
  // needed because CopyParamsTo does not overwrite names already present.
  self->ClearParams();
  source->CopyParamsTo(self);
  return true;
}

// ---- CHLEventPosInterface ----

bool CHLEventPosInterface::SetPos(const CVector3& pos) { return SetHLEventVector(this, L"PosX", L"PosY", L"PosZ", pos); }

bool CHLEventPosInterface::SetLookAt(const CVector3& lookAt) {
  return SetHLEventVector(this, L"LookAtX", L"LookAtY", L"LookAtZ", lookAt);
}

bool CHLEventPosInterface::GetPos(CVector3* out) const { return GetHLEventVector(this, L"PosX", L"PosY", L"PosZ", out); }

bool CHLEventPosInterface::GetLookAt(CVector3* out) const {
  return GetHLEventVector(this, L"LookAtX", L"LookAtY", L"LookAtZ", out);
}

// Stores seven parameters, three per vector plus the ETA, and tries each group even when an
// earlier one failed.
bool CHLEventPosInterface::SetPosLookAtETA(const CVector3& pos, const CVector3& lookAt, std::int64_t eta) {
  const bool a = SetPos(pos);
  const bool b = SetLookAt(lookAt);
  const bool c = SetETA(eta);
  return a && b && c;
}

bool CHLEventPosInterface::GetPosLookAtETA(CVector3* pos, CVector3* lookAt, std::int64_t* eta) const {
  const bool a = GetPos(pos);
  const bool b = GetLookAt(lookAt);
  std::int64_t value = 0;
  const bool c = GetETA(&value);
  // A missing or mistyped ETA overwrites the caller's number with 0, unlike the vectors, whose
  // missing components keep what the caller passed in.
  if (eta) *eta = c ? value : 0;
  return a && b && c;
}

// Target values from an earlier SetTarget stay in the event; "GoToQuad" tells a reader which of
// the two applies.
bool CHLEventPosInterface::SetQuadIds(std::int32_t quadId) {
  const bool a = SetQuadId(quadId);
  const bool b = SetParamInt(L"GoToQuad", 1);
  return a && b;
}

bool CHLEventPosInterface::SetTarget(const CVector3& pos, const CVector3& lookAt) {
  const bool a = SetHLEventVector(this, L"TrgPosX", L"TrgPosY", L"TrgPosZ", pos);
  const bool b = SetHLEventVector(this, L"TrgLookAtX", L"TrgLookAtY", L"TrgLookAtZ", lookAt);
  // Marks the position as the goal, since a "QuadId" set earlier is still there.
  const bool c = SetParamInt(L"GoToQuad", 0);
  return a && b && c;
}

// Does not look at "GoToQuad", so it also answers true for an old target after SetQuadIds; ask
// GetGoToQuad first.
bool CHLEventPosInterface::GetTarget(CVector3* pos, CVector3* lookAt) const {
  const bool a = GetHLEventVector(this, L"TrgPosX", L"TrgPosY", L"TrgPosZ", pos);
  const bool b = GetHLEventVector(this, L"TrgLookAtX", L"TrgLookAtY", L"TrgLookAtZ", lookAt);
  return a && b;
}

bool CHLEventPosInterface::GetGoToQuad(bool* out) const {
  return GetHLEventBool(this, L"GoToQuad", HLBoolRule::NotZero, out);
}

// ---- CHLEventSrcAndTrgInterface ----

bool CHLEventSrcAndTrgInterface::SetSrcPos(const CVector3& v) {
  return SetHLEventVector(this, L"SrcPosX", L"SrcPosY", L"SrcPosZ", v);
}
bool CHLEventSrcAndTrgInterface::SetSrcLookAt(const CVector3& v) {
  return SetHLEventVector(this, L"SrcLookAtX", L"SrcLookAtY", L"SrcLookAtZ", v);
}
bool CHLEventSrcAndTrgInterface::SetTrgPos(const CVector3& v) {
  // These are the names CHLEventPosInterface::SetTarget writes, so a target stored through one
  // class can be read through the other.
  return SetHLEventVector(this, L"TrgPosX", L"TrgPosY", L"TrgPosZ", v);
}
bool CHLEventSrcAndTrgInterface::SetTrgLookAt(const CVector3& v) {
  return SetHLEventVector(this, L"TrgLookAtX", L"TrgLookAtY", L"TrgLookAtZ", v);
}
bool CHLEventSrcAndTrgInterface::GetSrcPos(CVector3* out) const {
  return GetHLEventVector(this, L"SrcPosX", L"SrcPosY", L"SrcPosZ", out);
}
bool CHLEventSrcAndTrgInterface::GetSrcLookAt(CVector3* out) const {
  return GetHLEventVector(this, L"SrcLookAtX", L"SrcLookAtY", L"SrcLookAtZ", out);
}
bool CHLEventSrcAndTrgInterface::GetTrgPos(CVector3* out) const {
  return GetHLEventVector(this, L"TrgPosX", L"TrgPosY", L"TrgPosZ", out);
}
bool CHLEventSrcAndTrgInterface::GetTrgLookAt(CVector3* out) const {
  return GetHLEventVector(this, L"TrgLookAtX", L"TrgLookAtY", L"TrgLookAtZ", out);
}

// Both halves are attempted, so a false result may leave one of them stored.
bool CHLEventSrcAndTrgInterface::SetSrc(const CVector3& pos, const CVector3& lookAt) {
  const bool a = SetSrcPos(pos);
  const bool b = SetSrcLookAt(lookAt);
  return a && b;
}

bool CHLEventSrcAndTrgInterface::SetTrg(const CVector3& pos, const CVector3& lookAt) {
  const bool a = SetTrgPos(pos);
  const bool b = SetTrgLookAt(lookAt);
  return a && b;
}

// Stores twelve floats by way of SetSrc and SetTrg, which are virtual, so an override of either
// takes part here too.
bool CHLEventSrcAndTrgInterface::SetSrcAndTrg(const CVector3& srcPos, const CVector3& srcLookAt, const CVector3& trgPos,
                                              const CVector3& trgLookAt) {
  const bool a = SetSrc(srcPos, srcLookAt);
  const bool b = SetTrg(trgPos, trgLookAt);
  return a && b;
}

bool CHLEventSrcAndTrgInterface::GetSrc(CVector3* pos, CVector3* lookAt) const {
  const bool a = GetSrcPos(pos);
  const bool b = GetSrcLookAt(lookAt);
  return a && b;
}

bool CHLEventSrcAndTrgInterface::GetTrg(CVector3* pos, CVector3* lookAt) const {
  const bool a = GetTrgPos(pos);
  const bool b = GetTrgLookAt(lookAt);
  return a && b;
}

// True only when all twelve parameters exist; components that are present are written even when
// the result is false.
bool CHLEventSrcAndTrgInterface::GetSrcAndTrg(CVector3* srcPos, CVector3* srcLookAt, CVector3* trgPos,
                                              CVector3* trgLookAt) const {
  const bool a = GetSrc(srcPos, srcLookAt);
  const bool b = GetTrg(trgPos, trgLookAt);
  return a && b;
}

// ---- room-object updates ----

namespace {

// Both pointers start null, which leaves the listener below without effect.
RoomObjectUpdateHooks g_roomHooks;
// The condition reads g_roomHooks at the time it is called, so it reflects the hooks registered by
// then and holds only with both set.
const CHookPointDeclaration g_roomHookPoint("room-object updates: current village", [] {
  return g_roomHooks.currentRoomId && g_roomHooks.updateObject;
});

// A value only of the expected type counts: a mistyped field is as good as a missing one.
template <class T>
bool ReadExact(const CHLEvent* event, const wchar_t* name, std::int32_t type, bool (CDataDesc::*get)(T*) const, T* out) {
  const auto param = event->GetParam(name);
  // The type is compared first because the event's own getters answer true for a parameter of
  // another type. `out` is passed on as it is and must point to a real variable.
  return param && param->GetType() == type && ((*param).*get)(out);
}

bool ReadVectorExact(const CHLEvent* event, const wchar_t* x, const wchar_t* y, const wchar_t* z, CVector3* out) {
  // Stops at the first bad component, so `out` may be partly filled on false and must then be
  // dropped, as the listener does.
  return ReadExact(event, x, DT_FL, &CDataDesc::GetFloat, &out->x) &&
         ReadExact(event, y, DT_FL, &CDataDesc::GetFloat, &out->y) &&
         ReadExact(event, z, DT_FL, &CDataDesc::GetFloat, &out->z);
}

}  // namespace

// Replaces both hooks together; passing a default-constructed struct switches the listener off.
void SetRoomObjectUpdateHooks(const RoomObjectUpdateHooks& hooks) { g_roomHooks = hooks; }

void OnRoomObjectUpdateEvent(CHLEvent* event) {
  if (!event || event->GetId() != ObjectUpdateReceived) return;
  std::int64_t roomId = 0, currentRoom = 0;
  if (!ReadExact(event, L"RoomId", DT_I64, &CDataDesc::GetInt64, &roomId)) return;
  // The room is settled before the other fields are read: an update for room 12 while the current
  // room is 15 ends here, as does one that arrives when there is no current room.
  if (!g_roomHooks.currentRoomId || !g_roomHooks.currentRoomId(&currentRoom) || roomId != currentRoom) return;
  std::int32_t objectId = 0;
  std::int64_t owner = 0;  // required, not used
  CVector3 pos, rot, scale;
  // All fields are collected in locals before the hook is called, so an incomplete event never
  // changes an object halfway.
  if (!ReadExact(event, L"ObjectId", DT_INT, &CDataDesc::GetInt, &objectId)) return;
  if (!ReadExact(event, L"OwnerUID", DT_I64, &CDataDesc::GetInt64, &owner)) return;
  if (!ReadVectorExact(event, L"PosX", L"PosY", L"PosZ", &pos)) return;
  if (!ReadVectorExact(event, L"RotX", L"RotY", L"RotZ", &rot)) return;
  if (!ReadVectorExact(event, L"ScaleX", L"ScaleY", L"ScaleZ", &scale)) return;
  CString description;
  if (!ReadExact(event, L"ObjectMDS", DT_STR, &CDataDesc::GetString, &description)) return;
  // This hook is tested separately because the room check above covers only currentRoomId. The
  // references point to locals of this call, so the hook must copy whatever it keeps.
  if (g_roomHooks.updateObject) g_roomHooks.updateObject(objectId, description, pos, rot, scale);
}

}  // namespace Vekra
