/*
 * Stores a city's thumbnails on disk as a file header followed by records, each a short header and
 * the image bytes. Reading checks the structure of the whole file before it creates a texture, and
 * writing fills a temporary file that is moved into place once complete. CThumbnailCache decides
 * which of three files per city (primary, alternate, backup) to load or save. The skin table tells
 * which quads are known and carries the flag that a quad has a thumbnail. The level functions
 * choose how wide thumbnails may be, from the graphics level and the number of items.
 */
#include "city/thumbnail.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "city/error_box.h"
#include "city/skin_table.h"
#include "core/global_locks.h"
#include "platform/fs/fs.h"
#include "platform/text/cstring.h"
#include "platform/thread/sync.h"

namespace {

constexpr int kThumbnailWidths[kThumbnailLevelCount] = {1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1};

// Rows M 0 to 10 (10 stands for 10 to 15): fewer than 2250 items off, on; 2250 or more off, on.
constexpr int kThumbnailLevelTable[11][4] = {
    {5, 5, 5, 5}, {4, 4, 5, 4}, {4, 4, 5, 4}, {4, 4, 4, 4}, {4, 4, 4, 4}, {4, 4, 4, 4},
    {4, 3, 4, 4}, {3, 3, 4, 4}, {3, 3, 4, 4}, {3, 3, 4, 4}, {3, 3, 3, 3},
};
constexpr std::size_t kThumbnailManyItems = 2250;

std::atomic<int> g_thumbnailLevel{kThumbnailLevelBeforeFirstCity};

// These helpers write the lowest byte first, one byte at a time, so the file layout depends
// neither on the machine's byte order nor on struct padding.
void PutU16(BYTE* at, std::uint16_t value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
}
void PutU32(BYTE* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}
void PutU64(BYTE* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}
std::uint16_t GetU16(const BYTE* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }
// Starts at the highest byte: the bytes 1, 2, 0, 0 give 2 * 256 + 1 = 513.
std::uint32_t GetU32(const BYTE* at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
std::uint64_t GetU64(const BYTE* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

bool ThumbnailReadExact(std::FILE* file, BYTE* to, std::size_t length) {
  return std::fread(to, 1, length, file) == length;
}

// Bytes from the current position to the end; false when the file cannot be measured.
bool ThumbnailBytesLeft(std::FILE* file, std::uint64_t& left) {
  // The position is remembered and restored, so the caller can go on reading where it was.
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file);
  if (end < 0 || std::fseek(file, here, SEEK_SET) != 0) return false;
  left = static_cast<std::uint64_t>(end - here);
  return true;
}

// Leaves the position at the end of the file; the caller has to seek before it reads again.
bool ThumbnailFileLength(std::FILE* file, std::uint64_t& length) {
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file);
  if (end < 0) return false;
  length = static_cast<std::uint64_t>(end);
  return true;
}

bool ItemHasThumbnailFlag(int quadId) {
  bool flagged = false;
  // Update runs the callback under the table's lock; for an unknown id it never runs and the
  // answer stays false.
  CSkinTable::GetInstance()->Update(quadId, [&flagged](CSkinInfo& skin) {
    flagged = (skin.flags & kItemFlagHasThumbnail) != 0;
  });
  return flagged;
}

void SetItemThumbnailFlag(int quadId) {
  CSkinTable::GetInstance()->Update(quadId, [](CSkinInfo& skin) { skin.flags |= kItemFlagHasThumbnail; });
}

}  // namespace

// The offsets here and in DecodeThumbnailHeader define the file layout and must change together.
// Bytes between the fields stay zero.
std::array<BYTE, kThumbnailHeaderBytes> EncodeThumbnailHeader(const CThumbnailFileHeader& header) {
  std::array<BYTE, kThumbnailHeaderBytes> bytes{};
  PutU16(&bytes[0], header.version);
  PutU64(&bytes[8], header.totalSize);
  PutU64(&bytes[16], static_cast<std::uint64_t>(header.newestStamp));
  PutU32(&bytes[24], header.recordCount);
  PutU32(&bytes[36], header.itemCount);
  return bytes;
}

