/*
 * Raises errors directly or through the XML parser, then checks the box shown, the modal events
 * around it, the queued error report and the request to stop loading. A scripted answerer stands
 * in for the user and writes to the same log as the event listeners, which makes their order
 * visible. Hooks, flags, document kind and managers are process-wide, so the fixture sets them up
 * and puts them back around each test.
 */
#include "city/error_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "city/city_xml_errors.h"
#include "core/settings.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/answerer.h"
#include "serialization/stats_events.h"
#include "tests/events/envelope_records.h"
#include "tests/support/test_support.h"

namespace {

// The document kind used here for city descriptions. Village replies have their own kind and
// follow a different rule when they break.
constexpr int kCityDocument = 2;

// What happened, in order: "on" and "off" for the modal events, "box" for a box shown.
std::vector<std::string> g_log;
// Filled by the modal-on listener only, to show which thread the events are raised on.
std::vector<DWORD> g_eventThreads;

// A plain function, because the fixture removes the listener again by the same address.
void OnModalOn(Vekra::CHLEvent*) {
  g_log.push_back("on");
  g_eventThreads.push_back(plat::GetCurrentThreadId());
}
void OnModalOff(Vekra::CHLEvent*) { g_log.push_back("off"); }

// Notes each box in the shared log as it is answered.
class LoggingScript : public plat::ScriptedAnswerer {
public:
  // Logs first and then lets the base class answer, so the box lands between "on" and "off" in the
  // log.
  int AnswerBox(const plat::MessageBoxRequest& box) override {
    g_log.push_back("box");
    threads.push_back(plat::GetCurrentThreadId());
    return ScriptedAnswerer::AnswerBox(box);
  }
  std::vector<DWORD> threads;
};

// Knows a single text and returns false for any other index, in which case the box shows the codes
// alone.
bool LoadTestText(int index, CString& text) {
  if (index != kErrorTextReceiving) return false;
  text = L"Error receiving City or Room data.";
  return true;
}

class ErrorBoxTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_log.clear();
    g_eventThreads.clear();
    // With 0 as the thread id the box is shown on the calling thread, so tests can check it as
    // soon as the call returns. The last test passes a real id instead.
    SetErrorBoxHooks({LoadTestText, 0});
    // Destroying both managers drops events and reports that an earlier test may have queued.
    CStatsManager::DestroyInstance();
    Vekra::CVekEventMgr::DestroyInstance();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
    stats = CStatsManager::GetInstance();
    stats->SetDataFolder(dir.path().wstring());
    stats->SetUserIdSource([] { return 1; });
    // This first harvest is thrown away so that ErrorReports does not start with anything queued
    // during setup.
    std::vector<BYTE> opening;
    (void)stats->Harvest(1, opening);
    auto* events = Vekra::CHLEventsMgr::GetInstance();
    events->AddListener(&OnModalOn, Vekra::HLE_Int_InModalDialogOn);
    events->AddListener(&OnModalOff, Vekra::HLE_Int_InModalDialogOff);
    GetCityXmlFlags().villageRead = false;
    GetCityXmlFlags().xmlError = false;
    GetCityXmlFlags().parseError = false;
  }
  void TearDown() override {
    // The fixture does not destroy this manager, so listeners left in it would still be registered
    // in the next test.
    auto* events = Vekra::CHLEventsMgr::GetInstance();
    events->RemoveListener(&OnModalOn);
    events->RemoveListener(&OnModalOff);
    SetErrorBoxHooks({});
    // A test's reader is a local of its body and is already gone here, so the parser's pointer to
    // it must be dropped.
    CVekXMLParser::SetDocumentReader(nullptr);
    SetXmlDocumentKind(kXmlDocumentKindNone);
    CStatsManager::DestroyInstance();
    Vekra::CVekEventMgr::DestroyInstance();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  }

  // The error reports queued since the last harvest, as (message, major, minor).
  std::vector<std::vector<long>> ErrorReports() {
    std::vector<BYTE> buffer;
    // Harvesting takes the reports out of the queue, so a second call in the same test returns
    // only what was added since the first.
    EXPECT_TRUE(stats->Harvest(1, buffer));
    std::vector<std::vector<long>> reports;
    // A harvest can hold other kinds of records, and the cast picks out the error reports.
    for (const auto& record : eventstest::UnpackEnvelopes(buffer))
      if (const auto* report = dynamic_cast<const ErrorReport*>(record.get()))
        reports.push_back({report->messageId, report->majorCode, report->minorCode});
    return reports;
  }

  static bool StopLoadingQueued() {
    return Vekra::CVekEventMgr::GetInstance()->FindEvent(0, nullptr, nullptr, Vekra::VEK_LIST_BOTH);
  }

  vektest::TempDir dir;
  std::shared_ptr<LoggingScript> answers = std::make_shared<LoggingScript>();
  // Must be declared after `answers`, since members are initialised in the order of their
  // declaration.
  plat::ScopedAnswerer scoped{answers};
  CStatsManager* stats = nullptr;
};

