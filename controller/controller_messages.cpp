// Messages, the status line and the service requests of the main controller.
#include "controller/controller_messages.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cwctype>
#include <memory>

#include "app/main_view_utils.h"
#include "app/status_line.h"
#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "engine/d3d_app.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "net/request_ids.h"
#include "net/resource_types.h"
#include "net/universe.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "platform/ui/answerer.h"

namespace {

constexpr std::int32_t kUniverseConnectionError = 7;
constexpr LONG kUniverseResourceCode = 6;
constexpr int kTextCardNotSupported = 77;
constexpr int kTextGraphicsRequirements = 231;
constexpr int kTextUpdating = 24;
constexpr int kTextUpdateFailed = 25;

// In a private session the functions below add no error reports, and the universe request goes out
// with 0 instead of -1 as its identify value.
bool SessionIsPrivate() { return CVekSettings::GetInstance()->GetValue(VS_SessionPrivate) == 1.0f; }

// The event is owned here and destroyed on return, so a handler must not keep the pointer.
void DispatchModalEvent(std::int32_t id) {
  auto event = std::make_unique<Vekra::CHLEvent>(id);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(event.get());
}

// The box blocks until it is answered, so the two events bracket the whole time it is open. A
// return between them would leave listeners believing that a modal dialog is still up.
int ShowModalBox(HWND owner, const CString& text, const wchar_t* caption, UINT type) {
  DispatchModalEvent(Vekra::HLE_Int_InModalDialogOn);
  const int answer = MessageBoxW(owner, text, caption, type);
  DispatchModalEvent(Vekra::HLE_Int_InModalDialogOff);
  return answer;
}

// A failed load gives an empty text, whatever the loader may have left in the string.
CString TextByIndex(int index) {
  CString text;
  if (!LoadStringByIndex(index, text)) text.Empty();
  return text;
}

// The setting holds the language as a float, so the entry's number is converted the same way
// before the two are compared. The pointer leads into the universe's own list: use it at once and
// do not keep it. Null means that no entry has the current language.
const CUniverseLanguageData* CurrentLanguageEntry() {
  const float language = CVekSettings::GetInstance()->GetValue(VS_LanguageLCID);
  for (const CUniverseLanguageData& entry : CUniverse::GetInstance()->GetLanguages())
    if (static_cast<float>(static_cast<std::uint32_t>(entry.Language)) == language) return &entry;
  return nullptr;
}

// The host is HelpHost, else UniverseHost, else localhost. The path must start with its own slash,
// since none is added.
std::wstring HelpAddress(const wchar_t* path) {
  const std::wstring host = ReadMachineSetting(L"HelpHost", ReadMachineSetting(L"UniverseHost", L"localhost").c_str());
  return L"http://" + host + path;
}

}  // namespace

// A missing key, a failed read and an empty stored value all give the default, so a setting cannot
// be blanked by storing an empty text. The default must not be null, because it is turned into a
// string.
std::wstring ReadMachineSetting(const wchar_t* name, const wchar_t* defaultValue) {
  plat::RegKey key;
  std::wstring value;
  if (key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath) == ERROR_SUCCESS &&
      key.QueryString(name, value) == ERROR_SUCCESS && !value.empty())
    return value;
  return defaultValue;
}

