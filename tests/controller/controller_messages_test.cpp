/*
 * Checks the controller's messages and its own object: message kinds, the universe request, upload
 * replies, disk space, warnings with their error reports, and the state a CMainController sets up,
 * resets and releases. Much of that state is process-wide, such as settings, the statistics
 * manager, the universe and the world, so tests reset it before use and put back what they
 * changed. The statistics tests share a fixture that harvests the recorded events and unpacks them
 * into error reports.
 */
#include "controller/controller_messages.h"

#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <sys/resource.h>

#include "app/status_line.h"
#include "city/world.h"
#include "controller/main_controller.h"
#include "core/reuse_id.h"
#include "core/settings.h"
#include "engine/particles.h"
#include "events/stats_manager.h"
#include "net/texture_cache.h"
#include "net/universe.h"
#include "platform/ui/answerer.h"
#include "serialization/stats_events.h"
#include "tests/events/envelope_records.h"
#include "tests/support/test_support.h"

namespace {

// Names match in any case. An empty or unknown name gives 5, one past the last known kind, and not
// an error.
TEST(ControllerMessagesTest, MessageKindNames) {
  struct Case {
    const wchar_t* name;
    int index;
  };
  const Case cases[] = {{L"StandardMessage", 0}, {L"standardurl", 1}, {L"search", 2}, {L"IGNORE", 3},
                        {L"IsAdult", 4},         {L"", 5},            {L"Other", 5}};
  for (const Case& c : cases) EXPECT_EQ(GetMessageKindIndex(c.name), c.index) << c.name;
}

// The universe asks for every type the universe delivers (the sets with the universe flag), so
// that the avatar selection screen (20011) and the other required screens come with it.
TEST(ControllerMessagesTest, UniverseRequestListsEveryUniverseFlaggedSet) {
  std::vector<LONG> codes;
  for (const ResRequestItem& item : UniverseRequestItems()) codes.push_back(item.type);
  // Groups, avatar data, buddies, avatar creation (before selection, as the table has them),
  // welcome, loading and the three object screens.
  const std::vector<LONG> expected = {6,     20003, 20004, 20005, 20006, 20007, 20008, 20009, 20010,
                                      20013, 20014, 20011, 20012, 20015, 20016, 20017, 20018, 20019,
                                      20020, 20021, 20022, 20023, 20024};
  // The comparison covers the order as well as the contents, so a set newly flagged for the
  // universe must be added to the list above at its place in the table.
  EXPECT_EQ(codes, expected);
}

TEST(ControllerMessagesTest, UploadRedirectNeedsTheMarkerAndAValue) {
  // The value runs from the marker's quote to the next quote, so a query such as "?x=1" stays part
  // of the address. An empty value counts as no redirect.
  EXPECT_EQ(ExtractUploadRedirect(L"<r Redirect=\"http://h/p\"/>"), std::wstring(L"http://h/p"));
  EXPECT_EQ(ExtractUploadRedirect(L"<r a=\"1\" Redirect=\"http://h/p?x=1\" />"), std::wstring(L"http://h/p?x=1"));
  // Without the marker the reply is no address (the reply text is not taken as one).
  EXPECT_EQ(ExtractUploadRedirect(L"<html>Server error</html>"), std::nullopt);
  EXPECT_EQ(ExtractUploadRedirect(L"Redirect=\"http://h/p\""), std::nullopt);  // marker at the very start
  EXPECT_EQ(ExtractUploadRedirect(L"<r Redirect=\""), std::nullopt);           // the marker's quote is the last
  EXPECT_EQ(ExtractUploadRedirect(L"<r Redirect=\"\"/>"), std::nullopt);
  EXPECT_EQ(ExtractUploadRedirect(L""), std::nullopt);
}

TEST(ControllerMessagesTest, DiskSpaceOfALocalFolder) {
  vektest::TempDir dir;
  const CString path = plat::Utf8ToWide(dir.path().string()).c_str();
  EXPECT_TRUE(HasDiskSpace(path, 1, 0));
  // The same folder passes with a small need and fails with a huge one, so the answer depends on
  // the space and not only on the path. A missing folder and an empty path fail even when nothing
  // is needed.
  EXPECT_FALSE(HasDiskSpace(path, 0, 0x7FFFFFFF));
  EXPECT_FALSE(HasDiskSpace(L"/no/such/folder", 0, 0));
  EXPECT_FALSE(HasDiskSpace(L"", 0, 0));
  // A memory file system is measured like a disk (where the machine has one mounted).
  struct statfs shm {};
  if (::statfs("/dev/shm", &shm) == 0 && static_cast<unsigned long>(shm.f_type) == 0x01021994) {
    EXPECT_TRUE(HasDiskSpace(L"/dev/shm", 1, 0));
  }
}

// Starts a fresh statistics manager on a temporary folder with one event enabled, so each test
// reads back only the error reports it caused.
class ControllerStatsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    CStatsManager::DestroyInstance();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
    stats = CStatsManager::GetInstance();
    stats->SetDataFolder(dir.path().wstring());
    stats->SetEnabledEvents({77});
    // Takes out whatever the set-up itself recorded, so that the first call of Reports starts from
    // nothing.
    std::vector<BYTE> discard;
    (void)stats->Harvest(7, discard);
  }
  void TearDown() override {
    CStatsManager::DestroyInstance();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
    ResetControllerProcessState();
  }
  // Harvests what was recorded since the last call. The returned pointers belong to the member
  // records, so the next call makes them invalid; a test must finish with one result before asking
  // for another.
  std::vector<const ErrorReport*> Reports() {
    std::vector<BYTE> buffer;
    (void)stats->Harvest(7, buffer);
    records = eventstest::UnpackEnvelopes(buffer);
    std::vector<const ErrorReport*> out;
    for (const auto& r : records)
      if (auto* e = dynamic_cast<const ErrorReport*>(r.get())) out.push_back(e);
    return out;
  }

  vektest::TempDir dir;
  CStatsManager* stats = nullptr;
  eventstest::Records records;
};

