/*
 * Keeps the program's settings in memory and moves them to and from the registry. One table,
 * indexed by setting, gives the registry name, hives, default and storage flags, while the index
 * range decides whether a value lives in the float, 64-bit or text array. Loading walks the table
 * for one hive at a time and fills gaps with defaults; saving walks it again inside one
 * transaction per hive. Some paths are built from system folders instead of being read, and
 * passwords are protected on the way out and unprotected on the way in. A new object holds zeros
 * and unset texts until something loads or resets it.
 */
#include "core/settings.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/protect/protect.h"
#include "platform/text/convert.h"

namespace {

// Hive masks and value flags of the table.
constexpr BYTE N = CVekSettings::kNotStored;
constexpr BYTE CU = CVekSettings::kCurrentUser;
constexpr BYTE LM = CVekSettings::kLocalMachine;
constexpr BYTE BOTH = CU | LM;
constexpr BYTE kScaled = 1;  // stored as the value times 1000
// Filters numeric and 64-bit rows only; a save of user values writes the stored texts whatever
// their flags say.
constexpr BYTE kUser = 2;    // written by the save of user values only
constexpr BYTE SU = kScaled | kUser;

// One setting's storage rules. The name is also the registry value name, so changing it leaves a
// value saved under the old name unread.
struct Entry {
  const wchar_t* name;
  BYTE mask;
  // Used for numeric rows only: 64-bit rows reset to 0 and texts get their default from
  // BuildTextDefault.
  float def;
  BYTE flags;
};

// A row's position is its setting's index, so adding, removing or moving a row needs the same
// change in the enumeration. The rows with empty names hold the places of unused indexes.
constexpr Entry kTable[VS_Count] = {
    {L"PrefsVersion", BOTH, 18, 0},
    {L"CPUSpeed", LM, 0, 0},
    {L"FOV", N, 45, kScaled},
    {L"AspectRatio", N, 1.78f, kScaled},
    {L"CameraHeight", N, 0.32f, kScaled},
    {L"DistanceOffQuads", N, 0.2f, kScaled},
    {L"UserMoveSpeed", CU, 2, SU},
    {L"UserTurnSpeed", N, 85, kScaled},
    {L"UserStrafeSpeed", N, 2, kScaled},
    {L"UserAutoFocusMovementSpeed", N, 1.7f, kScaled},
    {L"TaxiMoveSpeed", N, 2, kScaled},
    {L"InsetMapScaleStart", N, 8, kScaled},
    {L"ResolutionWidth", N, 800, kScaled},
    {L"ResolutionHeight", N, 512, kScaled},
    {L"DebugText", N, 0, kScaled},
    {L"DebugInfo", N, 1, kScaled},
    {L"URLTimeOut", N, 25, kScaled},
    {L"QueueUpdateFrequency", N, 0.5f, kScaled},
    {L"PerFrameMapUpdate", N, 0, kScaled},
    {L"Xa", LM, 1, kScaled},
    {L"Xs", LM, 2, kScaled},
    {L"Xt", LM, 8, kScaled},
    {L"MhzPerSource", N, 135, kScaled},
    {L"UseThreadDXLoad", N, 0, kScaled},
    {L"CappingSleep", N, 5, kScaled},
    {L"CappingSleepCount", N, 25, kScaled},
    {L"CappingMaxFPS", N, 30, kScaled},
    {L"ThumbnailLevel", N, 3, kScaled},
    {L"TryMultiSample2", LM, 1, kScaled},
    {L"AutoSetCacheSizeLimit", N, 0, kScaled},
    {L"CacheSizeLimit", LM, 4000, SU},
    {L"CacheSizeReduction", LM, 600, SU},
    {L"LoadAMapFile", N, 1, SU},
    {L"SkyRed", N, 0, kScaled},
    {L"SkyGreen", N, 0, kScaled},
    {L"SkyBlue", N, 0, kScaled},
    {L"GroundRed", N, 150, kScaled},
    {L"GroundGreen", N, 150, kScaled},
    {L"GroundBlue", N, 150, kScaled},
    {L"FogRed", N, 0, kScaled},
    {L"FogGreen", N, 0, kScaled},
    {L"FogBlue", N, 0, kScaled},
    {L"AboveNormalPriority", N, 0, kScaled},
    {L"GenerateDistanceRadius", N, 4, kScaled},
    {L"TexturePoolUpdate", N, 0.2f, kScaled},
    {L"DistanceToViewQuads", N, 0.6171f, kScaled},
    {L"FarPlane", N, 30, kScaled},
    {L"FogStart", N, 26, kScaled},
    {L"FogEnd", N, 30, kScaled},
    {L"GradFogBuildingsOnHeight", N, 0, kScaled},
    {L"3DViewportStartX", N, 0, kScaled},
    {L"3DViewportStartY", N, 93, kScaled},
    {L"3DViewportWidth", N, 1020, kScaled},
    {L"3DViewportHeight", N, 570, kScaled},
    {L"SmallMapStartX", N, 739, kScaled},
    {L"SmallMapStartY", N, 0, kScaled},
    {L"SmallMapWidth", N, 130, kScaled},
    {L"SmallMapHeight", N, 130, kScaled},
    {L"SmallMapClipStartX", N, 765, kScaled},
    {L"SmallMapClipStartY", N, 25, kScaled},
    {L"SmallMapClipWidth", N, 80, kScaled},
    {L"SmallMapClipHeight", N, 80, kScaled},
    {L"SmallMapStaticRotate", N, 0, kScaled},
    {L"UseAlternateColors", N, 0, kScaled},
    {L"MacroMapDistictPathWidth", N, 10, kScaled},
    {L"MacroMapCityPathWidth", N, 6, kScaled},
    {L"MiniMapDistictPathWidth", N, 2, kScaled},
    {L"MiniMapCityPathWidth", N, 1, kScaled},
    {L"MacroMapPopupRed", N, 229, kScaled},
    {L"MacroMapPopupGreen", N, 226, kScaled},
    {L"MacroMapPopupBlue", N, 245, kScaled},
    {L"MacroMapPopupAlpha", N, 195, kScaled},
    {L"RouteRed", N, 215, kScaled},
    {L"RouteGreen", N, 0, kScaled},
    {L"RouteBlue", N, 0, kScaled},
    {L"RouteAlpha", N, 255, kScaled},
    {L"IsAdult", CU, 0, SU},
    {L"DisableAdultSearchPopup", CU, 0, SU},
    {L"SessionPrivate", CU, 0, SU},
    {L"UseProxy", LM, 0, SU},
    {L"ProxyAddress1", LM, 0, SU},
    {L"ProxyAddress2", LM, 0, SU},
    {L"ProxyAddress3", LM, 0, SU},
    {L"ProxyAddress4", LM, 0, SU},
    {L"ProxyPort", LM, 0, SU},
    {L"DefaultCityID", CU, 1, SU},
    {L"UserSelectedDefaultCity", CU, 0, kUser},
    {L"CompressedTextures", LM, 0, kScaled},
    {L"GFXSetting", LM, 100, 0},
    {L"NetworkProcessing", LM, 100, 0},
    {L"Flags", CU, 5, kUser},
    {L"Used Count", CU, 0, kUser},
    {L"Demo run countdown", CU, 0, kUser},
    {L"RVersion", CU, 0, kUser},
    {L"RCountry", CU, 0, kUser},
    {L"RBirthYear", CU, 0, kUser},
    {L"RBirthMonth", CU, 0, kUser},
    {L"RBirthDay", CU, 0, kUser},
    {L"RMale", CU, 0, kUser},
    {L"RPost", CU, 0, kUser},
    {L"TLPosX", CU, 0, kUser},
    {L"TLPosY", CU, 0, kUser},
    {L"Language LCID", N, 1, 0},
    {L"IsInstallBuild", LM, 1, kUser},
    {L"Show3DMovementButtons", CU, 1, kUser},
    {L"ShowWallNumbers", CU, 0, kUser},
    {L"DisableJoiningRandomOnStartup", CU, 0, kUser},
    {L"InformAboutNewGroupJoiner", CU, 0, kUser},
    {L"ShowGFXCardWarning", CU, 1, kUser},
    {L"UseProxyConfigFileUrl", LM, 0, SU},
    {L"DontShowMainOptionsOnStart", CU, 0, SU},
    {L"DontRequireLoginOnStart", CU, 0, SU},
    {L"", N, 0, 0},
    {L"", N, 0, 0},
    {L"TimestampDiffServerToClient", LM, 0, kUser},
    {L"LastFromServer", LM, 0, kUser},
    {L"SessionID", CU, 0, kUser},
    {L"BrowserID", CU, 0, kUser},
    {L"RUID", CU, 0, kUser},
    {L"", N, 0, 0},
    {L"", N, 0, 0},
    {L"CachePath", N, 0, 0},
    {L"MozillaPath", N, 0, 0},
    {L"DefaultXMLPath", LM, 0, 0},
    {L"MyPlacesPath", N, 0, 0},
    {L"LanguagesPath", N, 0, 0},
    {L"DefaultCityURLPath", CU, 0, 0},
    {L"PasswordHint", CU, 0, 0},
    {L"Password", CU, 0, 0},
    {L"REmail", CU, 0, 0},
    {L"RPassword", CU, 0, 0},
    {L"RecFile", CU, 0, 0},
    {L"PlayFile", CU, 0, 0},
    {L"DefaultDemoFile", CU, 0, 0},
    {L"UserNickname", CU, 0, 0},
    {L"ProxyConfigFileUrl", LM, 0, 0},
    {L"TestingVek", LM, 0, 0},
};

// Both texts must end at the same place: the loop stops at the first difference or at the end of
// a, and the last comparison tells the two apart.
constexpr bool SameName(const wchar_t* a, const wchar_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
// These checks sit at the end part of the numeric, 64-bit and text ranges, so a row added or
// dropped before them without its enumerator shifts the names and stops the build.
static_assert(SameName(kTable[VS_DontRequireLoginOnStart].name, L"DontRequireLoginOnStart"));
static_assert(SameName(kTable[VS_RUID].name, L"RUID"));
static_assert(SameName(kTable[VS_TestingVek].name, L"TestingVek"));

constexpr DWORD kMaxTextBytes = 8192;

// The index ranges follow one another: numeric values from 0, then the 64-bit run, then the texts
// from VS_CachePath. Accessors test the range first because the index is also used to address the
// arrays.
bool IsNumeric(int index) { return index >= 0 && index < VS_NumericCount; }
bool Is64(int index) { return index >= VS_TimestampDiffServerToClient && index <= VS_RUID; }
// The texts that the registry holds a value of its own for.
bool IsStoredText(int index) {
  // The other texts, such as the cache and language paths and TestingVek, are rebuilt on each run
  // and never written.
  return index == VS_DefaultXMLPath || (index >= VS_DefaultCityURLPath && index <= VS_ProxyConfigFileUrl);
}
bool IsPassword(int index) { return index == VS_Password || index == VS_RPassword; }

// Gives 0 for a hive the settings do not use, which the load and save of a whole hive take as a
// reason to stop.
BYTE HiveBit(HKEY hive) {
  if (hive == HKEY_CURRENT_USER) return CU;
  if (hive == HKEY_LOCAL_MACHINE) return LM;
  return 0;
}

// The registry keeps a signed 32-bit number: a window position of -8 survives. Scaled values are
// rounded to the nearest thousandth, so 0.32 is stored as 320; out-of-range values are clamped.
DWORD ToStored(float value, bool scaled) {
  // An unscaled value loses its fraction before the rounding below, so 2.9 is stored as 2, while a
  // scaled 2.9 is stored as 2900.
  double product = scaled ? static_cast<double>(value) * 1000.0 : std::trunc(static_cast<double>(value));
  // This must come before the clamp: fmax ignores a NaN and would return the smallest 32-bit
  // number in its place.
  if (std::isnan(product)) product = 0;
  product = std::round(product);
  product = std::fmax(product, std::numeric_limits<std::int32_t>::min());
  product = std::fmin(product, std::numeric_limits<std::int32_t>::max());
  // The cast through the signed type keeps negative numbers: -8 becomes 0xFFFFFFF8, which
  // FromStored turns back into -8.
  return static_cast<DWORD>(static_cast<std::int32_t>(product));
}

float FromStored(DWORD stored, bool scaled) {
  const auto number = static_cast<std::int32_t>(stored);
  // Dividing in double and narrowing last gives the float nearest to the stored thousandths, so
  // 320 comes back as 0.32f.
  return scaled ? static_cast<float>(number / 1000.0) : static_cast<float>(number);
}

// "<shell folder>\Vek\"; the product folder is made only when asked to.
bool ProductFolder(plat::KnownFolder shellFolder, CString& folder, bool create) {
  // Emptied first, so that every failure leaves an empty folder; BuildTextDefault tests for that
  // and not the return value.
  folder.Empty();
  const std::wstring shell = plat::KnownFolderPath(shellFolder);
  if (shell.empty()) return false;
  const std::wstring product = shell + L"\\Vek";
  if (!plat::FolderExists(product)) {
    if (plat::FileExists(product)) return false;  // a file in the way
    if (create && !plat::CreateFolder(product)) return false;
  }
  folder = CString(product + L"\\");
  // Without create this also succeeds for a folder that does not exist yet, so true means the path
  // is known, not that it is there.
  return true;
}

}  // namespace

CVekSettings::CVekSettings() { Reset(); }

CVekSettings::~CVekSettings() { Reset(); }

// Leaves zeros and unset texts, not the table's defaults; those come from ResetSettingsToDefaults
// or from a load.
void CVekSettings::Reset() {
  for (auto& text : m_text) text.reset();
  m_value.fill(0);
  m_value64.fill(0);
}

// True when at least one bit of the mask is set. With the default flags of 5 (binary 101), masks 1
// and 4 give true and mask 2 gives false.
bool CVekSettings::HasFlag(WORD mask) const {
  // Converted as a float to an integer is: truncated, with anything out of range taken as 0.
  const float flags = m_value[VS_Flags];
  const double truncated = std::trunc(static_cast<double>(flags));
  const auto bits = std::isfinite(truncated) && std::fabs(truncated) < 2147483648.0
                        ? static_cast<std::int32_t>(truncated)
                        : 0;
  return (static_cast<WORD>(bits & 0xFFFF) & mask) != 0;
}

// Only exactly 1 counts: a stored 1000 loads as 1.0 and gives true, a stored 2000 loads as 2.0 and
// gives false.
bool CVekSettings::IsAdult() const { return m_value[VS_IsAdult] == 1.0f; }

void CVekSettings::SetAdult(bool adult) { m_value[VS_IsAdult] = adult ? 1.0f : 0.0f; }

const wchar_t* CVekSettings::NameOf(int index) { return index >= 0 && index < VS_Count ? kTable[index].name : L""; }

BYTE CVekSettings::MaskOf(int index) { return index >= 0 && index < VS_Count ? kTable[index].mask : N; }

// Gives 0 for 64-bit and text indexes, as for an index out of range.
float CVekSettings::DefaultOf(int index) { return IsNumeric(index) ? kTable[index].def : 0.0f; }

float CVekSettings::GetValue(int index) const { return IsNumeric(index) ? m_value[index] : 0.0f; }

void CVekSettings::SetValue(int index, float value) {
  if (IsNumeric(index)) m_value[index] = value;
}

LONGLONG CVekSettings::GetValue64(int index) const {
  // The 64-bit array starts at the first 64-bit setting, so the index is shifted down by that
  // setting's position.
  return Is64(index) ? m_value64[index - VS_TimestampDiffServerToClient] : 0;
}

void CVekSettings::SetValue64(int index, LONGLONG value) {
  if (Is64(index)) m_value64[index - VS_TimestampDiffServerToClient] = value;
}

// An unset text and one set to empty look the same here; IsTextSet tells them apart, and the save
// depends on that difference.
CString CVekSettings::GetText(int index) const {
  if (index < VS_CachePath || index >= VS_TextEnd) return CString();
  const auto& text = m_text[index - VS_CachePath];
  return text ? *text : CString();
}

bool CVekSettings::IsTextSet(int index) const {
  return index >= VS_CachePath && index < VS_TextEnd && m_text[index - VS_CachePath] != nullptr;
}

void CVekSettings::SetText(int index, const CString& text) {
  // The copy is made before the old text is released, so passing a reference to the stored text
  // itself works.
  if (index >= VS_CachePath && index < VS_TextEnd) m_text[index - VS_CachePath] = std::make_unique<CString>(text);
}

void CVekSettings::ClearText(int index) {
  if (index >= VS_CachePath && index < VS_TextEnd) m_text[index - VS_CachePath].reset();
}

bool CVekSettings::GetCommonProductFolder(CString& folder, bool create) {
  return ProductFolder(plat::KnownFolder::CommonAppData, folder, create);
}

bool CVekSettings::GetUserProductFolder(CString& folder, bool create) {
  return ProductFolder(plat::KnownFolder::AppData, folder, create);
}

// Derives the cache folder from the cache path and the testing name: "Cache" with "T1" ends in
// "Cache-T1". It has to run after either of the two changes through its builder, because SetText
// alone does not refresh the folder.
void CVekSettings::RebuildCacheFolder() {
  CString folder = GetText(VS_CachePath);
  const CString testing = GetText(VS_TestingVek);
  if (!testing.IsEmpty()) folder += L"-" + testing;
  SetText(VS_CacheFolder, folder);
}

// Replaces a text by its built-in default. Building a path may create the product folder on disk,
// and when that folder cannot be had the text is set but empty.
void CVekSettings::BuildTextDefault(int index) {
  ClearText(index);
  CString folder;
  switch (index) {
    case VS_CachePath:
      GetCommonProductFolder(folder, true);
      SetText(index, folder.IsEmpty() ? CString() : folder + L"Cache");
      // The cache folder must follow the path just set; the languages path below is built from it.
      RebuildCacheFolder();
      break;
    case VS_MyPlacesPath:
      GetUserProductFolder(folder, true);
      SetText(index, folder.IsEmpty() ? CString() : folder + L"MyPlaces.xml");
      break;
    case VS_LanguagesPath:
      // The cache folder and the file name with no separator between them.
      if (GetText(VS_CacheFolder).IsEmpty()) BuildTextDefault(VS_CachePath);
      SetText(index, GetText(VS_CacheFolder) + L"Languages.xml");
      break;
    case VS_PasswordHint:
      SetText(index, L"No hint set.");
      break;
    case VS_RecFile:
      SetText(index, L"lastrecording.rec");
      break;
    case VS_PlayFile:
      SetText(index, L"testfile1.rec");
      break;
    case VS_DefaultDemoFile:
      SetText(index, L"DefaultDemoFile.rec");
      break;
    case VS_TestingVek:
      SetText(index, CString());
      // The suffix may have gone with the testing name, so the cache folder is computed again.
      RebuildCacheFolder();
      break;
    default:
      SetText(index, CString());
      break;
  }
}

// Resets each row whose mask shares a bit with the argument. A row kept in both hives, such as
// PrefsVersion, is therefore reset by a call for either one.
void CVekSettings::ResetSettingsToDefaults(BYTE mask) {
  for (int i = 0; i < VS_NumericCount; ++i)
    if (kTable[i].mask & mask) m_value[i] = kTable[i].def;
  for (int i = VS_TimestampDiffServerToClient; i <= VS_RUID; ++i)
    if (kTable[i].mask & mask) SetValue64(i, 0);
  for (int i = VS_CachePath; i <= VS_TestingVek; ++i)
    if (kTable[i].mask & mask) BuildTextDefault(i);
}

// A text value as stored: plain REG_SZ, or for the passwords the protected blob (REG_BINARY).
// An earlier installation's plain password is still read; the next save protects it.
bool CVekSettings::ReadText(const plat::RegKey& key, int index, CString& text) const {
  std::wstring value;
  const DWORD e = key.QueryString(kTable[index].name, value, kMaxTextBytes);
  if (e == ERROR_SUCCESS) {
    text = CString(std::move(value));
    return true;
  }
  // Only a password may be tried again as binary; any other error, or a wrong type under another
  // name, counts as a failed read.
  if (e != ERROR_UNSUPPORTED_TYPE || !IsPassword(index)) return false;
  std::vector<BYTE> blob, plain;
  if (key.QueryBinary(kTable[index].name, blob, kMaxTextBytes) != ERROR_SUCCESS) return false;
  if (!plat::UnprotectData(blob, plain)) return false;
  text = CString(plat::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())));
  // Overwrites the decrypted bytes before the vector frees them; the returned text still holds the
  // password.
  std::fill(plain.begin(), plain.end(), BYTE{0});
  return true;
}

