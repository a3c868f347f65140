/*
 * Connects the program with the system it runs on: it records the program folder, registers the
 * document type, silences and restores a system sound, maintains browser keys and collects facts
 * about the machine. Most functions open a registry key, do their work and give up quietly when
 * the key is not available. Settings carry values between calls: DoSetProgramFolder stores the
 * folder DoSaveInstallPath reads, and DoMuteDefaultSound saves the sound DoRestoreDefaultSound
 * writes back. Machine facts go into the shared CSystemInfo.
 */
#include "controller/system/system_work.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/system_info.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/convert.h"

namespace {

constexpr const wchar_t* kSetupKey = L"SOFTWARE\\Vek\\Vek Setup";
constexpr const wchar_t* kPostPlatformKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\User Agent\\Post Platform";
constexpr const wchar_t* kDefaultSoundKey = L"AppEvents\\Schemes\\Apps\\.Default\\.Default\\.Current";
constexpr const wchar_t* kProcessorKey = L"Hardware\\Description\\System\\CentralProcessor\\0";
constexpr const wchar_t* kOpenMyFileCommandKey = L"VKXFile\\Shell\\Open My File\\Command";

// Creates the key only when opening fails. A root that maps to no hive answers false.
bool SystemWorkOpenForSetting(HKEY root, const wchar_t* path, plat::RegKey& key) {
  const std::optional<plat::Hive> hive = plat::HiveOf(root);
  if (!hive) return false;
  return key.Open(*hive, path) == ERROR_SUCCESS || key.Create(*hive, path) == ERROR_SUCCESS;
}

CSystemInfo& SystemWorkInfo() { return *CSystemInfo::GetInstance(); }

}  // namespace

// A null name means the key's default value. A null text makes sure the key exists, writes no
// value and still answers true.
bool SetRegistryString(HKEY root, const wchar_t* path, const wchar_t* name, const wchar_t* text) {
  plat::RegKey key;
  if (!SystemWorkOpenForSetting(root, path, key)) return false;
  if (!text) return true;
  const bool ok = key.SetString(name ? name : L"", text) == ERROR_SUCCESS;
  key.Close();
  return ok;
}

// The answer reports the write alone; a failed flush does not change it.
bool SetRegistryDword(HKEY root, const wchar_t* path, const wchar_t* name, DWORD value) {
  plat::RegKey key;
  if (!SystemWorkOpenForSetting(root, path, key)) return false;
  const bool ok = key.SetDword(name ? name : L"", value) == ERROR_SUCCESS;
  (void)key.Flush();
  key.Close();
  return ok;
}

void DoSetProgramFolder() {
  const std::wstring module = plat::ModulePath();
  const std::size_t last = module.find_last_of(L"/\\");
  // The last separator is kept, because the other functions append file names directly:
  // "/opt/vek/prog" gives "/opt/vek/".
  const std::wstring folder = last == std::wstring::npos || last == 0 ? module : module.substr(0, last + 1);
  // Must come before DoSaveInstallPath, which takes the folder from this setting.
  CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString(folder));
  DoSaveInstallPath();
  (void)::chdir(plat::NativePath(folder).c_str());
}

// The PATH value names the program file, not just the folder, so the folder setting has to end
// with a separator.
void DoSaveInstallPath() {
  const CString folder = CVekSettings::GetInstance()->GetText(VS_ProgramFolder);
  plat::RegKey key;
  if (!SystemWorkOpenForSetting(HKEY_LOCAL_MACHINE, kSetupKey, key)) return;
  (void)key.SetString(L"PATH", folder.str() + kProgramFileName);
  (void)key.Flush();
  key.Close();
}