TEST_F(ControllerStatsTest, WarningShowsTheTextAndReportsTheDetails) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  ShowWarningByIndex(56, 9, 2573);
  const auto boxes = answerer->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  const plat::MessageBoxRequest& box = boxes[0].box;
  EXPECT_EQ(box.caption, CString(L"Vek Warning"));
  // The codes are meant for the report alone: the user sees the warning's text without 9 or 2573
  // in it.
  EXPECT_EQ(box.text.Find(L"9"), -1) << box.text.GetString();
  EXPECT_EQ(box.text.Find(L"2573"), -1);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]->messageId, 10);
  EXPECT_EQ(reports[0]->majorCode, 9);
  EXPECT_EQ(reports[0]->minorCode, 2573);

  // A private session still shows both messages, making three boxes with the first, but records no
  // report for either.
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1);
  ShowWarningByIndex(56, 9, 2573);
  ShowErrorMessage(L"x", 1, 2);
  EXPECT_EQ(answerer->Boxes().size(), 3u);
  EXPECT_TRUE(Reports().empty());
}

TEST(ControllerObjectTest, IdPoolHandsOutItsRangeOnly) {
  ResetControllerProcessState();
  CMainController controller;
  ASSERT_TRUE(ControllerIdPool);
  std::vector<boost::shared_ptr<CReuseID>> ids;
  // The ids are held in the vector, so none can return to the pool and be handed out again before
  // the range is used up.
  for (std::uint32_t i = 0; i < CMainController::kIdPoolCount; ++i) ids.push_back(ControllerIdPool->AcquireID());
  EXPECT_EQ(ids.front()->GetID(), 54020u);
  EXPECT_EQ(ids.back()->GetID(), 64999u);
  // An exhausted pool still returns an object, with id 0, so callers have to check the id and not
  // the pointer.
  EXPECT_EQ(ControllerIdPool->AcquireID()->GetID(), 0u);  // exhausted
}

// The setting is a float, so near or larger values such as 0.5 and 2 could pass a looser test than
// equality with 1. The priority belongs to the whole process and is compared before and after a
// controller has lived.
TEST(ControllerObjectTest, OnlyExactlyOneRaisesThePriority) {
  for (float value : {0.5f, 2.0f, 0.0f}) {
    CVekSettings::GetInstance()->SetValue(VS_AboveNormalPriority, value);
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, 0);
    { CMainController controller; }
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before) << value;
  }
  CVekSettings::GetInstance()->SetValue(VS_AboveNormalPriority, 0.0f);
}

TEST(ControllerObjectTest, ResetKeepsTheParticleSystemAndCacheLimitsWaitForACity) {
  ResetControllerProcessState();
  CMainController controller;
  controller.DoResetUserState();
  // A plain pointer kept only to compare identity: the second reset must reuse the particle system
  // made by the first, while it clears the pressed key in slot 3.
  const C3DParticleSystem* particles = controller.GetParticleSystem().get();
  ASSERT_NE(particles, nullptr);
  controller.KeySlotsDown()[3] = 1;
  controller.DoResetUserState();
  EXPECT_EQ(controller.GetParticleSystem().get(), particles);
  EXPECT_EQ(controller.KeySlotsDown()[3], 0);
  EXPECT_FLOAT_EQ(controller.GetActiveSeconds(), 0.1f);

  TextureCache* cache = TextureCache::GetInstance();
  // Arbitrary values that the call must leave alone while no city is entered; the settings take
  // effect only once InCity is true.
  cache->SetSizeBound(123);
  cache->SetReduction(45);
  InCity = false;
  controller.DoApplyTextureCacheLimits();
  EXPECT_EQ(cache->GetSizeBound(), 123u);
  EXPECT_EQ(cache->GetReduction(), 45u);
  InCity = true;
  CVekSettings::GetInstance()->SetValue(VS_CacheSizeLimit, 4000);
  CVekSettings::GetInstance()->SetValue(VS_CacheSizeReduction, 600);
  controller.DoApplyTextureCacheLimits();
  // The settings count in units of 1048576 bytes. 4000 of them are 4194304000 bytes, more than a
  // signed 32-bit number holds, hence the 64-bit factors.
  EXPECT_EQ(cache->GetSizeBound(), 4000ull * 1048576ull);
  EXPECT_EQ(cache->GetReduction(), 600ull * 1048576ull);
  ResetControllerProcessState();
}