// Writes one value of the table; ERROR_INVALID_PARAMETER for an index that has no stored form.
DWORD CVekSettings::WriteValue(plat::RegKey& key, int index) const {
  const Entry& entry = kTable[index];
  // The index must already be checked by the caller, since the table row is taken before any range
  // test.
  if (IsNumeric(index)) return key.SetDword(entry.name, ToStored(m_value[index], entry.flags & kScaled));
  if (Is64(index)) return key.SetQword(entry.name, static_cast<ULONGLONG>(GetValue64(index)));
  if (!IsStoredText(index)) return ERROR_INVALID_PARAMETER;
  const auto& text = m_text[index - VS_CachePath];
  // An unset text is refused instead of being written as empty, which would replace a stored
  // value.
  if (!text) return ERROR_INVALID_PARAMETER;
  if (!IsPassword(index)) return key.SetString(entry.name, text->str());
  // A password is written protected or not at all.
  std::string plain = plat::WideToUtf8(text->str());
  std::vector<BYTE> blob;
  const bool sealed = plat::ProtectData(std::span(reinterpret_cast<const BYTE*>(plain.data()), plain.size()), blob);
  // Wiped whether or not the protection succeeded, before either result is returned.
  std::fill(plain.begin(), plain.end(), '\0');
  return sealed ? key.SetBinary(entry.name, blob) : ERROR_ACCESS_DENIED;
}

