// Thumbnails: the small picture of each quad's page, shown long before the full page is rendered.
// They arrive as resources of a city load, are made from rendered pages, and are kept between
// sessions in a per-city cache file ("thumbnails_<city id>.ctp", ".cto" or ".ctb" in the cache
// folder) so a city shows them at once when it is entered again.
//
// The textures live in material manager 1; the loaded city items are the skin table's records,
// which carry kItemFlagHasThumbnail while their thumbnail exists. The texture work goes through
// CThumbnailTextures so the file code runs the same with the engine or without it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/base.h"

// Loaded city item flags.
inline constexpr std::uint32_t kItemFlagHasThumbnail = 0x800;
inline constexpr std::uint32_t kItemFlagNoThumbnailCache = 0x1000;

inline constexpr std::uint16_t kThumbnailFileVersion = 10015;
inline constexpr std::size_t kThumbnailHeaderBytes = 40;
inline constexpr std::size_t kThumbnailRecordHeaderBytes = 16;
// The material manager that holds the thumbnails.
inline constexpr std::uint32_t kThumbnailManagerId = 1;
inline constexpr int kThumbnailMipLevels = 5;

// The file's header, little-endian: version at 0, total size at 8, newest stamp at 16, record
// count at 24, loaded items at 36; the other bytes are zero.
struct CThumbnailFileHeader {
  std::uint16_t version = 0;
  std::uint64_t totalSize = 0;
  std::int64_t newestStamp = 0;
  std::uint32_t recordCount = 0;
  std::uint32_t itemCount = 0;
};
std::array<BYTE, kThumbnailHeaderBytes> EncodeThumbnailHeader(const CThumbnailFileHeader& header);
CThumbnailFileHeader DecodeThumbnailHeader(const BYTE* bytes);

// Record header: content stamp (low then high half), quad id, data length.
struct CThumbnailRecordHeader {
  std::int64_t stamp = 0;
  int quadId = 0;
  std::uint32_t length = 0;
};
std::array<BYTE, kThumbnailRecordHeaderBytes> EncodeThumbnailRecordHeader(const CThumbnailRecordHeader& record);
CThumbnailRecordHeader DecodeThumbnailRecordHeader(const BYTE* bytes);

// ---- size levels ----
inline constexpr int kThumbnailLevelCount = 11;
inline constexpr int kThumbnailLevelBeforeFirstCity = 3;
// 1024 >> level; 0 off the table.
int ThumbnailWidthOfLevel(int level);
// The level for graphics memory level M (0 to 15, clamped), the number of loaded city items and
// the texture-format conversion switch.
int ChooseThumbnailLevel(int graphicsLevel, std::size_t itemCount, bool conversionOn);
// The mip levels to skip so that a texture `width` wide fits level `level`: its index in the
// width table (0 when not in it) subtracted from the level, never negative; 0 when it fits.
int ThumbnailSkipLevels(int width, int level);
// The width after the skip (halved per level, at least 1).
int StoredThumbnailWidth(int width, int level);

// The process-wide thumbnail size level.
int GetThumbnailLevel();
void SetThumbnailLevel(int level);

// ---- files ----
inline constexpr const wchar_t* kThumbnailPrimaryExt = L".ctp";
inline constexpr const wchar_t* kThumbnailAlternateExt = L".cto";
inline constexpr const wchar_t* kThumbnailBackupExt = L".ctb";
// "<folder>\thumbnails_<city id><ext>".
std::wstring ThumbnailFilePath(const std::wstring& folder, int cityId, const wchar_t* extension);

// The textures of manager 1 and the quads that show them.
class CThumbnailTextures {
public:
  virtual ~CThumbnailTextures() = default;
  virtual bool IsEmpty() = 0;
  virtual bool Has(int quadId) = 0;
  // The thumbnail as an image file in memory; false when its format cannot be saved.
  virtual bool Save(int quadId, std::vector<BYTE>& image) = 0;
  // Makes the thumbnail from an image file in memory (filters after the device, up to five mip
  // levels, no wider than `maxWidth` when that is not 0) and puts it on the quad unless
  // `onQuad` is false. False, with no thumbnail left, when the image cannot be read.
  virtual bool Create(int quadId, const BYTE* data, std::size_t length, int maxWidth, bool onQuad) = 0;
};

