/*
 * Saves a tree of typed values to a file and loads the binary form back. A storage opens the file,
 * handles the leading mark, lends the stream to its root box for one Read or Write, then takes it
 * back and closes it. Nested boxes are walked by recursion with the stream passed as an argument,
 * so only the root needs a file set. Binary reading also passes down one shared count of bytes
 * left, which bounds every length before memory is taken. The text form shares the open, lend and
 * close steps but is only written.
 */
#include "events/file_storage.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"

namespace Vekra {

namespace {

constexpr std::array<unsigned char, 12> kBinHeader = {0x5F, 0, 0x42, 0, 0x49, 0, 0x4E, 0, 0x5F, 0, 0, 0};

// Bytes left in the file from its position; unknown sizes leave only the value cap in force.
std::int64_t RemainingBytes(std::FILE* file) {
  struct stat st {};
  // ftell counts from the logical position, so bytes already buffered by stdio don't matter: a
  // 100-byte file read up to its 12-byte header leaves 88. A position past the end gives 0 rather
  // than a negative count.
  const long position = std::ftell(file);
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || position < 0)
    return std::numeric_limits<std::int64_t>::max();
  return st.st_size > position ? st.st_size - position : 0;
}

// The budget is checked before the read and reduced only after a complete one. After a failure,
// out may be partly filled and must not be used.
bool ReadExact(std::FILE* file, void* out, std::size_t size, std::int64_t& remaining) {
  if (static_cast<std::int64_t>(size) > remaining) return false;
  if (std::fread(out, 1, size, file) != size) return false;
  remaining -= static_cast<std::int64_t>(size);
  return true;
}

bool WriteBytes(std::FILE* file, const void* bytes, std::size_t size) {
  // An empty value counts as written without calling fwrite, so its pointer may be null.
  return size == 0 || std::fwrite(bytes, 1, size, file) == size;
}

bool WriteText(std::FILE* file, const std::string& text) { return WriteBytes(file, text.data(), text.size()); }

template <class T>
bool WriteScalar(std::FILE* file, T value) {
  // Copies the value's bytes as they lie in memory, so the little-endian layout of the file relies
  // on a little-endian host.
  return WriteBytes(file, &value, sizeof value);
}

// Nested boxes are written in the format of the box that holds them, whatever their own kind, so
// a file never carries a part written in another format.
bool WriteBinaryBox(CVekIOStorageBox& box, std::FILE* file) {
  // Rewinding makes the loop cover the whole box, in step with the count written next, even if
  // someone had read part of it before. This moves the box's read position, which is why the box
  // isn't const.
  box.Rewind();
  bool ok = WriteScalar(file, static_cast<std::int32_t>(box.Count()));
  for (const auto& element : box.Unread()) {
    // The write stands left of && so it still runs after an earlier failure, while ok, once false,
    // stays false.
    ok = WriteScalar(file, element->GetType()) && ok;
    ok = WriteScalar(file, static_cast<std::uint8_t>(element->IsBox() ? 1 : 0)) && ok;
    if (element->IsBox()) {
      ok = WriteBinaryBox(*element->Box(), file) && ok;
    } else {
      ok = WriteScalar(file, element->GetLength()) && ok;
      if (element->GetLength() > 0 && element->GetData())
        ok = WriteBytes(file, element->GetData(), static_cast<std::size_t>(element->GetLength())) && ok;
    }
  }
  return ok;
}

template <class T>
std::string Fixed(T value, int decimals) {
  // The longest finite double has 309 digits before the point; with a sign, the point and 8
  // decimals that is 319 characters, so 512 is enough. to_chars ignores the locale, so 1.5 with 4
  // decimals is "1.5000" everywhere.
  std::array<char, 512> buf;
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<double>(value),
                                    std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "nan";
  return std::string(buf.data(), result.ptr);
}

// Each value brings its own leading semicolon: the int 42 gives ;42 and the text abc gives
// ;3;"abc". The text's length is taken before the conversion to UTF-8, so it can differ from the
// number of bytes between the quotes. Other types give nothing, leaving only their type name in
// the file.
std::string ValueText(const CStorageElem& element) {
  switch (element.GetType()) {
    case DT_INT: {
      std::int32_t v = 0;
      element.GetInt(&v);
      return ";" + std::to_string(v);
    }
    case DT_I64: {
      std::int64_t v = 0;
      element.GetInt64(&v);
      return ";" + std::to_string(v);
    }
    case DT_FL: {
      float v = 0;
      element.GetFloat(&v);
      return ";" + Fixed(v, 4);
    }
    case DT_DB: {
      double v = 0;
      element.GetDouble(&v);
      return ";" + Fixed(v, 8);
    }
    case DT_STR: {
      CString v;
      element.GetString(&v);
      return ";" + std::to_string(v.GetLength()) + ";\"" + plat::WideToUtf8(v.str()) + "\"";
    }
    default:
      return {};
  }
}

bool WriteTextBox(CVekIOStorageBox& box, std::FILE* file, int indent) {
  const std::string spaces(static_cast<std::size_t>(indent > 0 ? indent : 0), ' ');
  box.Rewind();
  bool ok = WriteText(file, "\r\n" + spaces + std::to_string(box.Count()));
  for (const auto& element : box.Unread()) {
    const std::string name = plat::WideToUtf8(DataTypeName(element->GetType()).str());
    ok = WriteText(file, ";" + name) && ok;
    if (element->IsBox()) {
      // The nested box starts and ends with its own line break, so the closing mark lands on a
      // fresh line at this box's indent. The next element then goes on along that same line.
      ok = WriteTextBox(*element->Box(), file, indent + 2) && ok;
      ok = WriteText(file, spaces + "/" + name) && ok;
    } else {
      ok = WriteText(file, ValueText(*element)) && ok;
    }
  }
  return WriteText(file, "\r\n") && ok;
}

std::FILE* OpenFile(const CString& name, const char* mode) {
  // A storage whose name was never set fails here, in both Load and Save.
  if (name.IsEmpty()) return nullptr;
  return std::fopen(plat::NativePath(name.str()).c_str(), mode);
}

}  // namespace