TEST(ControllerObjectTest, MemoryStatusAndTheWebViewFlag) {
  ResetControllerProcessState();
  CMainController controller;
  // Cleared first, so that a total above 0 can only come from the call. The amounts differ between
  // machines, so only their relations are checked.
  GetSystemInfoValues() = CSystemInfoValues();
  controller.DoUpdateMemoryStatus();
  const CSystemInfoValues& info = GetSystemInfoValues();
  EXPECT_GT(info.totalPhysicalKB, 0u);
  EXPECT_LE(info.availablePhysicalKB, info.totalPhysicalKB);
  EXPECT_GE(info.totalVirtualKB, info.totalPhysicalKB);

  EXPECT_FALSE(controller.IsTwodBrowserOpen());
  EXPECT_FALSE(TwodBrowserAskedToReturn);
  controller.WebviewShown(true);
  EXPECT_TRUE(controller.IsTwodBrowserOpen());
  EXPECT_TRUE(TwodBrowserAskedToReturn);  // the view takes the focus back
  GetSystemInfoValues() = CSystemInfoValues();
  ResetControllerProcessState();
}

TEST(ControllerObjectTest, WorldEntriesOfTheStartUpAreReleased) {
  ResetControllerProcessState();
  CMainController controller;
  C3DWorld* world = C3DWorld::GetInstance();
  ASSERT_TRUE(world->AddRecord(901, L"a"));
  ASSERT_TRUE(world->AddRecord(902, L"b"));
  ASSERT_TRUE(world->AddRecord(903, L"kept"));
  // Only 901 and 902 are registered with the controller. Record 903 is in the world too, but must
  // survive the release.
  controller.AddWorldEntry(901);
  controller.AddWorldEntry(902);
  const std::size_t before = world->GetRecordCount();
  controller.DoReleaseWorldEntries();
  EXPECT_EQ(world->GetRecordCount(), before - 2);
  // RemoveRecord answers false for a record already gone, which makes it the test for both cases:
  // 901 was released, 903 was still there.
  EXPECT_FALSE(world->RemoveRecord(901));
  EXPECT_TRUE(world->RemoveRecord(903));
  C3DWorld::DestroyInstance();
}

TEST(ControllerObjectTest, LanguageListLookUps) {
  ResetControllerProcessState();
  CMainController controller;
  // A language for which this test sets up no list, so the look-ups give their fallbacks: city
  // 1000 and no start page.
  CVekSettings::GetInstance()->SetValue(VS_LanguageLCID, 4242);
  EXPECT_EQ(GetAirportCityId(), 1000);
  CString start;
  EXPECT_FALSE(controller.GetStartPageUrl(&start));

  controller.SetPlaceName(L"Harbour", L"second");
  EXPECT_EQ(PlaceNameText, CString(L"Harbour"));
  EXPECT_EQ(StatusPlaceName, CString(L"Harbour"));  // the status line's place, not "No City Name Set."
  StatusPlaceName = L"No City Name Set.";
  EXPECT_EQ(controller.GetSecondPlaceText(), CString(L"second"));
}

// The first start's default city is the airport city (the setting's own default, 1, names no
// city), with the address and name the universe gives it.
TEST(ControllerObjectTest, TheDefaultCityBecomesTheAirportCity) {
  ResetControllerProcessState();
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_LanguageLCID, 4242);
  CUniverse::GetInstance()->Clear();
  // With an empty universe only the id can be set. The address and name need the city's entry,
  // which is added before the second call.
  DoApplyDefaultCity();
  EXPECT_EQ(settings->GetValue(VS_DefaultCityID), 1000.0f);
  CUniverseCity airport;
  airport.CityId = 1000;
  airport.URL = L"http://127.0.0.1:1/CityFES/";
  airport.ShortName = L"Court";
  ASSERT_TRUE(CUniverse::GetInstance()->AddCity(airport));
  // Put back to the setting's own default, so the second call again meets an id that names no city
  // and has to replace it.
  settings->SetValue(VS_DefaultCityID, 1);
  DoApplyDefaultCity();
  EXPECT_EQ(settings->GetValue(VS_DefaultCityID), 1000.0f);
  EXPECT_EQ(settings->GetText(VS_DefaultCityURLPath), CString(L"http://127.0.0.1:1/CityFES/"));
  EXPECT_EQ(settings->GetText(VS_DefaultCityName), CString(L"Court"));
  CUniverse::GetInstance()->Clear();
}

}  // namespace
