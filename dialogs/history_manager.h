// The visited-places history: the cities and rooms the user went to, most recent first, each with
// the walls visited in it. It is shown as the history sub-menu of the main menu and kept across
// runs in "MyPlacesHistory.xml" in the user's application-data folder. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "platform/ui/menu.h"

class CReuseID;

inline constexpr UINT kGotoStringId = 62665;
inline constexpr UINT kReturnToStartPointStringId = 62666;
inline constexpr int kDefaultHistoryLimit = 15;

class CHistoryPlace {
public:
  const CString& GetName() const { return m_name; }
  std::uint32_t GetSortOrder() const { return m_sortOrder; }
  int GetQuadId() const { return m_quadId; }
  // Nothing fills it; it is written to the file and not kept when read.
  const CString& GetTooltip() const { return m_tooltip; }
  UINT GetMenuCommandId() const;

private:
  friend class CHistoryCity;
  CString m_name;
  CString m_tooltip;
  std::uint32_t m_sortOrder = 0;
  int m_quadId = 0;
  boost::shared_ptr<CReuseID> m_command;
};

class CHistoryCity {
public:
  enum : int { kTypeCity = 1, kTypeVillage = 2, kTypeEmpty = 3 };

  CHistoryCity() { Reset(); }

  bool InitCity(const CString& name, int cityId, bool adult);
  bool InitVillage(const CString& name, const CString& address, bool adult);
  void Reset();

  bool AddPlace(const CString& name, const CString& tooltip, int quadId);
  bool AddPlaceFromXml(std::uint32_t sortOrder, const CString& name, const CString& tooltip, int quadId);
  // Keeps the places sorted and cut to the place limit.
  void TrimPlaces();

  bool FindCommand(UINT command, int& cityId, CString& address, int& quadId, bool& adult) const;
  void GetTarget(int& cityId, CString& address, bool& adult) const;
  bool GetMenuTip(UINT command, CString& text) const;
  void GetHeaderText(CString& text) const;

  const CString& GetDisplayName() const { return m_displayName; }
  void SetDisplayName(const CString& name) { m_displayName = name; }
  const CString& GetTooltip() const { return m_tooltip; }
  const CString& GetAddress() const { return m_address; }
  void SetAddress(const CString& address) { m_address = address; }
  int GetCityId() const { return m_cityId; }
  void SetCityId(int id) { m_cityId = id; }
  int GetType() const { return m_type; }
  void SetType(int type) { m_type = type; }
  std::uint32_t GetSortOrder() const { return m_sortOrder; }
  void SetSortOrder(std::uint32_t order) { m_sortOrder = order; }
  bool IsAdultEntry() const { return m_adult != 0; }
  int GetEntryNumber() const { return m_entryNumber; }
  UINT GetMenuCommandId() const;
  void SetAdult(bool adult) { m_adult = adult ? 1 : 0; }
  void SetMenu(HMENU menu) { m_subMenu = menu; }
  HMENU GetMenu() const { return m_subMenu; }
  int GetPlaceLimit() const { return m_placeLimit; }
  void SetPlaceLimit(int limit) { m_placeLimit = limit; }
  std::size_t GetPlaceCount() const { return m_places.size(); }
  // Null when out of range.
  const CString* GetPlaceName(std::size_t index) const;
  const int* GetPlaceQuadId(std::size_t index) const;
  const std::vector<CHistoryPlace>& GetPlaces() const { return m_places; }

private:
  void Begin(const CString& name, bool adult);
  void SortPlaces();

  std::vector<CHistoryPlace> m_places;
  int m_placeLimit = kDefaultHistoryLimit;
  CString m_displayName;
  CString m_tooltip;
  CString m_address;
  std::uint32_t m_sortOrder = 0;
  int m_cityId = 0;
  int m_entryNumber = 0;
  boost::shared_ptr<CReuseID> m_command;
  BYTE m_adult = 0;
  int m_type = kTypeEmpty;
  HMENU m_subMenu = nullptr;
};

// Called after the history's entries changed (its menu rebuilt); the program installs it.
void SetHistoryChangedHook(std::function<void()> hook);

class CHistoryManager : public CTVekSingleton<CHistoryManager> {
public:
  CHistoryManager() = default;
  ~CHistoryManager() override = default;
  CHistoryManager(const CHistoryManager&) = delete;
  CHistoryManager& operator=(const CHistoryManager&) = delete;

  // The limits from the universe's general parameters, then Load.
  void Init();
  void Load();
  // Writes nothing until the list was loaded or cleared: a list asked about before the universe
  // came would otherwise replace the user's history with an empty one.
  void Save();
  void Clear();

  void AddCurrentCity();
  void DoAddPlace(const CString& name, const CString& tooltip, int quadId);
  bool AddCity(int type, const CString& address, int cityId, const CString& name, bool adult);

  // What the XML element handler calls while Load parses the file: one per `HistoryItem` (types
  // other than 1 and 2 are skipped) and one per `HistoryQuad`.
  bool AddCityFromXml(std::uint32_t sortOrder, int type, const CString& address, int cityId, const CString& name,
                      bool adult);
  bool AddPlaceFromXml(int quadId, std::uint32_t sortOrder, const CString& name, const CString& tooltip);

  void RebuildMenu();
  bool FindCommand(UINT command, int& cityId, CString& address, int& quadId, bool& adult) const;
  bool GetMenuTipByCommand(UINT command, CString& text) const;

  std::size_t GetCityCount() const { return m_cities.size(); }
  const CHistoryCity* GetCity(std::size_t index) const;
  CHistoryCity* FindCityByEntryNumber(int number);
  bool IsEmpty() const { return m_cities.empty(); }
  int GetListedCount() const { return m_listedCount; }
  int GetCurrentEntryNumber() const { return m_currentEntry; }
  void SetLimits(int cities, int walls);

  // The file's folder (the application-data folder "Vek") and its path.
  static std::wstring HistoryFolder();
  static std::wstring HistoryFilePath();
  // The file's content for the list as it stands.
  std::string BuildFileText() const;

private:
  void SortCities();
  void RemoveUnknownCities();
  void Trim();
  HMENU FindHistoryMenu() const;

  std::vector<CHistoryCity> m_cities;
  int m_cityLimit = kDefaultHistoryLimit;
  int m_wallLimit = kDefaultHistoryLimit;
  HMENU m_historyMenu = nullptr;
  int m_currentEntry = 0;
  int m_listedCount = 0;
  std::unique_ptr<CHistoryCity> m_pending;
  bool m_loaded = false;
};
