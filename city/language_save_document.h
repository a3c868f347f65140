// The saved language definitions: the document of kind 4 lists the languages the user kept
// (LanguageDefinitionSave elements), and the language availability marks the versions of the
// user's language definition that are among them.
#pragma once

#include <cstdint>
#include <set>

#include <xercesc/sax2/Attributes.hpp>

#include "platform/text/cstring.h"

class CUniverse;

inline constexpr int kLanguageDefinitionSaveCode = 69;

// The process-wide set of saved language ids; filled on the parse thread, read after it.
class CSavedLanguages {
public:
  static void Add(std::int32_t languageId);
  static std::set<std::int32_t> Get();
  static void Clear();
};

// One element of the document with its language-save table code; only LanguageDefinitionSave
// acts.
void LanguageSaveElement(int code, const xercesc::Attributes& attrs);

// Marks every version of the user's language definition available exactly when its language is
// saved (the user's own language always is), then empties the saved set. False, and nothing
// changed, when the universe has no definition of the user's language.
bool ApplySavedLanguages(CUniverse& universe, std::int32_t userLanguage);
// The same for the language of the setting "Language LCID".
bool ApplySavedLanguages(CUniverse& universe);

// Reads the saved-language file, a document of that kind, into the saved set; false when the
// file is missing or does not parse. Like every document but the general one it needs the
// document reader's target (the city). The form without a path reads the file of the setting
// "LanguagesPath".
bool ReadSavedLanguages(const CString& path);
bool ReadSavedLanguages();
