// The main controller's side of the request layer: one handle per slot, the previous request of
// a slot closed before the next one opens. The city resource loader and the group flags belong
// to libraries that come later; they attach through hooks.
#pragma once

#include <functional>
#include <string>

#include "net/request_layer.h"

class CMainController {
public:
  struct Hooks {
    // Hands the new record to the city resource loader.
    std::function<void(CRequestRecord*)> attachLoadRequest;
    // Resets the loader's current load request.
    std::function<void()> resetLoadRequest;
  };

  CMainController();
  ~CMainController();
  CMainController(const CMainController&) = delete;
  CMainController& operator=(const CMainController&) = delete;

  void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }

  bool SendCityRequest(const std::wstring& address, const std::wstring& key, LONG param1, LONG param2,
                       LONG typeValue1, LONG typeValue2, bool cacheOnly, LONG* requestId);
  bool SendTemplateCityRequest(const std::wstring& address, const std::wstring& key, LONG param1, LONG param2,
                               LONG typeValue1, LONG typeValue2, bool cacheOnly, LONG* requestId);
  LONG SendStatsPost(const BYTE* body, ULONG bodyLength, LONGLONG extraValue);
  bool SendDataRequest(const std::wstring& address, LONG param1, LONG param2, LONG sequence, const BYTE* body,
                       ULONG bodyLength, LONGLONG extraValue);
  bool SendVillageRequest(const std::wstring& url);
  bool SendTestPageRequest(const std::wstring& url);
  // Uploads "post_screenshot.<extension>" of the cache folder; the extension comes from the
  // universe, so only its letters and digits are used and a name that would leave the folder is
  // refused (-1).
  LONG SendScreenshotUpload(const std::wstring& url, const std::wstring& extension);

  void CloseCityRequest();
  void CloseVillageRequest();
  void CloseUniverseRequest();
  void CloseUploadRequest();
  void CloseDataRequest();
  void CloseTestPageRequest();

  LONG CityHandle() const { return m_city; }
  LONG DataHandle() const { return m_data; }
  LONG VillageHandle() const { return m_village; }
  LONG UniverseHandle() const { return m_universe; }
  LONG TestPageHandle() const { return m_testPage; }
  LONG UploadHandle() const { return m_upload; }
  DWORD LastCityRequestTime() const { return m_lastCityRequestTime; }

  // The screenshot file for an extension; empty when refused.
  static std::wstring ScreenshotPath(const std::wstring& cacheFolder, const std::wstring& extension);

private:
  // Closes the slot's previous handle, opens a new one and hands it to the loader.
  LONG Reopen(LONG& slot, bool resetsLoader);
  void Close(LONG& slot, bool resetsLoader);

  Hooks m_hooks;
  LONG m_city = 0;
  LONG m_data = 0;
  LONG m_village = 0;
  LONG m_universe = 0;
  LONG m_testPage = 0;
  LONG m_upload = 0;
  DWORD m_lastCityRequestTime = 0;
};
