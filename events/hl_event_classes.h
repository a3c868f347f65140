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

}  // namespace Vekra