CThumbnailFileHeader DecodeThumbnailHeader(const BYTE* bytes) {
  CThumbnailFileHeader header;
  header.version = GetU16(bytes);
  header.totalSize = GetU64(bytes + 8);
  header.newestStamp = static_cast<std::int64_t>(GetU64(bytes + 16));
  header.recordCount = GetU32(bytes + 24);
  header.itemCount = GetU32(bytes + 36);
  return header;
}

// Stamp at 0, quad id at 8, length at 12; DecodeThumbnailRecordHeader reads the same offsets.
std::array<BYTE, kThumbnailRecordHeaderBytes> EncodeThumbnailRecordHeader(const CThumbnailRecordHeader& record) {
  std::array<BYTE, kThumbnailRecordHeaderBytes> bytes{};
  PutU64(&bytes[0], static_cast<std::uint64_t>(record.stamp));
  PutU32(&bytes[8], static_cast<std::uint32_t>(record.quadId));
  PutU32(&bytes[12], record.length);
  return bytes;
}

CThumbnailRecordHeader DecodeThumbnailRecordHeader(const BYTE* bytes) {
  CThumbnailRecordHeader record;
  record.stamp = static_cast<std::int64_t>(GetU64(bytes));
  record.quadId = static_cast<int>(GetU32(bytes + 8));
  record.length = GetU32(bytes + 12);
  return record;
}

int ThumbnailWidthOfLevel(int level) {
  return level >= 0 && level < kThumbnailLevelCount ? kThumbnailWidths[level] : 0;
}

int ChooseThumbnailLevel(int graphicsLevel, std::size_t itemCount, bool conversionOn) {
  const int row = std::clamp(graphicsLevel, 0, 10);
  // The item count picks the pair of columns and the conversion the one within it. Graphics level
  // 1 with 3000 items and conversion off gives row 1, column 2: level 5, a width of 32.
  const int column = (itemCount >= kThumbnailManyItems ? 2 : 0) + (conversionOn ? 1 : 0);
  return kThumbnailLevelTable[row][column];
}

// Counts the halvings that bring a width down to the level's width. At level 4 (64), a width of
// 256 has index 2, so 2 levels are skipped and 256 >> 2 = 64. A width missing from the table
// counts as index 0.
int ThumbnailSkipLevels(int width, int level) {
  const int allowed = ThumbnailWidthOfLevel(level);
  if (width <= allowed) return 0;
  int index = 0;
  for (int i = 0; i < kThumbnailLevelCount; ++i)
    if (kThumbnailWidths[i] == width) index = i;
  return std::max(0, level - index);
}

int StoredThumbnailWidth(int width, int level) {
  const int skip = ThumbnailSkipLevels(width, level);
  // The lower bound keeps a narrow image from shrinking to a width of zero.
  return std::max(1, width >> skip);
}

int GetThumbnailLevel() { return g_thumbnailLevel.load(); }
// Clamping keeps the stored level a valid index, so ThumbnailWidthOfLevel has a width for it.
void SetThumbnailLevel(int level) { g_thumbnailLevel.store(std::clamp(level, 0, kThumbnailLevelCount - 1)); }

std::wstring ThumbnailFilePath(const std::wstring& folder, int cityId, const wchar_t* extension) {
  CString name;
  name.Format(L"thumbnails_%d%s", cityId, extension);
  return plat::JoinPath(folder, name.GetString());
}

CThumbnailFileReader::CThumbnailFileReader(const std::wstring& path) {
  if (!path.empty()) m_file = std::fopen(plat::NativePath(path).c_str(), "rb");
}

CThumbnailFileReader::~CThumbnailFileReader() {
  if (m_file) std::fclose(m_file);
}

