/*
 * Checks demo records from two sides, as lines of text and as actions. LineOf writes a record to a
 * string and ReadBack turns a line into a record, so the table tests can send one through the
 * other and compare whole lines. The action tests call DoAction and look at what it changed: the
 * shared input state, a tooltip window or the event managers. Their fixture resets the input state
 * before and after each test, routes the view hooks to a spy and a counter, and destroys both
 * event managers at the end, because all of these are shared by the whole process.
 */
#include "events/demo_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "events/demo_input.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "platform/ui/cursor.h"

namespace {

std::string LineOf(const CRecord& record) {
  // WriteLine appends to the string it gets, which TextFields uses to put two records in a row.
  // Starting from an empty string gives exactly one record.
  std::string out;
  record.WriteLine(out);
  return out;
}

// Reads a line back into a fresh record of the same type, the way the loader does: the type
// code first, then the record's own fields.
std::unique_ptr<CRecord> ReadBack(const std::string& text) {
  CRecFileReader in(text);
  std::int32_t code = -1;
  // EXPECT, not ASSERT, because gtest's ASSERT macros return without a value and this function has
  // to return a record.
  EXPECT_TRUE(in.ReadInt(&code));
  auto record = CreateDemoRecord(code);
  // The fields can only be read once the code has chosen the class. A null record is handed on,
  // and LinesAsWritten asserts on it with the line in the message.
  if (record) record->ReadFields(in);
  return record;
}

TEST(DemoRecordsTest, LinesAsWritten) {
  struct Case {
    // A factory rather than a record, so that one table can hold all record types behind the base
    // pointer and each is built only when its turn comes.
    std::function<std::unique_ptr<CRecord>()> make;
    const char* line;
  };
  const Case cases[] = {
      {[] {
         auto r = std::make_unique<CRecordStart>();
         r->version = kDemoRecorderVersion;
         return r;
       },
       "0,391100,0,0,0,0\n"},
      {[] {
         // The version is not set here and is written as 1. After the code 0 come version,
         // loopForever, loopCount, loopStart and loopEnd, so this gives 0, then 1,1,2,1,4. A start
         // line has no frame field, unlike the other records.
         auto r = std::make_unique<CRecordStart>();
         r->loopForever = true;
         r->loopCount = 2;
         r->loopStart = 1;
         r->loopEnd = 4;
         return r;
       },
       "0,1,1,2,1,4\n"},
      {[] {
         // The number of keys is written before the ids: code 2, frame 250, count 2, then 3 and
         // 17.
         auto r = std::make_unique<CRecordKey>();
         r->frame = 250;
         r->keys = {3, 17};
         return r;
       },
       "2,250,2,3,17\n"},
      {[] {
         auto r = std::make_unique<CRecordMousePos>();
         r->frame = 7;
         r->x = 40;
         r->y = 300;
         return r;
       },
       "3,7,40,300\n"},
      {[] {
         // The click kind follows the coordinates in the line, whatever the order of the
         // assignments here: 65535,5 and then 2.
         auto r = std::make_unique<CRecordMouseClick>();
         r->frame = 9;
         r->clickKind = 2;
         r->x = 65535;
         r->y = 5;
         return r;
       },
       "4,9,65535,5,2\n"},
      {[] {
         // The text is the last field, after the click kind, and goes out as UTF-8, so the one
         // accented letter becomes the two bytes C3 A9.
         auto r = std::make_unique<CRecordMouseClickFind>();
         r->frame = 9;
         r->clickKind = 1;
         r->x = 3;
         r->y = 4;
         r->text = L"Caf\u00e9";
         return r;
       },
       "5,9,3,4,1,Caf\xc3\xa9\n"},
      {[] {
         auto r = std::make_unique<CRecordMenu>();
         r->frame = 11;
         r->commandId = 32771;
         return r;
       },
       "6,11,32771\n"},
      {[] {
         // Only the frame is set, so this line pins the defaults: position 0,0, size 160,40, then
         // fill, border and text colour as red, green and blue, a 0 for no pointer, and the
         // default text.
         auto r = std::make_unique<CRecordShowTooltip>();
         r->frame = 1;
         return r;
       },
       "8,1,0,0,160,40,255,255,196,64,64,64,0,0,0,0,Put Tooltip text here\n"},
      {[] {
         // With a pointer the flag is 1 and three points follow it, before the text. The point
         // left unset is written as 0,0 so that the positions hold, and an empty text still leaves
         // its comma at the end.
         auto r = std::make_unique<CRecordShowTooltip>();
         r->hasPointer = true;
         r->points[0] = {1, 2};
         r->points[2] = {5, -6};
         r->text.Empty();
         return r;
       },
       "8,0,0,0,160,40,255,255,196,64,64,64,0,0,0,1,1,2,0,0,5,-6,\n"},
      {[] { auto r = std::make_unique<CRecordHideTooltip>(); r->frame = 3; return r; }, "9,3\n"},
      {[] { auto r = std::make_unique<CRecordLoadFinished>(); r->frame = 4; return r; }, "10,4\n"},
      {[] { auto r = std::make_unique<CRecordWebViewReturn>(); r->frame = 5; return r; }, "11,5\n"},
      {[] {
         auto r = std::make_unique<CRecordDelay>();
         r->frame = 40;
         r->delay = 2500;
         return r;
       },
       "12,40,2500\n"},
      {[] {
         auto r = std::make_unique<CRecordURLCommand>();
         r->frame = 6;
         r->text = L"VekCity:3/RefreshCity:0";
         return r;
       },
       "13,6,VekCity:3/RefreshCity:0\n"},
      {[] {
         // Coordinates are written with two decimals of the float's real value: 2.345f lies just
         // above 2.345 and gives 2.35, while 1.005f lies just below 1.005 and gives 1.00. The
         // leading 1 is byTaxi, which is on by default.
         auto r = std::make_unique<CRecordGoToLocation>();
         r->frame = 8;
         r->pos = {2.345f, 1.005f, -0.5f};
         r->lookAt = {0, 10, 1e6f};
         return r;
       },
       "14,8,1,2.35,1.00,-0.50,0.00,10.00,1000000.00\n"},
      {[] { auto r = std::make_unique<CRecordGoToFinished>(); r->frame = 8; return r; }, "15,8\n"},
      {[] { auto r = std::make_unique<CRecordEnd>(); r->frame = 99; return r; }, "1,99\n"},
  };
  for (const auto& c : cases) {
    const auto record = c.make();
    const std::string line = LineOf(*record);
    EXPECT_EQ(line, c.line);
    // Every line reads back into a record that writes the same line; a text keeps the line end
    // that closed it, so its record writes a blank line after its own, and that reads back the same.
    const auto back = ReadBack(ToRecFileBytes(line));
    ASSERT_TRUE(back) << c.line;
    const bool text = back->type == kRecMouseClickFind || back->type == kRecShowTooltip || back->type == kRecURLCommand;
    // For the URL command the text comes back as the command plus a line end, so the second
    // writing ends in two line feeds where the first had one.
    const std::string again = LineOf(*back);
    EXPECT_EQ(again, text ? std::string(c.line) + "\n" : std::string(c.line));
    const auto twice = ReadBack(ToRecFileBytes(again));
    ASSERT_TRUE(twice) << c.line;
    // The second reading takes the first of the two line ends as the end of the text and leaves
    // the blank line alone. The text therefore gains one line end on the first pass and no more
    // after that.
    EXPECT_EQ(LineOf(*twice), again);
  }
}

TEST(DemoRecordsTest, FieldsReadBack) {
  auto start = ReadBack("0,391100,0,0,0,0\r\n");
  EXPECT_EQ(static_cast<CRecordStart&>(*start).version, kDemoRecorderVersion);
  // The start line has no frame to read, so the frame stays 0.
  EXPECT_EQ(start->frame, 0);

  auto tip = ReadBack("8,2,10,20,30,40,255,255,196,1,2,3,300,0,0,0,a, 100% sure\r\n");
  const auto& t = static_cast<CRecordShowTooltip&>(*tip);
  // Three decimal fields make one colour, with full alpha put in front: 255,255,196 is FF, FF, C4.
  EXPECT_EQ(t.fillColor, 0xFFFFFFC4u);
  EXPECT_EQ(t.borderColor, 0xFF010203u);
  // The red value is not cut to a byte. 300 * 65536 is 0x012C0000, and adding it to 0xFF000000
  // wraps in 32 bits to 0x002C0000, so it changes the alpha byte too.
  EXPECT_EQ(t.textColor, 0xFF000000u + 300u * 65536u);  // taken as the formula gives it
  // The comma inside the text does not split it, since the last field runs to the end of the line.
  EXPECT_EQ(t.text, L"a, 100% sure\n");
  // The line has no font field, so the record keeps its default font.
  EXPECT_EQ(t.fontName, L"Microsoft Sans Serif");
  EXPECT_EQ(t.size.cy, 40);

  // A colour that was not opaque comes back opaque.
  CRecordShowTooltip see;
  see.fillColor = 0x80112233;
  // The line carries only 17,34,51 for this colour. The alpha 0x80 has no field, and reading puts
  // 0xFF in its place.
  const auto seen = ReadBack(LineOf(see));
  EXPECT_EQ(static_cast<CRecordShowTooltip&>(*seen).fillColor, 0xFF112233u);

  // The reader does not insist on the two decimals the writer uses: -0.5, 0 and 10 are accepted as
  // they stand.
  auto go = ReadBack("14,8,0,2.35,1.00,-0.5,0,10,3\n");
  const auto& g = static_cast<CRecordGoToLocation&>(*go);
  EXPECT_FALSE(g.byTaxi);
  EXPECT_FLOAT_EQ(g.pos.x, 2.35f);
  EXPECT_FLOAT_EQ(g.lookAt.z, 3.0f);

  // A malformed field keeps its default and the rest of the line stays unread.
  auto mouse = ReadBack("3,7,x,300\n");
  EXPECT_EQ(mouse->frame, 7);
  EXPECT_EQ(static_cast<CRecordMousePos&>(*mouse).x, 0);
  // The 300 is a valid number, but reading stopped at the x before it, so y keeps its default as
  // well.
  EXPECT_EQ(static_cast<CRecordMousePos&>(*mouse).y, 0);
}

TEST(DemoRecordsTest, TextFields) {
  struct Case {
    std::wstring text;
  } cases[] = {{L"x"}, {std::wstring(300, L'a')}, {L"A short Vek demo is about to start.\nThe demo will pause\n\nyour mouse"},
               {L"\u00fcber, 50%"}, {L""}};
  for (const auto& c : cases) {
    CRecordURLCommand command;
    command.frame = 3;
    command.text = c.text.c_str();
    // Followed by another record, so the reader must find where the text ends.
    CRecordEnd end;
    std::string lines = LineOf(command);
    // The record is one line whatever its text holds.
    EXPECT_EQ(lines.find('\n'), lines.size() - 1);
    // Appends the end record to the same string, right behind the text.
    end.WriteLine(lines);
    const std::string bytes = ToRecFileBytes(lines);
    CRecFileReader in(bytes);
    std::int32_t code = 0;
    ASSERT_TRUE(in.ReadInt(&code));
    CRecordURLCommand back;
    back.ReadFields(in);
    // The text comes back with the line end that closed it.
    EXPECT_EQ(back.text.str(), c.text + L"\n");
    // This succeeds only if the text field took its whole line, line end included, and nothing of
    // the next one.
    ASSERT_TRUE(in.ReadInt(&code));
    EXPECT_EQ(code, kRecEnd);
  }

  // A line with LF alone, and a line without end at the end of the file.
  CRecFileReader lf(",abc\n9,1");
  CString text;
  // ReadCommaText also takes the comma in front of the field, which is why each input here begins
  // with one.
  ASSERT_TRUE(lf.ReadCommaText(&text));
  EXPECT_EQ(text, L"abc\n");
  // The text ends with its line: what follows is the next record, or nothing the loader takes.
  CRecFileReader next(",abc\r\nThe demo\r\n");
  ASSERT_TRUE(next.ReadCommaText(&text));
  EXPECT_EQ(text, L"abc\n");
  std::int32_t notCode = 0;
  // The second line begins with letters, so no record code can be read from it.
  EXPECT_FALSE(next.ReadInt(&notCode));
  // A lone CR inside the line is a line end of the text.
  CRecFileReader inner(",a\rb\r\n");
  ASSERT_TRUE(inner.ReadCommaText(&text));
  EXPECT_EQ(text, L"a\nb\n");
  CRecFileReader open(",abc");
  ASSERT_TRUE(open.ReadCommaText(&text));
  // No line end was there to close the text, so none is added.
  EXPECT_EQ(text, L"abc");

  // A huge line keeps its first part; the rest of the line is skipped.
  const std::string huge = "," + std::string(1 << 20, 'z') + "\n1,5\n";
  CRecFileReader big(huge);
  ASSERT_TRUE(big.ReadCommaText(&text));
  // The line holds 1048576 letters of one byte each, so the byte limit can be compared with the
  // length in characters. No line end is added to a text that was cut.
  EXPECT_EQ(text.GetLength(), static_cast<int>(kMaxRecTextBytes));
  std::int32_t code = 0;
  // The reader must have skipped the rest of the long line, otherwise it would meet more letters
  // here instead of the code 1.
  EXPECT_TRUE(big.ReadInt(&code));
  EXPECT_EQ(code, 1);
}

TEST(DemoRecordsTest, KeyListsFromOutside) {
  struct Case {
    const char* line;
    std::vector<std::int32_t> keys;
  } cases[] = {
      {"2,1,2,3,17", {3, 17}},
      {"2,1,3,500,-1,67", {67}},
      {"2,1,2147483648,1,2", {1, 2}},        // the count cannot make the reader go on past the list
      {"2,1,99999999999999999999999,5", {5}},  // saturates
      {"2,1,2,4", {4}},                       // fewer ids than announced
  };
  for (const auto& c : cases) {
    const auto record = ReadBack(c.line);
    // In the second case 500 and -1 are dropped while 67 stays, so a bad id costs only itself and
    // not the rest of the list. These lines have no line end, so the end of the input also has to
    // end the list.
    EXPECT_EQ(static_cast<CRecordKey&>(*record).keys, c.keys) << c.line;
  }
  CRecordKey many;
  std::string line = "2,1,200";
  // The ids run from 0 to 67 and start again, so 200 entries hold just 68 different ones. The list
  // must end up with 68 entries, however many the line announces.
  for (int i = 0; i < 200; ++i) line += "," + std::to_string(i % 68);
  CRecFileReader in(line);
  std::int32_t code = 0;
  in.ReadInt(&code);
  many.ReadFields(in);
  EXPECT_EQ(many.keys.size(), 68u);
}

// What the records do when played.
class TooltipSpy : public CDemoTooltipWindow {
public:
  // Each override adds one piece ending in a semicolon to the same string, so a single comparison
  // checks the calls, their arguments and their order.
  void DoHide() override { calls += "hide;"; }
  void SetFont(const CString& family, std::int32_t size) override {
    calls += "font " + plat::WideToUtf8(family.str()) + " " + std::to_string(size) + ";";
  }
  void SetText(const CString& text) override { calls += "text " + plat::WideToUtf8(text.str()) + ";"; }
  void SetColors(std::uint32_t fill, std::uint32_t text, std::uint32_t border) override {
    char buf[64];
    std::snprintf(buf, sizeof buf, "colors %08X %08X %08X;", fill, text, border);
    calls += buf;
  }
  void SetTextRect(POINT pos, SIZE size) override {
    calls += "rect " + std::to_string(pos.x) + " " + std::to_string(pos.y) + " " + std::to_string(size.cx) + " " +
             std::to_string(size.cy) + ";";
  }
  void SetPointer(bool on, const POINT points[3]) override {
    // The last point's y is enough to show that the whole array arrived.
    calls += "pointer " + std::to_string(on) + " " + std::to_string(points[2].y) + ";";
  }
  void SetPointerVisible(bool on) override { calls += "pointer visible " + std::to_string(on) + ";"; }
  void SetTextAlignment(std::int32_t a) override { calls += "align " + std::to_string(a) + ";"; }
  void DoShow() override { calls += "show;"; }
  std::string calls;
};

// The hook lambdas capture nothing and reach the spy and the counter through these globals, which
// SetUp points at the current test.
TooltipSpy* g_spy = nullptr;
int g_resets = 0;

class DemoRecordActionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    DemoInput() = CDemoInputState{};
    g_spy = &m_spy;
    g_resets = 0;
    DemoViewHooks hooks;
    hooks.tooltipWindow = []() -> CDemoTooltipWindow* { return g_spy; };
    hooks.resetWebViewState = [] { ++g_resets; };
    SetDemoViewHooks(hooks);
  }
  void TearDown() override {
    // The hooks go first, because the tooltip hook returns a pointer to m_spy, which dies with the
    // fixture.
    SetDemoViewHooks({});
    DemoInput() = CDemoInputState{};
    // Destroying the managers drops events still queued and listeners still registered, so the
    // next test starts with new ones.
    Vekra::CVekEventMgr::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
  }
  TooltipSpy m_spy;
};

