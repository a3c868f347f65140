// The statistics collector's two batches. New events go into the collecting batch; an exchange
// (SwapBuffers) hands the events gathered so far to the sending batch, which is then packed for
// the service while new events go into the other one. Every event lands in exactly one batch.
// Each batch starts with an InitStats header; Harvest packs one batch behind whatever the city's
// spool file still holds.
//
// Thread safety: one lock guards both batches, the roles and the header. Events may be queued
// from any thread (the city worker queues its own); exchanging and packing take the same lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serialization/stats_batch.h"

// Whether an event type may be built.
struct StatsEnableRecord {
  bool enabled = true;
  LONG tag = 0;
};

class StatsHarvester {
public:
  static constexpr std::uint64_t kMaxSpoolBytes = 4'000'000;
  // Kept with the collector; nothing reads it.
  static constexpr LONG kPeriod = 300;

  StatsHarvester();
  virtual ~StatsHarvester();
  StatsHarvester(const StatsHarvester&) = delete;
  StatsHarvester& operator=(const StatsHarvester&) = delete;

  // Appends to the collecting batch, which owns it from then on; null is ignored. Dropped while
  // the inside-a-room query answers true.
  void QueueEvent(std::unique_ptr<Event> event);
  // Exchanges the roles of the two batches.
  void SwapBuffers();
  // Packs the sending batch (PackStatsBatch) and appends the envelope's bytes to `out`; the
  // batch's records are destroyed once packed. False when there was nothing to pack or writing
  // failed; the batch is then left as it was.
  [[nodiscard]] bool PackSendingBatch(std::vector<BYTE>& out);

  // Fills `buffer` with the city's unsent spool data followed by one envelope of the events
  // collected since the last harvest, headed by InitStats. False, with `buffer` emptied, when
  // nothing could be packed (the spool file stays as it was).
  bool Harvest(LONG cityId, std::vector<BYTE>& buffer);
  // Each enable record becomes enabled exactly when its tag is listed.
  void SetEnabledEvents(const std::vector<LONG>& tags);
  bool IsEventEnabled(LONG tag) const;
  // Server time S in ms (0: none) against the program's running time; see the header fields.
  void SyncServerTime(LONGLONG serverTimeMs, bool reset);

  // The spool file of a city: "<data folder>\citys_<id>.scache".
  std::wstring SpoolPath(LONG cityId) const;
  // Reads the city's spool file into `buffer` (emptied first). A file over kMaxSpoolBytes, or
  // one that cannot be read, is deleted.
  void LoadStatsSpool(LONG cityId, std::vector<BYTE>& buffer) const;
  // After a post: sent, the file is replaced by `newBuffer` alone (deleted when that is empty);
  // not sent, by `buffer` followed by `newBuffer`. Both buffers are emptied.
  void SaveStatsSpool(bool sent, std::vector<BYTE>& buffer, std::vector<BYTE>& newBuffer, LONG cityId) const;

  // Hooks, set by the owner (and by tests).
  void SetDataFolder(std::wstring folder) { m_dataFolder = std::move(folder); }
  void SetInsideRoomQuery(std::function<bool()> query) { m_insideRoom = std::move(query); }
  void SetUserIdSource(std::function<LONGLONG()> source) { m_userId = std::move(source); }

  // A copy of the current header's values, for tests and traces.
  InitStats HeaderSnapshot() const;

protected:
  // Enable records are made by the owner in its own order.
  void AddEnableRecord(LONG tag);
  // Makes a new header first in the collecting batch, dropping whatever that batch still holds.
  void InstallNewHeader();

private:
  void InstallNewHeader(bool swapFirst);
  void SyncServerTimeLocked(LONGLONG serverTimeMs, bool reset);

  mutable std::mutex m_lock;
  // Set: the first batch collects; clear: the second does.
  bool m_bufferSwitch = false;
  StatsBatch m_first;
  StatsBatch m_second;
  StatsBatch* m_collecting = &m_second;
  StatsBatch* m_sending = &m_first;
  InitStats* m_header = nullptr;  // owned by the collecting batch
  std::vector<StatsEnableRecord> m_enable;
  LONGLONG m_resetServerTime = 0;
  LONGLONG m_lastServerTime = 0;
  LONGLONG m_serverBase = 0;
  LONGLONG m_localDifference = 0;
  std::wstring m_dataFolder;
  std::function<bool()> m_insideRoom;
  std::function<LONGLONG()> m_userId;
};
