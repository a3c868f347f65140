// The named parameter sets of the universe: the general and image-upload sets with their
// built-in defaults, the group settings and the URL lookup table. A universe document changes
// them by name; a set keeps its values from one document to the next.
//
// Names and values arrive as the document gives them: a null text stands for a missing one.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/tmap.h"
#include "platform/text/cstring.h"

namespace Vekra {

// A text read as the C library's integer conversion reads it: leading white space, an optional
// sign, the digits that follow; 0 without digits, the nearest limit past the 32-bit range.
std::int32_t ReadParamNumber(const wchar_t* text);

struct itemUniverseParamsParamsTypeDesc {
  CString Name;
  bool IsNumber = false;
  CString Value;
  std::int32_t Number = 0;
};

// A set of built-in parameters under the ids 1 to N of its defaults table. The document can
// change them but not add to them.
class CUniverseParams {
public:
  virtual ~CUniverseParams() = default;

  // The item's Number when it exists and is a number, else 0.
  std::int32_t GetIntParam(std::uint32_t id);
  // The item's Value, or an empty text when the id holds no item.
  CString GetStringParam(std::uint32_t id);
  // Every item of that exact name takes the value (and a number item its number). Nothing
  // happens for a missing argument, an empty name or a name no item has.
  void SetParamByName(const wchar_t* name, const wchar_t* value);

  struct DefaultRow {
    const wchar_t* name;
    bool isNumber;
    const wchar_t* value;
  };

protected:
  virtual void InitDefaults() = 0;
  void StoreDefaults(const DefaultRow* rows, std::uint32_t count);

  CTMap<itemUniverseParamsParamsTypeDesc> m_items;
};

enum EGeneralUniParam : std::uint32_t {
  GUP_Demo_InactivityTime = 1,
  GUP_Demo_SessionsNum,
  GUP_ChangePasswordUrl,
  GUP_HistoryMenu_MaxCities,
  GUP_HistoryMenu_MaxWalls,
  GUP_Gohome,
  GUP_URLCmdMessageDisplayTime,
  GUP_AutoLoginMatch,
  GUP_EmailPassAttribsFormat,
  GUP_DefaultLookupUrl,
  GUP_VideoBufferMinSecs,
  GUP_VideoBufferMaxSecs,
  GUP_VideoBufferMultiple,
};

// The parameter set "General".
class CGeneralUniParams : public CUniverseParams {
public:
  CGeneralUniParams() { InitDefaults(); }

protected:
  void InitDefaults() override;
};

enum EImageUploadUniParam : std::uint32_t {
  IUP_ScreenshotQuality = 1,
  IUP_ScreenshotFormat,
  IUP_AvatarQuality,
  IUP_AvatarFormat,
  IUP_UploadTimeout,
  IUP_UploadURL,
};

// The parameter set "ImageUpload".
class CImageUploadUniParams : public CUniverseParams {
public:
  CImageUploadUniParams() { InitDefaults(); }

protected:
  void InitDefaults() override;
};

// One row of the group settings' defaults; the group subsystem owns the table.
struct CGroupsParamRow {
  const wchar_t* name;
  bool isNumber;
  const wchar_t* defaultValue;
};

// The parameter set "Groups": setting name to text. The group code asks by row of the group
// settings' table, which the group subsystem registers at start-up; without it every row reads
// as absent.
class CGroupsParams {
public:
  virtual ~CGroupsParams() = default;

  static void SetParamTable(const CGroupsParamRow* rows, int count);

  // Every row's default under its name, replacing what was there.
  void SetDefaults();
  // Adds or replaces the entry; nothing for a missing argument or an empty name. A name that no
  // row has is kept too, and never read.
  void SetParam(const wchar_t* name, const wchar_t* value);
  // The entry of the row's name; empty when there is none or no such row.
  CString GetStringParam(int index) const;
  // The entry of a number row read as ReadParamNumber reads it; 0 for a text row, an absent
  // entry or no such row.
  std::int32_t GetIntParam(int index) const;
  // Whether the host of an http or https address contains the group server's address (row 0),
  // both compared without regard to case. False without a URL or while row 0 is empty.
  bool IsServerUrl(const wchar_t* url) const;

private:
  const std::wstring* Find(int index) const;

  std::map<std::wstring, std::wstring> m_params;
};

// The parameter set "UrlLookup": key to URL, empty until a document fills it.
class CUrlLookupUniParams {
public:
  virtual ~CUrlLookupUniParams() = default;

  // Adds or replaces; nothing for a missing argument or an empty key.
  void SetParam(const wchar_t* key, const wchar_t* url);
  // False for a missing, empty or absent key (case matters); otherwise the URL and true.
  bool Lookup(const wchar_t* key, CString& out) const;

private:
  std::map<std::wstring, std::wstring> m_urls;
};

}  // namespace Vekra
