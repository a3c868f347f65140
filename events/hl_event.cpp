/*
 * Implements a generic event as an id, an origin and a sorted map of named values, with typed
 * access and a flat stored form. The typed adders and setters run through AddTyped and SetTyped,
 * and new values enter the map through AddParam, or through CopyParamsTo when one event is copied
 * from another. Lookups treat a refused name as a missing one. Serialize writes a sequence of box
 * elements that Deserialize reads back in the same order, so the two must change together. The map
 * owns its values, and copies between events are deep.
 */
#include "events/hl_event.h"

#include "events/storage_box.h"

namespace Vekra {

namespace {

bool IsRefusedName(const wchar_t* name) { return !name || !*name; }

// The first UTF-16 code unit of a character; characters beyond the BMP start with their lead
// surrogate, which sorts below U+E000-U+FFFF.
std::uint32_t LeadUnit(wchar_t c) {
  // With a 32-bit wchar_t, U+1F600 gives 0xF600 after the subtraction, 0x3D after the shift, and
  // so the lead unit 0xD83D. A 16-bit wchar_t is below 0x10000 and comes back unchanged.
  const auto cp = static_cast<std::uint32_t>(c);
  return cp < 0x10000 ? cp : 0xD800 + ((cp - 0x10000) >> 10);
}

std::uint32_t TrailUnit(wchar_t c) {
  const auto cp = static_cast<std::uint32_t>(c);
  // The low ten bits make the trail: U+1F600 gives 0xF600, then 0x200, then 0xDE00. A BMP
  // character has no second unit and yields 0.
  return cp < 0x10000 ? 0 : 0xDC00 + ((cp - 0x10000) & 0x3FF);
}

}  // namespace

// The first differing character decides. Raw 32-bit values would put U+FF5E before U+1F600; by
// code unit 0xD83D is below 0xFF5E, so the order is the reverse.
bool HLEventParamOrder::operator()(const CString& a, const CString& b) const {
  const auto& x = a.str();
  const auto& y = b.str();
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] == y[i]) continue;
    if (LeadUnit(x[i]) != LeadUnit(y[i])) return LeadUnit(x[i]) < LeadUnit(y[i]);
    // Characters that share a lead unit, such as U+1F600 and U+1F601, are told apart by the trail.
    return TrailUnit(x[i]) < TrailUnit(y[i]);
  }
  // If the common part is equal the shorter name comes first, "Pos" before "PosX". Equal names
  // give false both ways, which the map takes as the same key.
  return x.size() < y.size();
}

// A map of unique_ptr cannot be copied as a whole, so the parameters are cloned one by one into
// the new, still empty map.
CHLEvent::CHLEvent(const CHLEvent& other) : m_id(other.m_id), m_origin(other.m_origin) {
  other.CopyParamsTo(this);
}

CHLEvent::~CHLEvent() = default;

void CHLEvent::ClearParams() { m_params.clear(); }

void CHLEvent::CopyParamsTo(CHLEvent* target) const {
  if (!target || target == this) return;
  // The stored pointers are never null, since both places that insert use make_unique; new
  // inserting code must keep that.
  for (const auto& [name, value] : m_params)
    target->m_params.try_emplace(name, std::make_unique<CDataDesc>(*value));
}

CHLEvent::Params::const_iterator CHLEvent::FindParam(const wchar_t* name) const {
  // Returning end() lets callers handle a refused name with the same test as a missing parameter.
  if (IsRefusedName(name)) return m_params.end();
  return m_params.find(CString(name));
}

CHLEvent::Params::iterator CHLEvent::FindParamMutable(const wchar_t* name) {
  if (IsRefusedName(name)) return m_params.end();
  return m_params.find(CString(name));
}

bool CHLEvent::IsNewParamName(const wchar_t* name) const {
  return !IsRefusedName(name) && FindParam(name) == m_params.end();
}

bool CHLEvent::CopyFrom(const CHLEvent* other) {
  if (!other) return false;
  // Must come before ClearParams, which would otherwise empty the source as well.
  if (other == this) return true;
  m_origin = other->m_origin;
  m_id = other->m_id;
  // CopyParamsTo keeps names already in the target, so the old values have to go first for the
  // copy to match the source.
  ClearParams();
  other->CopyParamsTo(this);
  return true;
}

