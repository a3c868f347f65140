// Storage boxes: ordered lists of unnamed typed values and nested boxes, written in order and
// read back in the same order through a read cursor.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "events/data_desc.h"

namespace Vekra {

class CVekIOStorageBox {
public:
  using Elements = std::list<std::unique_ptr<CStorageElem>>;

  CVekIOStorageBox() = default;
  CVekIOStorageBox(const CVekIOStorageBox&) = delete;
  CVekIOStorageBox& operator=(const CVekIOStorageBox&) = delete;
  virtual ~CVekIOStorageBox();

  // Takes the box over as a nested element; false (and the box gone) for a null box.
  virtual bool AppendBox(std::unique_ptr<CVekIOStorageBox> box);
  // The next element's nested box, as a rewound copy that the caller owns.
  virtual bool ReadBox(std::unique_ptr<CVekIOStorageBox>* out);
  // An empty string is never stored (false).
  virtual bool AppendString(const wchar_t* value);
  virtual bool ReadString(CString* out);
  // The scalar readers consume the next element whatever its type and answer true when there was
  // one; `out` is written only when the element has the asked type.
  virtual bool AppendInt(std::int32_t value);
  virtual bool ReadInt(std::int32_t* out);
  virtual bool AppendInt64(std::int64_t value);
  virtual bool ReadInt64(std::int64_t* out);
  virtual bool AppendFloat(float value);
  virtual bool ReadFloat(float* out);
  virtual bool AppendDouble(double value);
  virtual bool ReadDouble(double* out);
  virtual bool AppendElementCopy(const CStorageElem* element);
  // Appends the copy to the end of the already-read elements (the oldest read position).
  virtual bool AppendReadElementCopy(const CStorageElem* element);
  // Reads the box from its storage and writes it there; the plain box has none: Read empties it,
  // Write only rewinds.
  virtual bool Read();
  virtual bool Write();
  // A new empty box of the same kind.
  virtual std::unique_ptr<CVekIOStorageBox> NewBox() const;
  // A deep copy of the same kind that keeps the read cursor.
  virtual std::unique_ptr<CVekIOStorageBox> Clone() const;
  virtual void Clear();
  virtual void Rewind();
  virtual bool CopyTo(CVekIOStorageBox* target) const;

  // Whether every element has been read.
  bool AtEnd() const { return m_unread.empty(); }
  std::size_t Count() const { return m_unread.size() + m_read.size(); }
  // The elements from the first, after a Rewind all of them.
  const Elements& Unread() const { return m_unread; }

protected:
  bool AppendElement(std::unique_ptr<CStorageElem> element);
  // Moves the next element behind the cursor; null when none is left.
  CStorageElem* TakeNext();

private:
  template <class T>
  bool AppendScalar(bool (CDataDesc::*set)(T), T value);
  template <class T>
  bool ReadScalar(bool (CDataDesc::*get)(T*) const, T* out);

  Elements m_unread;
  Elements m_read;  // most recently read first
};

}  // namespace Vekra
