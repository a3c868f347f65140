/*
 * Collects statistics events in one batch while the other is packed, and keeps unsent bytes in a
 * spool file per city. Harvest drives the cycle: it reads the spool, swaps the batches under a
 * fresh header, brings that header's times up to date and packs the batch just closed behind the
 * spool bytes. SaveStatsSpool then records the outcome of the post on disk. m_lock guards batches,
 * roles, header, enable records and server times, while the owner's hooks run outside it.
 */
#include "events/stats_harvester.h"

#include <algorithm>

#include "platform/fs/fs.h"
#include "platform/time/time.h"

StatsHarvester::StatsHarvester() = default;
StatsHarvester::~StatsHarvester() = default;

void StatsHarvester::QueueEvent(std::unique_ptr<Event> event) {
  if (!event) return;
  // Asked before m_lock is taken, so the query may take a lock of its own without nesting it
  // inside this one.
  if (m_insideRoom && m_insideRoom()) return;
  std::scoped_lock guard(m_lock);
  m_collecting->push_back(std::move(event));
}

void StatsHarvester::SwapBuffers() {
  std::scoped_lock guard(m_lock);
  m_bufferSwitch = !m_bufferSwitch;
  m_collecting = m_bufferSwitch ? &m_first : &m_second;
  m_sending = m_bufferSwitch ? &m_second : &m_first;
}

bool StatsHarvester::PackSendingBatch(std::vector<BYTE>& out) {
  std::scoped_lock guard(m_lock);
  // The records are cleared only after packing succeeded, so a failed attempt loses none of them
  // here.
  if (!PackStatsBatch(*m_sending, out)) return false;
  m_sending->clear();
  return true;
}

void StatsHarvester::InstallNewHeader() { InstallNewHeader(false); }

void StatsHarvester::InstallNewHeader(bool swapFirst) {
  auto header = std::make_unique<InitStats>();
  header->clientVersion = CpsClientVersion;
  header->startTimeMs = plat::WallMilliseconds();
  header->timeOffsetMs = 0;
  header->value1 = m_userId ? static_cast<LONG>(m_userId()) : 0;
  // One hold of the lock: an event queued between the exchange and the new header would
  // otherwise be dropped with the leftovers.
  std::scoped_lock guard(m_lock);
  // The swap is written out because SwapBuffers would lock m_lock again, and one thread cannot
  // lock a std::mutex twice.
  if (swapFirst) {
    m_bufferSwitch = !m_bufferSwitch;
    m_collecting = m_bufferSwitch ? &m_first : &m_second;
    m_sending = m_bufferSwitch ? &m_second : &m_first;
  }
  m_collecting->clear();
  // Taken before the move below, which leaves `header` null.
  m_header = header.get();
  m_collecting->push_back(std::move(header));
}

bool StatsHarvester::Harvest(LONG cityId, std::vector<BYTE>& buffer) {
  LoadStatsSpool(cityId, buffer);
  InstallNewHeader(true);
  // Zero means no new server time: the base already known is written into the new header.
  SyncServerTime(0, false);
  if (!PackSendingBatch(buffer)) {
    buffer.clear();
    return false;
  }
  return true;
}

void StatsHarvester::AddEnableRecord(LONG tag) {
  std::scoped_lock guard(m_lock);
  m_enable.push_back({true, tag});
}

void StatsHarvester::SetEnabledEvents(const std::vector<LONG>& tags) {
  std::scoped_lock guard(m_lock);
  for (auto& record : m_enable)
    record.enabled = std::find(tags.begin(), tags.end(), record.tag) != tags.end();
}

bool StatsHarvester::IsEventEnabled(LONG tag) const {
  std::scoped_lock guard(m_lock);
  for (const auto& record : m_enable)
    if (record.tag == tag) return record.enabled;
  return false;
}

void StatsHarvester::SyncServerTime(LONGLONG serverTimeMs, bool reset) {
  std::scoped_lock guard(m_lock);
  SyncServerTimeLocked(serverTimeMs, reset);
}

void StatsHarvester::SyncServerTimeLocked(LONGLONG serverTimeMs, bool reset) {
  const LONGLONG running = plat::ProcessClock();
  if (serverTimeMs != 0) {
    // At server time 1000000 with a process clock of 4000 the base is 996000, the server time at
    // which that clock stood at zero.
    m_serverBase = serverTimeMs - running;
    m_localDifference = plat::WallMilliseconds() - m_serverBase;
  }
  if (m_header) {
    m_header->timeOffsetMs = m_serverBase;
    m_header->stamp2 = m_localDifference;
  }
  if (reset) {
    if (m_header) m_header->stamp1 = 0;
    m_resetServerTime = m_serverBase;
  } else if (m_header) {
    // Shift of the base since the last reset: 996000 then and 996250 now give 250.
    m_header->stamp1 = m_serverBase - m_resetServerTime;
  }
  m_lastServerTime = serverTimeMs;
}

InitStats StatsHarvester::HeaderSnapshot() const {
  std::scoped_lock guard(m_lock);
  InitStats copy;
  if (m_header) {
    copy.time = m_header->time;
    copy.stamp1 = m_header->stamp1;
    copy.startTimeMs = m_header->startTimeMs;
    copy.timeOffsetMs = m_header->timeOffsetMs;
    copy.stamp2 = m_header->stamp2;
    copy.clientVersion = m_header->clientVersion;
    copy.value1 = m_header->value1;
  }
  return copy;
}

std::wstring StatsHarvester::SpoolPath(LONG cityId) const {
  return m_dataFolder + L"\\citys_" + std::to_wstring(cityId) + L".scache";
}

void StatsHarvester::LoadStatsSpool(LONG cityId, std::vector<BYTE>& buffer) const {
  buffer.clear();
  const std::wstring path = SpoolPath(cityId);
  if (!plat::FileExists(path)) return;
  std::uint64_t size = 0;
  // The size is checked before reading to keep a huge file out of memory, and again on the bytes
  // read, as the file can change in between.
  if (!plat::FileSize(path, size) || size > kMaxSpoolBytes) {
    (void)plat::DeleteFile(path);
    return;
  }
  std::string bytes;
  if (!plat::ReadWholeFile(path, bytes) || bytes.size() > kMaxSpoolBytes) {
    (void)plat::DeleteFile(path);
    return;
  }
  buffer.assign(bytes.begin(), bytes.end());
}

void StatsHarvester::SaveStatsSpool(bool sent, std::vector<BYTE>& buffer, std::vector<BYTE>& newBuffer,
                                    LONG cityId) const {
  const std::wstring path = SpoolPath(cityId);
  std::string content;
  // Older bytes go first: 100 unsent and 40 new ones make a file of 140.
  if (!sent) content.assign(buffer.begin(), buffer.end());
  content.append(newBuffer.begin(), newBuffer.end());
  if (content.empty()) {
    (void)plat::DeleteFile(path);
  } else if (!plat::WriteWholeFile(path, content) && sent) {
    // The sent data must not go out twice: without a new file, no file.
    (void)plat::DeleteFile(path);
  }
  buffer.clear();
  newBuffer.clear();
}
