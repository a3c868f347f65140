// Typed values: one string, integer, 64-bit integer, float, double or byte block held as an owned
// copy of its bytes. High-level event parameters and the elements of storage boxes are such values.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text/cstring.h"

namespace Vekra {

class CVekIOStorageBox;

// Type codes as they stand in events and storage files.
inline constexpr std::int32_t DT_STR = 0;  // UTF-16LE text with its NUL
inline constexpr std::int32_t DT_INT = 1;
inline constexpr std::int32_t DT_I64 = 2;
inline constexpr std::int32_t DT_FL = 3;
inline constexpr std::int32_t DT_DB = 4;
inline constexpr std::int32_t DT_BIN = 5;
inline constexpr std::int32_t DT_NONE = 6;

// "STR", "INT", "I64", "FL", "DB", "BIN"; "NAN" for any other code.
CString DataTypeName(std::int32_t type);

// Values keep their bytes in memory order, which is the files' little-endian order; strings are
// kept as UTF-16LE so that lengths and bytes match what is stored.
class CDataDesc {
public:
  CDataDesc() = default;
  CDataDesc(const CDataDesc& other);
  CDataDesc& operator=(const CDataDesc&) = delete;
  virtual ~CDataDesc();

  // Setters copy the caller's bytes; refused input (null, a length of 0 or less, an empty string)
  // answers false and keeps the old value.
  virtual bool SetRaw(std::int32_t type, const void* bytes, std::int32_t length);
  virtual bool Assign(const CDataDesc* other);
  virtual bool SetBin(const void* bytes, std::int32_t length);
  virtual bool SetDouble(double value);
  virtual bool SetFloat(float value);
  virtual bool SetInt64(std::int64_t value);
  virtual bool SetInt(std::int32_t value);
  virtual bool SetString(const wchar_t* value);
  virtual bool CopyTo(CDataDesc* target) const;

  // Getters never convert: another type than the stored one answers false and leaves `out` alone.
  virtual bool GetBin(std::vector<std::uint8_t>* out) const;
  virtual bool GetDouble(double* out) const;
  virtual bool GetFloat(float* out) const;
  virtual bool GetInt64(std::int64_t* out) const;
  virtual bool GetInt(std::int32_t* out) const;
  // The stored characters up to the first NUL, never past the stored bytes.
  virtual bool GetString(CString* out) const;

  // Takes `buffer` as the value's bytes without copying.
  void Adopt(std::int32_t type, std::int32_t length, std::unique_ptr<std::uint8_t[]> buffer);

  std::int32_t GetType() const { return m_type; }
  // -1 for an element that holds a box.
  std::int32_t GetLength() const { return m_length; }
  const std::uint8_t* GetData() const { return m_data.get(); }
  // Nothing to copy: type none or beyond, no length or no bytes.
  bool IsEmpty() const { return m_type >= DT_NONE || m_length <= 0 || !m_data; }

protected:
  // Drops whatever the value holds; elements also drop a nested box.
  virtual void ReleaseData();

  std::int32_t m_type = DT_NONE;
  std::int32_t m_length = 0;
  std::unique_ptr<std::uint8_t[]> m_data;

private:
  template <class T>
  bool GetScalar(std::int32_t type, T* out) const;
};

// An element of a storage box: a value, or a nested box that it owns (type BIN, length -1).
class CStorageElem : public CDataDesc {
public:
  CStorageElem();
  ~CStorageElem() override;

  // For a value element the target becomes a value; for a box element it receives a deep copy
  // of the box (the target must then be an element too).
  bool CopyTo(CDataDesc* target) const override;

  bool SetBox(std::unique_ptr<CVekIOStorageBox> box);
  // Rewinds the nested box and hands out a deep copy of it.
  bool GetBox(std::unique_ptr<CVekIOStorageBox>* out);

  bool IsBox() const { return m_isBox; }
  // The nested box itself, or null.
  CVekIOStorageBox* Box() const { return m_box.get(); }

protected:
  void ReleaseData() override;

private:
  bool m_isBox = false;
  std::unique_ptr<CVekIOStorageBox> m_box;
};

}  // namespace Vekra
