/*
 * Serves short texts by number from one language table held in memory for the whole process. The
 * first request picks a table from the environment, parses its text into a map and keeps it;
 * choosing a language later replaces source and map together. The public calls take the same mutex
 * before they touch this shared state, and the helper that fills it relies on the caller holding
 * it.
 */
#include "platform/strings/lingvex.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/text/convert.h"

namespace {

using plat::strings::kLingvexTableCount;
using plat::strings::kLingvexTables;
using plat::strings::LingvexTableSource;

std::map<int, std::wstring> ParseTable(std::string_view text) {
  std::map<int, std::wstring> table;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    // An id of nine digits at most stays within an int (999999999); a line without a tab or with
    // nothing before it is skipped.
    if (tab == 0 || tab == std::string_view::npos || tab > 9) continue;
    int id = 0;
    bool digits = true;
    for (const char c : line.substr(0, tab)) {
      if (c < '0' || c > '9') digits = false;
      id = id * 10 + (c - '0');
    }
    // A repeated id keeps its last text.
    if (digits) table[id] = plat::Utf8ToWide(line.substr(tab + 1));
  }
  return table;
}

// "de_DE.UTF-8" and "de" both name "de"; "C" and "POSIX" name nothing.
std::string LanguageOf(std::string_view locale) {
  const std::size_t end = locale.find_first_of("_.@:");
  std::string language(locale.substr(0, end));
  for (char& c : language)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return language;
}

const LingvexTableSource* FindTable(const std::string& language) {
  for (std::size_t i = 0; i < kLingvexTableCount; ++i)
    if (language == kLingvexTables[i].language) return &kLingvexTables[i];
  return nullptr;
}

const LingvexTableSource* TableOfEnvironment() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    // LANGUAGE may list several languages separated by colons; the first known one wins.
    std::string_view list(value);
    while (true) {
      const std::size_t colon = list.find(':');
      if (const LingvexTableSource* table = FindTable(LanguageOf(list.substr(0, colon)))) return table;
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
    // The first nonempty variable decides alone: LANGUAGE=fr with LANG=de gives English if there
    // is no fr table.
    break;
  }
  return FindTable("en");
}

struct State {
  std::mutex lock;
  const LingvexTableSource* source = nullptr;
  std::map<int, std::wstring> texts;
  bool loaded = false;
};

State& TheState() {
  static State state;
  return state;
}

// The caller holds the lock. A null source still marks the state loaded, with no texts, so lookups
// fail without parsing again.
void Load(State& state, const LingvexTableSource* source) {
  state.source = source;
  state.texts = source ? ParseTable(source->text) : std::map<int, std::wstring>();
  state.loaded = true;
}

}  // namespace

bool CLingvex::GetString(enumLangStringTable id, CString& text) {
  State& state = TheState();
  std::scoped_lock hold(state.lock);
  if (!state.loaded) Load(state, TableOfEnvironment());
  const auto it = state.texts.find(static_cast<int>(id));
  if (it == state.texts.end()) {
    text.Empty();
    return false;
  }
  text = CString(it->second);
  return true;
}

void CLingvex::SetLanguage(const char* locale) {
  State& state = TheState();
  std::scoped_lock hold(state.lock);
  const LingvexTableSource* source = nullptr;
  // A list such as "fr:de" is cut at the colon, so de is not tried here.
  if (locale && *locale) source = FindTable(LanguageOf(locale));
  if (!source) source = locale && *locale ? FindTable("en") : TableOfEnvironment();
  Load(state, source);
}

const char* CLingvex::GetLanguage() {
  State& state = TheState();
  std::scoped_lock hold(state.lock);
  if (!state.loaded) Load(state, TableOfEnvironment());
  // The pointer leads into the table source, not into the state, so it outlives the lock and a
  // later language change.
  return state.source ? state.source->language : "";
}
