// The class writer and class reader that every record class gets from its VEK_CPS_CLASS
// declaration. A derived class's record is its tag, its base's complete record, then its fields.
#pragma once

#include <memory>
#include <type_traits>

#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"

namespace cps_detail {

template <typename T>
inline constexpr bool kHasSerializableBase = !std::is_same_v<typename T::CpsBase, CppSerializable>;

// A class that forgot its own field operations would silently run its base's twice.
template <typename T>
constexpr bool DeclaresOwnFields() {
  return std::is_same_v<decltype(&T::WriteFields), void (T::*)(CpsWriter&) const> &&
         std::is_same_v<decltype(&T::ReadFields), void (T::*)(CpsReader&)>;
}

}  // namespace cps_detail

template <typename T>
void CpsWriter::WriteClass(const T* object) {
  static_assert(cps_detail::DeclaresOwnFields<T>(), "a record class must declare VEK_CPS_CLASS");
  if (!object) {
    WriteNullObject();
    return;
  }
  WriteTag(T::kTag);
  if constexpr (cps_detail::kHasSerializableBase<T>) WriteClass<typename T::CpsBase>(object);
  object->T::WriteFields(*this);
}

template <typename T>
T* CpsReader::ReadClass(T* target) {
  static_assert(cps_detail::DeclaresOwnFields<T>(), "a record class must declare VEK_CPS_CLASS");
  std::unique_ptr<T> object(target ? target : new T());
  if constexpr (cps_detail::kHasSerializableBase<T>) {
    using Base = typename T::CpsBase;
    int baseTag = -1;
    try {
      BYTE high = 0, low = 0;
      baseTag = ReadTag(high, low);
    } catch (const CpsFatalStreamException&) {
      throw CpsFatalStreamException("failed to read all");
    }
    // Only the base's own tag may follow: anything else (another class, or this class again,
    // which would recurse without end) is no base record.
    if (baseTag != Base::kTag) throw CpsFatalStreamException(std::string("failed to cast object to g") + T::kClassName);
    // The base reader owns the instance while it fills the inherited part, and destroys it when
    // that fails.
    object.reset(static_cast<T*>(ReadClass<Base>(object.release())));
  }
  try {
    object->T::ReadFields(*this);
  } catch (const CpsFatalStreamException&) {
    throw CpsFatalStreamException("failed to read all");
  }
  return object.release();
}