// Two checks can end this early. Without force, an existing .vkx key is left alone, whoever made
// it; with force, nothing is written when the open command already matches this program's
// location.
void DoRegisterDocumentType(const CString& folder, bool force) {
  {
    plat::RegKey existing;
    if (existing.Open(plat::Hive::ClassesRoot, L".vkx") == ERROR_SUCCESS && !force) return;
  }
  const std::wstring program = folder.str() + kProgramFileName;
  const std::wstring icon = folder.str() + L"logo.ico";
  // This form is also what the check below compares with, so changing it makes a forced call write
  // every key again. For a program P the three commands are P "%1", "P" %1 and "P" "%1".
  const std::wstring openCommand = program + L" \"%1\"";
  const std::wstring shellCommand = L"\"" + program + L"\" %1";
  const std::wstring applicationCommand = L"\"" + program + L"\" \"%1\"";

  plat::RegKey current;
  if (current.Open(plat::Hive::ClassesRoot, kOpenMyFileCommandKey) == ERROR_SUCCESS) {
    std::wstring command;
    if (current.QueryString(L"", command, 512) == ERROR_SUCCESS && command == openCommand) return;
  }

  // The extension's key only names the class VKXFile; the icon and the commands hang below that
  // class.
  SetRegistryString(HKEY_CLASSES_ROOT, L".vkx", nullptr, L"VKXFile");
  SetRegistryString(HKEY_CLASSES_ROOT, L"VKXFile", nullptr, L"Vek File");
  SetRegistryDword(HKEY_CLASSES_ROOT, L"VKXFile", L"BrowserFlags", 8);
  SetRegistryDword(HKEY_CLASSES_ROOT, L"VKXFile", L"EditFlags", 0x10000);
  SetRegistryString(HKEY_CLASSES_ROOT, L"VKXFile\\DefaultIcon", nullptr, icon.c_str());
  SetRegistryString(HKEY_CLASSES_ROOT, kOpenMyFileCommandKey, nullptr, openCommand.c_str());
  SetRegistryString(HKEY_CLASSES_ROOT, L"VKXFile\\Shell\\Open My File", nullptr, L"Open with Vek");
  SetRegistryString(HKEY_CLASSES_ROOT, L"VKXFile\\Shell\\Open\\command", nullptr, shellCommand.c_str());
  const std::wstring applicationKey =
      std::wstring(L"Software\\Classes\\Applications\\") + kProgramFileName + L"\\shell\\open\\command";
  // Written for the current user, unlike the class keys above.
  SetRegistryString(HKEY_CURRENT_USER, applicationKey.c_str(), nullptr, applicationCommand.c_str());
  SetRegistryString(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.VKX",
                    L"Application", kProgramFileName);
}

void DoMuteDefaultSound() {
  CVekSettings* settings = CVekSettings::GetInstance();
  plat::RegKey key;
  if (key.Open(plat::Hive::CurrentUser, kDefaultSoundKey) != ERROR_SUCCESS) return;
  std::wstring sound;
  const bool read = key.QueryString(L"", sound, 4096) == ERROR_SUCCESS;
  // The old copy goes first, so when the sound is empty, unreadable or too long there is nothing
  // for DoRestoreDefaultSound to write back.
  settings->ClearText(VS_SavedSystemSound);
  // Two bytes for each character and the terminator: 1022 characters make 2046 bytes and pass,
  // 1023 make 2048 and do not.
  const std::size_t bytes = (sound.size() + 1) * 2;
  // A value of 2048 bytes or more is not one this program could restore: leave it alone.
  if (read && !sound.empty() && bytes < 2048) {
    // Saved before the registry value is blanked, since afterwards this setting is the only source
    // for the restore.
    settings->SetText(VS_SavedSystemSound, CString(sound));
    (void)key.SetString(L"", L"", REG_EXPAND_SZ);
    (void)key.Flush();
  }
  key.Close();
}

void DoRestoreDefaultSound() {
  CVekSettings* settings = CVekSettings::GetInstance();
  const CString saved = settings->GetText(VS_SavedSystemSound);
  // No saved sound means nothing was muted, and the user's current sound stays untouched.
  if (saved.IsEmpty()) return;
  plat::RegKey key;
  if (key.Open(plat::Hive::CurrentUser, kDefaultSoundKey) != ERROR_SUCCESS) return;
  (void)key.SetString(L"", saved.str(), REG_EXPAND_SZ);
  key.Close();
}

void DoRemoveUserAgentTokens() {
  plat::RegKey key;
  if (key.Open(plat::Hive::LocalMachine, kPostPlatformKey) != ERROR_SUCCESS) return;
  // The names are collected first and deleted afterwards, because deleting during an enumeration
  // shifts the positions of the remaining values.
  std::vector<plat::RegValueInfo> values;
  if (key.EnumValues(values) != ERROR_SUCCESS) return;
  for (const plat::RegValueInfo& value : values)
    if (value.name.size() <= 16383 && value.name.find(L"Vek") != std::wstring::npos) (void)key.DeleteValue(value.name);
  (void)key.Flush();
  key.Close();
}

// The token is the value's name, not its text. It contains "Vek", which is how
// DoRemoveUserAgentTokens finds it again.
void DoSetUserAgentToken() { SetRegistryString(HKEY_LOCAL_MACHINE, kPostPlatformKey, L"Vek/3.11", L""); }

