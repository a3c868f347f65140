// The base of every record of the tagged binary object format, its error type and shared limits.
//
// A record class declares itself with VEK_CPS_CLASS(Class, tag, Base) inside its body. That gives
// it its tag, its serializable base (CppSerializable for a plain record), a default constructor
// that stores the tag, and the two field operations the class defines in its own source file:
//   void Class::WriteFields(CpsWriter& w) const;   // this class's own fields, in wire order
//   void Class::ReadFields(CpsReader& r);          // the same fields, read in the same order
// The tag bytes and the base record are written and read by the format itself (cps_class_io.h);
// the field operations never touch them. Every class must also be listed in the tag table
// (cps_class_table.cpp).
#pragma once

#include <sys/time.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/base.h"

class CpsWriter;
class CpsReader;

// Upper limit of a text length, a byte-block length and an array count, read or written.
inline constexpr LONG CpsMaxLength = 102'400'000;
inline constexpr LONG CpsClientVersion = 391100;
inline constexpr timeval CpsReadTimeout = {900, 0};
// Deepest nesting of objects (through arrays of objects) that a reader accepts.
inline constexpr int CpsMaxDepth = 64;

class CpsFatalStreamException : public std::exception {
public:
  explicit CpsFatalStreamException(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }

private:
  std::string m_message;
};

class CppSerializable {
public:
  virtual ~CppSerializable();
  // Overridden by no class; kept so every record has the same two virtual operations.
  virtual void Hook() {}

  // The class tag as the writer dispatches on it.
  int Tag() const { return tagHigh < 0x80 ? tagLow : tagLow + 128 * (256 - tagHigh); }
  void SetTag(int tag) {
    tagHigh = tag < 128 ? 0 : 0xFF;
    tagLow = static_cast<BYTE>(tag < 128 ? tag : tag - 128);
  }

  BYTE tagHigh = 0;
  BYTE tagLow = 0;
};

// An optional byte block: absent while data is null. A block that exists with length 0 is still
// written as absent.
struct CpsByteBlock {
  std::unique_ptr<BYTE[]> data;
  LONG length = 0;

  bool IsPresent() const { return data != nullptr; }
  void Reset() {
    data.reset();
    length = 0;
  }
  // A copy of the bytes; a count of 0 or no bytes leaves the block absent.
  void Assign(const void* bytes, LONG count);
};

// An optional array of numbers; nullopt is absent. An empty array is written as absent.
template <typename T>
using CpsArray = std::optional<std::vector<T>>;
// An optional array of objects; a null element stands for a null object.
using CpsObjectArray = std::optional<std::vector<std::unique_ptr<CppSerializable>>>;

#define VEK_CPS_CLASS(Class, TagValue, BaseClass)           \
public:                                                     \
  using CpsBase = BaseClass;                                \
  static constexpr int kTag = TagValue;                     \
  static constexpr const char* kClassName = #Class;         \
  Class() { SetTag(kTag); }                                 \
  void WriteFields(CpsWriter& writer) const;                \
  void ReadFields(CpsReader& reader)

// For a class with no fields of its own, in its source file.
#define VEK_CPS_NO_FIELDS(Class)                 \
  void Class::WriteFields(CpsWriter&) const {}   \
  void Class::ReadFields(CpsReader&) {}
