// Writes records of the object format onto one stream, one stream write per value. All numbers
// are little-endian; see cps_serializable.h for how a class writes its fields.
#pragma once

#include <string>

#include "serialization/cps_serializable.h"
#include "serialization/socket.h"

class CpsWriter {
public:
  explicit CpsWriter(SocketInterface* stream = nullptr) : m_stream(stream) {}
  void SetStream(SocketInterface* stream) { m_stream = stream; }
  SocketInterface* Stream() const { return m_stream; }

  // The record of whatever class the object's tag names; '{' for none or for a damaged tag.
  bool WriteObject(const CppSerializable* object);
  // The class writer of T: '{' for none, else T's tag, its base's complete record and its fields.
  // Defined in cps_class_io.h.
  template <typename T>
  void WriteClass(const T* object);

  void WriteByte(BYTE value);
  void WriteBool(bool value);
  void WriteInt16(SHORT value);
  // An 8-bit character held as 16 bits: written zero-extended.
  void WriteChar16(BYTE value);
  void WriteInt32(LONG value);
  void WriteInt64(LONGLONG value);
  void WriteFloat(float value);
  void WriteString(const std::string& text);
  void WriteBytes(const void* data, LONG count);
  void WriteBlock(const CpsByteBlock& block);
  void WriteArray(const CpsArray<SHORT>& values);
  void WriteArray(const CpsArray<LONG>& values);
  void WriteArray(const CpsArray<LONGLONG>& values);
  void WriteObjectArray(const CpsObjectArray& objects);

  // One byte below 128; FF and tag - 128 for 128 to 255.
  void WriteTag(int tag);
  void WriteNullObject() { WriteByte('{'); }

private:
  template <typename T>
  void WriteNumbers(const CpsArray<T>& values);
  template <typename T>
  void WriteLittle(T value);

  SocketInterface* m_stream;
};