void ShowErrorMessage(const CString& message, int major, int minor) {
  CString text;
  // The two numbers follow the text: major 0 and minor 12132 end it with "( 0.12132 )".
  text.Format(L"%s ( %d.%d )", message.GetString(), major, minor);
  (void)ShowModalBox(nullptr, text, L"Vek Error", MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
  if (!SessionIsPrivate()) CStatsManager::GetInstance()->AddErrorReport(0, major, minor);
}

void ShowWarningByIndex(int textIndex, int detail1, int detail2) {
  (void)ShowModalBox(nullptr, TextByIndex(textIndex), L"Vek Warning", MB_TOPMOST | MB_TASKMODAL | MB_ICONWARNING);
  // The report's first number is the text index less 46, so text 50 is reported as 4.
  // ShowErrorMessage reports 0 there.
  if (!SessionIsPrivate()) CStatsManager::GetInstance()->AddErrorReport(textIndex - 46, detail1, detail2);
}

// 1000 stands in when the universe has no entry for the current language, for instance before its
// languages have been loaded. An entry's own id is returned as it is, even 0, which
// DoApplyDefaultCity checks for.
std::int32_t GetAirportCityId() {
  const CUniverseLanguageData* entry = CurrentLanguageEntry();
  return entry ? entry->DefaultCityId : 1000;
}

void DoApplyDefaultCity() {
  CVekSettings* settings = CVekSettings::GetInstance();
  const std::int32_t cityId = GetAirportCityId();
  // The id is stored even when it is 0 or the city is unknown; in those cases the address and name
  // settings keep their former values.
  settings->SetValue(VS_DefaultCityID, static_cast<float>(cityId));
  if (cityId == 0) return;
  const auto& cities = CUniverse::GetInstance()->GetCities();
  const auto found = cities.find(cityId);
  if (found == cities.end()) return;
  settings->SetText(VS_DefaultCityURLPath, found->second.URL);
  settings->SetText(VS_DefaultCityName, found->second.ShortName);
}

// The result is the name's place in the table, so the order of the entries must not change:
// "search" in any case gives 2. An empty or unknown name gives 5.
int GetMessageKindIndex(const CString& name) {
  static const wchar_t* const kNames[] = {L"StandardMessage", L"StandardURL", L"Search", L"Ignore", L"IsAdult"};
  if (name.IsEmpty()) return 5;
  for (int i = 0; i < 5; ++i)
    if (name.CompareNoCase(kNames[i]) == 0) return i;
  return 5;
}

// The path must already exist, since both system calls fail on a missing one. Every failure
// answers false, the same as too little space.
bool HasDiskSpace(const CString& path, DWORD lowMiB, DWORD highMiB) {
  if (path.IsEmpty()) return false;
  const std::string file = plat::WideToUtf8(path.str());
  // Only a local disk counts, as a fixed drive did: no network or user-space file systems. A
  // memory file system (a /tmp on tmpfs) is local and measured like a disk: refused, the question
  // that now repeats until the space is there would never end where nobody can answer it.
  struct statfs kind {};
  if (::statfs(file.c_str(), &kind) != 0) return false;
  // The cast matters where f_type is a signed 32-bit number: the CIFS and SMB2 values have the top
  // bit set and would be negative there, matching no case.
  switch (static_cast<unsigned long>(kind.f_type)) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
    case 0x65735546:  // FUSE
      return false;
    default:
      break;
  }
  struct statvfs disk {};
  if (::statvfs(file.c_str(), &disk) != 0) return false;
  // Counts the blocks open to ordinary users, not those reserved for root. The product is in bytes
  // and the shift turns it into MiB, rounded down: 262144 blocks of 4096 bytes give 1024. Widening
  // before the multiplication keeps large disks from overflowing.
  const ULONGLONG freeMiB = (static_cast<ULONGLONG>(disk.f_bavail) * static_cast<ULONGLONG>(disk.f_frsize)) >> 20;
  // The two arguments are the halves of one 64-bit count of MiB: low 500 with high 0 asks for 500
  // MiB.
  const ULONGLONG wanted = (static_cast<ULONGLONG>(highMiB) << 32) | lowMiB;
  return freeMiB >= wanted;
}

// Takes the text from the first marker to the last quote of the whole reply, so the address must
// be the last quoted value. In x Redirect="abc" the marker is at 2, the address starts at 12 and
// the last quote is at 15, which gives abc. The search starts at 1, so a marker at the very start
// is not found.
std::optional<std::wstring> ExtractUploadRedirect(const std::wstring& reply) {
  static const std::wstring kMarker = L"Redirect=\"";
  const std::size_t marker = reply.find(kMarker, 1);
  if (marker == std::wstring::npos) return std::nullopt;
  const std::size_t start = marker + kMarker.size();
  const std::size_t last = reply.rfind(L'"');
  // An address without a closing quote makes the opening one the last, just before start; an empty
  // address has its closing quote at start. Both are refused.
  if (last == std::wstring::npos || last <= start) return std::nullopt;
  return reply.substr(start, last - start);
}

