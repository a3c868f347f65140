// pins: the setup program that the installer runs from the install folder. No argument: the
// post-installation steps; "U": the uninstall clean-up; "S": the cache clean-up. Every mode runs on
// one thread and ends with 0, whatever a step met.
//
// Here the install folder is the folder of the running program, registry values go to the hives
// under $VEK_HOME, the file type is also offered to the desktop (a desktop entry and a
// shared-mime-info package under $XDG_DATA_HOME), the page-renderer host registers itself with
// "vekc /RegServer" and the remote-control component through its library's registration entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "zudo/cookie_file/cookie_file.h"

// ---- strings of the program ----
inline constexpr UINT IDS_GFXMemoryWarning = 101;
inline constexpr UINT IDS_MinSpecCaption = 102;
inline constexpr UINT IDS_RunAsAdministrator = 103;
inline constexpr UINT IDS_DefaultTitle = 104;
inline constexpr UINT IDS_DirectXCaption = 105;
inline constexpr UINT IDS_DirectXRequired = 106;
inline constexpr UINT IDS_ProcessorWarning = 107;
inline constexpr UINT IDS_WaitFewMoments = 108;
inline constexpr UINT IDS_HelpPage = 109;
inline constexpr UINT IDS_KeepPreferences = 110;
inline constexpr UINT IDS_UninstallCaption = 111;
// The text of a string id; empty for an unknown id.
CString PinsString(UINT id);

// ---- registry keys and values shared with the main program ----
inline constexpr const wchar_t* kSetupKey = L"SOFTWARE\\Vek\\Vek Setup";
inline constexpr const wchar_t* kBrowserKey = L"SOFTWARE\\Vek\\Vek Browser";
inline constexpr const wchar_t* kPostPlatformKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\User Agent\\Post Platform";
inline constexpr const wchar_t* kProcessorKey = L"Hardware\\Description\\System\\CentralProcessor\\0";
inline constexpr const wchar_t* kDebugKey = L"SOFTWARE\\Vek Debug";
// The host parts of the two cookie file names, local-machine text values of the setup key; the
// defaults below stand when they are absent.
inline constexpr const wchar_t* kCookieSiteValue = L"CookieSite";
inline constexpr const wchar_t* kCommunityCookieSiteValue = L"CommunityCookieSite";
inline constexpr const wchar_t* kDefaultCookieSite = L"vek";
inline constexpr const wchar_t* kDefaultCommunityCookieSite = L"vekcommunity";

inline constexpr const wchar_t* kInstallLogName = L"VekInstallLog.txt";
inline constexpr DWORD kRegistrationWaitMs = 5000;
inline constexpr DWORD kGfxMemoryMinimumKiB = 24000;
inline constexpr double kProcessorMinimumMHz = 600.0;

// ---- what the program asks of the machine, replaceable by tests ----
struct PinsSystem {
  // The video memory of the default display device in bytes; false when there is none (or its
  // memory is not known), as when the display device cannot be opened.
  std::function<bool(std::uint64_t& bytes)> videoMemory;
  // The processor clock when the registry does not hold it; 0 when unknown.
  std::function<double()> measuredProcessorMHz;
  // A browser is never started for a process that runs as root.
  std::function<bool()> runsAsRoot;
  // Starts a program of the install folder with an argument vector; false when it cannot start.
  // `waitMs` 0 does not wait. Set by tests to watch what would run.
  std::function<bool(const std::wstring& program, const std::vector<std::wstring>& args, DWORD waitMs)> startProgram;
  // Runs a component library's registration entry in a child process, waiting at most 5000 ms.
  std::function<HRESULT(const std::wstring& library)> registerComponent;
};
// Replaces the parts that are set; an empty struct puts the machine's own back.
void SetPinsSystem(PinsSystem system);

// ---- entry ----
// The mode chosen by the command line (the text after the program name, compared whole, case
// ignored), run to its end. Always 0.
int RunPins(const CString& commandLine);
int RunPostInstallation();
int RunUninstall();
int RunCacheCleanup();

// ---- install folder and shared state ----
// The folder of the running program with its trailing separator, fixed for the run; a test may
// name another folder before the run.
void SetInstallFolder();
void SetInstallFolderForTesting(const std::wstring& folder);
const std::wstring& InstallFolder();
std::wstring InstallLogPath();
// Deletes the install log, "components\compreg.dat", "components\xpti.dat", "xpicleanup.dat" and the
// empty "extensions" folder of the install folder.
void CleanInstallFolder();
// Whether the installer asked for an upgrade run (the "Upgrade" value of the setup key).
bool IsUpgrade();

// ---- post-installation steps ----
// The shared data folder (the machine's common application data + "Vek"), created owner-only.
class CSharedDataFolder {
public:
  explicit CSharedDataFolder(const wchar_t* name);
  // False when the folder cannot be named; an existing folder is left as it is.
  bool Create() const;
  const std::wstring& GetPath() const { return m_path; }

private:
  std::wstring m_path;
};

void DoRegisterFileExtension(const CString& installFolder, bool force);
void DoCheckGFXMemoryWithWarn();
void DoRegisterWebView(const CString& installFolder);
void DoSetUserAgent();
void DoDeleteBrowserRegValues();
void DoSavePathName();
void DoSaveVersionNumber();
void DoUpdateLastVKXUrlFromIECookie(const std::wstring& logPath);
void DoUpdateEmailAddressFromIECookie(const std::wstring& logPath);
void DoAddFirefoxUserAgent();
void DoRemoveUpgradeKey();
double GetProcessorMHz();
// Warns when 0 < the processor clock < 600 MHz and the run is no upgrade.
void DoCheckProcessorWithWarn(bool upgrade);

// The desktop side of the file type: the desktop entry "vek.desktop" and the shared-mime-info
// package "vek-vkx.xml" (type application/x-vkx, glob *.vkx) under $XDG_DATA_HOME (default
// ~/.local/share), then the desktop's databases are brought up to date.
void DoRegisterDesktopFileType(const std::wstring& installFolder);
void DoRemoveDesktopFileType();
std::wstring DesktopEntryPath();
std::wstring MimePackagePath();
// The desktop entry's text for a program path.
std::string DesktopEntryText(const std::wstring& programPath);

// ---- cookies ----
// Write the value when the setting is absent; an existing value is never replaced.
void SeedDefaultCity(const std::wstring& url);
void SeedRegisterEmail(const std::wstring& address);

// ---- Firefox-family preference folders ----
std::vector<std::wstring> ListFirefoxPrefFolders();

// ---- uninstall and cache clean-up ----
void RemoveFirefoxUserAgent();
void RemoveUserAgentTokens();
void CleanRegistryAtUninstall();
void CleanProfileFolders();
// The history file's folder can be named without creating it.
bool GetMyPlacesHistoryLocation(std::wstring& path);

// ---- install log and debug dump ----
// Appends one formatted line (wide printf-style format) to the log, "\n" written as CR LF. A log
// that cannot be opened is skipped.
void LogLine(const std::wstring& logPath, const wchar_t* format, ...);
// Appends the settings keys and the process list to the file that HKLM "SOFTWARE\Vek Debug"
// "DebugFilePath" names; nothing without it.
void DoDumpVekRegistryIfDebug(bool preInstallation);
// The process list text as the dump writes it.
std::string BuildProcessListText();
