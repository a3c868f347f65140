// The localized-string library: short texts by string id in the user's language. The tables are
// data/strings/lingvex_<language>.txt, compiled in; the language comes from the locale
// environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, the first that is set) and falls back to
// English when no table of that language exists.
#pragma once

#include <cstddef>

#include "platform/text/cstring.h"

// The ids the group session asks for.
enum enumLangStringTable : int {
  LS_GroupMemberOnline = 0,       // log line before a member's nick name: came online
  LS_GroupMemberOffline = 1,      // log line before a member's nick name: left without a reason
  LS_GroupLeftForAnother = 2,     // reason sent when leaving to create or join another group
  LS_LeaderRequestRefused = 3,    // the automatic refusal of a leader request
  LS_LeadershipDeclined = 4,      // sent when the offered leadership is declined
};

class CLingvex {
public:
  // The text of the id in the current language. False, with `text` emptied, for an id that the
  // table does not hold.
  static bool GetString(enumLangStringTable id, CString& text);
  // Picks the table by a locale name ("de", "de_DE.UTF-8"); null or empty goes back to the
  // environment's choice. Unknown languages read English.
  static void SetLanguage(const char* locale);
  // The language of the table in use ("en", "de").
  static const char* GetLanguage();
};

namespace plat::strings {

struct LingvexTableSource {
  const char* language;
  const char* text;  // the table file's UTF-8 bytes
};
extern const LingvexTableSource kLingvexTables[];
extern const std::size_t kLingvexTableCount;

}  // namespace plat::strings