bool ReadUploadRedirect(const BYTE* bytes, std::size_t length, CString* out) {
  if (bytes == nullptr || length == 0) return false;
  // The block need not end in a zero, so it is copied into a string that does. *out is written
  // only once an address has been found.
  const std::string text(reinterpret_cast<const char*>(bytes), length);
  CString converted;
  if (!Utf8ToCString(text.c_str(), converted)) return false;
  const std::optional<std::wstring> address = ExtractUploadRedirect(converted.str());
  if (!address) return false;
  *out = address->c_str();
  return true;
}

// ---- operations of the controller ----

bool CMainController::CheckDisplayRequirements() {
  CVekSettings* settings = CVekSettings::GetInstance();
  // Smaller textures end the check with an error, and the graphics-supported setting is left as it
  // was. Both limits must hold: 1024 by 256 fails.
  if (m_caps.maxTextureWidth < 1024 || m_caps.maxTextureHeight < 512) {
    CString message;
    message.Format(TextByIndex(kTextCardNotSupported).GetString(), kProductName, HelpAddress(L"/help/cards/").c_str());
    ShowErrorMessage(message, 0, 12132);
    return false;
  }
  if ((m_caps.srcBlendCaps & D3DPBLENDCAPS_INVSRCALPHA) && (m_caps.srcBlendCaps & D3DPBLENDCAPS_INVDESTALPHA) &&
      m_caps.vertexShaderVersion >= D3DVS_VERSION(1, 0)) {
    // 0 records that the graphics warning has been shown. A card that passes sets it back to 1,
    // and the setting is saved only when it changes.
    if (settings->GetValue(VS_ShowGFXCardWarning) == 0.0f) {
      settings->SetValue(VS_ShowGFXCardWarning, 1.0f);
      (void)settings->SaveSetting(VS_ShowGFXCardWarning);
    }
    settings->SetGraphicsSupported(true);
    return true;
  }
  settings->SetGraphicsSupported(false);
  ShowGraphicsRequirementsWarning();
  return false;
}

void CMainController::ShowGraphicsRequirementsWarning() {
  CString text;
  const std::wstring page = ReadMachineSetting(L"GraphicsHelpUrl", HelpAddress(L"/help/graphics/").c_str());
  // The loaded text must take three strings in this order: the product name twice, then the help
  // page.
  text.Format(TextByIndex(kTextGraphicsRequirements).GetString(), kProductName, kProductName, page.c_str());
  HWND owner = controller::TheHost().MainWindow();
  (void)ShowModalBox(owner, text, L"Vek Warning", MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONINFORMATION);
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_ShowGFXCardWarning, 0.0f);
  (void)settings->SaveSetting(VS_ShowGFXCardWarning);
}

bool CMainController::DoUpdateFocusStatusText() {
  StatusCode = 13;
  CFocusQuadStatus quad;
  // With no focus quad, or one without an address, the line becomes a single space instead of an
  // empty text.
  if (!controller::TheHost().FocusQuadStatus(quad) || quad.address.IsEmpty()) {
    StatusText = L" ";
    return true;
  }
  CString text = quad.address;
  // The wall number goes straight before the address with nothing between: "12" and "Main" give
  // "12Main".
  if (CVekSettings::GetInstance()->GetValue(VS_ShowWallNumbers) == 1.0f && !quad.wallNumber.IsEmpty())
    text.Format(L"%s%s", quad.wallNumber.GetString(), quad.address.GetString());
  CString separator;
  if (!LoadStringById(11, separator)) separator = L"|";
  // The flags count only for a loaded item, and 0x4 is tested first: an item with both bits set
  // shows the updating text, not the failed one.
  if (quad.itemLoaded && (quad.itemFlags & 0x4)) {
    StatusText.Format(L"%s %s %s", text.GetString(), separator.GetString(), TextByIndex(kTextUpdating).GetString());
  } else if (quad.itemLoaded && (quad.itemFlags & 0x10)) {
    StatusText.Format(L"%s %s %s", text.GetString(), separator.GetString(),
                      TextByIndex(kTextUpdateFailed).GetString());
  } else {
    StatusText = text;
  }
  return true;
}

