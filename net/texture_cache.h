// The texture cache: the pixels of the city's page textures kept on disk, so that a page seen on
// an earlier visit need not be rendered again.
//
// On disk, below the cache folder: the index "TDB" (SQLite, table "texturetable") and one folder
// per city ("c<id>") or village ("v<id>") holding one ".tcf" file per texture. A .tcf file is a
// gzip stream (level 1) of a 40-byte header of ten little-endian 32-bit words, the page URL in
// UTF-8 and the pixels. The cache trims itself below its size bound, oldest access first, each
// time a city is entered, and imports the catalog of the older single-folder layout once.
//
// Two sections of CGlobalLocks guard it: the texture cache section around the index and the
// cache's state, the texture file section around every open, write, read and delete of a file;
// the cache section is always taken first. Operations with a `lockHeld` argument take the cache
// section themselves when it is false.
//
// The texture records belong to the city scene, which this library lies below: the city
// registers how to find its loaded records (SetLoadedRecords), and the controller how to keep the
// user interface alive during a long trim (SetDueEventsDelivery). Without them the cache finds no
// loaded record and trims without delivering events.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "core/singleton.h"
#include "net/sqlite_db.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

// What the cache keeps in a texture record.
struct CTextureCacheEntry {
  // The .tcf header as last read; word 0 also receives the low 32 bits of each access stamp.
  std::array<std::uint32_t, 10> header{};
  std::int64_t textureId = 0;  // 0: not in the cache
  std::int64_t modificationTime = 0;  // the change stamp of the pixels the cache holds
  std::uint32_t skinId = 0;  // 0 once another city reused the file
  std::uint32_t cityId = 0;
  std::uint32_t fileSize = 0;
  std::uint32_t dataSize = 0;
  CString path;  // relative to the cache folder, "c12\345.tcf"
  std::uint32_t updateCounter = 0;
  bool stored = false;  // inserted into the index by this program run
};

// The texture record of a page texture as the cache sees it; the city scene's skin record is one.
class CTextureRecord {
public:
  virtual ~CTextureRecord() = default;

  CTextureCacheEntry cache;
  // The texture's own values.
  int skinId = 0;
  CString url;
  std::int64_t timestamp = 0;  // the change stamp a store copies into the cache entry
  int width = 0;
  int height = 0;
  int indented = 0;
};

// An access time not yet written to the index.
struct TextureAccessStamp {
  std::int64_t accessTime = 0;  // seconds since 1970
  std::int64_t textureId = 0;
};

// Reads columns 0 to 6 as texture id, file size, data size, skin id, city id, path and
// modification time.
class TextureRowCollector : public CVekExecuteSQLCallback {
public:
  struct Row {
    std::int64_t textureId = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t skinId = 0;
    std::uint32_t cityId = 0;
    CString path;
    std::int64_t modificationTime = 0;
  };
  bool OnRow(sqlite3_stmt* statement) override;
  std::vector<Row> rows;
};

// Reads columns 0 to 2 as texture id, path and file size.
class TextureEvictRowCollector : public CVekExecuteSQLCallback {
public:
  struct Row {
    std::int64_t textureId = 0;
    CString path;
    std::uint32_t fileSize = 0;
  };
  bool OnRow(sqlite3_stmt* statement) override;
  std::vector<Row> rows;
};

class TextureCache : public CTVekSingleton<TextureCache> {
public:
  static constexpr const char* kTable = "texturetable";
  static constexpr const wchar_t* kExtension = L".tcf";
  static constexpr std::uint64_t kDefaultSizeBound = 2'000'000'000ULL;
  static constexpr std::uint64_t kDefaultReduction = 10'000'000ULL;
  // What the callers read in one go: the pixels of a 1024 x 512 page.
  static constexpr std::uint32_t kReadBufferSize = 1'048'576;
  // The largest page texture is 4096 x 4096 at 16 bits a pixel.
  static constexpr std::uint64_t kMaxDataSize = 4096ULL * 4096ULL * 2ULL;
  // The high-level event the trim delivers so that the user interface keeps reacting.
  static constexpr std::int32_t kTrimEventId = 62;

  // Finds a loaded record of the current city by skin id.
  using FindRecord = std::function<bool(std::uint32_t skinId, CTextureRecord*& record)>;
  // Visits every loaded record.
  using ForEachRecord = std::function<void(const std::function<void(CTextureRecord&)>& visit)>;
  using DeliverDueEvents = std::function<void(std::int32_t id, std::int32_t first, std::int32_t second)>;

  TextureCache() = default;
  ~TextureCache() override;
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  void SetLoadedRecords(FindRecord find, ForEachRecord forEach);
  void SetDueEventsDelivery(DeliverDueEvents deliver);
  bool HasLoadedRecords() const;
  bool HasDueEventsDelivery() const;

