// A high-level event: an id of the type table, an origin, and named typed parameters.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "events/data_desc.h"
#include "events/hl_event_types.h"
#include "platform/text/cstring.h"

namespace Vekra {

class CVekIOStorageBox;

// Where an event came from.
inline constexpr std::int32_t HLE_ORIGIN_LOCAL = 0;
inline constexpr std::int32_t HLE_ORIGIN_RECORDER = 1;
inline constexpr std::int32_t HLE_ORIGIN_GROUP = 2;

// Parameter names order by their UTF-16 code units, as stored records list them.
struct HLEventParamOrder {
  bool operator()(const CString& a, const CString& b) const;
};

class CHLEvent {
public:
  using Params = std::map<CString, std::unique_ptr<CDataDesc>, HLEventParamOrder>;

  CHLEvent() = default;  // id HLE_MAX: no type
  explicit CHLEvent(std::int32_t id) : m_id(id) {}
  CHLEvent(const CHLEvent& other);
  CHLEvent& operator=(const CHLEvent&) = delete;
  virtual ~CHLEvent();

  // Copies origin, id and every parameter; the typed events accept only a source of their id.
  virtual bool CopyFrom(const CHLEvent* other);
  // The event as a sequence of box values; binary parameters are not carried.
  virtual bool Serialize(CVekIOStorageBox* box) const;
  // A stored type name wins over the stored id, so records written under another numbering load
  // with the right types.
  virtual bool Deserialize(CVekIOStorageBox* box);

  // Names are NUL-terminated wide text; a null or empty name is refused by every operation.
  // Adders refuse a name already present; the caller keeps `value`.
  virtual bool AddParam(const wchar_t* name, const CDataDesc* value);
  virtual bool AddParamDouble(const wchar_t* name, double value);
  virtual bool AddParamFloat(const wchar_t* name, float value);
  virtual bool AddParamInt64(const wchar_t* name, std::int64_t value);
  virtual bool AddParamInt(const wchar_t* name, std::int32_t value);
  virtual bool AddParamString(const wchar_t* name, const wchar_t* value);
  // Setters add a missing parameter, else overwrite it in place with the new type.
  virtual bool SetParamDouble(const wchar_t* name, double value);
  virtual bool SetParamFloat(const wchar_t* name, float value);
  virtual bool SetParamInt64(const wchar_t* name, std::int64_t value);
  virtual bool SetParamInt(const wchar_t* name, std::int32_t value);
  virtual bool SetParamString(const wchar_t* name, const wchar_t* value);
  // A separate copy of the value, or null when the parameter is missing.
  virtual std::unique_ptr<CDataDesc> GetParam(const wchar_t* name) const;
  // True when the parameter exists, whatever its type; `out` is written only when the stored type
  // is the asked one.
  virtual bool GetParamDouble(const wchar_t* name, double* out) const;
  virtual bool GetParamFloat(const wchar_t* name, float* out) const;
  virtual bool GetParamInt64(const wchar_t* name, std::int64_t* out) const;
  virtual bool GetParamInt(const wchar_t* name, std::int32_t* out) const;
  virtual bool GetParamString(const wchar_t* name, CString* out) const;

  void ClearParams();
  // Deep copies into `target`; a name already there keeps its value.
  void CopyParamsTo(CHLEvent* target) const;
  bool IsNewParamName(const wchar_t* name) const;
  Params::const_iterator FindParam(const wchar_t* name) const;

  std::int32_t GetId() const { return m_id; }
  void SetId(std::int32_t id) { m_id = id; }
  std::int32_t GetOrigin() const { return m_origin; }
  void SetOrigin(std::int32_t origin) { m_origin = origin; }
  const Params& GetParams() const { return m_params; }

private:
  template <class T>
  bool AddTyped(const wchar_t* name, bool (CDataDesc::*set)(T), T value);
  template <class T>
  bool SetTyped(const wchar_t* name, bool (CDataDesc::*set)(T), T value);
  template <class T>
  bool GetTyped(const wchar_t* name, bool (CDataDesc::*get)(T*) const, T* out) const;
  Params::iterator FindParamMutable(const wchar_t* name);

  Params m_params;
  std::int32_t m_id = HLE_MAX;
  std::int32_t m_origin = HLE_ORIGIN_LOCAL;
};

}  // namespace Vekra