std::wstring CMainController::UniverseServerAddress() {
  const std::wstring host = ReadMachineSetting(L"UniverseHost", L"localhost");
  const std::wstring port = ReadMachineSetting(L"UniversePort", L"80");
  CString address;
  address.Format(L"http://%s:%s/%s/server", host.c_str(), port.c_str(), L"UniverseFES");
  return address.str();
}

void CMainController::ClearUniverse() {
  CUniverse* universe = CUniverse::GetInstance();
  universe->Clear();
  universe->ClearFlagsAndDriverRules();
}

bool CMainController::RequestUniverse(LONG language, LONG timeOutSeconds, bool cachedOnly) {
  // An earlier universe request is closed first, as m_universe holds just one handle. The universe
  // is cleared before sending, so its former data is gone even if the request then fails.
  if (m_universe) CloseUniverseRequest();
  ClearUniverse();
  CRequestRecord* record = nullptr;
  m_universe = CreateRequestHandle(&record);
  if (m_universe && m_loadRequests != nullptr) m_loadRequests->AttachLoadRequest(record);
  return DoSendUniverseRequest(m_universe, language, timeOutSeconds, cachedOnly);
}

// The universe resource, then every member of the sets the universe delivers (those with the
// universe flag), in the set table's order.
std::vector<ResRequestItem> UniverseRequestItems() {
  std::vector<ResRequestItem> items{{kUniverseResourceCode, 0}};
  for (ResourceTypeSet id = 0; id < ResourceTypeSetEnd; ++id) {
    ResourceTypeSetRecord set;
    if (!GetResourceTypeSet(id, set) || set.universeFlag == 0) continue;
    for (ResourceType type : set.types) {
      // The first value outside the valid range ends the set's list: 3, 5, -1, 7 asks for 3 and 5
      // only.
      if (type < 0 || type >= ResourceTypeCount) break;
      items.push_back({GetResourceTypeCode(type), 0});
    }
  }
  return items;
}

bool CMainController::DoSendUniverseRequest(LONG handle, LONG language, LONG timeOutSeconds, bool cachedOnly) {
  CRequestRecord* record = FindRequestRecord(handle);
  ResMan* resMan = GetRequestResMan();
  CConnectionListener* listener = GetConnectionListener();
  // Tested before the record is touched, so a refusal leaves it as it was. This also catches a
  // handle for which RequestUniverse got no record.
  if (!record || !resMan || !listener) return false;
  record->Reset();
  record->SetKind(RK_Universe);
  const std::wstring address = UniverseServerAddress();
  record->SetRequestData(address, L"", 0, language, nullptr, 0);
  std::vector<ResRequestItem> items = UniverseRequestItems();
  const LONG identify = SessionIsPrivate() ? 0 : -1;
  const LONG id = NextRequestId();
  record->SetRequestId(id);
  // Registered and marked as sent before the request is made, so an answer that comes at once
  // finds its record ready.
  listener->Register(record, id);
  record->MarkSent();
  LONG status = 0;
  if (cachedOnly) {
    resMan->ServeVerifiedFromCache(id, language, items, &status);
  } else {
    const CVekSettings* settings = CVekSettings::GetInstance();
    // The 64-bit value travels as two 32-bit halves, low one first: 0x100000002 goes out as 2 and
    // 1.
    const ULONGLONG ruid = static_cast<ULONGLONG>(settings->GetValue64(VS_RUID));
    resMan->SetRequestTimeout(id, timeOutSeconds);
    // The universe's summary and resources alike must carry the server key's signature.
    resMan->RequestVerifiedResources(id, address, record->Sequence(), language, items, identify,
                                     settings->GetValue64(VS_BrowserID), static_cast<LONG>(ruid & 0xFFFFFFFFu),
                                     static_cast<LONG>(ruid >> 32), settings->GetValue64(VS_SessionID), nullptr, 0,
                                     0, &status);
    // Only a request that may use the network shows the splash, and it does so before the status
    // is looked at; a cache-only request shows none.
    auto splash = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_ShowBigSplash);
    Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(splash.get());
  }
  if (status != 0) {
    Vekra::CVekEventMgr::GetInstance()->PostEvent(kUniverseConnectionError, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
    return false;
  }
  return true;
}

