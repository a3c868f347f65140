// What the program asks of the machine: the system version, the graphics adapters, memory, the
// running processes and their priorities. Read from /proc and /sys; nothing is cached.
//
// Adapters come from the DRM cards under /sys/class/drm, in card order. Their texts follow the
// shapes the graphics-driver rules compare with: the device id is "PCI\VEN_xxxx&DEV_xxxx&SUBSYS_
// xxxxxxxx&REV_xx" (hex in capitals), the maker and the name come from the PCI id list when it is
// installed, the driver section is the kernel driver's name and the driver version that of its
// module (the kernel's release for a driver built into the kernel). A text that cannot be had is
// empty. The GL renderer string is not consulted: it would need a rendering context.
//
// Processes are those of the current user only (real and effective user both ours); no call
// lists, reads or changes a process of another user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/base.h"

inline constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;
inline constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x4000;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
inline constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;
inline constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;
inline constexpr DWORD REALTIME_PRIORITY_CLASS = 0x100;

namespace plat {

// ---- system version ----

// The version numbers as the program's version classifier reads them. This system is none of
// the releases the classifier names, so it reports 10.0, which classifies as "any other".
void GetSystemVersion(DWORD& major, DWORD& minor);

// ---- graphics adapters ----

struct VideoAdapter {
  std::wstring name;                  // the device's name in the PCI id list
  std::wstring driverVersion;
  std::wstring adapterCompatibility;  // the maker, from the PCI id list
  std::wstring pnpDeviceId;
  std::wstring infSection;            // the kernel driver, e.g. "amdgpu"
  std::uint64_t memoryBytes = 0;      // video memory; 0 when unknown
};

std::vector<VideoAdapter> ListVideoAdapters();

// Makes the adapter calls read `sysRoot` instead of "/sys" and `pciIds` instead of the installed
// PCI id list; empty texts restore the defaults. For tests.
void SetHardwareSourcesForTesting(const std::string& sysRoot, const std::string& pciIds);

// ---- memory ----

struct MemoryStatus {
  std::uint64_t totalPhysical = 0;
  std::uint64_t availablePhysical = 0;  // what can be had without swapping
};

[[nodiscard]] bool GetMemoryStatus(MemoryStatus& status);

// ---- processes ----

struct ProcessInfo {
  DWORD processId = 0;
  DWORD parentProcessId = 0;
  std::wstring name;  // the program's file name as the kernel keeps it
  DWORD threadCount = 0;
  DWORD handleCount = 0;   // open file descriptors
  DWORD basePriority = 0;  // the Windows base priority nearest to the nice value (8 for nice 0)
  int nice = 0;
  std::uint64_t pageFaults = 0;
  std::uint64_t userTime = 0;    // 100-nanosecond units
  std::uint64_t kernelTime = 0;  // 100-nanosecond units
  std::uint64_t startTime = 0;   // FILETIME units (100 ns since 1601, UTC)
  std::uint64_t virtualBytes = 0;
  std::uint64_t virtualBytesPeak = 0;
  std::uint64_t workingSet = 0;
  std::uint64_t workingSetPeak = 0;
  std::uint64_t privateBytes = 0;
  std::uint64_t pageFileBytes = 0;
  std::uint64_t readBytes = 0;
  std::uint64_t writeBytes = 0;
  std::uint64_t readOperations = 0;
  std::uint64_t writeOperations = 0;
};

// The current user's processes in ascending id order. False when /proc cannot be read.
[[nodiscard]] bool ListOwnProcesses(std::vector<ProcessInfo>& processes);

// Gives every thread of the process the nice value of the class (idle 19, below normal 10,
// normal 0, above normal -5, high -10, realtime -20). False with a Windows error code:
// ERROR_INVALID_PARAMETER for an unknown class or a process that does not exist,
// ERROR_ACCESS_DENIED for a process of another user or a priority the system refuses (raising
// a priority needs privileges).
[[nodiscard]] bool SetProcessPriorityClass(DWORD processId, DWORD priorityClass, DWORD& error);

// ---- names and processor clock ----

// The machine's host name and the current user's login name; empty when unknown.
std::wstring ComputerName();
std::wstring UserName();

// The processor clock in MHz measured from its time-stamp counter over one second of the monotonic
// clock (the call blocks for that second); 0 where the processor has no such counter.
double MeasureProcessorMHz();

}  // namespace plat