// Walks the record headers without reading the images and leaves the position at the end, so
// callers rewind before they read. A wrong version or size fails silently; a broken record also
// shows an error box.
bool ValidateThumbnailFile(std::FILE* file) {
  if (!file || std::fseek(file, 0, SEEK_SET) != 0) return false;
  BYTE headerBytes[kThumbnailHeaderBytes];
  if (!ThumbnailReadExact(file, headerBytes, sizeof headerBytes)) return false;
  const CThumbnailFileHeader header = DecodeThumbnailHeader(headerBytes);
  std::uint64_t length = 0;
  // The header holds the full size of the file, so a truncated or extended one is rejected before
  // its records are walked.
  if (header.version != kThumbnailFileVersion || !ThumbnailFileLength(file, length) || length != header.totalSize)
    return false;
  if (std::fseek(file, static_cast<long>(kThumbnailHeaderBytes), SEEK_SET) != 0) return false;

  std::uint32_t records = 0;
  // Cannot go below zero, because a full header has just been read from the file.
  std::uint64_t left = length - kThumbnailHeaderBytes;
  while (left > 0) {
    BYTE recordBytes[kThumbnailRecordHeaderBytes];
    if (left < kThumbnailRecordHeaderBytes || !ThumbnailReadExact(file, recordBytes, sizeof recordBytes)) {
      ShowErrorBox(kErrorTextUnexpected, 1, 5696);
      return false;
    }
    left -= kThumbnailRecordHeaderBytes;
    const CThumbnailRecordHeader record = DecodeThumbnailRecordHeader(recordBytes);
    // The payload is only skipped: a length past what is left is the failed data read.
    if (record.length > left ||
        std::fseek(file, static_cast<long>(record.length), SEEK_CUR) != 0) {
      ShowErrorBox(kErrorTextUnexpected, 1, 5725);
      return false;
    }
    left -= record.length;
    CSkinInfo* item = nullptr;
    (void)FindLoadedCityItem(record.quadId, item);
    ++records;
  }
  return records == header.recordCount;
}

bool ReadThumbnailHeader(const std::wstring& path, CThumbnailFileHeader& header) {
  // Reset first, so that a failed read leaves default values and not those of an earlier file.
  header = CThumbnailFileHeader{};
  CThumbnailFileReader reader(path);
  if (!reader.IsOpen() || !ValidateThumbnailFile(reader.File())) return false;
  BYTE bytes[kThumbnailHeaderBytes];
  if (std::fseek(reader.File(), 0, SEEK_SET) != 0 || !ThumbnailReadExact(reader.File(), bytes, sizeof bytes))
    return false;
  header = DecodeThumbnailHeader(bytes);
  return true;
}

bool ReadThumbnailFile(CThumbnailTextures& textures, const std::wstring& path) {
  CThumbnailFileReader reader(path);
  std::FILE* file = reader.File();
  if (!reader.IsOpen() || !ValidateThumbnailFile(file)) return false;
  BYTE headerBytes[kThumbnailHeaderBytes];
  if (std::fseek(file, 0, SEEK_SET) != 0 || !ThumbnailReadExact(file, headerBytes, sizeof headerBytes)) {
    ShowErrorBox(kErrorTextUnexpected, 1, 5472);
    return false;
  }
  if (DecodeThumbnailHeader(headerBytes).version != kThumbnailFileVersion)
    ShowErrorBox(kErrorTextCacheVersion, 1, 5479);

  std::vector<BYTE> data;
  for (;;) {
    std::uint64_t left = 0;
    // Reaching the end is the normal way out. The error exits below also only leave the loop:
    // textures already created are kept and the result is still true.
    if (!ThumbnailBytesLeft(file, left) || left == 0) break;
    BYTE recordBytes[kThumbnailRecordHeaderBytes];
    if (left < kThumbnailRecordHeaderBytes || !ThumbnailReadExact(file, recordBytes, sizeof recordBytes)) {
      ShowErrorBox(kErrorTextUnexpected, 1, 5514);
      break;
    }
    const CThumbnailRecordHeader record = DecodeThumbnailRecordHeader(recordBytes);
    // Checked before the resize, so the buffer never grows beyond what the file still holds.
    if (record.length > left - kThumbnailRecordHeaderBytes) {
      ShowErrorBox(kErrorTextUnexpected, 1, 5537);
      break;
    }
    data.resize(record.length);
    if (!ThumbnailReadExact(file, data.data(), data.size())) {
      ShowErrorBox(kErrorTextUnexpected, 1, 5537);
      break;
    }
    CSkinInfo* item = nullptr;
    // The image has already been read, so skipping a record leaves the position at the next one.
    if (!FindLoadedCityItem(record.quadId, item)) continue;
    // Both conditions are needed: a quad whose flag is set but whose texture is gone gets its
    // texture again.
    if (ItemHasThumbnailFlag(record.quadId) && textures.Has(record.quadId)) continue;
    if (textures.Create(record.quadId, data.data(), data.size(), 0, true)) SetItemThumbnailFlag(record.quadId);
  }
  return true;
}