// Loads every row of one hive, replacing what memory holds for it. needsSaving may be null; it is
// only ever set to true, so one flag can gather the result of several loads.
void CVekSettings::LoadSettingsFromHive(HKEY hive, bool* needsSaving) {
  const BYTE bit = HiveBit(hive);
  if (!bit) return;
  auto needSave = [needsSaving] {
    if (needsSaving) *needsSaving = true;
  };
  plat::RegKey key;
  // With no key to read, as on a first run, the hive's rows take their defaults and the caller is
  // told to save them.
  if (key.Open(*plat::HiveOf(hive), kKeyPath) != ERROR_SUCCESS) {
    ResetSettingsToDefaults(bit);
    needSave();
    return;
  }
  for (int i = 0; i < VS_NumericCount; ++i) {
    if (!(kTable[i].mask & bit)) continue;
    DWORD stored = 0;
    if (key.QueryDword(kTable[i].name, stored) == ERROR_SUCCESS) {
      m_value[i] = FromStored(stored, kTable[i].flags & kScaled);
    } else {
      m_value[i] = kTable[i].def;
      // A missing value normally takes its default silently; this one also asks for a save, so
      // that it gets written.
      if (i == VS_CompressedTextures) needSave();
    }
    // PrefsVersion is the table's first row, so another layout is noticed before the values after
    // it are read. A missing version takes the default and is compared in the same way.
    if (i == VS_PrefsVersion && m_value[i] != static_cast<float>(kPrefsVersion)) {
      // Everything stored in this hive is from another layout; the other hive is left alone.
      ResetSettingsToDefaults(bit);
      // The read handle is given up before the save creates its own key for the same path.
      key.Close();
      (void)SaveSettingsToHive(hive, false);
      needSave();
      return;
    }
  }
  for (int i = VS_TimestampDiffServerToClient; i <= VS_RUID; ++i) {
    if (!(kTable[i].mask & bit)) continue;
    ULONGLONG stored = 0;
    // A missing 64-bit value becomes 0, the same value that a reset gives.
    SetValue64(i, key.QueryQword(kTable[i].name, stored) == ERROR_SUCCESS ? static_cast<LONGLONG>(stored) : 0);
  }
  for (int i = VS_CachePath; i <= VS_TestingVek; ++i) {
    if (!(kTable[i].mask & bit)) continue;
    CString text;
    // TestingVek goes to its builder even when the registry has a value, and the builder also
    // recomputes the cache folder.
    if (i != VS_TestingVek && ReadText(key, i, text))
      SetText(i, text);
    else
      BuildTextDefault(i);
  }
}

