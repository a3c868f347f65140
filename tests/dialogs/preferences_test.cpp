/*
 * Runs the Preferences dialog with queued answers and checks what its three pages change: the
 * CVekSettings singleton, the PreferencesValues struct that the dialog shares with its caller, and
 * the callbacks of a test host. A test fills these in first, builds the dialog, and works the
 * controls from a step that runs inside DoModal. Many changes are written as soon as a control is
 * used, so steps check settings while the dialog is still open. Dialogs opened from a page take
 * their answers from the same driver.
 */
#include "dialogs/preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/password_dialogs.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "platform/ui/controls.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/preferences_test_host.h"

namespace {

using G = CPreferencesTabGeneral;
using A = CPreferencesTabAdvanced;
using P = CPreferencesTabGFX;
using vektest::ComboEntry;
using vektest::ComboSelection;
using vektest::ItemEnabled;
using vektest::ItemText;

// Holds what the dialog reads and writes. settings and services are references to shared objects,
// so changes made by a page are visible here at once, and TearDown has to put both back.
class PreferencesTest : public ::testing::Test {
protected:
  // The settings instance is made with the fixture (see `settings`) and ends with the test.
  void SetUp() override { settings.Reset(); }
  void TearDown() override {
    // Tests hang lambdas on the host that refer to their own locals. Those are gone by now, so the
    // host is reset before the rest is torn down.
    services.Reset();
    CVekSettings::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
  }
  CVekSettings& settings = *CVekSettings::GetInstance();
  std::shared_ptr<vektest::DialogDriver> driver = std::make_shared<vektest::DialogDriver>();
  plat::ScopedAnswerer scoped{driver};
  PreferencesValues values;
  vektest::PreferencesTestHost& services = vektest::FreshPreferencesTestHost();
};

// Index 0 is the general page, 1 the advanced one and 2 the graphics one. The index counts pages,
// not tabs: it stays the same in modes that show a single tab. The window exists only while the
// dialog runs, so this is called from within a step.
HWND Page(CPreferences& dialog, int index) { return dialog.m_tabCtrl.GetPage(index)->m_hWnd; }

// Reads the control's own style bit. IsWindowVisible would also take the parents into account and
// call everything on a page behind another tab hidden. A control that does not exist counts as not
// shown.
bool Shown(HWND page, int id) { return (GetWindowLongPtrW(GetDlgItem(page, id), GWL_STYLE) & WS_VISIBLE) != 0; }

TEST_F(PreferencesTest, ACacheSizeIsClampedButOnlyTheUpperClampIsShown) {
  settings.SetValue(VS_CacheSizeLimit, 4000.0f);
  settings.SetValue(VS_AutoSetCacheSizeLimit, 1.0f);
  CPreferences dialog(values);
  driver->Then([&](HWND, const plat::DialogRequest& request) {
    EXPECT_EQ(request.name, L"Preferences");
    const HWND page = Page(dialog, 1);
    EXPECT_EQ(ItemText(page, A::IDC_CACHE_SIZE), L"4000");
    EXPECT_EQ(settings.GetValue(VS_AutoSetCacheSizeLimit), 1.0f);  // showing it is not typing it
    SetDlgItemTextW(page, A::IDC_CACHE_SIZE, L"200");
    // 200 is raised to the minimum of 500, and the reduction follows as 15 percent of that, 75.
    // The text keeps the 200: replacing it would get in the way of someone still typing, as the
    // first digit of a larger number is below the minimum too.
    EXPECT_EQ(settings.GetValue(VS_CacheSizeLimit), 500.0f);
    EXPECT_FLOAT_EQ(settings.GetValue(VS_CacheSizeReduction), 75.0f);
    // Typing a size switches the automatic size off.
    EXPECT_EQ(settings.GetValue(VS_AutoSetCacheSizeLimit), 0.0f);
    EXPECT_EQ(ItemText(page, A::IDC_CACHE_SIZE), L"200");
    SetDlgItemTextW(page, A::IDC_CACHE_SIZE, L"2000000");
    // 2000000 is cut to 1000000, with 150000 as its 15 percent. Here the field is rewritten, since
    // no further digit could bring the number back into range.
    EXPECT_EQ(settings.GetValue(VS_CacheSizeLimit), 1000000.0f);
    EXPECT_FLOAT_EQ(settings.GetValue(VS_CacheSizeReduction), 150000.0f);
    EXPECT_EQ(ItemText(page, A::IDC_CACHE_SIZE), L"1000000");
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(driver->StepsLeft(), 0u);
}

TEST_F(PreferencesTest, ManualProxyShowsTheDefaultPortButStoresOnlyWhatIsTyped) {
  // Only the first and last fields are set; the two in between stay 0 and are shown as such.
  settings.SetValue(VS_ProxyAddress1, 10.0f);
  settings.SetValue(VS_ProxyAddress4, 7.0f);
  CPreferences dialog(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    const HWND page = Page(dialog, 1);
    EXPECT_EQ(IsDlgButtonChecked(page, A::IDC_NO_PROXY), BST_CHECKED);
    EXPECT_FALSE(ItemEnabled(page, A::IDC_PROXY_PORT));
    // BM_CLICK acts like a user's click and notifies the page. Setting the check state alone would
    // not, and neither the settings nor the enabled fields would follow.
    SendDlgItemMessageW(page, A::IDC_MANUAL_PROXY, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(page, A::IDC_NO_PROXY), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(page, A::IDC_MANUAL_PROXY), BST_CHECKED);
    EXPECT_TRUE(ItemEnabled(page, A::IDC_PROXY_PORT));
    EXPECT_FALSE(ItemEnabled(page, A::IDC_PROXY_URL));
    EXPECT_EQ(ItemText(page, A::IDC_PROXY_PORT), L"3128");
    EXPECT_EQ(ItemText(page, A::IDC_PROXY_ADDRESS), L"10.0.0.7");
    // The 3128 in the field is only a suggestion: the stored port stays 0 until something is
    // typed.
    EXPECT_EQ(settings.GetValue(VS_ProxyPort), 0.0f);
    // The mode itself is stored by the click, without waiting for OK.
    EXPECT_EQ(settings.GetValue(VS_UseProxy), 1.0f);
    SetDlgItemTextW(page, A::IDC_PROXY_PORT, L"8080");
    EXPECT_EQ(settings.GetValue(VS_ProxyPort), 8080.0f);
    // Typing into the address starts at its first field: "192.0.0.7".
    for (wchar_t c : std::wstring(L"192")) SendDlgItemMessageW(page, A::IDC_PROXY_ADDRESS, WM_CHAR, c, 0);
    EXPECT_EQ(settings.GetValue(VS_ProxyAddress1), 192.0f);
    // Typing into the first field leaves the last one as it was.
    EXPECT_EQ(settings.GetValue(VS_ProxyAddress4), 7.0f);
    SendDlgItemMessageW(page, A::IDC_AUTO_PROXY, BM_CLICK, 0, 0);
    SetDlgItemTextW(page, A::IDC_PROXY_URL, L"http://proxy.example/wpad.dat");
    EXPECT_EQ(settings.GetText(VS_ProxyConfigFileUrl), L"http://proxy.example/wpad.dat");
    // The automatic mode is the proxy switch plus this flag; choosing no proxy below has to clear
    // both.
    EXPECT_EQ(settings.GetValue(VS_UseProxyConfigFileUrl), 1.0f);
    SendDlgItemMessageW(page, A::IDC_NO_PROXY, BM_CLICK, 0, 0);
    EXPECT_EQ(settings.GetValue(VS_UseProxy), 0.0f);
    EXPECT_EQ(settings.GetValue(VS_UseProxyConfigFileUrl), 0.0f);
    // The button names what a click will do, not the present state, so it reads Enable while the
    // private session is off.
    EXPECT_EQ(ItemText(page, A::IDC_PRIVACY), L"&Enable");
    SendDlgItemMessageW(page, A::IDC_PRIVACY, BM_CLICK, 0, 0);
    EXPECT_EQ(settings.GetValue(VS_SessionPrivate), 1.0f);
    EXPECT_EQ(ItemText(page, A::IDC_PRIVACY), L"Disabl&e");
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(driver->StepsLeft(), 0u);
}

TEST_F(PreferencesTest, TheStoredProxyModeIsShownAtStart) {
  struct Case {
    float useProxy, useConfigFileUrl;
    const wchar_t* url;  // null: no stored configuration address
    int checked;
    // The proxy fields that accept input in this mode; the check below expects all others to be
    // greyed.
    std::vector<int> enabled;
    const wchar_t* shownUrl;
  };
  // useProxy decides first: at 0 the page shows no proxy even when the second flag and an address
  // are stored. At 1 the second flag picks the automatic mode over the manual one.
  const Case cases[] = {
      {0, 0, nullptr, A::IDC_NO_PROXY, {}, L""},
      {0, 1, L"http://p/x.pac", A::IDC_NO_PROXY, {}, L""},
      {1, 0, nullptr, A::IDC_MANUAL_PROXY, {A::IDC_PROXY_ADDRESS, A::IDC_PROXY_PORT}, L""},
      {1, 1, L"http://proxy.example/p.pac", A::IDC_AUTO_PROXY, {A::IDC_PROXY_URL}, L"http://proxy.example/p.pac"},
      {1, 1, nullptr, A::IDC_AUTO_PROXY, {A::IDC_PROXY_URL}, L""},  // the empty address is created
  };
  // The third field stays 0, which is the 0 in the address expected for the manual mode.
  settings.SetValue(VS_ProxyAddress1, 192.0f);
  settings.SetValue(VS_ProxyAddress2, 168.0f);
  settings.SetValue(VS_ProxyAddress4, 2.0f);
  settings.SetValue(VS_ProxyPort, 8080.0f);
  for (const Case& c : cases) {
    settings.SetValue(VS_UseProxy, c.useProxy);
    settings.SetValue(VS_UseProxyConfigFileUrl, c.useConfigFileUrl);
    // The settings live through all the cases, so an address left by an earlier one has to be
    // cleared for the null cases to mean anything.
    if (c.url) settings.SetText(VS_ProxyConfigFileUrl, c.url);
    else settings.ClearText(VS_ProxyConfigFileUrl);
    CPreferences dialog(values);
    driver->Then([&](HWND, const plat::DialogRequest&) {
      const HWND page = Page(dialog, 1);
      // Exactly one of the three may be checked, so the other two are tested as well.
      for (int id : {A::IDC_NO_PROXY, A::IDC_MANUAL_PROXY, A::IDC_AUTO_PROXY})
        EXPECT_EQ(IsDlgButtonChecked(page, id), id == c.checked ? BST_CHECKED : BST_UNCHECKED) << c.checked << " " << id;
      for (int id : {A::IDC_PROXY_ADDRESS, A::IDC_PROXY_PORT, A::IDC_PROXY_URL}) {
        const bool on = std::find(c.enabled.begin(), c.enabled.end(), id) != c.enabled.end();
        EXPECT_EQ(ItemEnabled(page, id), on) << c.checked << " " << id;
      }
      if (c.checked == A::IDC_MANUAL_PROXY) {
        EXPECT_EQ(ItemText(page, A::IDC_PROXY_ADDRESS), L"192.168.0.2");
        EXPECT_EQ(ItemText(page, A::IDC_PROXY_PORT), L"8080");
      }
      EXPECT_EQ(ItemText(page, A::IDC_PROXY_URL), c.shownUrl);
      return plat::DialogAnswer{IDOK, {}};
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Only the automatic choice creates the address it shows; nothing else is changed by looking.
    EXPECT_EQ(settings.IsTextSet(VS_ProxyConfigFileUrl), c.url != nullptr || c.checked == A::IDC_AUTO_PROXY);
    // Showing the dialog and pressing OK must leave the stored mode alone.
    EXPECT_EQ(settings.GetValue(VS_UseProxy), c.useProxy);
  }
}

TEST_F(PreferencesTest, OpenedForTheProxyItOffersAnEmptyManualProxyThatACancelTakesBack) {
  // No proxy, with what an earlier choice left behind.
  settings.SetValue(VS_UseProxy, 0.0f);
  settings.SetValue(VS_UseProxyConfigFileUrl, 1.0f);
  settings.SetValue(VS_ProxyAddress1, 10.0f);
  settings.SetValue(VS_ProxyAddress4, 7.0f);
  settings.SetValue(VS_ProxyPort, 8080.0f);
  settings.ClearText(VS_ProxyConfigFileUrl);
  // Opens the dialog only to offer a proxy. What it changes is provisional: it stays only after OK
  // with an address typed.
  values.proxyMode = true;
  // The lambda below reads this by reference, so changing it later changes what the next run
  // types. Empty means that nothing is typed.
  const wchar_t* typedAddress = L"";
  // The checks for a dialog opened in proxy mode, followed by the typing. They run inside a step,
  // while the page's window exists.
  auto offered = [&](CPreferences& dialog) {
    const HWND page = Page(dialog, 1);
    // Only one tab is there, yet the page keeps its index 1.
    EXPECT_EQ(dialog.m_tabCtrl.GetItemCount(), 1);
    EXPECT_EQ(IsDlgButtonChecked(page, A::IDC_MANUAL_PROXY), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(page, A::IDC_NO_PROXY), BST_UNCHECKED);
    for (int id : {A::IDC_NO_PROXY, A::IDC_MANUAL_PROXY, A::IDC_AUTO_PROXY, A::IDC_PROXY_ADDRESS, A::IDC_PROXY_PORT})
      EXPECT_TRUE(ItemEnabled(page, id)) << id;
    for (int id : {A::IDC_CLEAR_CACHE, A::IDC_PRIVACY, A::IDC_CACHE_SIZE, A::IDC_PROXY_URL})
      EXPECT_FALSE(ItemEnabled(page, id)) << id;
    // A blank control is not the same as four zeros, so the control itself is asked.
    EXPECT_TRUE(SendDlgItemMessageW(page, A::IDC_PROXY_ADDRESS, IPM_ISBLANK, 0, 0));
    EXPECT_EQ(ItemText(page, A::IDC_PROXY_PORT), L"");
    // The offer is written to the settings while the dialog is open, which is why leaving it has
    // to restore the old values.
    EXPECT_EQ(settings.GetValue(VS_UseProxy), 1.0f);
    EXPECT_EQ(settings.GetValue(VS_UseProxyConfigFileUrl), 0.0f);
    EXPECT_EQ(settings.GetValue(VS_ProxyAddress1), 0.0f);  // nothing hidden behind the empty address
    SetDlgItemTextW(page, A::IDC_PROXY_PORT, L"3128");
    EXPECT_EQ(settings.GetValue(VS_ProxyPort), 3128.0f);
    // The characters are sent one by one as a user would type them; the dots move on to the next
    // field.
    for (const wchar_t* c = typedAddress; *c; ++c) SendDlgItemMessageW(page, A::IDC_PROXY_ADDRESS, WM_CHAR, *c, 1);
  };
  auto run = [&](INT_PTR button) {
    // Set again for each run, because the dialog clears it once it has used it.
    values.openOnAdvanced = true;
    CPreferences dialog(values);
    // Capturing the local dialog by reference is fine here: the step runs inside the DoModal call
    // below, before run returns.
    driver->Then([&](HWND, const plat::DialogRequest&) {
      offered(dialog);
      return plat::DialogAnswer{button, {}};
    });
    return dialog.DoModal();
  };
  // Cancel, and OK with no address typed, leave the settings as they were.
  for (INT_PTR button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button);
    // OK is still reported as OK even though its changes were taken back.
    EXPECT_EQ(run(button), button);
    EXPECT_EQ(settings.GetValue(VS_UseProxy), 0.0f);
    EXPECT_EQ(settings.GetValue(VS_UseProxyConfigFileUrl), 1.0f);
    EXPECT_EQ(settings.GetValue(VS_ProxyAddress1), 10.0f);
    EXPECT_EQ(settings.GetValue(VS_ProxyAddress4), 7.0f);
    EXPECT_EQ(settings.GetValue(VS_ProxyPort), 8080.0f);
    EXPECT_FALSE(settings.IsTextSet(VS_ProxyConfigFileUrl));
  }

  typedAddress = L"192.168.0.9";
  EXPECT_EQ(run(IDOK), IDOK);
  EXPECT_EQ(settings.GetValue(VS_UseProxy), 1.0f);
  EXPECT_EQ(settings.GetValue(VS_UseProxyConfigFileUrl), 0.0f);
  const float typed[] = {192.0f, 168.0f, 0.0f, 9.0f};
  // Relies on the four address settings having consecutive ids.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(settings.GetValue(VS_ProxyAddress1 + i), typed[i]) << i;
  // With an address typed, the port entered in the same run stays too.
  EXPECT_EQ(settings.GetValue(VS_ProxyPort), 3128.0f);

  // A proxy already set is shown as it is, and a normal run's cancel takes nothing back.
  values.proxyMode = false;
  CPreferences normal(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    EXPECT_EQ(IsDlgButtonChecked(Page(normal, 1), A::IDC_MANUAL_PROXY), BST_CHECKED);
    EXPECT_EQ(ItemText(Page(normal, 1), A::IDC_PROXY_PORT), L"3128");
    SendDlgItemMessageW(Page(normal, 1), A::IDC_NO_PROXY, BM_CLICK, 0, 0);
    return plat::DialogAnswer{IDCANCEL, {}};
  });
  EXPECT_EQ(normal.DoModal(), IDCANCEL);
  // Outside proxy mode changes apply as they are made, so No proxy survives the cancel.
  EXPECT_EQ(settings.GetValue(VS_UseProxy), 0.0f);
}

TEST_F(PreferencesTest, EachClearCacheButtonSetsOnlyItsFlag) {
  struct Case {
    int button;
    bool cancelled, stay;
  } cases[] = {{IDCANCEL, true, false}, {1105, true, false}, {1132, false, true}};
  int cleared = 0;
  // Counts calls instead of clearing anything; no button in this test may reach it.
  services.clearCacheAndHistory = [&] { ++cleared; };
  CPreferences dialog(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    for (const Case& c : cases) {
      values.clearCacheCancelled = values.clearCacheStay = true;  // the page clears them first
      // Queued from inside a running step: the click on the next line opens the Clear cache
      // dialog, which takes this answer before the click returns.
      driver->Press(c.button);
      SendDlgItemMessageW(Page(dialog, 1), A::IDC_CLEAR_CACHE, BM_CLICK, 0, 0);
      EXPECT_EQ(values.clearCacheCancelled, c.cancelled) << c.button;
      EXPECT_EQ(values.clearCacheStay, c.stay) << c.button;
      // Of the three flags this one closes Preferences, so it has to stay false or the loop could
      // not go on.
      EXPECT_FALSE(values.clearCacheExit) << c.button;
    }
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(driver->StepsLeft(), 0u);
}

TEST_F(PreferencesTest, TheResolutionSliderIsCappedByTheGraphicsMemoryClass) {
  struct Case {
    int memoryClass;
    int dragged;
    int expected;
  };
  // A drag past the cap ends on the cap. Class 5 allows 9, so 12 becomes 9 while 7 stays 7; class
  // 1 stops at 8, class 9 at 12, and class 12 lets 15 through.
  const Case cases[] = {{1, 12, 8}, {5, 12, 9}, {9, 15, 12}, {12, 15, 15}, {5, 7, 7}};
  for (const Case& c : cases) {
    values.graphicsMemoryClass = c.memoryClass;
    // No case expects 3, so a drag that went unnoticed would fail.
    values.displayWallResolutionLevel = 3;
    values.networkLevel = 2;
    CPreferences dialog(values);
    // The answerer drags the thumb: the page hears TB_THUMBPOSITION, then the end of the drag.
    driver->Press(IDOK, {{}, {{L"1138", c.dragged}}});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(values.displayWallResolutionLevel, c.expected) << c.memoryClass;
    // The other slider's value must not move along with this one.
    EXPECT_EQ(values.networkLevel, 2);
  }
  values.graphicsMemoryClass = 5;
  CPreferences dialog(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    const HWND slider = GetDlgItem(Page(dialog, 2), P::IDC_RESOLUTION);
    // TBM_SETPOS moves the thumb without notifying the page; it only puts the slider at the cap of
    // class 5 for the key press that follows.
    SendMessageW(slider, TBM_SETPOS, TRUE, 9);
    SendMessageW(slider, WM_KEYDOWN, VK_RIGHT, 0);  // a line move past the cap goes back
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 9);
    SendMessageW(slider, WM_KEYDOWN, VK_HOME, 0);
    // Keys are reported to the page like a drag, so the value follows at once.
    EXPECT_EQ(values.displayWallResolutionLevel, 0);
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST_F(PreferencesTest, SetToDefaultsFollowsMemoryAndProcessor) {
  struct Case {
    std::uint64_t memoryKB;
    int mhz;
    int network;
  };
  // The cases sit on both sides of the limits. Up to 500000 KB the network level is 1, even at
  // 3000 MHz. One KB more and the processor decides: 1700 MHz gives 3 and 1699 gives 2.
  const Case cases[] = {{500000, 3000, 1}, {500001, 1700, 3}, {500001, 1699, 2}, {2000000, 2400, 3}};
  for (const Case& c : cases) {
    values.graphicsMemoryClass = 13;
    values.physicalMemoryKB = c.memoryKB;
    values.processorMHz = c.mhz;
    // None of the cases expects 7, so the button must have written the value.
    values.networkLevel = 7;
    CPreferences dialog(values);
    driver->Then([&](HWND, const plat::DialogRequest&) {
      SendDlgItemMessageW(Page(dialog, 2), P::IDC_DEFAULTS, BM_CLICK, 0, 0);
      EXPECT_EQ(SendDlgItemMessageW(Page(dialog, 2), P::IDC_NETWORK, TBM_GETPOS, 0, 0), c.network);
      // The resolution goes to the graphics memory class itself, whatever the memory and the
      // processor.
      EXPECT_EQ(SendDlgItemMessageW(Page(dialog, 2), P::IDC_RESOLUTION, TBM_GETPOS, 0, 0), 13);
      return plat::DialogAnswer{IDOK, {}};
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The button's choice also has to reach the shared values, not just the sliders.
    EXPECT_EQ(values.networkLevel, c.network) << c.memoryKB << " " << c.mhz;
    EXPECT_EQ(values.displayWallResolutionLevel, 13);
  }
}

TEST_F(PreferencesTest, CompressedTexturesToggleOnlyWhenTheAdapterOffersThem) {
  values.adapterOffersCompressedTextures = false;
  CPreferences without(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    EXPECT_EQ(ItemText(Page(without, 2), P::IDC_COMPRESSED), L"Not avaliable");
    // Besides the changed label the button is greyed, so it cannot be toggled.
    EXPECT_FALSE(ItemEnabled(Page(without, 2), P::IDC_COMPRESSED));
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(without.DoModal(), IDOK);
  values.adapterOffersCompressedTextures = true;
  CPreferences with(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    EXPECT_EQ(ItemText(Page(with, 2), P::IDC_COMPRESSED), L"&Enable");
    // One click flips the value and the label together; the label then offers the opposite.
    SendDlgItemMessageW(Page(with, 2), P::IDC_COMPRESSED, BM_CLICK, 0, 0);
    EXPECT_EQ(ItemText(Page(with, 2), P::IDC_COMPRESSED), L"Disabl&e");
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(with.DoModal(), IDOK);
  EXPECT_TRUE(values.compressedTextures);
}

// Four places for the list. Hidden, whose last field is 1, is never listed, and Red Light only
// when adult content is allowed, so the list has 2 or 3 places after its two fixed entries. Room
// One is identified by its URL, not its id.
std::vector<PreferencesCity> SampleCities() {
  return {{L"Metropolis", L"http://m/", 4, 0, 0},
          {L"Hidden", L"http://h/", 5, 0, 1},
          {L"Red Light", L"http://r/", 6, kCityAdult, 0},
          {L"Room One", L"http://room/1", 7, kCityByUrl, 0}};
}

TEST_F(PreferencesTest, TheStartPlaceListSelectsTheStoredChoiceOrBlank) {
  services.cities = SampleCities;
  // Resolves id 4 only; for any other id it empties the URL and reports failure.
  services.cityById = [](int id, CString& url, bool& adult) {
    url = id == 4 ? L"http://m/" : L"";
    adult = false;
    return id == 4;
  };
  struct Case {
    float userSelected;
    float id;
    const wchar_t* url;
    bool adult;
    int selection;
  };
  // The selection is an index into the list as shown, so it depends on what is left out. Room One
  // is at 3 while Red Light is missing; once adult content is allowed, Red Light takes 3 and Room
  // One moves to 4.
  const Case cases[] = {
      {0, 4, L"", false, 0},               // the default
      {1, 0, L"http://nowhere/", false, 1},  // no match: blank
      {1, 4, L"", false, 2},
      {1, 0, L"http://room/1", false, 3},
      {1, 6, L"", true, 3},                  // adult content listed only with IsAdult
  };
  for (const Case& c : cases) {
    settings.SetValue(VS_UserSelectedDefaultCity, c.userSelected);
    settings.SetValue(VS_DefaultCityID, c.id);
    settings.SetText(VS_DefaultCityURLPath, c.url);
    settings.SetAdult(c.adult);
    CPreferences dialog(values);
    driver->Then([&](HWND, const plat::DialogRequest&) {
      const HWND page = Page(dialog, 0);
      EXPECT_EQ(ComboEntry(page, G::IDC_CITY_LIST, 0), L"-- Default --");
      EXPECT_EQ(ComboEntry(page, G::IDC_CITY_LIST, 1), L"-- Blank (no city) --");
      EXPECT_EQ(ComboEntry(page, G::IDC_CITY_LIST, 2), L"Metropolis");
      // Default, blank and two places make 4; Red Light makes it 5.
      EXPECT_EQ(SendDlgItemMessageW(page, G::IDC_CITY_LIST, CB_GETCOUNT, 0, 0), c.adult ? 5 : 4);
      EXPECT_EQ(ComboSelection(page, G::IDC_CITY_LIST), c.selection) << c.url << " " << c.id;
      return plat::DialogAnswer{IDOK, {}};
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
  }
  // Settings are floats, so the value is cast before its bit is tested. The last case, with Red
  // Light as the start place, is the one that counts here.
  EXPECT_EQ(static_cast<int>(settings.GetValue(VS_Flags)) & 2, 2);  // the chosen place is adult

  // Choosing entries: a listed city by id, one by URL, and blank.
  settings.SetAdult(false);
  CPreferences dialog(values);
  // 1135 is the list and 2 the entry to choose, Metropolis. Both its id and its URL are stored.
  driver->Press(IDOK, {{}, {{L"1135", 2}}});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(settings.GetValue(VS_DefaultCityID), 4.0f);
  EXPECT_EQ(settings.GetValue(VS_UserSelectedDefaultCity), 1.0f);
  EXPECT_EQ(settings.GetText(VS_DefaultCityURLPath), L"http://m/");
  CPreferences second(values);
  driver->Press(IDOK, {{}, {{L"1135", 3}}});
  EXPECT_EQ(second.DoModal(), IDOK);
  // A place known by URL is stored with id 0, not with the 7 from the list, so that the URL alone
  // identifies it.
  EXPECT_EQ(settings.GetValue(VS_DefaultCityID), 0.0f);
  EXPECT_EQ(settings.GetText(VS_DefaultCityURLPath), L"http://room/1");
  CPreferences third(values);
  driver->Press(IDOK, {{}, {{L"1135", 1}}});
  EXPECT_EQ(third.DoModal(), IDOK);
  EXPECT_EQ(settings.GetText(VS_DefaultCityURLPath), L"");
  // Blank and default both have no place of their own; this flag tells them apart, being 1 for a
  // blank start that the user chose.
  EXPECT_EQ(settings.GetValue(VS_UserSelectedDefaultCity), 1.0f);
}

TEST_F(PreferencesTest, TheAgeCheckUsesTheServersDate) {
  struct Case {
    // Milliseconds since the start of 1970, the form in which the server's time is stored.
    LONGLONG today;  // noon UTC
    int day, month, year;
    bool adult;
  };
  // A missing day counts as the month's last day and a missing month as the year's last, so an
  // incomplete birth date makes the user younger, not older. In mid-December of the eighteenth
  // year, month 11 without a day is over and passes, while month 12 is not and fails. A birth date
  // without a year is never adult.
  const Case cases[] = {
      {1797336000000LL, 15, 12, 2008, true},   // 18 today
      {1797336000000LL, 16, 12, 2008, false},  // 18 tomorrow
      {1797336000000LL, 1, 1, 2008, true},
      {1797336000000LL, 0, 11, 2008, true},    // unknown day: the month's last day has passed
      {1797336000000LL, 0, 12, 2008, false},   // ... it has not
      {1709208000000LL, 0, 2, 2006, true},     // 29 February 2024, a leap year
      {1797336000000LL, 0, 0, 2008, false},    // unknown month: only on 31 December
      {1798718400000LL, 0, 0, 2008, true},
      {1798632000000LL, 0, 0, 2008, false},
      {1797336000000LL, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    // The date comes from this setting and not from the computer's clock, so the results do not
    // change with the day the test runs. The 64-bit setter is needed because a float cannot hold
    // so many digits exactly.
    settings.SetValue64(VS_LastFromServer, c.today);
    EXPECT_EQ(IsPreferencesUserAdult(c.day, c.month, c.year), c.adult) << c.day << "/" << c.month << "/" << c.year;
  }
}

TEST_F(PreferencesTest, AMinorSeesNoAdultContentControlsAndLosesTheSetting) {
  settings.SetValue64(VS_LastFromServer, 1797336000000LL);
  // Adult content and a password are both set beforehand, so that finding them gone at the end
  // shows the dialog removed them.
  settings.SetAdult(true);
  settings.SetText(VS_Password, L"secret");
  // One day short of 18 on the server's date.
  services.birthDate = [](int& d, int& m, int& y) { d = 16, m = 12, y = 2008; };
  CPreferences dialog(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    const HWND page = Page(dialog, 0);
    EXPECT_FALSE(Shown(page, G::IDC_ALLOW_ADULT));
    EXPECT_FALSE(Shown(page, G::IDC_SET_PASSWORD));
    EXPECT_FALSE(Shown(page, G::IDC_CONTENT_GROUP));
    EXPECT_FALSE(Shown(page, G::IDC_DELETE_HISTORY));  // an empty history
    EXPECT_FALSE(Shown(page, G::IDC_USE_CURRENT));     // no city entered yet
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // Nothing was clicked except OK; opening the dialog as a minor is enough to lose both settings.
  EXPECT_FALSE(settings.IsAdult());
  EXPECT_TRUE(settings.GetText(VS_Password).IsEmpty());
}

TEST_F(PreferencesTest, AllowingAdultContentAsksForAStoredPassword) {
  settings.SetValue64(VS_LastFromServer, 1797336000000LL);
  settings.SetText(VS_Password, L"secret");
  // The password callback returns this by reference, so the step can switch from a wrong password
  // to a right one while the dialog is open.
  bool answer = false;
  int asked = 0;
  std::vector<bool> group;
  // With an adult place on screen, switching adult content off has something to stop.
  services.isCurrentPlaceAdult = [] { return true; };
  services.askAdultPassword = [&] {
    ++asked;
    return answer;
  };
  services.setGroupAdultContent = [&](bool adult) { group.push_back(adult); };
  services.birthDate = [](int& d, int& m, int& y) { d = 1, m = 1, y = 1980; };
  CPreferences dialog(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    const HWND page = Page(dialog, 0);
    EXPECT_TRUE(Shown(page, G::IDC_ALLOW_ADULT));
    SendDlgItemMessageW(page, G::IDC_ALLOW_ADULT, BM_CLICK, 0, 0);  // wrong password
    // The click itself would have ticked the box, so a refused password has to untick it again.
    EXPECT_EQ(IsDlgButtonChecked(page, G::IDC_ALLOW_ADULT), BST_UNCHECKED);
    EXPECT_FALSE(settings.IsAdult());
    answer = true;
    SendDlgItemMessageW(page, G::IDC_ALLOW_ADULT, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(page, G::IDC_ALLOW_ADULT), BST_CHECKED);
    EXPECT_TRUE(settings.IsAdult());
    SendDlgItemMessageW(page, G::IDC_ALLOW_ADULT, BM_CLICK, 0, 0);  // off again: the adult place stops loading
    EXPECT_FALSE(settings.IsAdult());
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // Three clicks, two questions: switching off needs no password.
  EXPECT_EQ(asked, 2);
  // The refused attempt is not passed on to the group; only the real changes are, on and then off.
  EXPECT_EQ(group, (std::vector<bool>{true, false}));
  EXPECT_TRUE(values.adultContentChanged);
  EXPECT_EQ(Vekra::GetHLEventQueuedCount(9), 1);
}

TEST_F(PreferencesTest, WithTheAppsPasswordDialogsASetPasswordGuardsAdultContent) {
  settings.SetValue64(VS_LastFromServer, 1797336000000LL);
  // An empty password counts as none, so the button goes straight to the dialog for a new one.
  settings.SetText(VS_Password, L"");
  // The application's own functions are plugged in here instead of stubs, so the test covers their
  // dialogs and the stored format too.
  services.askAdultPassword = ShowEnterPasswordDialog;
  services.setAdultPassword = OnSetPassword;
  services.birthDate = [](int& d, int& m, int& y) { d = 1, m = 1, y = 1980; };
  plat::DialogValues fresh, wrong, right;
  fresh.texts = {{L"1169", L"open sesame"}, {L"1170", L"open sesame"}, {L"1171", L"the cave"}};
  // Differs from the password only in its capital O, so the comparison has to respect case.
  wrong.texts = {{L"1166", L"Open sesame"}};
  right.texts = {{L"1166", L"open sesame"}};
  CPreferences dialog(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    const HWND page = Page(dialog, 0);
    driver->Press(IDOK, fresh);  // no password yet: straight to the new one
    SendDlgItemMessageW(page, G::IDC_SET_PASSWORD, BM_CLICK, 0, 0);
    // The last dialog opened is the one for a new password; the enter dialog checked further down
    // has template 230.
    EXPECT_EQ(driver->requests.back().templateId, 231u);
    // One click uses all three answers: the wrong password, the message box about it, and a cancel
    // when the password is asked for again.
    driver->Press(IDOK, wrong);
    driver->QueueBoxAnswer(IDOK);
    driver->Press(IDCANCEL);
    SendDlgItemMessageW(page, G::IDC_ALLOW_ADULT, BM_CLICK, 0, 0);
    EXPECT_EQ(driver->requests.back().templateId, 230u);
    EXPECT_EQ(IsDlgButtonChecked(page, G::IDC_ALLOW_ADULT), BST_UNCHECKED);
    EXPECT_FALSE(settings.IsAdult());
    driver->Press(IDOK, right);
    SendDlgItemMessageW(page, G::IDC_ALLOW_ADULT, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(page, G::IDC_ALLOW_ADULT), BST_CHECKED);
    EXPECT_TRUE(settings.IsAdult());
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // No answer may be left over; a leftover would mean that a dialog in the chain did not open.
  EXPECT_EQ(driver->StepsLeft(), 0u);
  EXPECT_EQ(driver->Boxes().size(), 1u);
  const CString stored = settings.GetText(VS_Password);
  EXPECT_TRUE(IsPasswordDigest(stored));
  // Find returns -1 when the text is absent: what is stored must not contain the password in
  // readable form.
  EXPECT_EQ(stored.Find(L"sesame"), -1);
  EXPECT_EQ(settings.GetText(VS_PasswordHint), L"the cave");
}

TEST_F(PreferencesTest, TabsPagesAndModes) {
  values.openOnAdvanced = true;
  CPreferences dialog(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    EXPECT_EQ(dialog.m_tabCtrl.GetItemCount(), 3);
    EXPECT_EQ(dialog.m_tabCtrl.GetCurrentPage(), 1);
    // The flag is used up by opening, so the next dialog does not start on this page by accident.
    EXPECT_FALSE(values.openOnAdvanced);
    EXPECT_TRUE(GetWindowLongPtrW(Page(dialog, 1), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongPtrW(Page(dialog, 0), GWL_STYLE) & WS_VISIBLE);
    RECT item{};
    dialog.m_tabCtrl.GetItemRect(2, &item);
    // The tab's rectangle and the mouse position both use the tab control's client coordinates, so
    // the corner can be passed on directly; the 2 pixels put the click inside the tab.
    SendMessageW(dialog.m_tabCtrl.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(item.left + 2, item.top + 2));
    EXPECT_EQ(dialog.m_tabCtrl.GetCurrentPage(), 2);
    // The page left behind has to be hidden as well, or the two would lie on top of each other.
    EXPECT_TRUE(GetWindowLongPtrW(Page(dialog, 2), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongPtrW(Page(dialog, 1), GWL_STYLE) & WS_VISIBLE);
    // Enter inside a page does nothing.
    SendMessageW(Page(dialog, 2), WM_COMMAND, IDOK, 0);
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);

  values.lowDiskMode = true;
  CPreferences lowDisk(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    // Low disk mode leaves one tab. It sits at tab index 0 but still shows page 1, as the checks
    // below confirm.
    EXPECT_EQ(lowDisk.m_tabCtrl.GetItemCount(), 1);
    TCITEMW item{};
    wchar_t text[32]{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    // Has to match the size of the buffer above, since the control writes up to this many
    // characters.
    item.cchTextMax = 32;
    lowDisk.m_tabCtrl.GetItem(0, &item);
    EXPECT_EQ(std::wstring(text), L"Advanced");
    EXPECT_EQ(lowDisk.m_tabCtrl.GetCurrentPage(), 1);
    for (int id : {A::IDC_NO_PROXY, A::IDC_MANUAL_PROXY, A::IDC_AUTO_PROXY, A::IDC_PROXY_ADDRESS, A::IDC_PROXY_PORT,
                   A::IDC_PROXY_URL, A::IDC_CLEAR_CACHE, A::IDC_PRIVACY})
      EXPECT_FALSE(ItemEnabled(Page(lowDisk, 1), id)) << id;
    // The cache size is the one setting that helps against a full disk, and it alone stays usable
    // among the controls checked here.
    EXPECT_TRUE(ItemEnabled(Page(lowDisk, 1), A::IDC_CACHE_SIZE));
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(lowDisk.DoModal(), IDOK);
}

TEST_F(PreferencesTest, ExitInClearCacheClosesPreferencesAndMarksTheProgramToExit) {
  // Count the two callbacks, to show that cancelling triggers neither and leaving the program
  // triggers each once.
  int cleared = 0, exits = 0;
  services.clearCacheAndHistory = [&] { ++cleared; };
  services.markProgramExit = [&] { ++exits; };
  CPreferences dialog(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    // A step queued within a step: it answers the Clear cache dialog that the click below opens,
    // and it has finished when that click returns.
    driver->Then([](HWND clear, const plat::DialogRequest& request) {
      EXPECT_EQ(request.name, L"Clear cache");
      EXPECT_EQ(ItemText(clear, 1235), L"Cancel to stay in Vek");
      return plat::DialogAnswer{IDCANCEL, {}};
    });
    SendDlgItemMessageW(Page(dialog, 1), A::IDC_CLEAR_CACHE, BM_CLICK, 0, 0);
    EXPECT_TRUE(values.clearCacheCancelled);
    EXPECT_FALSE(values.clearCacheExit);
    // The exit button of the Clear cache dialog. Its click also ends the Preferences dialog around
    // it.
    driver->Press(1161);
    SendDlgItemMessageW(Page(dialog, 1), A::IDC_CLEAR_CACHE, BM_CLICK, 0, 0);
    EXPECT_TRUE(values.clearCacheExit);
    return plat::DialogAnswer{0, {}};  // no button: the dialog ended itself
  });
  // The dialog reports OK although nobody pressed it, so the caller goes on as after a normal
  // close.
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(exits, 1);
}

}  // namespace