bool CHLEvent::AddParam(const wchar_t* name, const CDataDesc* value) {
  if (!IsNewParamName(name) || !value) return false;
  m_params.emplace(CString(name), std::make_unique<CDataDesc>(*value));
  return true;
}

// Builds the value aside and hands it to AddParam, so a setter that refuses leaves the map
// untouched. AddParam is virtual, and an override therefore sees the typed additions too.
template <class T>
bool CHLEvent::AddTyped(const wchar_t* name, bool (CDataDesc::*set)(T), T value) {
  if (!IsNewParamName(name)) return false;
  CDataDesc built;
  if (!(built.*set)(value)) return false;
  return AddParam(name, &built);
}

template <class T>
bool CHLEvent::SetTyped(const wchar_t* name, bool (CDataDesc::*set)(T), T value) {
  const auto it = FindParamMutable(name);
  // A refused name also takes this path and is turned down by AddTyped.
  if (it == m_params.end()) return AddTyped(name, set, value);
  // The stored object is changed in place, so pointers to it stay valid; the result is the
  // setter's own.
  return ((*it->second).*set)(value);
}

template <class T>
bool CHLEvent::GetTyped(const wchar_t* name, bool (CDataDesc::*get)(T*) const, T* out) const {
  const auto it = FindParam(name);
  if (it == m_params.end()) return false;
  ((*it->second).*get)(out);
  return true;
}

// T is deduced from both the setter and the value, so a wrapper that pairs two different types
// does not compile.
bool CHLEvent::AddParamDouble(const wchar_t* name, double value) { return AddTyped(name, &CDataDesc::SetDouble, value); }
bool CHLEvent::AddParamFloat(const wchar_t* name, float value) { return AddTyped(name, &CDataDesc::SetFloat, value); }
bool CHLEvent::AddParamInt64(const wchar_t* name, std::int64_t value) {
  return AddTyped(name, &CDataDesc::SetInt64, value);
}
bool CHLEvent::AddParamInt(const wchar_t* name, std::int32_t value) { return AddTyped(name, &CDataDesc::SetInt, value); }
bool CHLEvent::AddParamString(const wchar_t* name, const wchar_t* value) {
  return AddTyped(name, &CDataDesc::SetString, value);
}

bool CHLEvent::SetParamDouble(const wchar_t* name, double value) { return SetTyped(name, &CDataDesc::SetDouble, value); }
bool CHLEvent::SetParamFloat(const wchar_t* name, float value) { return SetTyped(name, &CDataDesc::SetFloat, value); }
bool CHLEvent::SetParamInt64(const wchar_t* name, std::int64_t value) {
  return SetTyped(name, &CDataDesc::SetInt64, value);
}
bool CHLEvent::SetParamInt(const wchar_t* name, std::int32_t value) { return SetTyped(name, &CDataDesc::SetInt, value); }
bool CHLEvent::SetParamString(const wchar_t* name, const wchar_t* value) {
  return SetTyped(name, &CDataDesc::SetString, value);
}

// The caller owns the copy, which therefore outlives ClearParams and later setters; changing it
// does not reach the event.
std::unique_ptr<CDataDesc> CHLEvent::GetParam(const wchar_t* name) const {
  const auto it = FindParam(name);
  if (it == m_params.end()) return nullptr;
  return std::make_unique<CDataDesc>(*it->second);
}

bool CHLEvent::GetParamDouble(const wchar_t* name, double* out) const { return GetTyped(name, &CDataDesc::GetDouble, out); }
bool CHLEvent::GetParamFloat(const wchar_t* name, float* out) const { return GetTyped(name, &CDataDesc::GetFloat, out); }
bool CHLEvent::GetParamInt64(const wchar_t* name, std::int64_t* out) const {
  return GetTyped(name, &CDataDesc::GetInt64, out);
}
bool CHLEvent::GetParamInt(const wchar_t* name, std::int32_t* out) const { return GetTyped(name, &CDataDesc::GetInt, out); }
bool CHLEvent::GetParamString(const wchar_t* name, CString* out) const {
  return GetTyped(name, &CDataDesc::GetString, out);
}

