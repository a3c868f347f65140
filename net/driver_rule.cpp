/*
 * Decides whether a driver rule applies to an adapter and which action it asks for. The setters
 * fill the criteria and flags, Matches compares the criteria with the system, and GetAction turns
 * the flags and the phase into one action code with a message. Matches does not look at the flags
 * and GetAction does not look at the criteria, so a caller must ask Matches first.
 */
#include "net/driver_rule.h"

#include "core/settings.h"

void CDriverRule::Reset() { *this = CDriverRule(); }

void CDriverRule::SetManufacturer(const wchar_t* text) {
  if (text) m_manufacturer = text;
}
void CDriverRule::SetName(const wchar_t* text) {
  if (text) m_name = text;
}
void CDriverRule::SetDriverVersion(const wchar_t* text) {
  if (text) m_driverVersion = text;
}
void CDriverRule::SetDeviceID(const wchar_t* text) {
  if (text) m_deviceId = text;
}
void CDriverRule::SetChipsetDriver(const wchar_t* text) {
  if (text) m_chipsetDriver = text;
}

void CDriverRule::SetOS(std::int32_t attribute) {
  switch (attribute) {
    case 1: m_os = 7; break;
    case 2: m_os = 8; break;
    case 3: m_os = 9; break;
    default: m_os = 10; break;
  }
}

void CDriverRule::AddMessage(std::int32_t language, const CString& message, const CString& url) {
  m_messages[language] = MessageEntry{message, url};
}

bool CDriverRule::GetMessage(std::int32_t language, CString& message, CString& url) const {
  const auto it = m_messages.find(language);
  if (it == m_messages.end()) return false;
  message = it->second.Message;
  url = it->second.URL;
  return true;
}

bool CDriverRule::Matches(int osCode, const wchar_t* adapterCompatibility, const wchar_t* name,
                          const wchar_t* driverVersion, const wchar_t* pnpDeviceId, const wchar_t* infSection) const {
  if (m_os != 10 && m_os != osCode) return false;
  int hits = 0;
  const auto test = [&hits](const CString& rule, const wchar_t* adapter, auto&& passes) {
    // An empty criterion passes without counting as a hit; a filled one fails when the adapter's
    // text is null.
    if (rule.IsEmpty()) return true;
    if (!adapter || !passes(rule.view(), std::wstring_view(adapter))) return false;
    ++hits;
    return true;
  };
  const auto equal = [](std::wstring_view rule, std::wstring_view adapter) { return adapter == rule; };
  // The rule text "ABC" matches the adapter text "X ABC 1" but not "X abc 1".
  const auto contained = [](std::wstring_view rule, std::wstring_view adapter) {
    return adapter.find(rule) != std::wstring_view::npos;
  };
  const auto prefix = [](std::wstring_view rule, std::wstring_view adapter) { return adapter.starts_with(rule); };
  if (!test(m_driverVersion, driverVersion, equal) || !test(m_manufacturer, adapterCompatibility, equal) ||
      !test(m_name, name, contained) || !test(m_deviceId, pnpDeviceId, prefix))
    return false;
  // A rule that names only a system has no hit and matches nothing. With a chipset driver set,
  // that comparison decides and no hit is needed.
  if (m_chipsetDriver.IsEmpty()) return hits > 0;
  return infSection && m_chipsetDriver == infSection;
}

std::int32_t CDriverRule::GetAction(std::int32_t phase, CString& message, CString& url) const {
  const auto language = static_cast<std::int32_t>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
  // Language 1 is the fallback. With neither entry, `message` and `url` keep what the caller
  // passed in.
  if (!GetMessage(language, message, url)) (void)GetMessage(1, message, url);

  // Tested ahead of the single flags, which would otherwise hide the combined action.
  const bool both = m_safeFonts && m_disableAntiAliasing;
  if (phase == kDriverPhaseStart) {
    if (m_exitOnStart) return kDriverActionWarnAndQuit;
    if (both) return kDriverActionSafeFontsNoAntiAliasing;
    if (m_safeFonts) return kDriverActionSafeFonts;
    if (m_disableAntiAliasing) return kDriverActionNoAntiAliasing;
    // Reached only when the quit-on-start, safe-font and anti-aliasing flags are clear; a rule
    // with one of those leaves the setting alone.
    if (m_noEnvironment) {
      CVekSettings::GetInstance()->SetGraphicsSupported(false);
      return kDriverActionWarn;
    }
    if (m_exitOnInvalidate) return kDriverActionNone;  // acts when the device objects go
    return kDriverActionWarn;
  }
  if (phase == kDriverPhaseInvalidate) {
    if (m_exitOnInvalidate) return kDriverActionWarnAndQuit;
    if (both) return kDriverActionSafeFontsNoAntiAliasing;
    if (m_safeFonts) return kDriverActionSafeFonts;
    if (m_disableAntiAliasing) return kDriverActionNoAntiAliasing;
    return kDriverActionWarn;
  }
  return kDriverActionNone;
}
