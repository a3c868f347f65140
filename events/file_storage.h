// Boxes bound to files and the storages that own a root box: a binary format that reads back,
// and a text format meant for people (written only).
//
// Binary file: "_BIN_" and a NUL in UTF-16LE (12 bytes), then the root box. A box is an int32
// element count, then per element an int32 type, a byte that is 1 for a nested box, and either
// the nested box or an int32 byte length and the value's bytes. Integers are little-endian.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "events/storage_box.h"
#include "platform/text/cstring.h"

namespace Vekra {

// What a binary box accepts from a file before it stops reading.
inline constexpr int kMaxStorageBoxDepth = 64;
inline constexpr std::int32_t kMaxStorageValueLength = 64 * 1024 * 1024;

class CVekIOBinFileStorageBox : public CVekIOStorageBox {
public:
  // Reads the box from the file at its current position: elements up to the first damage stay.
  bool Read() override;
  // Writes the box at the file's position; false without a file or when a write fails.
  bool Write() override;
  std::unique_ptr<CVekIOStorageBox> NewBox() const override;
  // Also hands the target this box's file.
  bool CopyTo(CVekIOStorageBox* target) const override;

  // The stream the box reads and writes; not owned.
  virtual void SetFile(std::FILE* file) { m_file = file; }
  std::FILE* GetFile() const { return m_file; }

protected:
  // Answers false when reading ended early (damage, end of file or the depth cap).
  bool ReadFrom(std::FILE* file, int depth, std::int64_t& remaining);

  std::FILE* m_file = nullptr;
};

class CVekIOTextFileStorageBox : public CVekIOBinFileStorageBox {
public:
  // Text storage is not read back: empties the box (when a file is set) and answers false.
  bool Read() override;
  bool Write() override;
  std::unique_ptr<CVekIOStorageBox> NewBox() const override;
  // Also gives the target this box's indent.
  bool CopyTo(CVekIOStorageBox* target) const override;

  int GetIndent() const { return m_indent; }
  void SetIndent(int indent) { m_indent = indent; }

private:
  int m_indent = 0;
};

// A root box and the storage it is kept in; the plain storage keeps it in memory only.
class CVekIOStorage {
public:
  CVekIOStorage();
  CVekIOStorage(const CVekIOStorage&) = delete;
  CVekIOStorage& operator=(const CVekIOStorage&) = delete;
  virtual ~CVekIOStorage();

  virtual bool Load();
  virtual bool Save();
  virtual void Clear();

  CVekIOStorageBox* GetBox() const { return m_box.get(); }

protected:
  explicit CVekIOStorage(std::unique_ptr<CVekIOStorageBox> box);

  std::unique_ptr<CVekIOStorageBox> m_box;
};

class CVekIOBinFileStorage : public CVekIOStorage {
public:
  CVekIOBinFileStorage();

  // False when the file cannot be opened or does not start with the binary header; the root box
  // is then left as it was.
  bool Load() override;
  // False when the file cannot be written whole.
  bool Save() override;

  virtual void SetFileName(const wchar_t* fileName);
  const CString& GetFileName() const { return m_fileName; }

protected:
  explicit CVekIOBinFileStorage(std::unique_ptr<CVekIOStorageBox> box);

  CString m_fileName;
};

class CVekIOTextFileStorage : public CVekIOBinFileStorage {
public:
  CVekIOTextFileStorage();

  // True when the file's first line is "_TXT_"; the values are not read back.
  bool Load() override;
  bool Save() override;
};

}  // namespace Vekra