// The layout is id, type name, origin, count, then name, type, length and value per parameter. An
// event with a single int parameter takes 4 + 4 = 8 elements.
bool CHLEvent::Serialize(CVekIOStorageBox* box) const {
  if (!box || !box->AppendInt(m_id)) return false;
  bool ok = box->AppendString(GetHLEventName(m_id));
  // The append stands before `&& ok` so that it runs even after an earlier failure; swapped,
  // short-circuiting would skip it.
  ok = box->AppendInt(m_origin) && ok;
  // Binary parameters are counted too: they still get a name, type and length below, and the
  // reader loops over that many entries.
  ok = box->AppendInt(static_cast<std::int32_t>(m_params.size())) && ok;
  for (const auto& [name, value] : m_params) {
    ok = box->AppendString(name) && ok;
    ok = box->AppendInt(value->GetType()) && ok;
    ok = box->AppendInt(value->GetLength()) && ok;
    switch (value->GetType()) {
      case DT_STR: {
        CString text;
        value->GetString(&text);
        ok = box->AppendString(text) && ok;
        break;
      }
      case DT_INT: {
        std::int32_t v = 0;
        value->GetInt(&v);
        ok = box->AppendInt(v) && ok;
        break;
      }
      case DT_I64: {
        std::int64_t v = 0;
        value->GetInt64(&v);
        ok = box->AppendInt64(v) && ok;
        break;
      }
      case DT_FL: {
        float v = 0;
        value->GetFloat(&v);
        ok = box->AppendFloat(v) && ok;
        break;
      }
      case DT_DB: {
        double v = 0;
        value->GetDouble(&v);
        ok = box->AppendDouble(v) && ok;
        break;
      }
      default:  // binary bytes and none carry no value
        break;
    }
  }
  return ok;
}

bool CHLEvent::Deserialize(CVekIOStorageBox* box) {
  // Set first, so that a record refused before its type is settled leaves an event without a type.
  m_id = HLE_MAX;
  if (!box) return false;
  std::int32_t stored = -1;  // an element of another type leaves it refused
  if (!box->ReadInt(&stored) || stored < 0 || stored > HLE_MAX) return false;
  CString typeName;
  if (!box->ReadString(&typeName)) return false;
  if (typeName == GetHLEventName(stored)) {
    m_id = stored;
  } else {
    // If the record says 37 but its name belongs to 40 here, the event becomes 40; a name that is
    // not found falls back to 37.
    const std::int32_t byName = FindHLEventIdByName(typeName);
    m_id = byName != HLE_MAX ? byName : stored;
  }

  const bool originRead = box->ReadInt(&m_origin);
  std::int32_t count = 0;
  const bool countRead = box->ReadInt(&count);
  if (count == 0) return true;

  bool ok = originRead && countRead;
  for (std::int32_t i = 0; i < count; ++i) {
    // Past the last element every read fails: the result is settled, so a huge count ends here.
    if (box->AtEnd()) return false;
    CString name;
    std::int32_t type = DT_NONE;
    std::int32_t length = 0;
    const bool nameRead = box->ReadString(&name);
    const bool typeRead = box->ReadInt(&type);
    const bool lengthRead = box->ReadInt(&length);
    if (!nameRead || !typeRead || !lengthRead) {
      // The bad entry is dropped and the loop goes on, so a false result can come with an event
      // that holds the parameters that did load.
      ok = false;
      continue;
    }
    CDataDesc value;
    bool valueRead = true;
    switch (type) {
      case DT_STR: {
        CString text;
        valueRead = box->ReadString(&text);
        if (valueRead) value.SetString(text);
        break;
      }
      case DT_INT: {
        std::int32_t v = 0;
        valueRead = box->ReadInt(&v);
        if (valueRead) value.SetInt(v);
        break;
      }
      case DT_I64: {
        std::int64_t v = 0;
        valueRead = box->ReadInt64(&v);
        if (valueRead) value.SetInt64(v);
        break;
      }
      case DT_FL: {
        float v = 0;
        valueRead = box->ReadFloat(&v);
        if (valueRead) value.SetFloat(v);
        break;
      }
      case DT_DB: {
        double v = 0;
        valueRead = box->ReadDouble(&v);
        if (valueRead) value.SetDouble(v);
        break;
      }
      default:  // binary bytes, none, or a code no writer uses: nothing was stored, type none
        break;
    }
    if (!valueRead) {
      ok = false;
      continue;
    }
    // The result is ignored: of two entries with the same name the first stays, and an entry with
    // an empty name is dropped, without turning `ok` false.
    AddParam(name, &value);
  }
  return ok;
}

}  // namespace Vekra