// Without a language entry *out stays untouched; an entry with an empty address empties it and
// still answers false.
bool CMainController::GetStartPageUrl(CString* out) {
  const CUniverseLanguageData* entry = CurrentLanguageEntry();
  if (!entry) return false;
  *out = entry->WebViewStartupURL;
  return !out->IsEmpty();
}

bool CMainController::GetUploadRedirect(CString* out) {
  CRequestRecord* record = m_upload ? FindRequestRecord(m_upload) : nullptr;
  if (!record) return false;
  std::unique_ptr<BYTE[]> block;
  ULONG length = 0;
  // While there is no result to take, the request stays open and the caller can ask again. Once
  // taken, the request is closed whether or not the reply holds an address.
  if (!record->TakeResult(block, length)) return false;
  const bool found = ReadUploadRedirect(block.get(), block ? length : 0, out);
  block.reset();
  CloseUploadRequest();
  return found;
}

bool CMainController::FetchRecorderFile(int resourceId, const CString& fileName, bool tryAirport) {
  constexpr LONG kRecorderFileCode = 10005;
  ResMan* resMan = GetRequestResMan();
  if (!resMan) return false;
  const LONG language = static_cast<LONG>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
  // Looks in the cache only and sends no request. The current language is tried before language 0,
  // first for the current city and then, if allowed, for the airport city.
  const auto find = [&](LONG cityId) {
    std::unique_ptr<ResourceCPS> found = resMan->FindCachedResource(cityId, language, kRecorderFileCode, resourceId);
    if (!found) found = resMan->FindCachedResource(cityId, 0, kRecorderFileCode, resourceId);
    return found;
  };
  std::unique_ptr<ResourceCPS> resource;
  if (InCity) resource = find(controller::TheHost().CurrentCityId());
  if (!resource && tryAirport) resource = find(GetAirportCityId());
  if (!resource) return false;
  const CString folder = CVekSettings::GetInstance()->GetText(VS_CacheFolder);
  // The name comes from the caller's table, but it must still stay inside the cache folder.
  const std::wstring name = fileName.str();
  // Both kinds of slash are refused, because the joined path is Windows-style and is converted
  // only afterwards.
  if (folder.IsEmpty() || name.empty() || name.find_first_of(L"/\\") != std::wstring::npos || name == L".." ||
      name == L".")
    return false;
  // The folder setting is a Windows-style path: written where the player looks for it.
  std::FILE* file = std::fopen(plat::NativePath(plat::JoinPath(folder.str(), name)).c_str(), "wb");
  if (file == nullptr) return false;
  const std::size_t length = resource->data.data ? static_cast<std::size_t>(resource->data.length) : 0;
  const bool written = std::fwrite(resource->data.data.get(), 1, length, file) == length;
  // The close comes first in the test so that the file is closed even after a failed write. Its
  // result counts too: buffered bytes may reach the disk only then, and a full disk shows up here.
  return std::fclose(file) == 0 && written;
}

// The name is kept in three copies, the member, PlaceNameText and StatusPlaceName, which must
// change together. The second text is kept in the member alone.
void CMainController::SetPlaceName(const CString& name, const CString& secondText) {
  m_placeName = name;
  m_secondPlaceText = secondText;
  PlaceNameText = name;
  // The status line shows the place by its own copy.
  StatusPlaceName = name;
}