TEST_F(DemoRecordActionsTest, TooltipRecordsDriveTheTooltipWindow) {
  CRecordShowTooltip show;
  show.text = L"hi";
  show.pos = {5, 6};
  show.fillColor = 0xFF112233;
  show.DoAction();
  // The window is hidden before anything changes and shown as the last step, so no half-updated
  // tooltip is seen. Without a pointer SetPointer is not called, and the pointer is only switched
  // off. The colours arrive as fill, text, border, while the file has the border second.
  EXPECT_EQ(m_spy.calls,
            "hide;font Microsoft Sans Serif 12;text hi;colors FF112233 FF000000 FF404040;rect 5 6 160 40;"
            "pointer visible 0;align 0;show;");
  m_spy.calls.clear();
  show.hasPointer = true;
  show.points[2] = {0, 77};
  show.DoAction();
  EXPECT_NE(m_spy.calls.find("pointer 1 77;"), std::string::npos);

  m_spy.calls.clear();
  CRecordHideTooltip().DoAction();
  EXPECT_EQ(m_spy.calls, "hide;");
  EXPECT_TRUE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::TooltipWasHidden, nullptr, nullptr, Vekra::VEK_LIST_BOTH));

  // Without a tooltip window nothing happens, and no event is posted.
  Vekra::CVekEventMgr::DestroyInstance();
  SetDemoViewHooks({});
  m_spy.calls.clear();
  show.DoAction();
  CRecordHideTooltip().DoAction();
  EXPECT_EQ(m_spy.calls, "");
  // The hide above had already posted this event, so the manager was destroyed in between.
  // Otherwise the old event would be found here and hide the answer.
  EXPECT_FALSE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::TooltipWasHidden, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
}

