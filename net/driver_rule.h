// One graphics-driver rule of the universe: which adapter and driver it concerns and what the
// program must do about it (warn, warn and quit, anti-aliasing off, safe fonts, no surrounding
// environment), with a warning message and link per language.
#pragma once

#include <cstdint>
#include <map>

#include "platform/text/cstring.h"

// The action codes of a rule.
inline constexpr std::int32_t kDriverActionWarn = 0;
inline constexpr std::int32_t kDriverActionWarnAndQuit = 1;
inline constexpr std::int32_t kDriverActionNoAntiAliasing = 2;
inline constexpr std::int32_t kDriverActionSafeFonts = 3;
inline constexpr std::int32_t kDriverActionSafeFontsNoAntiAliasing = 4;
inline constexpr std::int32_t kDriverActionNone = 5;

// The phases of a check: start-up or a new universe, and device objects invalidated.
inline constexpr std::int32_t kDriverPhaseStart = 0;
inline constexpr std::int32_t kDriverPhaseInvalidate = 1;

class CDriverRule {
public:
  struct MessageEntry {
    CString Message;
    CString URL;
  };

  // Empty texts, all flags false, any system, no messages.
  void Reset();

  // Null texts are ignored.
  void SetManufacturer(const wchar_t* text);
  void SetName(const wchar_t* text);
  void SetDriverVersion(const wchar_t* text);
  void SetDeviceID(const wchar_t* text);
  void SetChipsetDriver(const wchar_t* text);
  // The document's "OS": 1, 2 and 3 give the system codes 7, 8 and 9; anything else 10 (any).
  void SetOS(std::int32_t attribute);
  void SetExitOnStart(bool value) { m_exitOnStart = value; }
  void SetExitOnInvalidate(bool value) { m_exitOnInvalidate = value; }
  void SetNoEnvironment(bool value) { m_noEnvironment = value; }
  void SetDisableAntiAliasing(bool value) { m_disableAntiAliasing = value; }
  void SetSafeFonts(bool value) { m_safeFonts = value; }

  // Adds the language's texts or replaces both of them.
  void AddMessage(std::int32_t language, const CString& message, const CString& url);
  // False when the language has no entry.
  bool GetMessage(std::int32_t language, CString& message, CString& url) const;

  // Whether the rule concerns this system (a code of GetWindowsVersionCode) and adapter (its
  // AdapterCompatibility, Name, DriverVersion, PNPDeviceId and InfSection; null when unknown).
  bool Matches(int osCode, const wchar_t* adapterCompatibility, const wchar_t* name, const wchar_t* driverVersion,
               const wchar_t* pnpDeviceId, const wchar_t* infSection) const;
  // The action for the phase, with the message and link of the user's language (or of language 1)
  // when the rule has one. At the start phase a NoEnvironment rule switches the surrounding
  // environment off in the settings.
  std::int32_t GetAction(std::int32_t phase, CString& message, CString& url) const;

  std::int32_t GetOS() const { return m_os; }
  const CString& GetManufacturer() const { return m_manufacturer; }
  const CString& GetName() const { return m_name; }
  const CString& GetDriverVersion() const { return m_driverVersion; }
  const CString& GetDeviceID() const { return m_deviceId; }
  const CString& GetChipsetDriver() const { return m_chipsetDriver; }

private:
  std::int32_t m_os = 10;
  CString m_manufacturer;
  CString m_name;
  CString m_driverVersion;
  CString m_deviceId;
  CString m_chipsetDriver;
  bool m_exitOnStart = false;
  bool m_exitOnInvalidate = false;
  bool m_noEnvironment = false;
  bool m_disableAntiAliasing = false;
  bool m_safeFonts = false;
  std::map<std::int32_t, MessageEntry> m_messages;
};
