/*
 * Stores a typed value as an owned byte copy, and lets a storage element hold a nested box
 * instead. The typed setters go through SetRaw, which copies the bytes and passes them to Adopt;
 * Adopt first calls the virtual ReleaseData, so an element also drops its box. Getters check the
 * type code and length before touching the bytes. A box element has length -1 and no bytes, so the
 * plain value paths see it as empty and CStorageElem has its own copying.
 */
#include "events/data_desc.h"

#include <bit>
#include <cstring>
#include <string>

#include "events/storage_box.h"
#include "platform/text/convert.h"

static_assert(std::endian::native == std::endian::little,
              "values keep their bytes in memory order, which must be the files' little-endian order");

namespace Vekra {

CString DataTypeName(std::int32_t type) {
  switch (type) {
    case DT_STR: return L"STR";
    case DT_INT: return L"INT";
    case DT_I64: return L"I64";
    case DT_FL: return L"FL";
    case DT_DB: return L"DB";
    case DT_BIN: return L"BIN";
    default: return L"NAN";
  }
}

// An empty source leaves the new value empty, and so does a box element copied through its base
// class.
CDataDesc::CDataDesc(const CDataDesc& other) {
  if (!other.IsEmpty()) SetRaw(other.m_type, other.m_data.get(), other.m_length);
}

CDataDesc::~CDataDesc() = default;

void CDataDesc::ReleaseData() {
  m_data.reset();
  m_type = DT_NONE;
  m_length = 0;
}

// The arguments are not checked here, so type, length and buffer must already agree.
void CDataDesc::Adopt(std::int32_t type, std::int32_t length, std::unique_ptr<std::uint8_t[]> buffer) {
  ReleaseData();
  m_type = type;
  m_length = length;
  m_data = std::move(buffer);
}

bool CDataDesc::SetRaw(std::int32_t type, const void* bytes, std::int32_t length) {
  if (type == DT_NONE || length <= 0 || !bytes) return false;
  // The copy is made before the old value is released, so the bytes may lie inside this very
  // value, as in a self-assignment.
  auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(length));
  std::memcpy(copy.get(), bytes, static_cast<std::size_t>(length));
  Adopt(type, length, std::move(copy));
  return true;
}

bool CDataDesc::Assign(const CDataDesc* other) {
  if (!other || other->IsEmpty()) return false;
  return SetRaw(other->m_type, other->m_data.get(), other->m_length);
}

bool CDataDesc::SetBin(const void* bytes, std::int32_t length) {
  if (length <= 0 || !bytes) return false;
  return SetRaw(DT_BIN, bytes, length);
}

bool CDataDesc::SetDouble(double value) { return SetRaw(DT_DB, &value, sizeof value); }
bool CDataDesc::SetFloat(float value) { return SetRaw(DT_FL, &value, sizeof value); }
bool CDataDesc::SetInt64(std::int64_t value) { return SetRaw(DT_I64, &value, sizeof value); }
bool CDataDesc::SetInt(std::int32_t value) { return SetRaw(DT_INT, &value, sizeof value); }

bool CDataDesc::SetString(const wchar_t* value) {
  if (!value || !*value) return false;
  std::string bytes = plat::WideToUtf16LeBytes(value);
  // The NUL counts towards the length: "Hi" is stored as 4 + 2 = 6 bytes.
  bytes.append(2, '\0');
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  return SetRaw(DT_STR, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

bool CDataDesc::CopyTo(CDataDesc* target) const {
  if (!target || IsEmpty()) return false;
  return target->SetRaw(m_type, m_data.get(), m_length);
}

bool CDataDesc::GetBin(std::vector<std::uint8_t>* out) const {
  if (m_type != DT_BIN || !m_data || m_length <= 0 || !out) return false;
  out->assign(m_data.get(), m_data.get() + m_length);
  return true;
}

// A null output just asks whether such a value is present. Bytes beyond the type's size are
// ignored.
template <class T>
bool CDataDesc::GetScalar(std::int32_t type, T* out) const {
  // A value read from a file may be shorter than its type: never read past it.
  if (m_type != type || !m_data || m_length < static_cast<std::int32_t>(sizeof(T))) return false;
  if (out) std::memcpy(out, m_data.get(), sizeof(T));
  return true;
}

bool CDataDesc::GetDouble(double* out) const { return GetScalar(DT_DB, out); }
bool CDataDesc::GetFloat(float* out) const { return GetScalar(DT_FL, out); }
bool CDataDesc::GetInt64(std::int64_t* out) const { return GetScalar(DT_I64, out); }
bool CDataDesc::GetInt(std::int32_t* out) const { return GetScalar(DT_INT, out); }

bool CDataDesc::GetString(CString* out) const {
  if (m_type != DT_STR || !m_data || m_length <= 0) return false;
  const auto* bytes = reinterpret_cast<const char*>(m_data.get());
  std::size_t end = 0;
  // Halving drops an odd last byte: 5 stored bytes give 2 units, so the scan stays within the data
  // even when no NUL is found.
  const std::size_t units = static_cast<std::size_t>(m_length) / 2;
  while (end < units && (bytes[2 * end] != 0 || bytes[2 * end + 1] != 0)) ++end;
  if (out) *out = CString(plat::Utf16LeBytesToWide(std::string_view(bytes, 2 * end)));
  return true;
}

CStorageElem::CStorageElem() = default;
CStorageElem::~CStorageElem() = default;

void CStorageElem::ReleaseData() {
  CDataDesc::ReleaseData();
  m_box.reset();
  m_isBox = false;
}

bool CStorageElem::SetBox(std::unique_ptr<CVekIOStorageBox> box) {
  ReleaseData();
  m_type = DT_BIN;
  // The length of -1 makes IsEmpty true, which keeps SetRaw and Assign from copying a box as
  // bytes. A null box is accepted, but GetBox and CopyTo then answer false.
  m_length = -1;
  m_isBox = true;
  m_box = std::move(box);
  return true;
}

bool CStorageElem::GetBox(std::unique_ptr<CVekIOStorageBox>* out) {
  if (!m_isBox || !m_box || !out) return false;
  // Moves the stored box's own position, not just that of the copy; CopyTo clones without this
  // step.
  m_box->Rewind();
  auto copy = m_box->Clone();
  if (!copy) return false;
  *out = std::move(copy);
  return true;
}

bool CStorageElem::CopyTo(CDataDesc* target) const {
  if (!target) return false;
  if (!m_isBox) {
    if (IsEmpty()) return false;
    return target->SetRaw(m_type, m_data.get(), m_length);  // a former box element drops its box
  }
  // A plain CDataDesc cannot hold a box, so it is refused and keeps its value. The clone is made
  // before SetBox releases the old content, which also makes copying onto itself work.
  auto* element = dynamic_cast<CStorageElem*>(target);
  if (!element || !m_box) return false;
  auto copy = m_box->Clone();
  if (!copy) return false;
  return element->SetBox(std::move(copy));
}

}  // namespace Vekra
