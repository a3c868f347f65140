// The Preferences' host in tests: each method calls the member of the same name when the test set
// it; otherwise there are no cities, no village, no current city, an empty history, a refused
// password question, nothing is done, and the birth date is the login manager's record. The
// shared host is installed fresh by the suites that open the Preferences.
#pragma once

#include <functional>
#include <vector>

#include "dialogs/preferences.h"

namespace vektest {

class PreferencesTestHost final : public PreferencesHost {
public:
  std::function<std::vector<PreferencesCity>()> cities;
  std::function<bool(int id, CString& url, bool& adult)> cityById;
  std::function<bool(int& id)> currentCityId;
  std::function<bool()> cityEnteredThisRun;
  std::function<bool(CString& url)> villageUrl;
  std::function<bool()> isCurrentPlaceAdult;
  std::function<void()> setDefaultCityFromLanguage;
  std::function<bool()> isHistoryEmpty;
  std::function<void()> clearHistory;
  std::function<bool()> askAdultPassword;
  std::function<void()> setAdultPassword;
  std::function<void(bool adult)> setGroupAdultContent;
  std::function<void()> clearCacheAndHistory;
  std::function<void()> markProgramExit;
  std::function<void(int& day, int& month, int& year)> birthDate;

  std::vector<PreferencesCity> Cities() override { return cities ? cities() : std::vector<PreferencesCity>{}; }
  bool CityById(int id, CString& url, bool& adult) override { return cityById && cityById(id, url, adult); }
  bool CurrentCityId(int& id) override { return currentCityId && currentCityId(id); }
  bool CityEnteredThisRun() override { return cityEnteredThisRun && cityEnteredThisRun(); }
  bool VillageUrl(CString& url) override { return villageUrl && villageUrl(url); }
  bool IsCurrentPlaceAdult() override { return isCurrentPlaceAdult && isCurrentPlaceAdult(); }
  void SetDefaultCityFromLanguage() override {
    if (setDefaultCityFromLanguage) setDefaultCityFromLanguage();
  }
  bool IsHistoryEmpty() override { return !isHistoryEmpty || isHistoryEmpty(); }
  void ClearHistory() override {
    if (clearHistory) clearHistory();
  }
  bool AskAdultPassword() override { return askAdultPassword && askAdultPassword(); }
  void SetAdultPassword() override {
    if (setAdultPassword) setAdultPassword();
  }
  void SetGroupAdultContent(bool adult) override {
    if (setGroupAdultContent) setGroupAdultContent(adult);
  }
  void ClearCacheAndHistory() override {
    if (clearCacheAndHistory) clearCacheAndHistory();
  }
  void MarkProgramExit() override {
    if (markProgramExit) markProgramExit();
  }
  void BirthDate(int& day, int& month, int& year) override {
    if (birthDate) birthDate(day, month, year);
    else AccountBirthDate(day, month, year);
  }

  void Reset() { *this = PreferencesTestHost(); }
};

// Reset and installed.
inline PreferencesTestHost& FreshPreferencesTestHost() {
  static PreferencesTestHost host;
  host.Reset();
  InstallPreferencesHost(host);
  return host;
}

}  // namespace vektest