// ---- binary box ----

bool CVekIOBinFileStorageBox::Read() {
  if (!m_file) return false;
  std::int64_t remaining = RemainingBytes(m_file);
  return ReadFrom(m_file, 0, remaining);
}

bool CVekIOBinFileStorageBox::ReadFrom(std::FILE* file, int depth, std::int64_t& remaining) {
  Clear();
  std::int32_t count = 0;
  // The count is never used to reserve memory. One that is too large simply runs out of bytes in
  // the loop, and zero or a negative one gives an empty box.
  if (!ReadExact(file, &count, sizeof count, remaining)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t type = 0;
    std::uint8_t isBox = 0;
    if (!ReadExact(file, &type, sizeof type, remaining) || !ReadExact(file, &isBox, sizeof isBox, remaining))
      return false;
    if (isBox) {
      // The root is depth 0, so 64 levels of nesting are accepted and the 65th is refused, which
      // bounds the recursion.
      if (depth + 1 > kMaxStorageBoxDepth) return false;
      auto nested = std::make_unique<CVekIOBinFileStorageBox>();
      const bool whole = nested->ReadFrom(file, depth + 1, remaining);
      // Appended before the result is checked, so what a damaged nested box did yield is kept. The
      // failure then ends every enclosing box too, because the stream no longer stands at the
      // start of an element.
      AppendBox(std::move(nested));
      if (!whole) return false;
      continue;
    }
    std::int32_t length = 0;
    if (!ReadExact(file, &length, sizeof length, remaining)) return false;
    // A length is checked before anything is allocated; a text has whole UTF-16 units.
    if (length < 1 || length > kMaxStorageValueLength || length > remaining) return false;
    if (type == DT_STR && length % 2 != 0) return false;
    // The buffer can stay uninitialised because it is either filled completely by the next read or
    // dropped.
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(length));
    if (!ReadExact(file, bytes.get(), static_cast<std::size_t>(length), remaining)) return false;
    auto element = std::make_unique<CStorageElem>();
    element->Adopt(type, length, std::move(bytes));
    AppendElement(std::move(element));
  }
  return true;
}

bool CVekIOBinFileStorageBox::Write() {
  if (!m_file) return false;
  return WriteBinaryBox(*this, m_file);
}

std::unique_ptr<CVekIOStorageBox> CVekIOBinFileStorageBox::NewBox() const {
  return std::make_unique<CVekIOBinFileStorageBox>();
}

bool CVekIOBinFileStorageBox::CopyTo(CVekIOStorageBox* target) const {
  if (!CVekIOStorageBox::CopyTo(target)) return false;
  // A target that isn't bound to files still receives the elements; only the stream is left out.
  if (auto* bin = dynamic_cast<CVekIOBinFileStorageBox*>(target)) bin->SetFile(m_file);
  return true;
}

// ---- text box ----

bool CVekIOTextFileStorageBox::Read() {
  if (m_file) Clear();
  return false;
}

bool CVekIOTextFileStorageBox::Write() {
  if (!m_file) return false;
  return WriteTextBox(*this, m_file, m_indent);
}