// The machine hive comes second, so for a row kept in both hives its value, or the default if it
// has none, is what stays in memory.
void CVekSettings::LoadAllSettings(bool* needsSaving) {
  LoadSettingsFromHive(HKEY_CURRENT_USER, needsSaving);
  LoadSettingsFromHive(HKEY_LOCAL_MACHINE, needsSaving);
}

// Reads a single setting and, unlike the load of a whole hive, leaves memory unchanged when the
// value is missing.
bool CVekSettings::LoadSettingFromHive(int index, HKEY hive) {
  if (index < 0 || index >= VS_Count) return false;
  const auto which = plat::HiveOf(hive);
  if (!which) return false;
  plat::RegKey key;
  if (key.Open(*which, kKeyPath) != ERROR_SUCCESS) return false;
  const Entry& entry = kTable[index];
  if (IsNumeric(index)) {
    DWORD stored = 0;
    if (key.QueryDword(entry.name, stored) != ERROR_SUCCESS) return false;
    m_value[index] = FromStored(stored, entry.flags & kScaled);
    // The version is stored in memory even when it differs from the expected one; the false result
    // is how the caller learns of the mismatch.
    return index != VS_PrefsVersion || m_value[index] == static_cast<float>(kPrefsVersion);
  }
  if (Is64(index)) {
    ULONGLONG stored = 0;
    if (key.QueryQword(entry.name, stored) != ERROR_SUCCESS) return false;
    SetValue64(index, static_cast<LONGLONG>(stored));
    return true;
  }
  if (index < VS_CachePath) return false;  // the unused slots
  CString text;
  if (!ReadText(key, index, text)) return false;
  if (IsStoredText(index))
    SetText(index, text);
  else
    BuildTextDefault(index);  // the folders and TestingVek always come from their builders
  return true;
}

