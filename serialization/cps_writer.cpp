/*
 * Turns values into little-endian bytes and passes them straight to the stream, so an exception
 * can leave part of a record written. WriteObject picks the class writer by tag, and that writer
 * calls back here for the fields. Optional blocks and arrays start with a marker: '{' alone for
 * absent, or 'z' and a 32-bit count. A stream must be set before the first write.
 */
#include "serialization/cps_writer.h"

#include <bit>

#include "serialization/cps_class_table.h"

// Shifts the unsigned form, lowest byte first: the SHORT -2 is 0xFFFE and goes out as FE FF.
template <typename T>
void CpsWriter::WriteLittle(T value) {
  BYTE bytes[sizeof(T)];
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<BYTE>(bits >> (8 * i));
  m_stream->Write(bytes, static_cast<LONG>(sizeof(T)));
}

bool CpsWriter::WriteObject(const CppSerializable* object) {
  const CpsClassEntry* entry = object ? CpsFindClass(object->Tag()) : nullptr;
  // The tag is a plain field that can be changed, so the object's real class is checked before the
  // class writer treats it as that class. A mismatch is written as a null object.
  if (entry && entry->isInstance(object))
    entry->write(*this, object);
  else
    WriteNullObject();
  return true;
}

void CpsWriter::WriteByte(BYTE value) { m_stream->Write(&value, 1); }
void CpsWriter::WriteBool(bool value) { WriteByte(value ? 1 : 0); }
void CpsWriter::WriteInt16(SHORT value) { WriteLittle(value); }
void CpsWriter::WriteChar16(BYTE value) { WriteLittle(static_cast<SHORT>(value)); }
void CpsWriter::WriteInt32(LONG value) { WriteLittle(value); }
void CpsWriter::WriteInt64(LONGLONG value) { WriteLittle(value); }
void CpsWriter::WriteFloat(float value) { WriteLittle(std::bit_cast<LONG>(value)); }

void CpsWriter::WriteString(const std::string& text) {
  if (text.size() > static_cast<std::size_t>(CpsMaxLength)) throw CpsFatalStreamException("blah blah");
  // A string has no marker and no terminator: "abc" takes 4 + 3 bytes, and an empty one is four
  // zero bytes. A NUL inside the text is written, but ReadString will cut the text there.
  WriteInt32(static_cast<LONG>(text.size()));
  if (!text.empty()) m_stream->Write(text.data(), static_cast<LONG>(text.size()));
}

void CpsWriter::WriteBytes(const void* data, LONG count) {
  if (count > 0) m_stream->Write(data, count);
}

void CpsWriter::WriteBlock(const CpsByteBlock& block) {
  if (!block.IsPresent() || block.length <= 0) {
    WriteNullObject();
    return;
  }
  // Tested before the marker goes out, so an oversized block leaves nothing on the stream. A block
  // of 3 bytes takes 1 + 4 + 3 = 8.
  if (block.length > CpsMaxLength) throw CpsFatalStreamException(" blah blah ");
  WriteByte('z');
  WriteInt32(block.length);
  WriteBytes(block.data.get(), block.length);
}

template <typename T>
void CpsWriter::WriteNumbers(const CpsArray<T>& values) {
  // Absent and empty share one form, so an empty array reads back as nullopt.
  if (!values || values->empty()) {
    WriteNullObject();
    return;
  }
  WriteByte('z');
  const std::size_t count = values->size();
  WriteInt32(static_cast<LONG>(count));
  if (count > static_cast<std::size_t>(CpsMaxLength)) throw CpsFatalStreamException(" blah blah ");
  for (T value : *values) WriteLittle(value);
}

void CpsWriter::WriteArray(const CpsArray<SHORT>& values) { WriteNumbers(values); }
void CpsWriter::WriteArray(const CpsArray<LONG>& values) { WriteNumbers(values); }
void CpsWriter::WriteArray(const CpsArray<LONGLONG>& values) { WriteNumbers(values); }

void CpsWriter::WriteObjectArray(const CpsObjectArray& objects) {
  if (!objects || objects->empty()) {
    WriteNullObject();
    return;
  }
  WriteByte('z');
  if (objects->size() > static_cast<std::size_t>(CpsMaxLength)) throw CpsFatalStreamException(" blah blah ");
  WriteInt32(static_cast<LONG>(objects->size()));
  // A null element still writes its '{', which keeps the number of records equal to the count.
  for (const auto& object : *objects) WriteObject(object.get());
}

// The reverse of ReadTag: 133 goes out as FF 05.
void CpsWriter::WriteTag(int tag) {
  if (tag < 128) {
    WriteByte(static_cast<BYTE>(tag));
  } else {
    WriteByte(0xFF);
    WriteByte(static_cast<BYTE>(tag - 128));
  }
}
