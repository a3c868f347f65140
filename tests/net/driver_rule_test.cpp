/*
 * Checks how a driver rule is matched to a graphics adapter, which action it then asks for and
 * which text it hands out. Matching and acting are separate steps: Matches looks at the system and
 * the adapter's texts, GetAction at the rule's flags and the phase. CUniverse joins them by going
 * through its rules in the order they were added and letting the first match act. The action tests
 * share the CVekSettings instance, which supplies the user's language and holds the graphics flag
 * that a rule can clear.
 */
#include "net/driver_rule.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/settings.h"
#include "net/universe.h"

namespace {

// Defaults describe one complete adapter, so a test changes just the field it is about. A null
// pointer stands for a text that could not be found out.
struct Adapter {
  const wchar_t* maker = L"ATI Technologies Inc.";
  const wchar_t* name = L"ATI Radeon 9200";
  const wchar_t* version = L"6.14.10.6476";
  const wchar_t* device = L"PCI\\VEN_1002&DEV_5960&SUBSYS_00000000&REV_01";
  const wchar_t* section = L"ati2mtag_R200";
};

// The system number is passed apart from the adapter, so that one adapter can be tried on several
// systems.
bool Matches(const CDriverRule& rule, int os, const Adapter& a) {
  return rule.Matches(os, a.maker, a.name, a.version, a.device, a.section);
}

// Codes 1, 2 and 3 become systems 7, 8 and 9; the others tried, negative ones included, become 10.
// A rule with 10 is bound to no system, which the matching table shows with code 0 on system 7.
TEST(DriverRule, SetOSMapsTheDocumentsCodes) {
  const struct {
    std::int32_t attribute;
    std::int32_t os;
  } cases[] = {{1, 7}, {2, 8}, {3, 9}, {0, 10}, {4, 10}, {-1, 10}};
  for (const auto& c : cases) {
    CDriverRule rule;
    rule.SetOS(c.attribute);
    EXPECT_EQ(rule.GetOS(), c.os) << c.attribute;
  }
}

// The conditions a rule has must hold together, and a system alone is not enough for a hit. The
// name needs to be contained, the device id must start with the rule's text, and maker and driver
// version must be equal in full. The chipset section narrows a hit made by the others, or decides
// alone when none of them is given.
TEST(DriverRule, Matching) {
  using Build = std::function<void(CDriverRule&)>;
  const Adapter plain;
  Adapter capitals;
  capitals.name = L"ATI RADEON 9200";
  Adapter otherDevice;
  // Contains the rule's text from the second character on, so a search anywhere in the id would
  // wrongly accept it.
  otherDevice.device = L"XPCI\\VEN_1002&DEV_5960";
  Adapter noName;
  noName.name = nullptr;
  Adapter noSection;
  noSection.section = nullptr;

  const struct {
    const char* label;
    Build build;
    int os;
    Adapter adapter;
    bool matches;
  } cases[] = {
      {"only an OS: no hit", [](CDriverRule& r) { r.SetOS(2); }, 8, plain, false},
      {"nothing at all", [](CDriverRule&) {}, 10, plain, false},
      {"name contained, any OS", [](CDriverRule& r) { r.SetName(L"Radeon"); r.SetOS(0); }, 7, plain, true},
      {"name contained, OS 9", [](CDriverRule& r) { r.SetName(L"Radeon"); }, 9, plain, true},
      {"name compares with case", [](CDriverRule& r) { r.SetName(L"Radeon"); }, 10, capitals, false},
      {"name on another OS", [](CDriverRule& r) { r.SetName(L"Radeon"); r.SetOS(3); }, 10, plain, false},
      {"name on its OS", [](CDriverRule& r) { r.SetName(L"Radeon"); r.SetOS(3); }, 9, plain, true},
      {"device id prefix", [](CDriverRule& r) { r.SetDeviceID(L"PCI\\VEN_1002"); }, 10, plain, true},
      {"device id not at the start", [](CDriverRule& r) { r.SetDeviceID(L"PCI\\VEN_1002"); }, 10, otherDevice, false},
      {"maker equal", [](CDriverRule& r) { r.SetManufacturer(L"ATI Technologies Inc."); }, 10, plain, true},
      {"maker only contained", [](CDriverRule& r) { r.SetManufacturer(L"ATI"); }, 10, plain, false},
      {"driver version equal", [](CDriverRule& r) { r.SetDriverVersion(L"6.14.10.6476"); }, 10, plain, true},
      {"driver version prefix", [](CDriverRule& r) { r.SetDriverVersion(L"6.14"); }, 10, plain, false},
      {"all four", [](CDriverRule& r) {
         // All four conditions hold at once, each in its own way: version and maker in full, the
         // name as a part, the device id as a beginning.
         r.SetDriverVersion(L"6.14.10.6476");
         r.SetManufacturer(L"ATI Technologies Inc.");
         r.SetName(L"9200");
         r.SetDeviceID(L"PCI\\VEN_1002&DEV_5960");
       }, 10, plain, true},
      {"one of four fails", [](CDriverRule& r) {
         r.SetDriverVersion(L"6.14.10.6476");
         r.SetManufacturer(L"ATI Technologies Inc.");
         // Version and maker still agree; the name by itself is enough to turn the rule down.
         r.SetName(L"9000");
       }, 10, plain, false},
      {"adapter name unknown", [](CDriverRule& r) { r.SetName(L"Radeon"); }, 10, noName, false},
      {"chipset alone", [](CDriverRule& r) { r.SetChipsetDriver(L"ati2mtag_R200"); }, 10, plain, true},
      {"chipset alone, other section", [](CDriverRule& r) { r.SetChipsetDriver(L"ati2mtag_R300"); }, 10, plain, false},
      {"chipset alone, no section", [](CDriverRule& r) { r.SetChipsetDriver(L"ati2mtag_R200"); }, 10, noSection, false},
      {"chipset equal but name not contained", [](CDriverRule& r) {
         // The chipset would match if it stood alone, but it can't make up for a name that fails.
         r.SetName(L"GeForce");
         r.SetChipsetDriver(L"ati2mtag_R200");
       }, 10, plain, false},
      {"name hit but chipset differs", [](CDriverRule& r) {
         // The reverse case: the name is a hit, and the differing chipset takes it back.
         r.SetName(L"Radeon");
         r.SetChipsetDriver(L"nv4_disp");
       }, 10, plain, false},
      {"name hit and chipset equal", [](CDriverRule& r) {
         r.SetName(L"Radeon");
         r.SetChipsetDriver(L"ati2mtag_R200");
       }, 10, plain, true},
  };
  for (const auto& c : cases) {
    // A new rule per row, so no condition is left over from the row before.
    CDriverRule rule;
    c.build(rule);
    EXPECT_EQ(Matches(rule, c.os, c.adapter), c.matches) << c.label;
  }
}

class DriverActions : public testing::Test {
protected:
  void SetUp() override {
    // The settings instance outlives a single test, so it is dropped and made anew; otherwise a
    // language or graphics flag from an earlier test would still apply. The pointer has to be
    // fetched after that.
    CVekSettings::DestroyInstance();
    settings = CVekSettings::GetInstance();
    // The message tests count on this language being the user's.
    settings->SetValue(VS_LanguageLCID, 1031);
  }
  void TearDown() override { CVekSettings::DestroyInstance(); }