bool CVekSettings::LoadSetting(int index) {
  const BYTE mask = MaskOf(index);
  // The user's own value has precedence: once it has been read, the machine hive is not consulted.
  if ((mask & CU) && LoadSettingFromHive(index, HKEY_CURRENT_USER)) return true;
  if (mask & LM) (void)LoadSettingFromHive(index, HKEY_LOCAL_MACHINE);
  return false;
}

// Writes the rows of one hive together. The result reports the commit, not the single values, so
// true does not prove that each row was written.
bool CVekSettings::SaveSettingsToHive(HKEY hive, bool userValuesOnly) {
  const BYTE bit = HiveBit(hive);
  if (!bit) return false;
  // The dereference relies on the check above, which lets only the two known hives through.
  const plat::Hive which = *plat::HiveOf(hive);
  // One commit for the whole hive: another process sees the old values or the new, never a mix.
  plat::RegTransaction transaction(which);
  plat::RegKey key;
  // Leaving here, before the commit, means that no value of this save has been written.
  if (transaction.status() != ERROR_SUCCESS || key.Create(which, kKeyPath) != ERROR_SUCCESS) return false;
  for (int i = 0; i < VS_Count; ++i) {
    const Entry& entry = kTable[i];
    if (!(entry.mask & bit)) continue;
    const bool text = i >= VS_CachePath;
    // Skips numeric and 64-bit rows without kUser: UserMoveSpeed is written by a save of user
    // values, CPUSpeed is not.
    if (userValuesOnly && !text && !(entry.flags & kUser)) continue;
    // An unset text is passed over, so clearing one in memory leaves the value already in the
    // registry in place.
    if (text && (!IsStoredText(i) || !IsTextSet(i))) continue;
    (void)WriteValue(key, i);  // a value that cannot be written is skipped
  }
  return transaction.Commit() == ERROR_SUCCESS;
}

