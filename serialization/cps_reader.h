// Reads records of the object format from one stream. Errors are raised as
// CpsFatalStreamException; a stream's own Exception from a plain Read passes through unchanged.
// Every length and count read is checked against the format's limit and against what the stream
// still holds before anything is allocated.
#pragma once

#include <string>

#include "serialization/cps_serializable.h"
#include "serialization/socket.h"

class CpsReader {
public:
  explicit CpsReader(SocketInterface* stream = nullptr) : m_stream(stream) {}
  void SetStream(SocketInterface* stream) { m_stream = stream; }
  SocketInterface* Stream() const { return m_stream; }

  // One object, owned by the caller; null for '{' and for a tag that names no class. A target
  // of the named class (or derived from it) is filled and returned instead of a new instance;
  // when reading fails the target is destroyed too.
  CppSerializable* ReadObject(CppSerializable* target = nullptr);
  // The class reader of T, for the fields after T's tag. Defined in cps_class_io.h.
  template <typename T>
  T* ReadClass(T* target);

  BYTE ReadByte();
  bool ReadBool();
  SHORT ReadInt16();
  // An 8-bit character held as 16 bits: only the low byte is kept.
  BYTE ReadChar16();
  LONG ReadInt32();
  LONGLONG ReadInt64();
  float ReadFloat();
  // The text before the first NUL; all bytes of the length are consumed.
  std::string ReadString();
  LONG ReadBytes(void* destination, LONG count);
  void ReadBlock(CpsByteBlock& block);
  void ReadArray(CpsArray<SHORT>& values);
  void ReadArray(CpsArray<LONG>& values);
  void ReadArray(CpsArray<LONGLONG>& values);
  void ReadObjectArray(CpsObjectArray& objects);

  // The tag in one or two bytes; -1 for a two-byte form that is no tag. The bytes read are
  // handed back so that the instance can carry them.
  int ReadTag(BYTE& high, BYTE& low);

private:
  template <typename T>
  T ReadLittle();
  template <typename T>
  void ReadNumbers(CpsArray<T>& values);
  // Reads the marker of an optional block or array: false for '{', else the checked count.
  bool ReadCount(LONG& count, LONG elementSize);
  void CheckAvailable(LONGLONG bytes) const;

  SocketInterface* m_stream;
  int m_depth = 0;
};