TEST_F(DemoRecordActionsTest, InputRecordsWriteTheInputState) {
  auto& input = DemoInput();
  input.hasMainWindow = true;
  input.mainWindowRect = {100, 50, 900, 650};

  CRecordKey keys;
  keys.keys = {0, 67};
  keys.DoAction();
  // The sum is 2 when keys 0 and 67 are set to 1 and key 1, which the record does not name, stays
  // clear.
  EXPECT_EQ(input.keyFlags[0] + input.keyFlags[67] + input.keyFlags[1], 2);

  CRecordMousePos mouse;
  mouse.x = 40;
  mouse.y = 300;
  mouse.DoAction();
  EXPECT_EQ(input.playedCursorX, 40);
  // Recorded positions are relative to the main window, whose left and top are 100 and 50: 100 +
  // 40 is 140 and 50 + 300 is 350.
  EXPECT_EQ(plat::GetCursorPos(), (POINT{140, 350}));

  CRecordMouseClickFind find;
  find.clickKind = 3;
  find.x = 7;
  find.y = 8;
  find.text = L"Museum";
  // Finding a click target sets the same click fields as a plain click and adds a request with the
  // text to look for.
  find.DoAction();
  EXPECT_EQ(input.clickKind, 3);
  EXPECT_EQ(input.pendingClickKind, 3);
  EXPECT_EQ(input.playedClickKind, 3);
  EXPECT_EQ(input.clickY, 8);
  EXPECT_TRUE(input.foundClickRequest);
  EXPECT_EQ(input.foundClickRequestText, L"Museum");

  CRecordMenu menu;
  menu.commandId = 32800;
  menu.DoAction();
  EXPECT_EQ(input.menuCommand, 32800);

  CRecordWebViewReturn().DoAction();
  EXPECT_TRUE(input.returnFromWebView);
  EXPECT_EQ(g_resets, 1);

  CRecordURLCommand command;
  command.text = L"VekCity:4/RefreshCity:0";
  command.DoAction();
  EXPECT_EQ(input.pendingUrlCommand, L"VekCity:4/RefreshCity:0");
  // The record does not run the command itself. It leaves the text pending and posts an event for
  // it.
  EXPECT_TRUE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::CallDoTryVekCommand, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
}