TEST_F(ErrorBoxTest, TheBoxShowsTheTextAndCodesBetweenTheModalEvents) {
  ShowErrorBox(kErrorTextReceiving, 2, 38);
  const auto boxes = answers->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].box.text, L"Error receiving City or Room data. ( 2.38 )");
  EXPECT_EQ(boxes[0].box.caption, L"Vek Error");
  EXPECT_EQ(boxes[0].box.type, MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
  EXPECT_EQ(g_log, (std::vector<std::string>{"on", "box", "off"}));
  // The message number reported for this text is 7, followed by the two codes that the box shows
  // as 2.38.
  EXPECT_EQ(ErrorReports(), (std::vector<std::vector<long>>{{7, 2, 38}}));

  // A text that cannot be loaded still shows the codes.
  ShowErrorBox(kErrorTextMissingFile, 1, 489);
  EXPECT_EQ(answers->Boxes().at(1).box.text, L" ( 1.489 )");
  EXPECT_EQ(ErrorReports(), (std::vector<std::vector<long>>{{4, 1, 489}}));
}

TEST_F(ErrorBoxTest, APrivateSessionShowsTheBoxButReportsNothing) {
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1);
  // The detail goes on a line of its own after the codes.
  ShowXmlErrorBox(kErrorTextReceiving, 2, 6286, L"detail");
  ASSERT_EQ(answers->Boxes().size(), 1u);
  EXPECT_EQ(answers->Boxes()[0].box.text, L"Error receiving City or Room data. ( 2.6286 )\ndetail");
  // Switched back before harvesting, so an empty result means the report was never queued and not
  // that the harvest held it back.
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  EXPECT_TRUE(ErrorReports().empty());
}

TEST_F(ErrorBoxTest, AMalformedCityDescriptionShowsTheParserMessageAndStopsTheLoading) {
  CCityDocumentReader reader;
  int target = 0;
  // Without a target the parse would be refused beforehand with code 2.38, and the malformed text
  // would never be reached.
  reader.SetTargetObject(&target);
  CVekXMLParser::SetDocumentReader(&reader);
  SetXmlDocumentKind(kCityDocument);
  // The parse result is the front end's; the routine reports through the box and the stop.
  (void)CVekXMLParser::GetInstance()->ParseBuffer("<?xml version=\"1.0\"?>\n<City>\n<Quad></City>\n");

  const auto boxes = answers->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::wstring text = boxes[0].box.text.str();
  const auto newline = text.find(L'\n');
  ASSERT_NE(newline, std::wstring::npos);
  EXPECT_EQ(text.substr(0, newline), L"Error receiving City or Room data. ( 2.6286 )");
  const std::wstring detail = text.substr(newline + 1);
  // Something must stand before the line number, but the parser's own wording is not fixed here.
  EXPECT_GT(detail.size(), std::wstring(L" Line 3").size());
  EXPECT_EQ(detail.substr(detail.size() - 7), L" Line 3");
  EXPECT_EQ(g_log, (std::vector<std::string>{"on", "box", "off"}));
  EXPECT_EQ(ErrorReports(), (std::vector<std::vector<long>>{{7, 2, 6286}}));
  EXPECT_TRUE(StopLoadingQueued());
  EXPECT_TRUE(GetCityXmlFlags().xmlError);
}

