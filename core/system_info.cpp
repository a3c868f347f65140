/*
 * Answers questions about the machine by asking the platform layer afresh and reshaping what it
 * returns. The version code is a pure mapping over the system's numbers, and the adapter questions
 * depend only on the connected flag, which Release clears. The process manager is the part that
 * keeps data between calls: RefreshProcesses rewrites its records and three time totals, and
 * SetProcessPriority refreshes first so that its name search runs over current processes.
 */
#include "core/system_info.h"

#include <algorithm>
#include <chrono>
#include <vector>

// A minor number without a code of its own, such as 4.1, gives 10 just like an unknown major,
// while major 6 ignores the minor altogether.
int GetWindowsVersionCodeOf(DWORD major, DWORD minor) {
  switch (major) {
    case 3:
      return minor == 0 ? 5 : minor == 1 ? 0 : 10;
    case 4:
      return minor == 0 ? 6 : minor == 10 ? 3 : minor == 90 ? 4 : 10;
    case 5:
      return minor == 0 ? 7 : (minor == 1 || minor == 2) ? 8 : 10;
    case 6:
      return 9;
    default:
      return 10;
  }
}

int GetWindowsVersionCode() {
  DWORD major = 0, minor = 0;
  plat::GetSystemVersion(major, minor);
  return GetWindowsVersionCodeOf(major, minor);
}

// ---- CWMIVideoInfo ----

CWMIVideoInfo::CWMIVideoInfo() { m_connected = Connect(); }

// The adapters are read afresh by every question, so there is nothing to open.
bool CWMIVideoInfo::Connect() { return true; }

// No handle is held, so clearing the flag is enough. Calling Connect afterwards does not revive
// the object: it returns true but leaves the flag to the constructor.
void CWMIVideoInfo::Release() { m_connected = false; }

ULONGLONG CWMIVideoInfo::GetAdapterRAM() {
  if (!m_connected) return 0;
  const std::vector<plat::VideoAdapter> adapters = plat::ListVideoAdapters();
  // Reading back() of an empty vector is undefined, so the empty list must be answered first.
  if (adapters.empty()) return 0;
  // Callers rely on the upper half being 0; a larger card reads as the most that fits.
  return std::min<ULONGLONG>(adapters.back().memoryBytes, 0xFFFFFFFFull);
}

bool CWMIVideoInfo::GetAdapterInfo(CString& name, CString& driverVersion, CString& adapterCompatibility,
                                   CString& pnpDeviceId, CString& infSection) {
  if (!m_connected) return false;
  const std::vector<plat::VideoAdapter> adapters = plat::ListVideoAdapters();
  if (adapters.empty()) return true;
  // The texts describe the first adapter while GetAdapterRAM measures the last, so on a machine
  // with two the answers can concern different cards.
  const plat::VideoAdapter& first = adapters.front();
  name = CString(first.name);
  driverVersion = CString(first.driverVersion);
  adapterCompatibility = CString(first.adapterCompatibility);
  pnpDeviceId = CString(first.pnpDeviceId);
  infSection = CString(first.infSection);
  return true;
}

// ---- CSystemProcessManager ----

namespace {

// The distance from 1601-01-01, where FILETIME starts, to 1970-01-01 in 100 ns units: 11644473600
// seconds times 10000000.
constexpr ULONGLONG kFileTimeOfUnixEpoch = 116444736000000000ull;

ULONGLONG NowAsFileTime() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return kFileTimeOfUnixEpoch + static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

ULONGLONG MonotonicNanoseconds() {
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Copies the figures as delivered: despite the field names, no rate or percentage is worked out
// here, and elapsedTime receives the start time rather than a duration. The data fields are sums
// of reads and writes, and the processor time is kernel plus user time.
void Fill(CProcessRecord& record, const plat::ProcessInfo& process, ULONGLONG now, ULONGLONG perfNow) {
  record.name = CString(process.name);
  record.processId = process.processId;
  record.creatingProcessId = process.parentProcessId;
  record.handleCount = process.handleCount;
  record.pageFaultsPerSec = static_cast<DWORD>(process.pageFaults);
  record.priorityBase = process.basePriority;
  record.threadCount = process.threadCount;
  record.elapsedTime = process.startTime;
  // Ticks per second of the timestamps below: 10000000 for the two in 100 ns units, 1000000000 for
  // the monotonic one in nanoseconds. A change of a clock's unit must change its frequency too.
  record.frequencyObject = 10000000;
  record.frequencySys100NS = 10000000;
  record.frequencyPerfTime = 1000000000;
  record.timestampObject = now;
  record.timestampSys100NS = now;
  record.timestampPerfTime = perfNow;
  record.ioReadBytesPerSec = process.readBytes;
  record.ioWriteBytesPerSec = process.writeBytes;
  record.ioDataBytesPerSec = process.readBytes + process.writeBytes;
  record.ioReadOperationsPerSec = process.readOperations;
  record.ioWriteOperationsPerSec = process.writeOperations;
  record.ioDataOperationsPerSec = process.readOperations + process.writeOperations;
  record.pageFileBytes = process.pageFileBytes;
  record.percentPrivilegedTime = process.kernelTime;
  record.percentUserTime = process.userTime;
  record.percentProcessorTime = process.kernelTime + process.userTime;
  record.privateBytes = process.privateBytes;
  record.virtualBytes = process.virtualBytes;
  record.virtualBytesPeak = process.virtualBytesPeak;
  record.workingSet = process.workingSet;
  record.workingSetPeak = process.workingSetPeak;
}

}  // namespace

bool CSystemProcessManager::RefreshProcesses() {
  std::vector<plat::ProcessInfo> processes;
  // Leaving before anything is modified keeps the records and totals of the previous refresh
  // intact on failure.
  if (!plat::ListOwnProcesses(processes)) return false;
  // One reading of each clock serves the whole pass, so all records of a refresh carry equal
  // timestamps.
  const ULONGLONG now = NowAsFileTime(), perfNow = MonotonicNanoseconds();
  m_percentPrivilegedTime = m_percentProcessorTime = m_percentUserTime = 0;
  int index = 0;
  for (const plat::ProcessInfo& process : processes) {
    ++index;
    // The lookup inserts an empty pointer for a new index, which the next line fills. A reused
    // record may now describe a different process, so callers should identify a process by
    // processId, not by index.
    std::unique_ptr<CProcessRecord>& record = m_records[index];
    if (!record) record = std::make_unique<CProcessRecord>(index);
    Fill(*record, process, now, perfNow);
    m_percentPrivilegedTime += record->percentPrivilegedTime;
    m_percentProcessorTime += record->percentProcessorTime;
    m_percentUserTime += record->percentUserTime;
  }
  // With five old records and three processes, index ends at 3 and entries 4 and 5 go; with no
  // processes it stays 0 and the map is emptied.
  m_records.erase(m_records.upper_bound(index), m_records.end());
  return true;
}

bool CSystemProcessManager::SetProcessPriority(const wchar_t* name, DWORD priorityClass, DWORD& error) {
  if (!RefreshProcesses()) return false;
  if (!name) return false;
  for (const auto& [index, record] : m_records) {
    if (record->name.CompareNoCase(name) != 0) continue;
    // The first match in index order decides the result: if its change fails, later processes of
    // the same name are not tried.
    return plat::SetProcessPriorityClass(record->processId, priorityClass, error);
  }
  return false;
}