  // Borrowed from the singleton and valid until TearDown destroys it; the fixture must not delete
  // it.
  CVekSettings* settings = nullptr;
};

// The order of the flags depends on the phase. At start, exit on start comes first, then the font
// and anti-aliasing flags, then exit on invalidate, which gives no action yet. On invalidate, exit
// on invalidate comes first, then the font flags, and exit on start has no effect. If nothing
// applies, the result is a warning.
TEST_F(DriverActions, CodesByPhase) {
  using Build = std::function<void(CDriverRule&)>;
  const struct {
    const char* label;
    Build build;
    std::int32_t start, invalidate;
  } cases[] = {
      {"no action flag", [](CDriverRule&) {}, kDriverActionWarn, kDriverActionWarn},
      {"exit on start", [](CDriverRule& r) { r.SetExitOnStart(true); }, kDriverActionWarnAndQuit, kDriverActionWarn},
      {"exit on invalidate", [](CDriverRule& r) { r.SetExitOnInvalidate(true); }, kDriverActionNone,
       kDriverActionWarnAndQuit},
      {"both exits", [](CDriverRule& r) { r.SetExitOnStart(true); r.SetExitOnInvalidate(true); },
       kDriverActionWarnAndQuit, kDriverActionWarnAndQuit},
      {"safe fonts and no anti-aliasing", [](CDriverRule& r) { r.SetSafeFonts(true); r.SetDisableAntiAliasing(true); },
       kDriverActionSafeFontsNoAntiAliasing, kDriverActionSafeFontsNoAntiAliasing},
      {"safe fonts", [](CDriverRule& r) { r.SetSafeFonts(true); }, kDriverActionSafeFonts, kDriverActionSafeFonts},
      {"no anti-aliasing", [](CDriverRule& r) { r.SetDisableAntiAliasing(true); }, kDriverActionNoAntiAliasing,
       kDriverActionNoAntiAliasing},
      {"exit on start wins over fonts", [](CDriverRule& r) { r.SetExitOnStart(true); r.SetSafeFonts(true); },
       kDriverActionWarnAndQuit, kDriverActionSafeFonts},
      {"fonts win over exit on invalidate at start", [](CDriverRule& r) { r.SetExitOnInvalidate(true); r.SetSafeFonts(true); },
       kDriverActionSafeFonts, kDriverActionWarnAndQuit},
  };
  for (const auto& c : cases) {
    CDriverRule rule;
    c.build(rule);
    CString message, url;
    EXPECT_EQ(rule.GetAction(kDriverPhaseStart, message, url), c.start) << c.label;
    EXPECT_EQ(rule.GetAction(kDriverPhaseInvalidate, message, url), c.invalidate) << c.label;
    // A phase number that is neither of the two gives no action, whatever flags the rule has.
    EXPECT_EQ(rule.GetAction(2, message, url), kDriverActionNone) << c.label;
  }
}

TEST_F(DriverActions, NoEnvironmentClearsTheFlagAtStartOnly) {
  CDriverRule rule;
  rule.SetNoEnvironment(true);
  CString message, url;
  settings->SetGraphicsSupported(true);
  // The invalidate phase leaves the graphics flag up; the same rule at start takes it down. The
  // returned action is a plain warning both times, so the flag is the one visible difference.
  EXPECT_EQ(rule.GetAction(kDriverPhaseInvalidate, message, url), kDriverActionWarn);
  EXPECT_TRUE(settings->IsGraphicsSupported());
  EXPECT_EQ(rule.GetAction(kDriverPhaseStart, message, url), kDriverActionWarn);
  EXPECT_FALSE(settings->IsGraphicsSupported());

  // A rule that acts before reaching it leaves the flag alone.
  settings->SetGraphicsSupported(true);
  // Safe fonts are decided earlier at start, and GetAction returns before the step that would
  // clear the flag.
  rule.SetSafeFonts(true);
  EXPECT_EQ(rule.GetAction(kDriverPhaseStart, message, url), kDriverActionSafeFonts);
  EXPECT_TRUE(settings->IsGraphicsSupported());
}

TEST_F(DriverActions, MessagesOfTheUsersLanguageOrLanguageOne) {
  CDriverRule rule;
  // The marker text shows whether GetAction wrote to its output: a rule without messages leaves
  // both strings as they were.
  CString message = L"kept", url = L"kept";
  rule.GetAction(kDriverPhaseStart, message, url);
  EXPECT_EQ(message, L"kept");

  rule.AddMessage(1, L"Update", L"http://drivers.example/en");
  // The user's language is 1031, for which there is no text yet, so that of language 1 is used.
  rule.GetAction(kDriverPhaseStart, message, url);
  EXPECT_EQ(message, L"Update");
  EXPECT_EQ(url, L"http://drivers.example/en");

  rule.AddMessage(1031, L"Alt", L"http://alt.example/");
  // A second message for the same language takes the place of the first, and the user's own
  // language now goes before language 1.
  rule.AddMessage(1031, L"Aktualisieren", L"http://drivers.example/de");
  rule.GetAction(kDriverPhaseInvalidate, message, url);
  EXPECT_EQ(message, L"Aktualisieren");
  EXPECT_EQ(url, L"http://drivers.example/de");

  CDriverRule germanOnly;
  germanOnly.AddMessage(1031, L"Aktualisieren", L"http://drivers.example/de");
  settings->SetValue(VS_LanguageLCID, 1036);
  message = url = L"kept";
  // Neither 1036 nor language 1 has a text here, so the strings stay untouched; another language's
  // message is not used instead.
  germanOnly.GetAction(kDriverPhaseStart, message, url);
  EXPECT_EQ(message, L"kept");
  EXPECT_FALSE(germanOnly.GetMessage(1036, message, url));
  EXPECT_TRUE(germanOnly.GetMessage(1031, message, url));
}

TEST_F(DriverActions, UniverseTakesTheFirstMatchingRule) {
  CUniverse universe;
  CString message, url;
  const Adapter a;
  // Without rules there is no action, which differs from a matching rule without flags: that one
  // gives a warning.
  EXPECT_EQ(universe.CheckDriverRules(kDriverPhaseStart, a.maker, a.name, a.version, a.device, a.section, message,
                                      url),
            kDriverActionNone);

  auto otherSystem = std::make_unique<CDriverRule>();
  otherSystem->SetName(L"Radeon");
  // Code 1 means system 7. The name fits the adapter, so the system is the sole reason for passing
  // over this rule in the call that names no system.
  otherSystem->SetOS(1);
  otherSystem->SetExitOnStart(true);
  universe.AddDriverRule(std::move(otherSystem));
  auto first = std::make_unique<CDriverRule>();
  first->SetDeviceID(L"PCI\\VEN_1002");
  first->SetSafeFonts(true);
  first->AddMessage(1, L"first", L"");
  universe.AddDriverRule(std::move(first));
  // Matches as well and would ask to quit. Getting safe fonts and the text "first" shows that the
  // order of adding decides, not how severe the action is.
  auto second = std::make_unique<CDriverRule>();
  second->SetName(L"Radeon");
  second->SetExitOnStart(true);
  second->AddMessage(1, L"second", L"");
  universe.AddDriverRule(std::move(second));

  EXPECT_EQ(universe.CheckDriverRules(kDriverPhaseStart, a.maker, a.name, a.version, a.device, a.section, message,
                                      url),
            kDriverActionSafeFonts);
  EXPECT_EQ(message, L"first");
  // On the system the first rule names, it acts first.
  EXPECT_EQ(universe.CheckDriverRules(7, kDriverPhaseStart, a.maker, a.name, a.version, a.device, a.section, message,
                                      url),
            kDriverActionWarnAndQuit);

  // Dropping the rules brings back the answer of an empty universe for the same call.
  universe.ClearDriverRules();
  EXPECT_EQ(universe.CheckDriverRules(kDriverPhaseStart, a.maker, a.name, a.version, a.device, a.section, message,
                                      url),
            kDriverActionNone);
}

TEST(DriverRuleReset, BackToANewRule) {
  CDriverRule rule;
  rule.SetName(L"Radeon");
  rule.SetOS(2);
  rule.SetName(nullptr);  // a missing text leaves the old one
  EXPECT_EQ(rule.GetName(), L"Radeon");
  rule.AddMessage(1, L"m", L"u");
  // Reset takes away the texts, the system and the messages together. The system goes back to 10,
  // the value for no particular one, not to 0.
  rule.Reset();
  EXPECT_EQ(rule.GetName(), L"");
  EXPECT_EQ(rule.GetOS(), 10);
  CString message, url;
  EXPECT_FALSE(rule.GetMessage(1, message, url));
  // With its conditions gone the rule is no match for the default adapter; an empty rule doesn't
  // mean "match everything".
  EXPECT_FALSE(Matches(rule, 10, Adapter{}));
}

}  // namespace
