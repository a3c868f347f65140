/*
 * Writes a zero trayIcon value under two per-user ffdshow registry keys, skipping a key that
 * cannot be created or opened.
 */
#include "city/video_codecs.h"

#include "platform/registry/registry.h"

void RegisterVideoCodecs(const CString& /*installFolder*/) {
  for (const wchar_t* path : {L"Software\\GNU\\ffdshow", L"Software\\GNU\\ffdshow_audio"}) {
    plat::RegKey key;
    if (key.Create(plat::Hive::CurrentUser, path) != ERROR_SUCCESS) continue;
    if (key.SetDword(L"trayIcon", 0) == ERROR_SUCCESS) (void)key.Flush();
    key.Close();
  }
}
