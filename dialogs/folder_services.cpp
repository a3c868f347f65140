/*
 * Gives start-up code and dialogs small helpers that turn POSIX file calls, registry writes,
 * settings and universe data into simple results. The two folder functions pass a failed call's
 * errno through one table, so callers see Windows error codes, with 0 for success. The two
 * server-time writers read a value from the request layer, put it into the shared settings object
 * and save that one setting. The place-name lookup can also write to the loaded village, which the
 * plain village-name getter then reads.
 */
#include "dialogs/folder_services.h"

#include <sys/stat.h>

#include <cerrno>
#include <cwctype>
#include <string>

#include "city/village.h"
#include "core/settings.h"
#include "net/request_layer.h"
#include "net/universe.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"

namespace {

constexpr DWORD kErrorGenFailure = 31;

// An errno without a case of its own ends as the general failure code, so a failed call is not
// reported as 0, which means success to the callers.
DWORD ErrorOfErrno(int error) {
  switch (error) {
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC: return ERROR_DISK_FULL;
    default: return kErrorGenFailure;
  }
}

}  // namespace

bool IsCacheFolderPath(const CString& path, const CString& suffix) {
  if (path.IsEmpty()) return false;
  std::wstring name = L"Cache";
  if (!suffix.IsEmpty()) name += L"-" + std::wstring(suffix.GetString());
  const std::wstring text = path.GetString();
  // Without this test the subtraction below would wrap around for a path shorter than the name,
  // and substr would throw.
  if (text.size() < name.size()) return false;
  const std::wstring tail = text.substr(text.size() - name.size());
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::towlower(tail[i]) != std::towlower(name[i])) return false;
  return true;
}

DWORD CreateSecureFolder(const CString& path) {
  if (path.IsEmpty()) return ERROR_PATH_NOT_FOUND;
  const std::string native = plat::NativePath(path.GetString());
  // mkdir makes one level only, so a missing parent comes back as ERROR_PATH_NOT_FOUND. An
  // existing folder returns here too, before the chmod, and keeps the mode it had.
  if (::mkdir(native.c_str(), 0700) != 0) return ErrorOfErrno(errno);
  // The process's umask may have taken bits away; the mode is set exactly.
  if (::chmod(native.c_str(), 0700) != 0) return ErrorOfErrno(errno);
  return 0;
}

DWORD ApplySecureFolderAcl(const CString& path) {
  if (path.IsEmpty()) return ERROR_FILE_NOT_FOUND;
  const std::string native = plat::NativePath(path.GetString());
  struct stat info {};
  // A missing last part is a missing file here, while the shared table would call ENOENT a missing
  // path.
  if (::lstat(native.c_str(), &info) != 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOfErrno(errno);
  // A symbolic link is not followed: its target is not ours to change.
  if (S_ISLNK(info.st_mode)) return ERROR_ACCESS_DENIED;
  // A folder needs the execute bit to be entered; a file gets read and write only.
  const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
  if (::chmod(native.c_str(), mode) != 0) return ErrorOfErrno(errno);
  return 0;
}

void DoRegisterMozillaValues() {
  plat::RegKey key;
  if (key.Open(plat::Hive::LocalMachine, kMozillaDesktopKey) != ERROR_SUCCESS &&
      key.Create(plat::Hive::LocalMachine, kMozillaDesktopKey) != ERROR_SUCCESS)
    return;
  static constexpr const wchar_t* kValues[][2] = {
      {L"haveBeenSet", L"1"},      {L"showDialog", L"0"},       {L"isHandlingHTTP", L"1"},
      {L"isHandlingHTTPS", L"1"},  {L"isHandlingFTP", L"1"},    {L"isHandlingCHROME", L"1"},
      {L"isHandlingHTML", L"1"},   {L"isHandlingXML", L"1"},    {L"isHandlingXHTML", L"1"},
      {L"isHandlingXUL", L"1"},
  };
  for (const auto& [name, data] : kValues) (void)key.SetString(name, data);
  (void)key.Flush();
  key.Close();
}

bool SaveServerTimeDifference() {
  CVekSettings& settings = *CVekSettings::GetInstance();
  settings.SetValue64(VS_TimestampDiffServerToClient, GetServerTimeDifference());
  return settings.SaveSetting(VS_TimestampDiffServerToClient);
}

bool SaveLastServerTime() {
  const LONGLONG stamp = GetLastServerTime();
  // Zero means that no server time has been received, and the stored stamp is left as it was.
  if (stamp == 0) return false;
  CVekSettings& settings = *CVekSettings::GetInstance();
  settings.SetValue64(VS_LastFromServer, stamp);
  return settings.SaveSetting(VS_LastFromServer);
}

CString CurrentVillageName() { return CurrentVillage().m_displayName; }

bool GetCurrentPlaceName(CString& result, int languageKey, bool village, const CString& cityWord,
                         const CString& roomWord) {
  if (village) {
    // This is a reference, so filling an empty name changes the village itself, and
    // CurrentVillageName returns the room word from then on.
    CString& name = CurrentVillage().m_displayName;
    if (name.IsEmpty()) name = roomWord;
    result = name;
    return true;
  }
  const CUniverse& universe = *CUniverse::GetInstance();
  int cityId = 0;
  for (const CUniverseLanguageData& language : universe.GetLanguages()) {
    if (language.Language != languageKey) continue;
    cityId = language.DefaultCityId;
    break;
  }
  // Zero covers both an unknown language key and a language without a default city; result is not
  // touched in either case.
  if (cityId == 0) return false;
  CString name;
  if (!universe.GetCityDisplayName(cityId, name) || name.IsEmpty()) name = cityWord;
  result = name;
  return true;
}
