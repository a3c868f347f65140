/*
 * Chooses between cache cleanup, uninstall and the post-installation run, and carries out the last
 * of these. That run settles the install folder, clears leftovers and then performs its steps in a
 * fixed order, writing a step's name to the log before starting it. The install folder is shared
 * state from which the log path and program paths are built, so it must be set before the steps
 * that use it. Most steps return nothing, so one that cannot do its work does not stop those after
 * it.
 */
#include <cstdio>
#include <cwctype>
#include <string>

#include "controller/system/system_work.h"
#include "dialogs/folder_services.h"
#include "platform/com/registration.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/registry/registry.h"
#include "platform/ui/answerer.h"
#include "zudo/pins.h"
#include "zudo/pins_internal.h"

namespace {

// Normally ends with a separator, because names are appended to it directly.
std::wstring g_installFolder;
// While true, SetInstallFolder leaves the folder as it is.
bool g_installFolderForced = false;

std::wstring PinsSetupFolderOf(const std::wstring& module) {
  // Everything up to and including the last separator after the first character; the whole name
  // when there is none.
  const std::size_t last = module.find_last_of(L"/\\");
  // "/opt/vek/pins" gives "/opt/vek/", while "pins" and "/pins" come back whole.
  if (last == std::wstring::npos || last == 0) return module;
  return module.substr(0, last + 1);
}

void PinsSetupSetString(plat::Hive hive, const wchar_t* key, const wchar_t* name, const std::wstring& data) {
  plat::RegKey reg;
  if (reg.Create(hive, key) != ERROR_SUCCESS) return;
  (void)reg.SetString(name, data);
  (void)reg.Flush();
  reg.Close();
}

// Replaces character by character, so the length stays the same and a position found in the result
// is valid in the original. ListFirefoxPrefFolders depends on this.
std::wstring PinsSetupLower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

// ---- install folder ----

void SetInstallFolderForTesting(const std::wstring& folder) {
  // Adds the closing separator when it is missing. An empty folder lifts the override, and the
  // next SetInstallFolder goes by the module path again.
  g_installFolder = folder;
  if (!g_installFolder.empty() && g_installFolder.back() != L'/' && g_installFolder.back() != L'\\')
    g_installFolder += L'/';
  g_installFolderForced = !folder.empty();
}

void SetInstallFolder() {
  if (g_installFolderForced) return;
  g_installFolder = PinsSetupFolderOf(plat::ModulePath());
}

const std::wstring& InstallFolder() { return g_installFolder; }

std::wstring InstallLogPath() { return g_installFolder + kInstallLogName; }

// Deletes the previous run's log too, so it must run before the first LogLine of a run, or that
// line would be lost. Files that do not exist are no concern, as the results are ignored.
void CleanInstallFolder() {
  for (const wchar_t* name : {kInstallLogName, L"components\\compreg.dat", L"components\\xpti.dat", L"xpicleanup.dat"})
    (void)plat::DeleteFile(g_installFolder + name);
  (void)plat::RemoveFolder(g_installFolder + L"extensions");
}

// The presence of the value counts, not its content, provided its size is at most 1024.
// DoRemoveUpgradeKey deletes the value, after which this returns false.
bool IsUpgrade() {
  plat::RegKey key;
  if (key.Open(plat::Hive::LocalMachine, kSetupKey) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  const bool present = key.QueryInfo(L"Upgrade", type, size) == ERROR_SUCCESS && size <= 1024;
  key.Close();
  return present;
}

// ---- shared data folder ----

CSharedDataFolder::CSharedDataFolder(const wchar_t* name) {
  const std::wstring common = plat::KnownFolderPath(plat::KnownFolder::CommonAppData);
  // Without a common data folder m_path stays empty, and Create returns false.
  if (!common.empty()) m_path = common + L"/" + name;
}

bool CSharedDataFolder::Create() const {
  if (m_path.empty()) return false;
  // An existing folder is accepted as it is; CreateSecureFolder runs just for a new one and
  // reports success as 0.
  if (plat::FolderExists(m_path)) return true;
  return CreateSecureFolder(CString(m_path)) == 0;
}

// ---- steps ----

void DoRegisterFileExtension(const CString& installFolder, bool force) {
  DoRegisterDocumentType(installFolder, force);
  DoRegisterDesktopFileType(installFolder.str());
}

void DoCheckGFXMemoryWithWarn() {
  std::uint64_t bytes = 0;
  // An unknown memory size gives no warning.
  if (!pins::CurrentSystem().videoMemory(bytes)) return;
  // The limit is in KiB, hence the division: 67108864 bytes are compared as 65536. The registry is
  // asked about an upgrade just when the memory is below the limit.
  if (bytes / 1024 < kGfxMemoryMinimumKiB && !IsUpgrade())
    ::MessageBoxW(nullptr, PinsString(IDS_GFXMemoryWarning), PinsString(IDS_MinSpecCaption),
                  MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

void DoSetUserAgent() { DoSetUserAgentToken(); }

void DoRegisterWebView(const CString& installFolder) {
  DoSetGeckoKeys(installFolder);
  DoSetUserAgent();
}

void DoDeleteBrowserRegValues() {
  pins::DeleteValues(plat::Hive::CurrentUser, kBrowserKey, {L"Demo run countdown", L"flags", L"Used Count"});
}

void DoSavePathName() { PinsSetupSetString(plat::Hive::LocalMachine, kSetupKey, L"PATH", g_installFolder + L"vek"); }

void DoSaveVersionNumber() { PinsSetupSetString(plat::Hive::LocalMachine, kSetupKey, L"VERSION", L" version 3.11"); }

void DoRemoveUpgradeKey() { pins::DeleteValues(plat::Hive::LocalMachine, kSetupKey, {L"Upgrade"}); }

// A readable registry value wins, even a zero, which the caller treats as unknown. The machine is
// measured when the key or the value cannot be read.
double GetProcessorMHz() {
  plat::RegKey key;
  if (key.Open(plat::Hive::LocalMachine, kProcessorKey) == ERROR_SUCCESS) {
    DWORD mhz = 0;
    const DWORD read = key.QueryDword(L"~MHz", mhz);
    key.Close();
    if (read == ERROR_SUCCESS) return static_cast<double>(mhz);
  }
  return pins::CurrentSystem().measuredProcessorMHz();
}

// Returns one preferences folder for each matching browser key whose Plugins value can be read.
// Without a Mozilla key the list is empty, and DoAddFirefoxUserAgent then copies nothing.
std::vector<std::wstring> ListFirefoxPrefFolders() {
  std::vector<std::wstring> folders;
  std::vector<std::wstring> browsers;
  {
    plat::RegKey mozilla;
    if (mozilla.Open(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla") != ERROR_SUCCESS) return folders;
    if (mozilla.EnumSubkeys(browsers) != ERROR_SUCCESS) return folders;
  }
  for (const std::wstring& browser : browsers) {
    // The name may appear anywhere in the key, so "Mozilla Firefox 3.0" matches; the letter case
    // must agree.
    if (browser.find(L"Firefox") == std::wstring::npos && browser.find(L"Flock") == std::wstring::npos) continue;
    plat::RegKey key;
    if (key.Open(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla\\" + browser + L"\\Extensions") != ERROR_SUCCESS)
      continue;
    std::wstring plugins;
    const DWORD read = key.QueryString(L"Plugins", plugins, 520);
    key.Close();
    if (read != ERROR_SUCCESS) continue;
    // Only the word is matched without case: the rest of the path keeps its letters, which matter
    // to this file system.
    const std::wstring lower = PinsSetupLower(plugins);
    std::wstring folder;
    std::size_t from = 0;
    for (std::size_t at = lower.find(L"plugins"); at != std::wstring::npos; at = lower.find(L"plugins", from)) {
      // Copies the stretch before the match and puts the new folder in place of the word:
      // "C:\Firefox\Plugins" becomes "C:\Firefox\defaults\pref". Then from skips the seven letters
      // of "plugins", so the search goes on behind them.
      folder += plugins.substr(from, at - from) + L"defaults\\pref";
      from = at + 7;
    }
    // Adds what follows the last match. With no match from is still 0, and the path stays
    // unchanged.
    plugins = folder + plugins.substr(from);
    folders.push_back(plugins);
  }
  return folders;
}

void DoAddFirefoxUserAgent() {
  for (const std::wstring& folder : ListFirefoxPrefFolders()) {
    // The folder's end is trimmed first so that the file name is joined with exactly one
    // separator.
    const std::wstring target = pins::TrimFolderEnd(folder) + L"\\local-ver.js";
    LogLine(InstallLogPath(), L"=> Install %s\n", target.c_str());
    (void)plat::CopyFile(g_installFolder + L"defaults\\pref\\local-ver.js", target, true);
  }
}

void DoCheckProcessorWithWarn(bool upgrade) {
  const double mhz = GetProcessorMHz();
  // Zero means the clock is unknown and must not be taken for a slow processor.
  if (mhz > 0 && mhz < kProcessorMinimumMHz && !upgrade)
    ::MessageBoxW(nullptr, PinsString(IDS_ProcessorWarning), PinsString(IDS_MinSpecCaption),
                  MB_OK | MB_ICONINFORMATION | MB_TASKMODAL | MB_TOPMOST);
}

// ---- the run ----

int RunPostInstallation() {
  CSharedDataFolder shared(L"Vek");
  shared.Create();
  // Must come before the cleanup and the log path, as both are built from the folder set here.
  SetInstallFolder();
  CleanInstallFolder();
  const std::wstring log = InstallLogPath();
  const CString folder(g_installFolder);
  // Kept in a local because the registry value is deleted further down, before the processor check
  // needs the answer.
  const bool upgrade = IsUpgrade();

  LogLine(log, L"Post installation process started.\n");
  LogLine(log, L"DoRegisterFileExtension()\n");
  DoRegisterFileExtension(folder, true);
  LogLine(log, L"DoCheckGFXMemoryWithWarn()\n");
  DoCheckGFXMemoryWithWarn();
  LogLine(log, L"DoRegisterMozillaValues()\n");
  DoRegisterMozillaValues();
  LogLine(log, L"DoRegisterWebView()\n");
  DoRegisterWebView(folder);
  LogLine(log, L"DoSetUserAgent()\n");
  DoSetUserAgent();
  LogLine(log, L"DoDeleteBrowserRegValues()\n");
  DoDeleteBrowserRegValues();
  LogLine(log, L"DoSavePathName()\n");
  DoSavePathName();
  LogLine(log, L"DoSaveVersionNumber()\n");
  DoSaveVersionNumber();
  LogLine(log, L"DoUpdateLastVKXUrlFromIECookie()\n");
  DoUpdateLastVKXUrlFromIECookie(log);
  LogLine(log, L"EDoUpdateEmailAddressFromIECookie()\n");
  DoUpdateEmailAddressFromIECookie(log);
  LogLine(log, L"DoAddFirefoxUserAgent()\n");
  DoAddFirefoxUserAgent();
  LogLine(log, L"Post installation process succesfully finished.\n");
  // A package's scripts run as root without a user session: the browser is not started then.
  if (upgrade && !pins::CurrentSystem().runsAsRoot()) pins::StartProgram(g_installFolder + L"vek", {}, 0);
  // The graphics memory check asks the registry itself through IsUpgrade, so the value may go just
  // after that step has run.
  LogLine(log, L"DoRemoveUpgradeKey()\n");
  DoRemoveUpgradeKey();
  LogLine(log, L"DoDumpVekRegistryIfDebug(false)\n");
  // Runs after the browser settings have been written, so the dump shows them as this run leaves
  // them.
  DoDumpVekRegistryIfDebug(false);
  LogLine(log, L"register generator.\n");
  pins::StartProgram(g_installFolder + L"vekc", {L"/RegServer"}, kRegistrationWaitMs);

  // The two video filters are decoded in-process here; their lines stay in the log.
  for (const wchar_t* filter : {L"FLVSplitter.ax", L"ffdshow.ax"}) {
    const std::wstring parameters = L"/s \"" + g_installFolder + filter + L"\"";
    LogLine(log, L"regsvr32.exe %s\n", parameters.c_str());
  }
  const std::wstring component = g_installFolder + L"components/liblumoRemoteControl.so";
  LogLine(log, L"regsvr32.exe %s\n", (L"/s \"" + component + L"\"").c_str());
  const HRESULT hr = pins::CurrentSystem().registerComponent(component);
  // These three results are told on stderr; other results are not reported here, and in either
  // case the run goes on and returns 0.
  if (hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_TIMEOUT) || hr == E_FAIL)
    std::fprintf(stderr, "pins: the registration of %s did not run to its end (0x%08X)\n",
                 plat::WideToUtf8(component).c_str(), static_cast<unsigned>(hr));

  DoCheckProcessorWithWarn(upgrade);
  return 0;
}

// The whole command line is compared, in either letter case: "s" cleans the cache, while "S U", an
// unknown word or an empty line leads to the post-installation run.
int RunPins(const CString& commandLine) {
  if (commandLine.CompareNoCase(L"S") == 0) return RunCacheCleanup();
  if (commandLine.CompareNoCase(L"U") == 0) return RunUninstall();
  return RunPostInstallation();
}