bool WriteThumbnailFile(CThumbnailTextures& textures, const std::wstring& path, std::int64_t newestStamp) {
  // Held until the new file is in place. The skin table's lock is taken inside this one, here and
  // in ApplyThumbnailResource; code that needs both must keep that order to avoid a deadlock.
  CSingleLock lock(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kCityItems), TRUE);
  if (CThumbnailCache::SavingSuppressed() || textures.IsEmpty()) return false;
  // The old file stays until the new one is complete; one that may not be written is kept as is.
  if (plat::FileExists(path) && !plat::IsReadableAndWritable(path)) return false;

  const std::wstring temporary = path + L".new";
  std::FILE* file = std::fopen(plat::NativePath(temporary).c_str(), "wb");
  if (!file) return false;

  struct Entry {
    int quadId;
    std::int64_t stamp;
  };
  // Ids and stamps are copied out first, so the table's lock is not held during the slow saving
  // and writing. The item count includes skins that are kept out of the cache.
  std::vector<Entry> entries;
  std::uint32_t itemCount = 0;
  CSkinTable::GetInstance()->ForEach([&](CSkinInfo& skin) {
    ++itemCount;
    if ((skin.flags & kItemFlagNoThumbnailCache) == 0) entries.push_back({skin.skinId, skin.timestamp});
  });

  // An empty header reserves the space; size and record count are known only after the records,
  // when the real header is written over it.
  bool ok = std::fwrite(EncodeThumbnailHeader({}).data(), 1, kThumbnailHeaderBytes, file) == kThumbnailHeaderBytes;
  CThumbnailFileHeader header;
  header.version = kThumbnailFileVersion;
  header.totalSize = kThumbnailHeaderBytes;
  header.newestStamp = newestStamp;
  header.itemCount = itemCount;
  std::vector<BYTE> image;
  for (const Entry& entry : entries) {
    if (!ok) break;
    if (!textures.Has(entry.quadId)) continue;
    image.clear();
    // The record stores its length in 32 bits, so a larger image is left out, as is one that
    // cannot be saved.
    if (!textures.Save(entry.quadId, image) || image.size() > 0xFFFFFFFFu) continue;
    const auto recordBytes =
        EncodeThumbnailRecordHeader({entry.stamp, entry.quadId, static_cast<std::uint32_t>(image.size())});
    ok = std::fwrite(recordBytes.data(), 1, recordBytes.size(), file) == recordBytes.size() &&
         std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // Size and count grow only for records that are written, to match what ValidateThumbnailFile
    // recounts. Two images of 1000 and 500 bytes add two record headers and 1500 bytes.
    header.totalSize += kThumbnailRecordHeaderBytes + image.size();
    ++header.recordCount;
  }
  if (ok) {
    const auto headerBytes = EncodeThumbnailHeader(header);
    ok = std::fseek(file, 0, SEEK_SET) == 0 &&
         std::fwrite(headerBytes.data(), 1, headerBytes.size(), file) == headerBytes.size();
  }
  // The close comes first in the expression so that it runs even after an error. Its result counts
  // because buffered data may reach the disk only then.
  ok = std::fclose(file) == 0 && ok;
  if (!ok || !plat::MoveFile(temporary, path, true)) {
    (void)plat::DeleteFile(temporary);
    return false;
  }
  return true;
}

void CopyThumbnailFile(const std::wstring& from, const std::wstring& to) {
  (void)plat::DeleteFile(to);
  (void)plat::CopyFile(from, to, false);
}

bool& CThumbnailCache::SavingSuppressed() {
  // A function-local static: one flag shared by all caches in the process.
  static bool suppressed = false;
  return suppressed;
}

void CThumbnailCache::ResetCity() {
  primaryFileOnly = false;
  skipPrimary = false;
  m_newestStamp = 0;
}

