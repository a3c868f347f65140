// The field operations of the statistics records, generated from one list of members per class:
//   VEK_STATS_FIELDS(Taxi, target, newDestination, distanceA, ...)
// Each member goes on the wire in the encoding of its type, so a class's writer and reader
// cannot disagree about the order. Used by the statistics source files only.
#pragma once

#include <string>

#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"

namespace stats_fields {

inline void Put(CpsWriter& w, BYTE v) { w.WriteByte(v); }
inline void Put(CpsWriter& w, bool v) { w.WriteBool(v); }
inline void Put(CpsWriter& w, SHORT v) { w.WriteInt16(v); }
inline void Put(CpsWriter& w, LONG v) { w.WriteInt32(v); }
inline void Put(CpsWriter& w, LONGLONG v) { w.WriteInt64(v); }
inline void Put(CpsWriter& w, float v) { w.WriteFloat(v); }
inline void Put(CpsWriter& w, const std::string& v) { w.WriteString(v); }
inline void Put(CpsWriter& w, const CpsByteBlock& v) { w.WriteBlock(v); }
inline void Put(CpsWriter& w, const CpsArray<SHORT>& v) { w.WriteArray(v); }
inline void Put(CpsWriter& w, const CpsArray<LONG>& v) { w.WriteArray(v); }
inline void Put(CpsWriter& w, const CpsArray<LONGLONG>& v) { w.WriteArray(v); }

inline void Get(CpsReader& r, BYTE& v) { v = r.ReadByte(); }
inline void Get(CpsReader& r, bool& v) { v = r.ReadBool(); }
inline void Get(CpsReader& r, SHORT& v) { v = r.ReadInt16(); }
inline void Get(CpsReader& r, LONG& v) { v = r.ReadInt32(); }
inline void Get(CpsReader& r, LONGLONG& v) { v = r.ReadInt64(); }
inline void Get(CpsReader& r, float& v) { v = r.ReadFloat(); }
inline void Get(CpsReader& r, std::string& v) { v = r.ReadString(); }
inline void Get(CpsReader& r, CpsByteBlock& v) { r.ReadBlock(v); }
inline void Get(CpsReader& r, CpsArray<SHORT>& v) { r.ReadArray(v); }
inline void Get(CpsReader& r, CpsArray<LONG>& v) { r.ReadArray(v); }
inline void Get(CpsReader& r, CpsArray<LONGLONG>& v) { r.ReadArray(v); }

// A comma fold runs left to right, so the members go in the order they are listed.
template <typename... T>
void PutAll(CpsWriter& w, const T&... v) {
  (Put(w, v), ...);
}
template <typename... T>
void GetAll(CpsReader& r, T&... v) {
  (Get(r, v), ...);
}

}  // namespace stats_fields

#define VEK_STATS_FIELDS(Class, ...)                                                              \
  void Class::WriteFields(CpsWriter& writer) const { stats_fields::PutAll(writer, __VA_ARGS__); } \
  void Class::ReadFields(CpsReader& reader) { stats_fields::GetAll(reader, __VA_ARGS__); }
