/*
 * Registers a COM server, reads the resulting registry keys back by their literal paths, then
 * unregisters it and checks what is gone and what stayed. Lookups go through two small helpers
 * that open keys under ClassesRoot. Within a test the steps build on each other: the removal
 * checks mean something only because the same keys were found before.
 */
#include "platform/com/registration.h"

#include <gtest/gtest.h>

#include "platform/com/guid.h"
#include "platform/registry/registry.h"

namespace {

using plat::Hive;
using plat::RegKey;

// These values appear again as text in the expected paths, so a change here needs the same change
// there. The first two of the eight trailing bytes form the fourth group: kAppId becomes
// {40E13FFD-A7E0-42E1-BA82-4B957F54D355}.
constexpr GUID kAppId{0x40E13FFD, 0xA7E0, 0x42E1, {0xBA, 0x82, 0x4B, 0x95, 0x7F, 0x54, 0xD3, 0x55}};
constexpr CLSID kClsid{0x624D5EEE, 0xC730, 0x47F5, {0x9A, 0x58, 0x23, 0x78, 0x97, 0x00, 0xC2, 0x20}};
constexpr GUID kLibId{0x15687EC7, 0x3184, 0x4CB0, {0x89, 0x77, 0x3A, 0x2F, 0xD4, 0x4E, 0x7D, 0xD8}};
constexpr IID kIid{0xCBA250E9, 0x71A3, 0x44C1, {0x85, 0x59, 0xD1, 0x2A, 0x16, 0x58, 0xB9, 0x25}};

// The value, or "<missing>".
std::wstring Value(const std::wstring& path, const std::wstring& name = L"") {
  RegKey key;
  std::wstring value;
  // An empty name reads the key's default value. A missing key and a missing value give the same
  // text, so use KeyExists where the difference matters.
  if (key.Open(Hive::ClassesRoot, path) != ERROR_SUCCESS || key.QueryString(name, value) != ERROR_SUCCESS)
    return L"<missing>";
  return value;
}

// Needed for keys that are a mark by their mere presence, such as Programmable, which is not
// checked for a value.
bool KeyExists(const std::wstring& path) {
  RegKey key;
  return key.Open(Hive::ClassesRoot, path) == ERROR_SUCCESS;
}

TEST(RegistrationKeys, ServerKeysWrittenAndRemoved) {
  ASSERT_EQ(plat::com::RegisterAppIdKeys(kAppId, L"cvek", L"cvek.EXE"), S_OK);
  ASSERT_EQ(plat::com::RegisterProgIdKeys(L"cvek.CacheVekApp.1", L"CacheVekApp Class", kClsid), S_OK);
  // The extra argument is the versioned name to which this version-independent one points. It ends
  // up in the CurVer subkey.
  ASSERT_EQ(plat::com::RegisterProgIdKeys(L"cvek.CacheVekApp", L"CacheVekApp Class", kClsid, L"cvek.CacheVekApp.1"),
            S_OK);
  // A stale subkey of an earlier registration goes: the class key is replaced as a whole.
  RegKey stale;
  // Must be created before RegisterClassKeys runs, or there would be nothing stale for it to
  // replace.
  ASSERT_EQ(stale.Create(Hive::ClassesRoot, L"CLSID\\{624D5EEE-C730-47F5-9A58-23789700C220}\\Old"), ERROR_SUCCESS);
  plat::com::ClassKeys keys;
  keys.clsid = kClsid;
  keys.description = L"CacheVekApp Class";
  keys.progId = L"cvek.CacheVekApp.1";
  keys.versionIndependentProgId = L"cvek.CacheVekApp";
  keys.localServer = L"/opt/vek/vekc";
  keys.appId = kAppId;
  keys.typeLib = kLibId;
  keys.programmable = true;
  ASSERT_EQ(plat::com::RegisterClassKeys(keys), S_OK);

  const std::wstring cls = L"CLSID\\{624D5EEE-C730-47F5-9A58-23789700C220}";
  struct Expect {
    std::wstring path, name, value;
  };
  const Expect expected[] = {
      {L"AppID\\{40E13FFD-A7E0-42E1-BA82-4B957F54D355}", L"", L"cvek"},
      {L"AppID\\cvek.EXE", L"AppID", L"{40E13FFD-A7E0-42E1-BA82-4B957F54D355}"},
      {L"cvek.CacheVekApp.1", L"", L"CacheVekApp Class"},
      {L"cvek.CacheVekApp.1\\CLSID", L"", L"{624D5EEE-C730-47F5-9A58-23789700C220}"},
      {L"cvek.CacheVekApp\\CurVer", L"", L"cvek.CacheVekApp.1"},
      {cls, L"", L"CacheVekApp Class"},
      {cls, L"AppID", L"{40E13FFD-A7E0-42E1-BA82-4B957F54D355}"},
      {cls + L"\\ProgID", L"", L"cvek.CacheVekApp.1"},
      {cls + L"\\VersionIndependentProgID", L"", L"cvek.CacheVekApp"},
      {cls + L"\\LocalServer32", L"", L"/opt/vek/vekc"},
      {cls + L"\\TypeLib", L"", L"{15687EC7-3184-4CB0-8977-3A2FD44E7DD8}"},
  };
  // The path is printed on failure because all rows share this one line.
  for (const Expect& e : expected) EXPECT_EQ(Value(e.path, e.name), e.value) << e.path;
  EXPECT_TRUE(KeyExists(cls + L"\\Programmable"));
  EXPECT_FALSE(KeyExists(cls + L"\\Old"));

  EXPECT_EQ(plat::com::UnregisterClassKeys(kClsid), S_OK);
  EXPECT_EQ(plat::com::UnregisterProgIdKeys(L"cvek.CacheVekApp.1"), S_OK);
  EXPECT_EQ(plat::com::UnregisterAppIdKeys(kAppId, L"cvek.EXE"), S_OK);
  EXPECT_EQ(plat::com::UnregisterAppIdKeys(kAppId, L"cvek.EXE"), S_OK);  // twice: nothing left to remove
  EXPECT_FALSE(KeyExists(cls));
  // The shared parent keys hold other classes and applications as well, so unregistering must take
  // only its own subkey.
  EXPECT_TRUE(KeyExists(L"CLSID"));
  EXPECT_TRUE(KeyExists(L"AppID"));
  EXPECT_FALSE(KeyExists(L"AppID\\cvek.EXE"));
  EXPECT_FALSE(KeyExists(L"cvek.CacheVekApp.1"));
  // Only the versioned name was unregistered. Its version-independent sibling, whose name is a
  // prefix of it, has to survive.
  EXPECT_TRUE(KeyExists(L"cvek.CacheVekApp"));
  // A backslash separates registry keys, so such a name would become a nested key instead of one
  // ProgID.
  EXPECT_EQ(plat::com::RegisterProgIdKeys(L"a\\b", L"x", kClsid), E_INVALIDARG);
}

TEST(RegistrationKeys, TypeLibAndItsInterfaces) {
  plat::com::TypeLibKeys keys;
  keys.libId = kLibId;
  // The language id becomes a path level of its own, the 0 in 1.0\0\win32 below.
  keys.lcid = 0;
  keys.helpString = L"cvek 1.0 Type Library";
  keys.path = L"/opt/vek/vekc";
  keys.interfaces = {{kIid, L"ICacheVekApp"}};
  ASSERT_EQ(plat::com::RegisterTypeLibKeys(keys), S_OK);
  const std::wstring lib = L"TypeLib\\{15687EC7-3184-4CB0-8977-3A2FD44E7DD8}\\1.0";
  EXPECT_EQ(Value(lib), L"cvek 1.0 Type Library");
  EXPECT_EQ(Value(lib + L"\\0\\win32"), L"/opt/vek/vekc");
  // Derived, not given: the folder of the library path, so /opt/vek/vekc yields /opt/vek.
  EXPECT_EQ(Value(lib + L"\\HELPDIR"), L"/opt/vek");
  EXPECT_EQ(Value(lib + L"\\FLAGS"), L"0");
  const std::wstring itf = L"Interface\\{CBA250E9-71A3-44C1-8559-D12A1658B925}";
  EXPECT_EQ(Value(itf), L"ICacheVekApp");
  EXPECT_EQ(Value(itf + L"\\TypeLib"), L"{15687EC7-3184-4CB0-8977-3A2FD44E7DD8}");
  EXPECT_EQ(Value(itf + L"\\TypeLib", L"Version"), L"1.0");
  ASSERT_EQ(plat::com::UnregisterTypeLibKeys(keys), S_OK);
  // The whole library key is gone, not just its 1.0 subkey.
  EXPECT_FALSE(KeyExists(L"TypeLib\\{15687EC7-3184-4CB0-8977-3A2FD44E7DD8}"));
  EXPECT_FALSE(KeyExists(itf));
}

}  // namespace