// A texture that already exists wins over the supplied data. The stamp is taken into account even
// when no texture is created.
void CThumbnailCache::ApplyThumbnailResource(int quadId, std::int64_t stamp, const BYTE* data, std::size_t length) {
  {
    CSingleLock lock(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kCityItems), TRUE);
    if (!m_textures->Has(quadId) && data && length > 0) {
      CSkinInfo* item = nullptr;
      const bool known = FindLoadedCityItem(quadId, item);
      // A quad whose page sits in a generation slot keeps what the slot shows. The renderer slot
      // index says nothing here: it stays set after the page has gone, and 0 is a real slot.
      bool inSlot = false;
      if (known)
        CSkinTable::GetInstance()->Update(quadId, [&inSlot](CSkinInfo& skin) { inSlot = skin.jobId != 0; });
      // An unknown quad still gets a texture, but with the last argument false, and it is neither
      // flagged nor counted.
      if (m_textures->Create(quadId, data, length, ThumbnailWidthOfLevel(GetThumbnailLevel()), known && !inSlot) &&
          known) {
        SetItemThumbnailFlag(quadId);
        ++m_applied;
      }
    }
  }
  // Only ever rises until ResetCity; SaveThumbnails writes it into the file header.
  if (stamp > m_newestStamp) m_newestStamp = stamp;
}

bool CThumbnailCache::LoadThumbnails(bool headerOnly, int cityId, CThumbnailFileHeader* header) {
  // The cityId argument counts only for a header query; a full load uses the cache's own city.
  const int id = headerOnly ? cityId : m_cityId;
  if (m_folder.empty()) return false;
  const std::wstring primary = ThumbnailFilePath(m_folder, id, kThumbnailPrimaryExt);
  const std::wstring alternate = ThumbnailFilePath(m_folder, id, kThumbnailAlternateExt);
  const std::wstring backup = ThumbnailFilePath(m_folder, id, kThumbnailBackupExt);
  if (headerOnly) {
    CThumbnailFileHeader read;
    // The first file that passes the check supplies the header; skipPrimary has no effect on this
    // query.
    for (const std::wstring* path : {&primary, &alternate, &backup}) {
      if (ReadThumbnailHeader(*path, read)) {
        if (header) *header = read;
        return true;
      }
    }
    return false;
  }
  if (!skipPrimary && ReadThumbnailFile(*m_textures, primary)) return true;
  // Whichever of these two files loads is copied over the other, so that a later load has a second
  // one to fall back on.
  if (ReadThumbnailFile(*m_textures, alternate)) {
    CopyThumbnailFile(alternate, backup);
    return true;
  }
  if (ReadThumbnailFile(*m_textures, backup)) {
    CopyThumbnailFile(backup, alternate);
    return true;
  }
  return false;
}

// The load result is ignored because a city without a usable cache file is no error; the level is
// set either way.
bool CThumbnailCache::LoadThumbnailsStep(int graphicsLevel, bool conversionOn) {
  (void)LoadThumbnails(false, m_cityId, nullptr);
  std::size_t items = 0;
  CSkinTable::GetInstance()->ForEach([&items](CSkinInfo&) { ++items; });
  SetThumbnailLevel(ChooseThumbnailLevel(graphicsLevel, items, conversionOn));
  return true;
}

bool CThumbnailCache::SaveThumbnails() {
  // Runs before the checks, so it is called even when nothing gets saved.
  if (beforeSave) beforeSave();
  if (m_folder.empty() || m_cityId == 0) return false;
  const std::wstring primary = ThumbnailFilePath(m_folder, m_cityId, kThumbnailPrimaryExt);
  if (primaryFileOnly) return WriteThumbnailFile(*m_textures, primary, m_newestStamp);
  // Once the primary file is deleted below, the next load falls through to this alternate file and
  // renews the backup from it.
  if (!WriteThumbnailFile(*m_textures, ThumbnailFilePath(m_folder, m_cityId, kThumbnailAlternateExt), m_newestStamp))
    return false;
  // Only once the alternate file holds the thumbnails: the primary one is the last copy until then.
  if (plat::FileExists(primary) && plat::IsReadableAndWritable(primary)) (void)plat::DeleteFile(primary);
  return true;
}