  // Opens or creates the index in the folder; `created` tells that the table was made now.
  [[nodiscard]] bool Open(const CString& folder, bool& created);
  // Imports the old catalog, or clears the cache when there is none to import; false when
  // neither succeeded.
  bool ImportOrClear(HWND window);
  // Trims the cache, tells the city's loaded records which files they have and makes the city's
  // folder. The event arguments go with the trim's event deliveries. False when the trim failed
  // or the city's folder cannot be made (the city is entered all the same).
  bool SetCity(std::uint32_t cityId, HWND progressWindow, bool isVillage, std::int32_t eventFirst,
               std::int32_t eventSecond);
  // Whether the cache must be trimmed, and by how much (down to nine tenths of the bound). The
  // reduction set by SetReduction is left as it was.
  bool IsOverLimit(std::uint64_t& amount, bool lockHeld);
  std::uint64_t GetTotalSize(bool lockHeld);
  // Writes the record's file and its row. False when the file could not be written (`error`
  // tells a short data write or a failed close); the index is then left as it was.
  bool Store(CTextureRecord* record, const BYTE* data, std::uint64_t length, bool lockHeld, bool& error);
  // Reads the record's file back into `buffer` (its size is what may be read; a texture whose
  // header and record agree on a larger size gets a buffer of that size). `check` compares the
  // file's URL with the record's and reads the pixels; without it the record takes the file's
  // URL. A file that cannot be used removes its row and the record's cache entry.
  bool ReadTextureFile(CTextureRecord* record, std::vector<BYTE>& buffer, std::uint32_t& read, bool check,
                       bool lockHeld);
  // Deletes the record's file and row and forgets its cache entry.
  bool RemoveEntry(CTextureRecord* record, bool lockHeld);
  void FlushAccessTimes(bool lockHeld);
  void FlushAccessTimes() { FlushAccessTimes(false); }
  // Deletes every texture file and city folder and empties the index; false when the index
  // could not be made anew. True at once without a cache folder.
  bool Clear(bool lockHeld, HWND progressWindow);
  bool importCatalog();

  // Settings of the main controller, in bytes.
  void SetSizeBound(std::uint64_t bytes);
  void SetReduction(std::uint64_t bytes);
  std::uint64_t GetSizeBound() const;
  std::uint64_t GetReduction() const;
  // Off during the city's frame steps that should not count as use.
  void SetAccessTracking(bool on);
  // For the progress dialog while the cache trims or clears itself.
  void GetProgress(std::uint32_t& done, std::uint32_t& total) const;
  std::uint32_t GetReadCount() const;
  std::uint32_t GetStoreCount() const;
  std::uint32_t GetCurrentCity() const;
  CString GetCityFolder() const;
  CString GetCacheFolder() const;

  // Internal steps, open to the tests.
  void Insert(CTextureRecord* record, std::uint32_t cityId, bool lockHeld);
  void Update(CTextureRecord* record, bool lockHeld);
  void AllocateFileName(CTextureRecord* record);
  bool WriteTextureFile(CTextureRecord* record, const BYTE* data, std::uint64_t length, bool& error);
  bool DeleteEntry(const CString& path, std::int64_t textureId, bool lockHeld);
  // False when the rows cannot be listed or a statement of the trim fails.
  bool Evict(HWND window, std::int32_t eventFirst, std::int32_t eventSecond);
  void LoadCityEntries(std::uint32_t cityId);
  void MatchLoadedTextures();
  void TouchAccess(CTextureRecord* record, bool lockHeld);

private:
  bool Exec(const CSQLiteQuery& sql);
  bool CreateTable();
  bool CreateIndex();
  CString FullPath(const CString& relative) const;
  static void CopyRow(const TextureRowCollector::Row& row, CTextureRecord& record);
  static std::int64_t Now();

  CSQLiteDatabase m_database;
  std::int64_t m_nextId = 0;
  std::uint32_t m_currentCity = 0;
  CString m_cacheFolder;
  CString m_cityFolder;
  std::int64_t m_lastTime = 0;
  std::uint64_t m_sizeBound = kDefaultSizeBound;
  std::uint64_t m_reduction = kDefaultReduction;
  std::uint32_t m_progressDone = 0;
  std::uint32_t m_progressTotal = 0;
  std::uint32_t m_readCount = 0;
  std::uint32_t m_storeCount = 0;
  bool m_accessTracking = true;
  std::map<std::int64_t, TextureAccessStamp> m_pendingStamps;

  FindRecord m_findRecord;
  ForEachRecord m_forEachRecord;
  DeliverDueEvents m_deliverDueEvents;
};
