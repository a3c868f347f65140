/*
 * Keeps named settings as text and reads the numeric ones through a single clamping conversion.
 * The general and image-upload sets load a defaults table into m_items on construction, numbering
 * its rows from 1, so callers read by id while changes arrive by name. The group settings are a
 * map by name, and a caller's row index becomes a name through a table shared by the whole
 * program. That table must be registered before SetDefaults has any rows to enter.
 */
#include "net/universe_params.h"

#include <climits>
#include <cwchar>
#include <iterator>

#include "core/hook_points.h"

// The service's web hosts are deployment settings; a universe document overrides every
// parameter that names them.
#define VEK_MAIN_WEB_HOST L"www.vek.example"
// The AutoLoginMatch default spells this host out again with its dots escaped for the pattern, so
// a change here must be made there too.
#define VEK_ROOMS_WEB_HOST L"rooms.vek.example"

namespace Vekra {

std::int32_t ReadParamNumber(const wchar_t* text) {
  if (!text) return 0;
  // The 64-bit conversion lets values outside the 32-bit range be seen and clamped: "3000000000"
  // gives 2147483647 and "12abc" gives 12.
  const long long value = std::wcstoll(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

// ---- CUniverseParams ----

std::int32_t CUniverseParams::GetIntParam(std::uint32_t id) {
  itemUniverseParamsParamsTypeDesc* item = nullptr;
  if (!m_items.Get(id, item) || !item->IsNumber) return 0;
  return item->Number;
}

CString CUniverseParams::GetStringParam(std::uint32_t id) {
  itemUniverseParamsParamsTypeDesc* item = nullptr;
  if (!m_items.Get(id, item)) return CString();
  return item->Value;
}

void CUniverseParams::SetParamByName(const wchar_t* name, const wchar_t* value) {
  if (!name || !value || !*name) return;
  itemUniverseParamsParamsTypeDesc* item = nullptr;
  // The walk goes on after a match because names, unlike ids, need not be unique. An empty value
  // is stored as well, and a number item then reads 0.
  for (bool more = m_items.GetFirst(item); more; more = m_items.GetNext(item)) {
    if (item->Name != name) continue;
    item->Value = value;
    if (item->IsNumber) item->Number = ReadParamNumber(value);
  }
}

// Row i gets id i + 1, so a table's order must match the enum its callers use: GUP_Gohome is 6 and
// reads the sixth row.
void CUniverseParams::StoreDefaults(const DefaultRow* rows, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    auto* item = new itemUniverseParamsParamsTypeDesc{rows[i].name, rows[i].isNumber, rows[i].value,
                                                      rows[i].isNumber ? ReadParamNumber(rows[i].value) : 0};
    // The item is freed here only when the map refuses it.
    if (!m_items.AddCopyWithId(item, i + 1)) delete item;
  }
}

namespace {

const CUniverseParams::DefaultRow kGeneralRows[] = {
    {L"Demo_InactivityTime", true, L"3"},
    {L"Demo_SessionsNum", true, L"3"},
    {L"ChangePasswordUrl", false, L"http://" VEK_ROOMS_WEB_HOST L"/?do=change_password;"},
    {L"HistoryMenu_MaxCities", true, L"15"},
    {L"HistoryMenu_MaxWalls", true, L"15"},
    {L"Gohome", false, L"http://" VEK_ROOMS_WEB_HOST L"/%s/.vkx?email=%s;pass=%s"},
    {L"URLCmdMessageDisplayTime", true, L"5000"},
    {L"AutoLoginMatch", false, L"https?://rooms\\.vek\\.example/[^?]*\\?autologin.*"},  // the rooms host
    {L"EmailPassAttribsFormat", false, L";email=%s;pass=%s"},
    {L"DefaultLookupUrl", false, L"http://" VEK_MAIN_WEB_HOST L"/utility/missingurl.html"},
    {L"VideoBufferMinSecs", true, L"5"},
    {L"VideoBufferMaxSecs", true, L"40"},
    {L"VideoBufferMultiple", true, L"2"},
};

const CUniverseParams::DefaultRow kImageUploadRows[] = {
    {L"ScreenshotQuality", true, L"80"},
    {L"ScreenshotFormat", false, L"jpg"},
    {L"AvatarQuality", true, L"80"},
    {L"AvatarFormat", false, L"jpg"},
    {L"UploadTimeout", true, L"30"},
    {L"UploadURL", false, L"http://" VEK_MAIN_WEB_HOST L"/utility/missingurl.html"},
};

}  // namespace

// Called from this class's own constructor, where the virtual call stops at this version; an
// override in a further subclass would not run then.
void CGeneralUniParams::InitDefaults() { StoreDefaults(kGeneralRows, std::size(kGeneralRows)); }

void CImageUploadUniParams::InitDefaults() { StoreDefaults(kImageUploadRows, std::size(kImageUploadRows)); }

// ---- CGroupsParams ----

namespace {

const CGroupsParamRow* g_groupRows = nullptr;
int g_groupRowCount = 0;
const CHookPointDeclaration g_groupRowsHookPoint("universe: group settings table",
                                                 [] { return g_groupRows != nullptr; });

std::wstring Lowered(const std::wstring& text) { return CString(text).MakeLower().str(); }

}  // namespace

// Keeps the pointer, not a copy, so the rows must outlive their use. A null table or a count of 0
// or less leaves no rows: SetDefaults enters nothing and Find rejects every index.
void CGroupsParams::SetParamTable(const CGroupsParamRow* rows, int count) {
  g_groupRows = count > 0 ? rows : nullptr;
  g_groupRowCount = rows ? count : 0;
}

void CGroupsParams::SetDefaults() {
  for (int i = 0; i < g_groupRowCount; ++i)
    m_params[g_groupRows[i].name] = g_groupRows[i].defaultValue ? g_groupRows[i].defaultValue : L"";
}

void CGroupsParams::SetParam(const wchar_t* name, const wchar_t* value) {
  if (!name || !value || !*name) return;
  m_params[name] = value;
}

// Goes from index to name to entry, so a value set before the table was registered can still be
// found afterwards.
const std::wstring* CGroupsParams::Find(int index) const {
  if (index < 0 || index >= g_groupRowCount) return nullptr;
  const auto it = m_params.find(g_groupRows[index].name);
  return it == m_params.end() ? nullptr : &it->second;
}

CString CGroupsParams::GetStringParam(int index) const {
  const std::wstring* value = Find(index);
  return value ? CString(*value) : CString();
}

std::int32_t CGroupsParams::GetIntParam(int index) const {
  const std::wstring* value = Find(index);
  // A non-null value also proves the index is in range, so the row can be read.
  if (!value || !g_groupRows[index].isNumber) return 0;
  return ReadParamNumber(value->c_str());
}

bool CGroupsParams::IsServerUrl(const wchar_t* url) const {
  if (!url) return false;
  std::wstring text = url;
  // The prefix test below looks only at position 0, so leading white space must go first.
  text.erase(0, text.find_first_not_of(L" \t\r\n\v\f"));
  text = Lowered(text);

  const wchar_t* matched = nullptr;
  for (const wchar_t* prefix : {L"http:\\", L"http://", L"https:\\", L"https://"})
    if (text.rfind(prefix, 0) == 0) {
      matched = prefix;
      break;
    }
  if (!matched) return false;
  const std::wstring prefix = matched;
  // Removes every copy of the matched prefix. With a doubled prefix before srv/x, removing just
  // one would make the cut below leave "http:" instead of "srv".
  for (std::size_t pos; (pos = text.find(prefix)) != std::wstring::npos;) text.erase(pos, prefix.size());

  const std::size_t slash = text.find_first_of(L"\\/");
  if (slash != std::wstring::npos && slash > 0) text.resize(slash);

  const std::wstring* server = Find(0);
  // An empty text is found in any string, so without this test an unset server would match every
  // http or https address.
  if (!server || server->empty()) return false;
  return text.find(Lowered(*server)) != std::wstring::npos;
}

// ---- CUrlLookupUniParams ----

void CUrlLookupUniParams::SetParam(const wchar_t* key, const wchar_t* url) {
  if (!key || !url || !*key) return;
  m_urls[key] = url;
}

// The output is written only when the key is found; on false the caller's text stays as it was.
bool CUrlLookupUniParams::Lookup(const wchar_t* key, CString& out) const {
  if (!key || !*key) return false;
  const auto it = m_urls.find(key);
  if (it == m_urls.end()) return false;
  out = CString(it->second);
  return true;
}

}  // namespace Vekra
