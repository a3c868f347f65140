// CVekSettings: the program's persistent settings, kept under "SOFTWARE\Vek\Vek Browser" of the
// current user's and the local machine's hive. 112 numeric values (floats in memory, signed 32-bit
// in the registry, some scaled by 1000), five 64-bit values and 16 texts, each with a fixed index,
// a name, a hive mask and a default; plus texts that live only while the program runs.
// The two passwords are stored only as per-user protected blobs, never as readable text.
#pragma once

#include <array>
#include <memory>

#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/text/cstring.h"

// The index of every setting; the name after the prefix is the value's registry name without
// blanks. Numeric values are 0 to 111, 64-bit values 114 to 118, texts 121 to 136.
enum EVekSetting : int {
  VS_PrefsVersion = 0,
  VS_CPUSpeed,
  VS_FOV,
  VS_AspectRatio,
  VS_CameraHeight,
  VS_DistanceOffQuads,
  VS_UserMoveSpeed,
  VS_UserTurnSpeed,
  VS_UserStrafeSpeed,
  VS_UserAutoFocusMovementSpeed,
  VS_TaxiMoveSpeed,
  VS_InsetMapScaleStart,
  VS_ResolutionWidth,
  VS_ResolutionHeight,
  VS_DebugText,
  VS_DebugInfo,
  VS_URLTimeOut,
  VS_QueueUpdateFrequency,
  VS_PerFrameMapUpdate,
  VS_Xa,
  VS_Xs,
  VS_Xt,
  VS_MhzPerSource,
  VS_UseThreadDXLoad,
  VS_CappingSleep,
  VS_CappingSleepCount,
  VS_CappingMaxFPS,
  VS_ThumbnailLevel,
  VS_TryMultiSample2,
  VS_AutoSetCacheSizeLimit,
  VS_CacheSizeLimit,
  VS_CacheSizeReduction,
  VS_LoadAMapFile,
  VS_SkyRed,
  VS_SkyGreen,
  VS_SkyBlue,
  VS_GroundRed,
  VS_GroundGreen,
  VS_GroundBlue,
  VS_FogRed,
  VS_FogGreen,
  VS_FogBlue,
  VS_AboveNormalPriority,
  VS_GenerateDistanceRadius,
  VS_TexturePoolUpdate,
  VS_DistanceToViewQuads,
  VS_FarPlane,
  VS_FogStart,
  VS_FogEnd,
  VS_GradFogBuildingsOnHeight,
  VS_3DViewportStartX,
  VS_3DViewportStartY,
  VS_3DViewportWidth,
  VS_3DViewportHeight,
  VS_SmallMapStartX,
  VS_SmallMapStartY,
  VS_SmallMapWidth,
  VS_SmallMapHeight,
  VS_SmallMapClipStartX,
  VS_SmallMapClipStartY,
  VS_SmallMapClipWidth,
  VS_SmallMapClipHeight,
  VS_SmallMapStaticRotate,
  VS_UseAlternateColors,
  VS_MacroMapDistictPathWidth,
  VS_MacroMapCityPathWidth,
  VS_MiniMapDistictPathWidth,
  VS_MiniMapCityPathWidth,
  VS_MacroMapPopupRed,
  VS_MacroMapPopupGreen,
  VS_MacroMapPopupBlue,
  VS_MacroMapPopupAlpha,
  VS_RouteRed,
  VS_RouteGreen,
  VS_RouteBlue,
  VS_RouteAlpha,
  VS_IsAdult,
  VS_DisableAdultSearchPopup,
  VS_SessionPrivate,
  VS_UseProxy,
  VS_ProxyAddress1,
  VS_ProxyAddress2,
  VS_ProxyAddress3,
  VS_ProxyAddress4,
  VS_ProxyPort,
  VS_DefaultCityID,
  VS_UserSelectedDefaultCity,
  VS_CompressedTextures,
  VS_GFXSetting,
  VS_NetworkProcessing,
  VS_Flags,
  VS_UsedCount,
  VS_DemoRunCountdown,
  VS_RVersion,
  VS_RCountry,
  VS_RBirthYear,
  VS_RBirthMonth,
  VS_RBirthDay,
  VS_RMale,
  VS_RPost,
  VS_TLPosX,
  VS_TLPosY,
  VS_LanguageLCID,
  VS_IsInstallBuild,
  VS_Show3DMovementButtons,
  VS_ShowWallNumbers,
  VS_DisableJoiningRandomOnStartup,
  VS_InformAboutNewGroupJoiner,
  VS_ShowGFXCardWarning,
  VS_UseProxyConfigFileUrl,
  VS_DontShowMainOptionsOnStart,
  VS_DontRequireLoginOnStart,
  VS_NumericCount,  // 112; 112 and 113 are unused slots

