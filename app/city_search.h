// The search over the current city's quads: addresses, titles, area texts, skin pages and
// category names; what a search found is marked on the map, and the map legend marks the quads of
// a category with the same helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "app/map_marks.h"
#include "platform/text/cstring.h"

// One quad of the controller's quad map as the search reads it.
struct SearchQuad {
  // Quads of kind 2 are never searched.
  int kind = 0;
  int quadId = 0;
  CString address;
  CString title;
  int areaId = 0;
  // 0: the quad has no skin.
  int skinId = 0;
  std::uint8_t primaryCategories[4] = {};
  std::uint8_t secondaryCategories[4] = {};
};

// What the search needs of the controller, the city and the universe. Unset, the city is empty
// and no redirect rule matches.
struct AppSearchServices {
  // Every quad of the quad map in key order.
  std::function<void(const std::function<void(const SearchQuad&)>& visit)> forEachQuad;
  // The name of a category of the controller's table; false when there is none.
  std::function<bool(int categoryId, CString& name)> categoryName;
  // The texts of an area of the quad area manager; false when the area does not exist.
  std::function<bool(int areaId, std::vector<CString>& texts)> areaTexts;
  // The page address of a skin of the city's skin table; false when the skin is not there.
  std::function<bool(int skinId, CString& url)> skinUrl;
  // The universe's redirect rules (adult ones skipped when asked): the message, page and whether
  // the rule is adult; false when none matches.
  std::function<bool(const CString& text, bool skipAdult, CString& message, CString& url, bool& adult)> matchSearch;
  // The search-redirect dialog (21); true for "Take me there"; `dontShowAdult` is its check box.
  std::function<bool(const CString& message, const CString& url, bool adult, bool& dontShowAdult)> showRedirect;
  // The leader with at least one active follower.
  std::function<bool()> leadsFollowers;
  // Hands a page address to the communication layer.
  std::function<void(const CString& url)> sendUrlRequest;
  // The legend: the controller's number of city categories, the extra legend rows, the legend
  // font's height and where the legend keeps its height.
  std::function<int()> cityCategoryCount;
  std::function<int()> extraLegendRows;
  std::function<int()> legendFontHeight;
  std::function<void(int height)> setLegendHeight;
  // A search term from elsewhere waits in the communication layer; taking it clears its flag.
  std::function<bool(CString& text)> takePendingSearch;
};
// Hands an address to the communication layer's request (the search services' sendUrlRequest).
void SendSearchUrlRequest(const CString& url);
void SetAppSearchServices(AppSearchServices services);

// The texts a search term is looked for as.
struct SearchTerms {
  // The term in lower case without "http://", "www." and asterisks.
  CString plain;
  // A blank and the term without spaces.
  CString behindBlank;
  // The term without spaces (also for category names).
  CString compact;
  // The skin page test: the compact term, with ".com" when the term had no dot.
  CString skinPage;
};
SearchTerms NormaliseSearchTerm(const CString& text);

// The quads the last search found (quad id to quad id), kept when the legend changes the marks.
extern std::map<int, int> SearchHits;
// The text last taken from the search box.
extern CString SearchedText;
