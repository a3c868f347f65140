/*
 * Gathers the language ids of the saved-language document in one locked set and turns them into
 * availability flags. ReadSavedLanguages starts the parse and LanguageSaveElement adds an id for
 * each matching element. ApplySavedLanguages uses the set up, so each apply needs a read before
 * it.
 */
#include "city/language_save_document.h"

#include <filesystem>
#include <mutex>

#include "city/city_description_reader.h"
#include "city/reply_documents.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "net/universe.h"
#include "platform/text/convert.h"

namespace {

std::mutex g_savedLock;
std::set<std::int32_t> g_saved;

}  // namespace

void CSavedLanguages::Add(std::int32_t languageId) {
  std::lock_guard<std::mutex> hold(g_savedLock);
  g_saved.insert(languageId);
}

// Returns a copy made under the lock, so the caller can walk it while ids are still being added.
std::set<std::int32_t> CSavedLanguages::Get() {
  std::lock_guard<std::mutex> hold(g_savedLock);
  return g_saved;
}

void CSavedLanguages::Clear() {
  std::lock_guard<std::mutex> hold(g_savedLock);
  g_saved.clear();
}

void LanguageSaveElement(int code, const xercesc::Attributes& attrs) {
  if (code == kLanguageDefinitionSaveCode) CSavedLanguages::Add(ReadWrappingInt(attrs, "LanguageId"));
}

bool ApplySavedLanguages(CUniverse& universe, std::int32_t userLanguage) {
  CLanguageDefinition* definition = universe.FindLanguageDefinition(userLanguage);
  if (!definition) return false;
  // Held from the insert to the clear, so no id added in between is wiped unseen. The mutex is not
  // recursive, so the CSavedLanguages methods must not be called here.
  std::lock_guard<std::mutex> hold(g_savedLock);
  g_saved.insert(userLanguage);
  // With 1031 saved and 1033 as the user's language, versions 1031 and 1033 become available and
  // 1036 does not.
  for (auto& [language, version] : definition->Versions) version.Available = g_saved.count(language) != 0;
  g_saved.clear();
  return true;
}

bool ApplySavedLanguages(CUniverse& universe) {
  const auto language = static_cast<std::int32_t>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
  return ApplySavedLanguages(universe, language);
}

bool ReadSavedLanguages(const CString& path) {
  std::error_code error;
  // The error_code overload reports an unreadable path as "not a file" instead of throwing.
  if (path.IsEmpty() || !std::filesystem::is_regular_file(plat::WideToUtf8(path.str()), error)) return false;
  return CVekXMLParser::GetInstance()->ParseFile(path, kXmlDocumentKindLanguageSave);
}

bool ReadSavedLanguages() { return ReadSavedLanguages(CVekSettings::GetInstance()->GetText(VS_LanguagesPath)); }