std::vector<std::unique_ptr<Vekra::CHLEvent>> g_posted;
// Keeps a copy, so the events can be examined after dispatch. The copy is a plain CHLEvent, and
// the test builds the typed events from it again.
void Keep(Vekra::CHLEvent* e) { g_posted.push_back(std::make_unique<Vekra::CHLEvent>(*e)); }

TEST_F(DemoRecordActionsTest, GoToRecordsPostATaxiRideOrAPosition) {
  g_posted.clear();
  auto* mgr = Vekra::CHLEventsMgr::GetInstance();
  mgr->AddListener(&Keep, Vekra::HLE_MAX);
  CRecordGoToLocation go;
  go.pos = {1, 2, 3};
  go.lookAt = {4, 5, 6};
  go.DoAction();
  go.byTaxi = false;
  go.DoAction();
  // DoAction only queues the events; this call delivers them to the listener.
  mgr->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  ASSERT_EQ(g_posted.size(), 2u);
  const Vekra::CHLStartTaxiEvent taxi(*g_posted[0]);
  CVector3 pos, lookAt;
  EXPECT_TRUE(taxi.GetTarget(&pos, &lookAt));
  EXPECT_EQ(pos, CVector3(1, 2, 3));
  // Starts as true so that the false below must come from the event.
  bool toQuad = true;
  EXPECT_TRUE(taxi.GetGoToQuad(&toQuad));
  EXPECT_FALSE(toQuad);
  EXPECT_EQ(g_posted[1]->GetId(), Vekra::HLE_UserPosition);
  const Vekra::CHLEventPosInterface user(*g_posted[1]);
  EXPECT_TRUE(user.GetLookAt(&lookAt));
  EXPECT_EQ(lookAt, CVector3(4, 5, 6));
  g_posted.clear();
}

}  // namespace
