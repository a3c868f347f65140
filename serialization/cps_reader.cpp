/*
 * Turns the little-endian bytes of a stream back into values, blocks, arrays and objects.
 * ReadObject takes a tag, finds the class entry and lets its reader call back here for the fields;
 * an array of objects leads to ReadObject again, and m_depth counts that recursion. A negative
 * Remaining means the stream has no known end, and long data is then gathered piece by piece. A
 * stream must be set before the first read. After an exception the stream may stand in the middle
 * of a record.
 */
#include "serialization/cps_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "serialization/cps_class_table.h"

namespace {

// Without a known end, data is taken in pieces of this size, so memory grows only with bytes
// that really arrived.
constexpr LONG kPiece = 64 * 1024;

// Holds one nesting level for the life of a scope. The destructor also runs when a nested read
// throws, so the reader's counter returns to its earlier value.
class DepthGuard {
public:
  explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
  ~DepthGuard() { --m_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

private:
  int& m_depth;
};

}  // namespace

// Assembles the value in its unsigned type, lowest byte first, so the result does not depend on
// the machine's byte order. As a SHORT, FE FF gives 0xFFFE, which is -2. A short read is an error,
// not a partial value.
template <typename T>
T CpsReader::ReadLittle() {
  BYTE bytes[sizeof(T)];
  if (m_stream->Read(bytes, static_cast<LONG>(sizeof(T))) != static_cast<LONG>(sizeof(T)))
    throw CpsFatalStreamException("incorrect read length");
  std::make_unsigned_t<T> bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
  return static_cast<T>(bits);
}

BYTE CpsReader::ReadByte() { return ReadLittle<BYTE>(); }
// Only 1 is true; a byte of 2 reads as false.
bool CpsReader::ReadBool() { return ReadByte() == 1; }
SHORT CpsReader::ReadInt16() { return ReadLittle<SHORT>(); }
BYTE CpsReader::ReadChar16() { return static_cast<BYTE>(ReadInt16() & 0xFF); }
LONG CpsReader::ReadInt32() { return ReadLittle<LONG>(); }
LONGLONG CpsReader::ReadInt64() { return ReadLittle<LONGLONG>(); }
// The four bytes are the float's bit pattern, not a number to convert: 00 00 80 3F gives
// 0x3F800000, which is 1.0.
float CpsReader::ReadFloat() { return std::bit_cast<float>(ReadLittle<LONG>()); }

void CpsReader::CheckAvailable(LONGLONG bytes) const {
  const LONGLONG remaining = m_stream->Remaining();
  // A negative remaining passes the test, so callers must then limit their own allocation.
  if (remaining >= 0 && bytes > remaining) throw CpsFatalStreamException("incorrect read length");
}

std::string CpsReader::ReadString() {
  const LONG length = ReadInt32();
  if (length < 0 || length > CpsMaxLength) throw CpsFatalStreamException("blah blah");
  CheckAvailable(length);
  std::string text;
  // With a known end the length was already checked against it, so one read takes the whole text;
  // otherwise the string grows by at most kPiece per read.
  const LONG piece = m_stream->Remaining() >= 0 ? length : kPiece;
  while (static_cast<LONG>(text.size()) < length) {
    const std::size_t done = text.size();
    const LONG want = std::min(piece, length - static_cast<LONG>(done));
    text.resize(done + static_cast<std::size_t>(want));
    if (m_stream->Read(text.data() + done, want) != want) throw CpsFatalStreamException("incorrect read length");
  }
  // Cuts the text at its first NUL after the stream has moved past the full length: five bytes
  // "ab", NUL, "cd" give "ab".
  text.resize(std::strlen(text.c_str()));
  return text;
}

LONG CpsReader::ReadBytes(void* destination, LONG count) {
  if (count < 0 || count > CpsMaxLength) throw CpsFatalStreamException("blah blah");
  try {
    m_stream->ReadExact(destination, count, &CpsReadTimeout);
  } catch (const Exception&) {
    throw CpsFatalStreamException("incorrect read length");
  }
  return count;
}

bool CpsReader::ReadCount(LONG& count, LONG elementSize) {
  // An absent item is the single byte '{', with no count after it, and count stays untouched. Any
  // other marker means present; the writer uses 'z'.
  if (ReadByte() == '{') return false;
  count = ReadInt32();
  if (count < 0 || count > CpsMaxLength) throw CpsFatalStreamException(" blah blah ");
  // The count is weighed in bytes: 1000 LONGLONG elements need 8000 bytes still in the stream.
  CheckAvailable(static_cast<LONGLONG>(count) * elementSize);
  return true;
}

void CpsReader::ReadBlock(CpsByteBlock& block) {
  block.Reset();
  LONG length = 0;
  if (!ReadCount(length, 1)) return;
  if (m_stream->Remaining() >= 0) {
    auto data = std::make_unique<BYTE[]>(static_cast<std::size_t>(length));
    ReadBytes(data.get(), length);
    // The block takes the data only after a complete read, so a failure leaves it absent.
    block.data = std::move(data);
  } else {
    std::vector<BYTE> arrived;
    while (static_cast<LONG>(arrived.size()) < length) {
      const std::size_t done = arrived.size();
      const LONG want = std::min(kPiece, length - static_cast<LONG>(done));
      arrived.resize(done + static_cast<std::size_t>(want));
      ReadBytes(arrived.data() + done, want);
    }
    block.data = std::make_unique<BYTE[]>(arrived.size());
    std::copy(arrived.begin(), arrived.end(), block.data.get());
  }
  block.length = length;
}

template <typename T>
void CpsReader::ReadNumbers(CpsArray<T>& values) {
  // Clearing first makes '{' yield nullopt even in a reused record, while a count of 0 yields a
  // present, empty array.
  values.reset();
  LONG count = 0;
  if (!ReadCount(count, static_cast<LONG>(sizeof(T)))) return;
  values.emplace();
  if (m_stream->Remaining() >= 0) values->reserve(static_cast<std::size_t>(count));
  for (LONG i = 0; i < count; ++i) values->push_back(ReadLittle<T>());
}

void CpsReader::ReadArray(CpsArray<SHORT>& values) { ReadNumbers(values); }
void CpsReader::ReadArray(CpsArray<LONG>& values) { ReadNumbers(values); }
void CpsReader::ReadArray(CpsArray<LONGLONG>& values) { ReadNumbers(values); }

void CpsReader::ReadObjectArray(CpsObjectArray& objects) {
  objects.reset();
  LONG count = 0;
  // An element size of 1 is the least an object can take, since a null object is one '{' byte.
  if (!ReadCount(count, 1)) return;
  objects.emplace();
  if (m_stream->Remaining() >= 0) objects->reserve(static_cast<std::size_t>(count));
  for (LONG i = 0; i < count; ++i) {
    // The unique_ptr owns the element before push_back, so it is freed if the vector fails to
    // grow.
    std::unique_ptr<CppSerializable> element(ReadObject());
    objects->push_back(std::move(element));
  }
}

// Below 0x80 the first byte is the tag itself. Otherwise the second byte supplies the low part: FF
// 05 gives 5 + 128 * (256 - 255) = 133, and FE 05 gives 261. CppSerializable::Tag uses the same
// formula.
int CpsReader::ReadTag(BYTE& high, BYTE& low) {
  const BYTE first = ReadByte();
  if (first < 0x80) {
    high = 0;
    low = first;
    return first;
  }
  const BYTE second = ReadByte();
  high = first;
  low = second;
  if (second >= 0x80) return -1;
  return second + 128 * (256 - first);
}

CppSerializable* CpsReader::ReadObject(CppSerializable* target) {
  BYTE high = 0, low = 0;
  const CpsClassEntry* entry = CpsFindClass(ReadTag(high, low));
  // '{' has no test of its own: it arrives as tag 123, so no class may ever take that tag.
  if (!entry) return nullptr;
  // Each nested object is a level of recursion; a crafted stream must not exhaust the stack.
  if (m_depth >= CpsMaxDepth) throw CpsFatalStreamException("objects nested too deeply");
  // The check comes before the increment, so 64 levels are accepted and the 65th throws.
  DepthGuard level(m_depth);
  CppSerializable* object = entry->read(*this, entry->isInstance(target) ? target : nullptr);
  // The tag read replaces the instance's own. A target of a derived class therefore carries the
  // tag of the class named on the wire, and WriteObject will dispatch on that one.
  object->tagHigh = high;
  object->tagLow = low;
  return object;
}
