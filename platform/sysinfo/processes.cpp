/*
 * Builds a list of the user's own processes from the text files under /proc and changes the
 * scheduling priority of a process. For listing, numeric folder names give the ids; the status
 * text is checked for ownership before the stat line is split and its fields are converted to
 * Windows units. Setting a priority uses the same ownership check, then walks the process's
 * threads. Nothing is cached between calls, so a process can vanish between two reads, and both
 * paths allow for that.
 */
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/sysinfo/sysinfo.h"
#include "platform/sysinfo/sysinfo_internal.h"
#include "platform/text/convert.h"

namespace plat {

namespace {

using sysdetail::FindKeyNumber;
using sysdetail::ReadSmallFile;

constexpr std::uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;  // 1970-01-01 in FILETIME units

std::string ProcPath(DWORD pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// The numeric entries of a /proc folder, ascending.
std::vector<DWORD> NumericEntries(const std::string& folder) {
  std::vector<DWORD> ids;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return ids;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(entry->d_name, &end, 10);
    // Names such as "self" or "12a" fail the full-number test; 0 and values beyond a DWORD are
    // dropped.
    if (end != entry->d_name && *end == '\0' && id > 0 && id <= 0xFFFFFFFFul) ids.push_back(static_cast<DWORD>(id));
  }
  closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// An fd folder that cannot be opened counts as 0 open files.
DWORD CountOpenFiles(DWORD pid) {
  DWORD count = 0;
  DIR* dir = opendir(ProcPath(pid, "fd").c_str());
  if (!dir) return 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

// Whether the "Uid:" line of a status text gives our user as both the real and the effective user.
bool IsOwnStatus(const std::string& status) {
  // The leading newline ties the match to a line start; the 5 added below is the length of
  // "\nUid:".
  const std::size_t pos = status.find("\nUid:");
  if (pos == std::string::npos) return false;
  unsigned long real = 0, effective = 0;
  if (std::sscanf(status.c_str() + pos + 5, "%lu %lu", &real, &effective) != 2) return false;
  // A set-user-ID program of another user, run by us, has a different effective user and so is not
  // counted as ours.
  return real == getuid() && effective == getuid();
}

int NiceOfClass(DWORD priorityClass) {
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS: return 19;
    case BELOW_NORMAL_PRIORITY_CLASS: return 10;
    case NORMAL_PRIORITY_CLASS: return 0;
    case ABOVE_NORMAL_PRIORITY_CLASS: return -5;
    case HIGH_PRIORITY_CLASS: return -10;
    case REALTIME_PRIORITY_CLASS: return -20;
    // Outside the nice range of -20 to 19, so the caller can tell an unknown class by a value
    // above 19.
    default: return 100;
  }
}

// Maps the nice values of NiceOfClass to a base priority: 19 gives 4, 10 gives 6, 0 gives 8, -5
// gives 10; -10 and -20 both give 13.
DWORD BasePriorityOfNice(int nice) {
  if (nice >= 15) return 4;
  if (nice >= 5) return 6;
  if (nice > -3) return 8;
  if (nice > -8) return 10;
  return 13;
}

std::uint64_t BootTimeSeconds() {
  const auto stat = ReadSmallFile("/proc/stat");
  return stat ? FindKeyNumber(*stat, "btime").value_or(0) : 0;
}

// Fields 3 onwards of a /proc/<pid>/stat line, after the name (which may hold blanks and
// parentheses, hence the last ")").
bool SplitStat(const std::string& stat, std::string& comm, std::vector<std::string>& fields) {
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  // For "7 (a) b) S 1" the name is "a) b" and fields[0] becomes "S".
  comm = stat.substr(open + 1, close - open - 1);
  fields.clear();
  std::size_t pos = close + 1;
  while (pos < stat.size()) {
    while (pos < stat.size() && (stat[pos] == ' ' || stat[pos] == '\n')) ++pos;
    const std::size_t end = stat.find_first_of(" \n", pos);
    // The check stops the trailing newline from adding an empty field.
    if (pos < stat.size()) fields.push_back(stat.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end == std::string::npos ? stat.size() : end;
  }
  // Field 3 sits at index 0, so field 24 needs 22 entries; Field and ReadProcess index without
  // further checks.
  return fields.size() >= 22;  // up to rss
}

// The kernel keeps 15 characters of a program's name; a name that long may have been cut, and
// then the file name of the program, when it starts with them, is the whole name.
std::string FullName(DWORD pid, const std::string& comm) {
  if (comm.size() < 15) return comm;
  char target[4096];
  const ssize_t length = readlink(ProcPath(pid, "exe").c_str(), target, sizeof target - 1);
  if (length <= 0) return comm;
  std::string path(target, static_cast<std::size_t>(length));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  const std::string file = path.substr(path.rfind('/') + 1);
  // "gnome-terminal-" becomes "gnome-terminal-server"; a script, whose exe is its interpreter,
  // keeps the short name.
  return file.compare(0, comm.size(), comm) == 0 ? file : comm;
}

std::uint64_t Field(const std::vector<std::string>& fields, std::size_t statIndex) {
  // fields[0] is stat's field 3.
  return std::strtoull(fields[statIndex - 3].c_str(), nullptr, 10);
}

std::optional<ProcessInfo> ReadProcess(DWORD pid, std::uint64_t bootTime, long ticksPerSecond, long pageSize) {
  const auto status = ReadSmallFile(ProcPath(pid, "status"));
  if (!status || !IsOwnStatus(*status)) return std::nullopt;
  const auto stat = ReadSmallFile(ProcPath(pid, "stat"));
  std::string comm;
  std::vector<std::string> fields;
  if (!stat || !SplitStat(*stat, comm, fields)) return std::nullopt;

  ProcessInfo info;
  info.processId = pid;
  info.name = Utf8ToWide(FullName(pid, comm));
  info.parentProcessId = static_cast<DWORD>(Field(fields, 4));
  // Fields 10 and 12 are the process's own minor and major faults; 11 and 13 belong to its
  // waited-for children and are left out.
  info.pageFaults = Field(fields, 10) + Field(fields, 12);
  // At 100 ticks per second one tick is 100000 units of 100 ns, so 250 ticks become 25000000, or
  // 2.5 s.
  const std::uint64_t toHundredNs = ticksPerSecond > 0 ? 10000000ull / static_cast<std::uint64_t>(ticksPerSecond) : 0;
  info.userTime = Field(fields, 14) * toHundredNs;
  info.kernelTime = Field(fields, 15) * toHundredNs;
  // The nice value may be negative, which the unsigned Field cannot give.
  info.nice = std::atoi(fields[19 - 3].c_str());
  info.basePriority = BasePriorityOfNice(info.nice);
  info.threadCount = static_cast<DWORD>(Field(fields, 20));
  // Field 22 counts ticks since boot, so it gives a date only together with a known boot time.
  if (bootTime > 0)
    info.startTime = kFileTimeOfUnixEpoch + bootTime * 10000000ull + Field(fields, 22) * toHundredNs;
  info.virtualBytes = Field(fields, 23);
  info.workingSet = Field(fields, 24) * static_cast<std::uint64_t>(pageSize);

  // These status lines are in kB; a missing line counts as 0.
  info.virtualBytesPeak = FindKeyNumber(*status, "VmPeak").value_or(0) * 1024;
  info.workingSetPeak = FindKeyNumber(*status, "VmHWM").value_or(0) * 1024;
  info.privateBytes = FindKeyNumber(*status, "RssAnon").value_or(0) * 1024;
  info.pageFileBytes = FindKeyNumber(*status, "VmSwap").value_or(0) * 1024;

  // The io file can be unreadable even for a process whose stat is not; the process then stays in
  // the list without these counts.
  if (const auto io = ReadSmallFile(ProcPath(pid, "io"))) {
    info.readBytes = FindKeyNumber(*io, "rchar").value_or(0);
    info.writeBytes = FindKeyNumber(*io, "wchar").value_or(0);
    info.readOperations = FindKeyNumber(*io, "syscr").value_or(0);
    info.writeOperations = FindKeyNumber(*io, "syscw").value_or(0);
  }
  info.handleCount = CountOpenFiles(pid);
  return info;
}

}  // namespace

bool ListOwnProcesses(std::vector<ProcessInfo>& processes) {
  processes.clear();
  // Without this test a system with no readable /proc would look like one with no processes.
  if (access("/proc/self/stat", R_OK) != 0) return false;
  const std::uint64_t bootTime = BootTimeSeconds();
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // A process may end while it is read; it is then left out.
  for (DWORD pid : NumericEntries("/proc"))
    if (auto info = ReadProcess(pid, bootTime, ticksPerSecond, pageSize)) processes.push_back(std::move(*info));
  return true;
}

bool SetProcessPriorityClass(DWORD processId, DWORD priorityClass, DWORD& error) {
  const int nice = NiceOfClass(priorityClass);
  if (nice > 19) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  const auto status = ReadSmallFile(ProcPath(processId, "status"));
  if (!status) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (!IsOwnStatus(*status)) {
    error = ERROR_ACCESS_DENIED;
    return false;
  }
  // A nice value belongs to one thread: every thread of the process gets it.
  bool anySet = false;
  for (DWORD tid : NumericEntries(ProcPath(processId, "task"))) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) {
      anySet = true;
      continue;
    }
    if (errno == ESRCH) continue;  // the thread ended meanwhile
    error = (errno == EPERM || errno == EACCES) ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
    return false;
  }
  // No thread was left to change, as when the process ends after the status check.
  if (!anySet) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  return true;
}

}  // namespace plat