// The folder must end with a separator, as the names are appended directly.
void DoSetGeckoKeys(const CString& folder) {
  const std::wstring base = folder.str();
  SetRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Mozilla\\Vek", L"GeckoVer", L"1.0.1");
  SetRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Mozilla\\Vek\\bin", L"PathToExe", (base + L"vekwebview").c_str());
  SetRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Mozilla\\Vek\\Extensions", L"Plugins", (base + L"plugins").c_str());
  SetRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Mozilla\\Vek\\Extensions", L"Components",
                    (base + L"components").c_str());
}

// On failure the answer is false and the caller's string is unchanged.
bool GetWebviewProfileFolder(CString* out) {
  // The folder the web view program itself starts with: application data, Mozilla/Webview.
  if (!out) return false;
  const std::wstring appData = plat::KnownFolderPath(plat::KnownFolder::AppData);
  if (appData.empty()) return false;
  *out = CString(appData + L"/Mozilla/Webview");
  return true;
}

void DoReadDiskSpace(const CString& folder) {
  // Counted as the system's disk call counts: a cluster is the allocation unit, a sector 512 bytes,
  // and cluster counts stop at the largest 32-bit count.
  CSystemInfo& info = SystemWorkInfo();
  plat::DiskSpace space;
  // A missing folder, a failed call or a block size of 0 all lead to zeroed values, and the checks
  // on cluster below then avoid dividing by 0.
  if (folder.IsEmpty() || !plat::GetDiskSpace(folder.str(), space) || space.blockSize == 0) space = plat::DiskSpace();
  constexpr std::uint64_t kMaxCount = 0xFFFFFFFFu;
  const std::uint64_t cluster = space.blockSize;
  info.bytesPerSector = cluster ? 512 : 0;
  // A block of 4096 bytes gives 8 sectors; one smaller than 512 still counts as 1.
  info.sectorsPerCluster = cluster ? static_cast<std::uint32_t>(std::max<std::uint64_t>(1, cluster / 512)) : 0;
  info.freeClusters = cluster ? static_cast<std::uint32_t>(std::min(space.freeToCaller / cluster, kMaxCount)) : 0;
  info.totalClusters = cluster ? static_cast<std::uint32_t>(std::min(space.total / cluster, kMaxCount)) : 0;
  // Dividing by 1024 first gives KB directly: 262144 free clusters of 4096 bytes give 256 * 512 *
  // 8 = 1048576 KB. A remainder below 1024 clusters is dropped. The cast makes the product 64 bits
  // wide.
  info.freeSpaceKB = static_cast<std::uint64_t>(info.freeClusters / 1024) * info.bytesPerSector * info.sectorsPerCluster;
}

// Tries three sources for the speed in turn: the registry, the value saved in the settings, and a
// measurement.
void DoReadProcessorInfo() {
  CSystemInfo& info = SystemWorkInfo();
  CVekSettings* settings = CVekSettings::GetInstance();
  plat::RegKey key;
  DWORD mhz = 0;
  if (key.Open(plat::Hive::LocalMachine, kProcessorKey) == ERROR_SUCCESS && key.QueryDword(L"~MHz", mhz) == ERROR_SUCCESS) {
    info.processorMHz = static_cast<float>(mhz);
    std::wstring text;
    // A missing text becomes empty here; "Unknown" is used only when the registry gives no speed.
    info.processorVendor = key.QueryString(L"VendorIdentifier", text, 512) == ERROR_SUCCESS ? CString(text) : CString();
    text.clear();
    info.processorName = key.QueryString(L"ProcessorNameString", text, 512) == ERROR_SUCCESS ? CString(text) : CString();
    settings->SetValue(VS_CPUSpeed, info.processorMHz);
    return;
  }
  // 0 means no speed is known yet. The measured value is saved, so later calls with this setting
  // skip the measurement.
  if (settings->GetValue(VS_CPUSpeed) == 0.0f) {
    info.processorMHz = static_cast<float>(plat::MeasureProcessorMHz());
    settings->SetValue(VS_CPUSpeed, info.processorMHz);
  } else {
    info.processorMHz = settings->GetValue(VS_CPUSpeed);
  }
  info.processorVendor = CString(L"Unknown");
  info.processorName = CString(L"Unknown");
}

void DoCollectSystemInfo(const CString& cacheFolder) {
  CSystemInfo& info = SystemWorkInfo();
  // Reads the disk that holds the cache folder, not the program's own.
  DoReadDiskSpace(cacheFolder);
  info.computerName = CString(plat::ComputerName());
  info.userName = CString(plat::UserName());
  // This system keeps no hardware profiles: the profile id stays as it was.
  DoReadProcessorInfo();
}
