/*
 * Supplies what the setup steps need from the machine and the user: memory and clock figures, the
 * root check, program start, component registration, message texts and small registry and path
 * helpers. The machine's parts sit in a set that SetPinsSystem can replace. CurrentSystem copies
 * that set under a mutex and fills the empty places with the defaults defined here. Callers fetch
 * the set anew when they need it, so a replacement takes effect from the next call on.
 */
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/com/registration.h"
#include "platform/fs/fs.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/convert.h"
#include "zudo/pins.h"
#include "zudo/pins_internal.h"

// Handed to the spawn calls, so a started program inherits this process's environment.
extern char** environ;

namespace {

// Guards the object behind PinsPlatformSystem. That function does not lock by itself, so take this
// mutex before using the reference it returns.
std::mutex g_pinsPlatformMutex;

PinsSystem& PinsPlatformSystem() {
  // Never deleted, so it can still be used while other static objects are being destroyed at exit.
  static auto* system = new PinsSystem();
  return *system;
}

bool PinsPlatformVideoMemory(std::uint64_t& bytes) {
  // Just the first adapter counts. A size of zero is taken as unknown: the result is false and
  // bytes stays untouched.
  const std::vector<plat::VideoAdapter> adapters = plat::ListVideoAdapters();
  if (adapters.empty() || adapters.front().memoryBytes == 0) return false;
  bytes = adapters.front().memoryBytes;
  return true;
}

// The processor's rated clock: the highest frequency the kernel's frequency driver allows, else
// what /proc/cpuinfo reports for the first processor.
double PinsPlatformProcessorMHz() {
  std::ifstream maxFreq("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  unsigned long long kHz = 0;
  // The driver reports kHz, and the integer division cuts the rest off: 2999999 becomes 2999 MHz.
  if (maxFreq >> kHz && kHz > 0) return static_cast<double>(kHz / 1000);
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("cpu MHz", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) break;
    // The fraction is dropped here as well, so "cpu MHz : 2400.9" gives 2400.
    return static_cast<double>(static_cast<unsigned long long>(std::strtod(line.c_str() + colon + 1, nullptr)));
  }
  // Zero means unknown, and DoCheckProcessorWithWarn gives no warning for it.
  return 0.0;
}

// The result tells whether the program could be started, not how it ended: a failing exit status
// and a run past the time limit both return true. A program that outlasts the wait is not killed.
bool PinsPlatformStart(const std::wstring& program, const std::vector<std::wstring>& args, DWORD waitMs) {
  // A bare name is looked up on PATH, as a shell would.
  const bool bare = program.find_first_of(L"/\\") == std::wstring::npos;
  const std::string path = bare ? plat::WideToUtf8(program) : plat::NativePath(program);
  std::vector<std::string> strings{path};
  for (const std::wstring& a : args) strings.push_back(plat::WideToUtf8(a));
  std::vector<char*> argv;
  // The pointers are taken once strings is complete, since a later push_back could move the
  // strings and leave argv pointing at freed memory. The list must end with a null pointer.
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (waitMs == 0) {
    // A program left running gets a session of its own, apart from the installer's.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  }
  // A program of the install folder runs in that folder.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // "/opt/vek/vekc" gives "/opt/vek/". A bare name has no folder of its own, so the program keeps
  // the current one.
  const std::string folder = bare ? std::string() : path.substr(0, path.rfind('/') + 1);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int rc = bare ? ::posix_spawnp(&pid, path.c_str(), &actions, &attr, argv.data(), environ)
                      : ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The spawn functions return the error number itself and do not set pid to a usable value on
  // failure.
  if (rc != 0) {
    std::fprintf(stderr, "pins: %s could not be started\n", path.c_str());
    return false;
  }
  if (waitMs == 0) return true;
  // The steady clock keeps a change of the system time from shortening or stretching the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // An interrupted call is tried again. Another error means there is no child left to collect,
    // so the wait ends.
    if (done == pid || (done < 0 && errno != EINTR)) {
      // Status 127 is the customary sign that the child process could not execute the program.
      if (done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 127)
        std::fprintf(stderr, "pins: %s could not be started\n", path.c_str());
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    ::usleep(20000);
  }
  std::fprintf(stderr, "pins: %s did not end within %u ms\n", path.c_str(), static_cast<unsigned>(waitMs));
  return true;
}

}  // namespace

// Replaces the whole set. Parts left empty fall back to the defaults when CurrentSystem is called.
void SetPinsSystem(PinsSystem system) {
  std::scoped_lock lock(g_pinsPlatformMutex);
  PinsPlatformSystem() = std::move(system);
}

CString PinsString(UINT id) {
  switch (id) {
    case IDS_GFXMemoryWarning:
      return L"Your graphics card appears to have insufficient memory. Vek may not run smoothly.";
    case IDS_MinSpecCaption: return L"Vek Installation - minimum spec warning";
    case IDS_RunAsAdministrator:
      return L"Please run Vek at least once as administrator directly after installation\nin order to set cache "
             L"permissions correctly.";
    case IDS_DefaultTitle: return L"Vek Installation";
    case IDS_DirectXCaption: return L"Vek Installation, DirectX Version";
    case IDS_DirectXRequired:
      return L"Vek requires DirectX 8.0 or later. Please install it from the operating system vendor's DirectX "
             L"page.";
    case IDS_ProcessorWarning:
      return L"This computer's processor is not fast enough for Vek.\r\nInstallation will continue but Vek may not "
             L"run smoothly.";
    case IDS_WaitFewMoments: return L"Please wait a few moments";
    case IDS_HelpPage: return L"Please see the Vek help pages for assistance.";
    case IDS_KeepPreferences: return L"Do you want to keep your Vek preferences and cache?";
    case IDS_UninstallCaption: return L"Uninstalling Vek ";
    default: return CString();
  }
}

namespace pins {

PinsSystem CurrentSystem() {
  PinsSystem set;
  {
    // The lock covers just the copy. The parts are called later without it, so one of them may
    // itself call CurrentSystem without blocking.
    std::scoped_lock lock(g_pinsPlatformMutex);
    set = PinsPlatformSystem();
  }
  if (!set.videoMemory) set.videoMemory = PinsPlatformVideoMemory;
  if (!set.measuredProcessorMHz) set.measuredProcessorMHz = PinsPlatformProcessorMHz;
  if (!set.runsAsRoot) set.runsAsRoot = [] { return ::geteuid() == 0; };
  if (!set.startProgram) set.startProgram = PinsPlatformStart;
  if (!set.registerComponent)
    set.registerComponent = [](const std::wstring& library) {
      return plat::com::RunLibraryRegistration(library, false, kRegistrationWaitMs);
    };
  return set;
}

bool StartProgram(const std::wstring& program, const std::vector<std::wstring>& args, DWORD waitMs) {
  return CurrentSystem().startProgram(program, args, waitMs);
}

// An empty HOME counts as unset, and the account database is asked next.
std::wstring ProfileFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return plat::Utf8ToWide(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return plat::Utf8ToWide(pw->pw_dir);
  return {};
}

std::wstring UserName() {
  if (std::wstring name = plat::UserName(); !name.empty()) return name;
  const char* user = std::getenv("USER");
  return user ? plat::Utf8ToWide(user) : std::wstring();
}

// Results of the single deletions are ignored, so a value that is already gone does not stop the
// others.
void DeleteValues(plat::Hive hive, const wchar_t* key, std::initializer_list<const wchar_t*> names) {
  plat::RegKey reg;
  if (reg.Open(hive, key) != ERROR_SUCCESS) return;
  for (const wchar_t* name : names) (void)reg.DeleteValue(name);
  (void)reg.Flush();
  reg.Close();
}

std::wstring TrimFolderEnd(std::wstring folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/' || folder.back() == L' ')) folder.pop_back();
  // "/opt/my vek/ /" becomes "/opt/my vek": inner blanks stay. A lone "/" becomes empty.
  return folder;
}

}  // namespace pins
