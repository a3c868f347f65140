/*
 * Keeps typed values in two lists split by a read cursor: elements still to be read, in order, and
 * elements already read, newest first. The appenders build an element, fill it and add it at the
 * back of the unread list; the readers go through TakeNext, which moves the front element across
 * and hands out a borrowed pointer. Rewind puts the read elements back in front, so a box can be
 * read again.
 */
#include "events/storage_box.h"

namespace Vekra {

CVekIOStorageBox::~CVekIOStorageBox() = default;

bool CVekIOStorageBox::AppendElement(std::unique_ptr<CStorageElem> element) {
  m_unread.push_back(std::move(element));
  return true;
}

CStorageElem* CVekIOStorageBox::TakeNext() {
  if (m_unread.empty()) return nullptr;
  // Splicing relinks the list node, so the element stays owned by the box and the returned pointer
  // holds until the box drops it. After reading A and B of A, B, C, m_read is B, A.
  m_read.splice(m_read.begin(), m_unread, m_unread.begin());
  return m_read.front().get();
}

bool CVekIOStorageBox::AppendBox(std::unique_ptr<CVekIOStorageBox> box) {
  if (!box) return false;
  auto element = std::make_unique<CStorageElem>();
  element->SetBox(std::move(box));
  return AppendElement(std::move(element));
}

bool CVekIOStorageBox::ReadBox(std::unique_ptr<CVekIOStorageBox>* out) {
  // Checked before TakeNext, so a null output does not cost an element.
  if (!out) return false;
  CStorageElem* element = TakeNext();
  return element && element->GetBox(out);
}

bool CVekIOStorageBox::AppendString(const wchar_t* value) {
  auto element = std::make_unique<CStorageElem>();
  if (!element->SetString(value)) return false;
  return AppendElement(std::move(element));
}

bool CVekIOStorageBox::ReadString(CString* out) {
  CStorageElem* element = TakeNext();
  return element && element->GetString(out);
}

template <class T>
bool CVekIOStorageBox::AppendScalar(bool (CDataDesc::*set)(T), T value) {
  auto element = std::make_unique<CStorageElem>();
  if (!((*element).*set)(value)) return false;
  return AppendElement(std::move(element));
}

template <class T>
bool CVekIOStorageBox::ReadScalar(bool (CDataDesc::*get)(T*) const, T* out) {
  CStorageElem* element = TakeNext();
  if (!element) return false;
  ((*element).*get)(out);
  return true;
}

bool CVekIOStorageBox::AppendInt(std::int32_t value) { return AppendScalar(&CDataDesc::SetInt, value); }
bool CVekIOStorageBox::ReadInt(std::int32_t* out) { return ReadScalar(&CDataDesc::GetInt, out); }
bool CVekIOStorageBox::AppendInt64(std::int64_t value) { return AppendScalar(&CDataDesc::SetInt64, value); }
bool CVekIOStorageBox::ReadInt64(std::int64_t* out) { return ReadScalar(&CDataDesc::GetInt64, out); }
bool CVekIOStorageBox::AppendFloat(float value) { return AppendScalar(&CDataDesc::SetFloat, value); }
bool CVekIOStorageBox::ReadFloat(float* out) { return ReadScalar(&CDataDesc::GetFloat, out); }
bool CVekIOStorageBox::AppendDouble(double value) { return AppendScalar(&CDataDesc::SetDouble, value); }
bool CVekIOStorageBox::ReadDouble(double* out) { return ReadScalar(&CDataDesc::GetDouble, out); }

bool CVekIOStorageBox::AppendElementCopy(const CStorageElem* element) {
  if (!element) return false;
  auto copy = std::make_unique<CStorageElem>();
  if (!element->CopyTo(copy.get())) return false;
  return AppendElement(std::move(copy));
}

bool CVekIOStorageBox::AppendReadElementCopy(const CStorageElem* element) {
  if (!element) return false;
  auto copy = std::make_unique<CStorageElem>();
  if (!element->CopyTo(copy.get())) return false;
  m_read.push_back(std::move(copy));
  return true;
}

bool CVekIOStorageBox::Read() {
  Clear();
  return true;
}

bool CVekIOStorageBox::Write() {
  Rewind();
  return true;
}

std::unique_ptr<CVekIOStorageBox> CVekIOStorageBox::NewBox() const {
  return std::make_unique<CVekIOStorageBox>();
}

std::unique_ptr<CVekIOStorageBox> CVekIOStorageBox::Clone() const {
  // NewBox is virtual, so a derived box decides which kind its clone is.
  auto copy = NewBox();
  if (copy) CopyTo(copy.get());
  return copy;
}

void CVekIOStorageBox::Clear() {
  m_unread.clear();
  m_read.clear();
}

// With m_read B, A and m_unread C, the loop first puts B before C and then A before B, which
// restores A, B, C.
void CVekIOStorageBox::Rewind() {
  while (!m_read.empty()) m_unread.splice(m_unread.begin(), m_read, m_read.begin());
}

bool CVekIOStorageBox::CopyTo(CVekIOStorageBox* target) const {
  // Copying onto itself is refused because the Clear below would empty the source.
  if (!target || target == this) return false;
  target->Clear();
  for (const auto& element : m_unread) target->AppendElementCopy(element.get());
  // Front-to-back appends keep the newest-first order, so the cursor carries over.
  for (const auto& element : m_read) target->AppendReadElementCopy(element.get());
  return true;
}

}  // namespace Vekra