// A file of the user's own that does not parse is no city data: no box, no stop of the loading;
// the caller gets what is wrong and where, without the stray bytes it met.
TEST_F(ErrorBoxTest, AMalformedUserFileIsToldToItsReaderNotAsCityData) {
  CCityDocumentReader reader;
  // No target is set, yet the sound file parses: the check made before a city document does not
  // apply to user files.
  CVekXMLParser::SetDocumentReader(&reader);
  const struct {
    const char* name;
    std::string text;
    bool sound;
    const wchar_t* told;  // what the problem must say
  } cases[] = {
      {"sound", "<?xml version=\"1.0\"?>\n<History Version=\"1\">\n</History>\n", true, L""},
      {"cut short", "<?xml version=\"1.0\"?>\n<History Version=\"1\">\n<HistoryItem SortOrder=\"1\"", false,
       L"(line 3)"},
      {"stray byte", "<?xml version=\"1.0\"?>\n<History>\n\n<\x9c\x01\x02", false, L"invalid byte '?'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.path() / "file.xml";
    vektest::WriteFile(file, c.text);
    CString problem;
    EXPECT_EQ(CVekXMLParser::GetInstance()->ParseUserFile(CString(file.wstring().c_str()), &problem), c.sound);
    EXPECT_TRUE(answers->Boxes().empty());
    EXPECT_FALSE(StopLoadingQueued());
    EXPECT_FALSE(GetCityXmlFlags().xmlError);
    if (c.sound) {
      EXPECT_TRUE(problem.IsEmpty()) << problem.str();
      continue;
    }
    const std::wstring text = problem.str();
    EXPECT_NE(text.find(c.told), std::wstring::npos) << text;
    // This bars control characters and DEL, so the bytes 0x9c, 0x01 and 0x02 must not be copied
    // into the message. Line breaks are barred too, which keeps the problem on one line.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](wchar_t ch) { return ch >= 0x20 && ch != 0x7F; })) << text;
  }
  // A city description read after them still reports its own faults.
  SetXmlDocumentKind(kCityDocument);
  (void)CVekXMLParser::GetInstance()->ParseBuffer("<?xml version=\"1.0\"?>\n<City>\n<Quad></City>\n");
  EXPECT_EQ(answers->Boxes().size(), 1u);
}

TEST_F(ErrorBoxTest, AVillageReplyThatBreaksBeforeItsVillageElementIsDroppedQuietly) {
  // The village element has not been read yet, so the error only sets parseError: no box, no
  // events and no stop.
  CityXmlFatalError(kXmlDocumentKindVillage, L"bad", 1);
  EXPECT_TRUE(answers->Boxes().empty());
  EXPECT_FALSE(StopLoadingQueued());
  EXPECT_TRUE(GetCityXmlFlags().parseError);
  EXPECT_TRUE(g_log.empty());

  GetCityXmlFlags().villageRead = true;
  CityXmlFatalError(kXmlDocumentKindVillage, L"bad", 4);
  ASSERT_EQ(answers->Boxes().size(), 1u);
  EXPECT_EQ(answers->Boxes()[0].box.text, L"Error receiving City or Room data. ( 2.6286 )\nbad Line 4");
  EXPECT_TRUE(StopLoadingQueued());
}

TEST_F(ErrorBoxTest, APreParseCheckWithoutTargetRefusesTheParse) {
  // With no document kind there is nothing to check, so even a null target passes.
  EXPECT_TRUE(CityXmlPreParseCheck(kXmlDocumentKindNone, nullptr));
  EXPECT_TRUE(answers->Boxes().empty());
  int target = 0;
  // A leftover flag from an earlier parse is cleared when the check passes.
  GetCityXmlFlags().parseError = true;
  EXPECT_TRUE(CityXmlPreParseCheck(kCityDocument, &target));
  EXPECT_FALSE(GetCityXmlFlags().parseError);

  CCityDocumentReader reader;
  CVekXMLParser::SetDocumentReader(&reader);
  SetXmlDocumentKind(kCityDocument);
  // The document itself is well formed. The parse fails because the reader has no target, which
  // gives code 2.38 and not the 6286 of a syntax error.
  EXPECT_FALSE(CVekXMLParser::GetInstance()->ParseBuffer("<?xml version=\"1.0\"?><City/>"));
  ASSERT_EQ(answers->Boxes().size(), 1u);
  EXPECT_EQ(answers->Boxes()[0].box.text, L"Error receiving City or Room data. ( 2.38 )");
  EXPECT_TRUE(GetCityXmlFlags().parseError);
}

TEST_F(ErrorBoxTest, ABoxRaisedOnTheParseThreadIsShownOnceOnTheUserInterfaceThread) {
  plat::MessageLoop loop;
  const DWORD uiThread = plat::GetCurrentThreadId();
  // Replaces the fixture's hooks so that the box belongs to this thread, whichever thread raises
  // the error.
  SetErrorBoxHooks({LoadTestText, uiThread});
  DWORD parseThread = 0;
  std::thread worker([&parseThread] {
    // Written by the worker and read only after the join, so it needs no lock.
    parseThread = plat::GetCurrentThreadId();
    CityXmlFatalError(kCityDocument, L"broken", 2);
  });
  // The join comes before any pumping, so a worker that waited for its box to be answered would
  // hang the test here.
  worker.join();
  // The parse thread went on without waiting: nothing is shown until the user-interface thread pumps.
  EXPECT_TRUE(answers->Boxes().empty());
  // The stop is queued by the parse thread at once and does not wait for the box.
  EXPECT_TRUE(StopLoadingQueued());
  loop.PumpPending();
  ASSERT_EQ(answers->Boxes().size(), 1u);
  EXPECT_EQ(answers->Boxes()[0].box.text, L"Error receiving City or Room data. ( 2.6286 )\nbroken Line 2");
  // The box and the modal-on event each occur once, both on the user-interface thread.
  EXPECT_EQ(answers->threads, (std::vector<DWORD>{uiThread}));
  EXPECT_EQ(g_eventThreads, (std::vector<DWORD>{uiThread}));
  EXPECT_NE(parseThread, uiThread);
  // A second pump must find nothing left to show.
  loop.PumpPending();
  EXPECT_EQ(answers->Boxes().size(), 1u);
  // Handing the box to another thread still gives a single report.
  EXPECT_EQ(ErrorReports(), (std::vector<std::vector<long>>{{7, 2, 6286}}));
}

}  // namespace
