#include "controller/main_controller.h"

#include <cwctype>

#include "core/settings.h"
#include "platform/time/time.h"

CMainController::CMainController() { InitRequestLayer(); }

CMainController::~CMainController() {
  CancelAllPendingRequests();
  ShutdownRequestLayer();
}

LONG CMainController::Reopen(LONG& slot, bool) {
  if (slot) CloseRequestHandle(slot, true);
  CRequestRecord* record = nullptr;
  slot = CreateRequestHandle(&record);
  if (slot && m_hooks.attachLoadRequest) m_hooks.attachLoadRequest(record);
  return slot;
}

void CMainController::Close(LONG& slot, bool resetsLoader) {
  CloseRequestHandle(slot, true);
  slot = 0;
  if (resetsLoader && m_hooks.resetLoadRequest) m_hooks.resetLoadRequest();
}

bool CMainController::SendCityRequest(const std::wstring& address, const std::wstring& key, LONG param1,
                                      LONG param2, LONG typeValue1, LONG typeValue2, bool cacheOnly,
                                      LONG* requestId) {
  const LONG handle = Reopen(m_city, true);
  m_lastCityRequestTime = plat::TickCount();
  const bool sent = ::SendResourceRequest(handle, RK_City, address, key, param1, param2, nullptr, 0, typeValue1,
                                          typeValue2, 0, cacheOnly, nullptr);
  if (requestId) *requestId = FindRequestRecord(handle) ? FindRequestRecord(handle)->RequestId() : 0;
  return sent;
}

bool CMainController::SendTemplateCityRequest(const std::wstring& address, const std::wstring& key, LONG param1,
                                              LONG param2, LONG typeValue1, LONG typeValue2, bool cacheOnly,
                                              LONG* requestId) {
  const LONG handle = Reopen(m_city, true);
  const bool sent = ::SendResourceRequest(handle, RK_TemplateCity, address, key, param1, param2, nullptr, 0,
                                          typeValue1, typeValue2, 0, cacheOnly, nullptr);
  if (requestId) *requestId = FindRequestRecord(handle) ? FindRequestRecord(handle)->RequestId() : 0;
  return sent;
}

LONG CMainController::SendStatsPost(const BYTE* body, ULONG bodyLength, LONGLONG extraValue) {
  const LONG handle = Reopen(m_data, false);
  m_lastCityRequestTime = plat::TickCount();
  return ::SendStatsPost(m_city, handle, body, bodyLength, extraValue);
}

bool CMainController::SendDataRequest(const std::wstring& address, LONG param1, LONG param2, LONG sequence,
                                      const BYTE* body, ULONG bodyLength, LONGLONG extraValue) {
  return ::SendDataRequest(Reopen(m_data, false), address, param1, param2, sequence, body, bodyLength, extraValue);
}

bool CMainController::SendVillageRequest(const std::wstring& url) {
  return ::SendVillageRequest(Reopen(m_village, true), url);
}

bool CMainController::SendTestPageRequest(const std::wstring& url) {
  return ::SendTestPageRequest(Reopen(m_testPage, false), url);
}

std::wstring CMainController::ScreenshotPath(const std::wstring& cacheFolder, const std::wstring& extension) {
  if (cacheFolder.empty() || extension.find_first_of(L"/\\") != std::wstring::npos ||
      extension.find(L"..") != std::wstring::npos)
    return {};
  std::wstring plain;
  for (wchar_t c : extension)
    if (c < 0x80 && std::iswalnum(static_cast<wint_t>(c))) plain.push_back(c);
  if (plain.empty()) return {};
  std::wstring path = cacheFolder;
  if (path.back() != L'/' && path.back() != L'\\') path.push_back(L'/');
  return path + L"post_screenshot." + plain;
}

LONG CMainController::SendScreenshotUpload(const std::wstring& url, const std::wstring& extension) {
  const std::wstring path =
      ScreenshotPath(CVekSettings::GetInstance()->GetText(VS_CachePath).str(), extension);
  if (path.empty()) return -1;
  return ::SendScreenshotUpload(Reopen(m_upload, true), url, path);
}

void CMainController::CloseCityRequest() { Close(m_city, true); }
void CMainController::CloseVillageRequest() { Close(m_village, true); }
void CMainController::CloseUniverseRequest() { Close(m_universe, true); }
void CMainController::CloseUploadRequest() { Close(m_upload, true); }
void CMainController::CloseDataRequest() { Close(m_data, false); }
void CMainController::CloseTestPageRequest() { Close(m_testPage, false); }
