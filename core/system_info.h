// What the program knows of the machine it runs on: the system's version code, the graphics
// adapter, and the process list with a priority change by process name. The answers come from
// the platform layer (platform/sysinfo); only the current user's processes are seen or touched.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/cstring.h"

// The code of a version: 5 for 3.0, 0 for 3.1, 6 for 4.0, 3 for 4.10, 4 for 4.90, 7 for 5.0, 8
// for 5.1 and 5.2, 9 for any 6.x, 10 for anything else. The driver rules read 10 as "any system".
int GetWindowsVersionCodeOf(DWORD major, DWORD minor);
// The code of the running system (10 here).
int GetWindowsVersionCode();

// A one-shot question about the graphics adapter: construct, ask, Release, delete.
class CWMIVideoInfo {
public:
  CWMIVideoInfo();
  CWMIVideoInfo(const CWMIVideoInfo&) = delete;
  CWMIVideoInfo& operator=(const CWMIVideoInfo&) = delete;

  bool Connect();
  bool IsConnected() const { return m_connected; }
  // The video memory of the last adapter in bytes, at most 0xFFFFFFFF (the upper 32 bits are
  // always 0); 0 when not connected or when there is no adapter.
  ULONGLONG GetAdapterRAM();
  // The texts of the first adapter; true with the texts untouched when there is no adapter,
  // false only when not connected. A text the system does not know is empty.
  bool GetAdapterInfo(CString& name, CString& driverVersion, CString& adapterCompatibility, CString& pnpDeviceId,
                      CString& infSection);
  // After this every question fails; a second call is harmless.
  void Release();

private:
  bool m_connected = false;
};

// One process as one refresh saw it. The counters without a counterpart here stay 0.
struct CProcessRecord {
  explicit CProcessRecord(int recordIndex) : index(recordIndex) {}

  CString caption;
  CString description;
  CString name;
  int index = 0;
  DWORD creatingProcessId = 0;
  DWORD handleCount = 0;
  DWORD processId = 0;
  DWORD pageFaultsPerSec = 0;
  DWORD poolNonpagedBytes = 0;
  DWORD poolPagedBytes = 0;
  DWORD priorityBase = 0;
  DWORD threadCount = 0;
  ULONGLONG elapsedTime = 0;
  ULONGLONG frequencyObject = 0;
  ULONGLONG frequencyPerfTime = 0;
  ULONGLONG frequencySys100NS = 0;
  ULONGLONG ioDataBytesPerSec = 0;
  ULONGLONG ioDataOperationsPerSec = 0;
  ULONGLONG ioOtherBytesPerSec = 0;
  ULONGLONG ioOtherOperationsPerSec = 0;
  ULONGLONG ioReadBytesPerSec = 0;
  ULONGLONG ioReadOperationsPerSec = 0;
  ULONGLONG ioWriteBytesPerSec = 0;
  ULONGLONG ioWriteOperationsPerSec = 0;
  ULONGLONG pageFileBytes = 0;
  ULONGLONG pageFileBytesPeak = 0;
  ULONGLONG percentPrivilegedTime = 0;
  ULONGLONG percentProcessorTime = 0;
  ULONGLONG percentUserTime = 0;
  ULONGLONG privateBytes = 0;
  ULONGLONG timestampObject = 0;
  ULONGLONG timestampPerfTime = 0;
  ULONGLONG timestampSys100NS = 0;
  ULONGLONG virtualBytes = 0;
  ULONGLONG virtualBytesPeak = 0;
  ULONGLONG workingSet = 0;
  ULONGLONG workingSetPeak = 0;
};

// The current user's processes, refreshed on demand, and a priority change by name.
class CSystemProcessManager {
public:
  CSystemProcessManager() = default;
  CSystemProcessManager(const CSystemProcessManager&) = delete;
  CSystemProcessManager& operator=(const CSystemProcessManager&) = delete;

  // Reads the process list again. The record of the i-th process (from 1, in process-id order)
  // is reused under index i; records past the new count are dropped, so no record outlives its
  // process. False when the list cannot be read.
  [[nodiscard]] bool RefreshProcesses();

  // Gives the first process whose name equals `name` ignoring case the priority class. False
  // when the list cannot be read or no process has the name (error untouched), or when the
  // change fails (error gets the Windows code).
  [[nodiscard]] bool SetProcessPriority(const wchar_t* name, DWORD priorityClass, DWORD& error);

  const std::map<int, std::unique_ptr<CProcessRecord>>& GetRecords() const { return m_records; }
  // The processor times summed over the processes of the last refresh, in 100 ns.
  ULONGLONG GetPercentPrivilegedTime() const { return m_percentPrivilegedTime; }
  ULONGLONG GetPercentProcessorTime() const { return m_percentProcessorTime; }
  ULONGLONG GetPercentUserTime() const { return m_percentUserTime; }

private:
  std::map<int, std::unique_ptr<CProcessRecord>> m_records;
  ULONGLONG m_percentPrivilegedTime = 0;
  ULONGLONG m_percentProcessorTime = 0;
  ULONGLONG m_percentUserTime = 0;
};

// The machine description the controller collects at device set-up (disk, names, processor) and
// the statistics and quality levels read.
class CSystemInfo : public CTVekSingleton<CSystemInfo> {
public:
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t freeClusters = 0;
  std::uint32_t totalClusters = 0;
  std::uint64_t freeSpaceKB = 0;
  CString computerName;
  CString userName;
  CString hardwareProfileGuid;
  CString processorVendor;
  CString processorName;
  float processorMHz = 0.0f;
};