// One open file for reading; closed with the object.
class CThumbnailFileReader {
public:
  explicit CThumbnailFileReader(const std::wstring& path);
  ~CThumbnailFileReader();
  CThumbnailFileReader(const CThumbnailFileReader&) = delete;
  CThumbnailFileReader& operator=(const CThumbnailFileReader&) = delete;
  bool IsOpen() const { return m_file != nullptr; }
  std::FILE* File() const { return m_file; }

private:
  std::FILE* m_file = nullptr;
};

// The file as the format defines it: version 10015, the header's size equal to the real size,
// every record readable, as many records as the header counts. A record header that cannot be
// read shows error 51 (1, 5696), record data past the end 51 (1, 5725); payloads are skipped,
// never read. Each record's quad id is looked up in the loaded items.
[[nodiscard]] bool ValidateThumbnailFile(std::FILE* file);
// The header of a valid file; false (and a zero header) otherwise.
[[nodiscard]] bool ReadThumbnailHeader(const std::wstring& path, CThumbnailFileHeader& header);
// Reads the thumbnails of a valid file into `textures`; records already shown are skipped.
[[nodiscard]] bool ReadThumbnailFile(CThumbnailTextures& textures, const std::wstring& path);
// Writes every loaded item's thumbnail (those flagged no-cache and those that cannot be saved
// are left out) to a temporary file beside `path` and renames it over `path` once complete;
// false, with the old file kept, when nothing was written.
bool WriteThumbnailFile(CThumbnailTextures& textures, const std::wstring& path, std::int64_t newestStamp);
// Deletes the target and copies the source onto it; failures are not reported.
void CopyThumbnailFile(const std::wstring& from, const std::wstring& to);

// The city's side of the cache: the newest stamp applied, the file flags, loading and saving.
class CThumbnailCache {
public:
  explicit CThumbnailCache(CThumbnailTextures& textures) : m_textures(&textures) {}

  // The cache folder; empty: nothing is saved and nothing loaded.
  void SetFolder(const std::wstring& folder) { m_folder = folder; }
  const std::wstring& Folder() const { return m_folder; }
  void SetCityId(int cityId) { m_cityId = cityId; }
  int CityId() const { return m_cityId; }
  // Reset with every city.
  bool primaryFileOnly = false;
  bool skipPrimary = false;
  // Set process-wide while thumbnails must not be saved.
  static bool& SavingSuppressed();
  // Run before saving so no slot changes a thumbnail meanwhile (the slots' release of all pages).
  std::function<void()> beforeSave;

  std::int64_t NewestStamp() const { return m_newestStamp; }
  void ResetCity();

  // One received thumbnail resource: made once per quad at the current level's width, flagged
  // on its item; its stamp may become the newest.
  void ApplyThumbnailResource(int quadId, std::int64_t stamp, const BYTE* data, std::size_t length);
  int AppliedCount() const { return m_applied; }

  // With `headerOnly`, the first readable header of ".ctp", ".cto", ".ctb" for `cityId`;
  // otherwise the thumbnails of the current city from the first file that reads, a read ".cto"
  // copied onto ".ctb" and a read ".ctb" back onto ".cto".
  bool LoadThumbnails(bool headerOnly, int cityId, CThumbnailFileHeader* header);
  // The build step: loads the current city's thumbnails, then chooses the size level.
  bool LoadThumbnailsStep(int graphicsLevel, bool conversionOn);
  // The controller's save step.
  bool SaveThumbnails();

private:
  CThumbnailTextures* m_textures;
  std::wstring m_folder;
  int m_cityId = 0;
  std::int64_t m_newestStamp = 0;
  int m_applied = 0;
};

class C3DCity;

// The engine's thumbnails: materials of manager 1 under `base` + quad id, made on the page
// textures' device, put on the city's quads, saved as PNG. Nothing is made without a world, a
// manager 1 or a device.
class CEngineThumbnailTextures : public CThumbnailTextures {
public:
  bool IsEmpty() override;
  bool Has(int quadId) override;
  bool Save(int quadId, std::vector<BYTE>& image) override;
  bool Create(int quadId, const BYTE* data, std::size_t length, int maxWidth, bool onQuad) override;

  // The first id past the textures of the texture list's two groups.
  std::uint32_t base = 150;
  // Texture-format conversion: off keeps thumbnails in R5G6B5.
  bool conversionOn = false;
  C3DCity* city = nullptr;
};