  VS_TimestampDiffServerToClient = 114,
  VS_LastFromServer,
  VS_SessionID,
  VS_BrowserID,
  VS_RUID,  // 119 and 120 are unused slots

  VS_CachePath = 121,
  VS_MozillaPath,
  VS_DefaultXMLPath,
  VS_MyPlacesPath,
  VS_LanguagesPath,
  VS_DefaultCityURLPath,
  VS_PasswordHint,
  VS_Password,
  VS_REmail,
  VS_RPassword,
  VS_RecFile,
  VS_PlayFile,
  VS_DefaultDemoFile,
  VS_UserNickname,
  VS_ProxyConfigFileUrl,
  VS_TestingVek,
  VS_Count,  // 137

  // Texts that are never stored.
  VS_CacheFolder = VS_Count,  // CachePath, followed by "-" and TestingVek when that is set
  VS_ProgramFolder,           // the program's folder with a trailing separator
  VS_DefaultCityName,         // set and cleared together with DefaultCityURLPath
  VS_SavedSystemSound,        // the system default sound, restored at exit
  VS_TextEnd,
};

class CVekSettings : public CTVekSingleton<CVekSettings> {
public:
  // Hive masks of the value table.
  static constexpr BYTE kNotStored = 1;
  static constexpr BYTE kCurrentUser = 2;
  static constexpr BYTE kLocalMachine = 4;
  static constexpr int kPrefsVersion = 18;
  static constexpr const wchar_t* kKeyPath = L"SOFTWARE\\Vek\\Vek Browser";

  CVekSettings();
  ~CVekSettings() override;

  // Frees every text and sets every numeric and 64-bit value to 0.
  void Reset();
  // Whether Flags (as an integer, low 16 bits) shares a bit with the mask.
  bool HasFlag(WORD mask) const;
  bool IsAdult() const;
  void SetAdult(bool adult);

  // Every value whose hive mask shares a bit with `mask` takes its default.
  void ResetSettingsToDefaults(BYTE mask);
  // Read the values of one hive, or of the current user's and then the local machine's. A missing
  // key, a missing CompressedTextures or a PrefsVersion other than 18 sets *needsSaving.
  void LoadSettingsFromHive(HKEY hive, bool* needsSaving);
  void LoadAllSettings(bool* needsSaving);
  [[nodiscard]] bool LoadSettingFromHive(int index, HKEY hive);
  [[nodiscard]] bool LoadSetting(int index);
  // Write the values of one hive, or of both (current user first; true only when both succeed).
  [[nodiscard]] bool SaveSettingsToHive(HKEY hive, bool userValuesOnly);
  [[nodiscard]] bool SaveAllSettings(bool userValuesOnly);
  [[nodiscard]] bool SaveSettingToHive(HKEY hive, int index);
  [[nodiscard]] bool SaveSetting(int index);
  // Stores BrowserID and saves that one value.
  void SetBrowserIDSetting(LONGLONG id);

  // Numeric values 0 to 111 (other indices read 0 and ignore writes).
  float GetValue(int index) const;
  void SetValue(int index, float value);
  // 64-bit values 114 to 118.
  LONGLONG GetValue64(int index) const;
  void SetValue64(int index, LONGLONG value);
  // Texts 121 to 136 and the runtime texts after them; an unset text reads as empty.
  CString GetText(int index) const;
  bool IsTextSet(int index) const;
  void SetText(int index, const CString& text);
  void ClearText(int index);

  // Set by the main controller when the graphics card can do what the view needs; never stored.
  bool IsGraphicsSupported() const { return m_graphicsSupported; }
  void SetGraphicsSupported(bool supported) { m_graphicsSupported = supported; }

  // The product folders ("<shell folder>\Vek\", always ending in a backslash). With `create` a
  // missing folder is made; false and an empty text when the folder cannot be had.
  static bool GetCommonProductFolder(CString& folder, bool create);
  static bool GetUserProductFolder(CString& folder, bool create);

  // The registry name, hive mask and default of an index ("" and mask 1 for unused slots).
  static const wchar_t* NameOf(int index);
  static BYTE MaskOf(int index);
  static float DefaultOf(int index);

private:
  void BuildTextDefault(int index);
  void RebuildCacheFolder();
  bool ReadText(const plat::RegKey& key, int index, CString& text) const;
  DWORD WriteValue(plat::RegKey& key, int index) const;

  std::array<float, VS_NumericCount> m_value{};
  std::array<LONGLONG, VS_RUID - VS_TimestampDiffServerToClient + 1> m_value64{};
  std::array<std::unique_ptr<CString>, VS_TextEnd - VS_CachePath> m_text;
  bool m_graphicsSupported = false;
};