bool CVekSettings::SaveAllSettings(bool userValuesOnly) {
  // Both hives are attempted even if the first fails, which can happen when the account may not
  // write to the machine hive. Each has its own transaction, so one can be saved without the
  // other.
  const bool user = SaveSettingsToHive(HKEY_CURRENT_USER, userValuesOnly);
  const bool machine = SaveSettingsToHive(HKEY_LOCAL_MACHINE, userValuesOnly);
  return user && machine;
}

// Writes one value directly, without a transaction; a setting with no stored form, such as the
// cache path, gives false.
bool CVekSettings::SaveSettingToHive(HKEY hive, int index) {
  const auto which = plat::HiveOf(hive);
  if (!which || index < 0 || index >= VS_Count) return false;
  plat::RegKey key;
  if (key.Create(*which, kKeyPath) != ERROR_SUCCESS) return false;
  return WriteValue(key, index) == ERROR_SUCCESS;
}

// Writes the setting to each hive its mask names, the user's first. A failure there ends the call
// before the machine hive is touched, and a setting kept in neither gives false.
bool CVekSettings::SaveSetting(int index) {
  const BYTE mask = MaskOf(index);
  bool result = false;
  if (mask & CU) {
    result = SaveSettingToHive(HKEY_CURRENT_USER, index);
    if (!result) return false;
  }
  if (mask & LM) return SaveSettingToHive(HKEY_LOCAL_MACHINE, index);
  return result;
}

// Stores the id in memory and writes it at once. A failed write is ignored, and the new id then
// lasts for this run unless a later save succeeds.
void CVekSettings::SetBrowserIDSetting(LONGLONG id) {
  SetValue64(VS_BrowserID, id);
  (void)SaveSetting(VS_BrowserID);
}