std::unique_ptr<CVekIOStorageBox> CVekIOTextFileStorageBox::NewBox() const {
  return std::make_unique<CVekIOTextFileStorageBox>();
}

bool CVekIOTextFileStorageBox::CopyTo(CVekIOStorageBox* target) const {
  if (!CVekIOBinFileStorageBox::CopyTo(target)) return false;
  if (auto* text = dynamic_cast<CVekIOTextFileStorageBox*>(target)) text->SetIndent(m_indent);
  return true;
}

// ---- storages ----

CVekIOStorage::CVekIOStorage() : m_box(std::make_unique<CVekIOStorageBox>()) {}
// The box must not be null, since Load, Save and Clear use it unchecked.
CVekIOStorage::CVekIOStorage(std::unique_ptr<CVekIOStorageBox> box) : m_box(std::move(box)) {}
CVekIOStorage::~CVekIOStorage() = default;

bool CVekIOStorage::Load() { return m_box->Read(); }
bool CVekIOStorage::Save() { return m_box->Write(); }
void CVekIOStorage::Clear() { m_box->Clear(); }

CVekIOBinFileStorage::CVekIOBinFileStorage() : CVekIOStorage(std::make_unique<CVekIOBinFileStorageBox>()) {}
// The box must be a CVekIOBinFileStorageBox or derived from it, because Load and Save cast to that
// type without a check.
CVekIOBinFileStorage::CVekIOBinFileStorage(std::unique_ptr<CVekIOStorageBox> box)
    : CVekIOStorage(std::move(box)) {}

void CVekIOBinFileStorage::SetFileName(const wchar_t* fileName) { m_fileName = fileName ? fileName : L""; }

bool CVekIOBinFileStorage::Load() {
  std::FILE* file = OpenFile(m_fileName, "rb");
  if (!file) return false;
  std::array<unsigned char, 12> header{};  // missing bytes count as zero
  (void)std::fread(header.data(), 1, header.size(), file);
  if (header != kBinHeader) {
    std::fclose(file);
    return false;
  }
  auto* box = static_cast<CVekIOBinFileStorageBox*>(m_box.get());
  box->SetFile(file);
  // The result is dropped on purpose of the contract: once the header matched, Load answers true
  // and the box holds whatever came before any damage.
  box->Read();
  // Taken back before the close, so the box never holds a closed stream.
  box->SetFile(nullptr);
  std::fclose(file);
  return true;
}

bool CVekIOBinFileStorage::Save() {
  std::FILE* file = OpenFile(m_fileName, "wb");
  if (!file) return false;
  const bool header = WriteBytes(file, kBinHeader.data(), kBinHeader.size());
  auto* box = static_cast<CVekIOBinFileStorageBox*>(m_box.get());
  box->SetFile(file);
  const bool body = box->Write();
  box->SetFile(nullptr);
  // Buffered bytes may reach the disk only now, so a full disk can first show up as a failed
  // close.
  const bool closed = std::fclose(file) == 0;
  return header && body && closed;
}

CVekIOTextFileStorage::CVekIOTextFileStorage() : CVekIOBinFileStorage(std::make_unique<CVekIOTextFileStorageBox>()) {}

bool CVekIOTextFileStorage::Load() {
  std::FILE* file = OpenFile(m_fileName, "rb");
  if (!file) return false;
  std::array<char, 256> line{};
  const bool read = std::fgets(line.data(), static_cast<int>(line.size()), file) != nullptr;
  std::fclose(file);
  if (!read) return false;
  // Written with CR LF; a copy that went through a text-mode tool may end with LF alone.
  return std::strcmp(line.data(), "_TXT_\r\n") == 0 || std::strcmp(line.data(), "_TXT_\n") == 0;
}

bool CVekIOTextFileStorage::Save() {
  std::FILE* file = OpenFile(m_fileName, "wb");
  if (!file) return false;
  // No line end follows MAINBOX because the box begins with one. An empty root gives the lines
  // _TXT_, MAINBOX, 0 and /MAINBOX.
  const bool header = WriteText(file, "_TXT_\r\nMAINBOX");
  auto* box = static_cast<CVekIOBinFileStorageBox*>(m_box.get());
  box->SetFile(file);
  // The virtual call picks the text format, although the pointer is of the binary box type.
  const bool body = box->Write();
  box->SetFile(nullptr);
  const bool footer = WriteText(file, "/MAINBOX");
  const bool closed = std::fclose(file) == 0;
  return header && body && footer && closed;
}

}  // namespace Vekra
