/*
 * Records user input as demo records and plays such records back, both driven by one tick per
 * frame. The tick first advances the shared frame counter; then the recorder stamps the frame's
 * input with it, or the player runs the records whose frame equals it. Both use the same record
 * map and next index, which lets a recording take over in the middle of a playback. The counter
 * runs on while the player waits, delays or is paused, so the frame is remembered and the counter
 * set back afterwards.
 */
#include "events/demo_player.h"

#include <algorithm>
#include <cstdio>

#include "events/demo_input.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_events_recorder.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "platform/fs/fs.h"
#include "platform/time/time.h"
#include "platform/ui/cursor.h"

std::int32_t DemoFrameCounter = 0;
std::int32_t DemoRecordIndex = 0;
CDemoRecordMap DemoRecords;

namespace {

// A stretch looped within one frame (all its records at one frame) would never let the frame
// end; past this many records in one frame the rest plays in the next. A tooltip bubble, drawn
// whole each time, ends its frame.
constexpr std::size_t kMaxPlaysPerFrame = 256;
// A recorded delay longer than a day is taken as a day.
constexpr std::int64_t kMaxDemoDelayMs = 24LL * 60 * 60 * 1000;

// Frame numbers come from files too: counting past the ends wraps around instead of overflowing.
std::int32_t WrapAdd(std::int32_t v, std::int32_t d) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + static_cast<std::uint32_t>(d));
}

// Stores the record under the current index, replacing one already there, so records of one frame
// are played in the order in which they were added.
void AddRecord(std::unique_ptr<CRecord> record) {
  record->index = DemoRecordIndex;
  record->frame = DemoFrameCounter;
  DemoRecords[DemoRecordIndex] = std::move(record);
  ++DemoRecordIndex;
}

void ListenForCityRequests() {
  auto* mgr = Vekra::CHLEventsMgr::GetInstance();
  mgr->RemoveListener(&OnDemoRecorderEvent);
  mgr->AddListenerForAll(&OnDemoRecorderEvent, true);
}

CDemoTooltipWindow* TooltipWindow() {
  const auto& hooks = GetDemoViewHooks();
  return hooks.tooltipWindow ? hooks.tooltipWindow() : nullptr;
}

bool ReadWholeFile(const CString& name, std::string* out) {
  if (name.IsEmpty()) return false;
  std::FILE* file = std::fopen(plat::NativePath(name.str()).c_str(), "rb");
  if (!file) return false;
  std::string bytes;
  char buf[64 * 1024];
  bool ok = true;
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, file);
    if (n == 0) break;
    if (bytes.size() + n > kMaxRecFileBytes) {
      ok = false;
      break;
    }
    bytes.append(buf, n);
  }
  // fread gives 0 at the end of the file and on an error alike; only ferror tells them apart.
  if (std::ferror(file)) ok = false;
  std::fclose(file);
  if (ok) *out = std::move(bytes);
  return ok;
}

}  // namespace

CDemoRecorder& GetDemoRecorder() {
  static CDemoRecorder recorder;
  return recorder;
}

CPlayBack& GetPlayBack() {
  static CPlayBack player;
  return player;
}

void ClearPlayedKeys() { DemoInput().keyFlags.fill(0); }

void RecorderFrameTick() {
  // Counted before the input is captured, so after StartRecording the start record has frame 0 and
  // the first captured input frame 1.
  DemoFrameCounter = WrapAdd(DemoFrameCounter, 1);
  if (RecorderMode == 1) {
    GetDemoRecorder().CaptureFrameInput();
  } else if (RecorderMode == 2) {
    GetPlayBack().PlayFrame();
  }
}

void OnDemoRecorderEvent(Vekra::CHLEvent* event) {
  if (!event || event->GetId() != Vekra::HLE_RequestCity) return;
  std::int32_t cityId = 0;
  event->GetParamInt(L"CityId", &cityId);
  GetDemoRecorder().AddCityUrlCommand(cityId, false);
}

// ---- recorder ----

void CDemoRecorder::StartRecording(const wchar_t* fileName) {
  // A fresh recording after an earlier stop must be stoppable, or its file is never written.
  m_stopped = false;
  DemoRecords.clear();
  ListenForCityRequests();
  DemoFrameCounter = 0;
  m_tooltipShown = false;
  m_fileName = fileName;
  auto start = std::make_unique<CRecordStart>();
  start->version = kDemoRecorderVersion;
  AddRecord(std::move(start));
}

void CDemoRecorder::StartOrResumeRecording(const wchar_t* fileName) {
  m_stopped = false;
  if (DemoRecordIndex == 0 || DemoRecords.empty()) {
    // Nothing in memory to continue (a stop or a finished playback emptied it).
    DemoRecordIndex = 0;
    StartRecording(fileName);
    return;
  }
  m_fileName = fileName;
  // Drops the records not yet played, the old end record among them. With records 0 to 9 in memory
  // and the index at 5, 0 to 4 stay and the next new record becomes 5.
  DemoRecords.erase(DemoRecords.lower_bound(DemoRecordIndex), DemoRecords.end());
  ListenForCityRequests();
}

void CDemoRecorder::StopRecording() {
  if (m_stopped) return;
  Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&OnDemoRecorderEvent);
  m_stopped = true;
  m_tooltipShown = false;
  AddRecord(std::make_unique<CRecordEnd>());
  const CString path = Vekra::ResolveRecorderFileName(m_fileName);
  // Binary mode, since ToRecFileBytes already makes the CR LF line ends.
  std::FILE* file = path.IsEmpty() ? nullptr : std::fopen(plat::NativePath(path.str()).c_str(), "wb");
  // When no file can be opened the records stay in memory; they are cleared only after the write.
  if (!file) return;
  std::string lines;
  for (const auto& [index, record] : DemoRecords) record->WriteLine(lines);
  const std::string bytes = ToRecFileBytes(lines);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
  std::fclose(file);
  plat::Sleep(20);
  DemoRecords.clear();
}

// True means a tooltip key was down and the frame gets no key record. m_tooltipShown turns a key
// held over many frames into a single show or hide record; with both keys down, show wins.
bool CDemoRecorder::CaptureTooltipKeys() {
  const auto& input = DemoInput();
  if (input.keyFlags[kDemoKeyShowTooltip]) {
    if (!m_tooltipShown) {
      auto show = std::make_unique<CRecordShowTooltip>();
      show->pos = {input.tooltipX, input.tooltipY};
      AddRecord(std::move(show));
      m_tooltipShown = true;
    }
    return true;
  }
  if (input.keyFlags[kDemoKeyHideTooltip]) {
    if (m_tooltipShown) AddHideTooltip();
    return true;
  }
  return false;
}

void CDemoRecorder::CaptureFrameInput() {
  auto& input = DemoInput();
  const bool anyKey = std::any_of(input.keyFlags.begin(), input.keyFlags.end(), [](std::uint8_t f) { return f != 0; });
  if (anyKey && !CaptureTooltipKeys()) {
    // All keys down in this frame share one record; a key held for three frames gives three
    // records, as the player clears the flags before each frame.
    auto keys = std::make_unique<CRecordKey>();
    for (std::int32_t id = 0; id < kDemoKeyCount; ++id) {
      if (input.keyFlags[static_cast<std::size_t>(id)]) keys->keys.push_back(id);
    }
    AddRecord(std::move(keys));
  }
  if (input.tooltipToggleRequest) {
    input.tooltipToggleRequest = false;
    if (m_tooltipShown) {
      AddHideTooltip();
    } else {
      auto show = std::make_unique<CRecordShowTooltip>();
      show->pos = {input.tooltipX, input.tooltipY};
      AddRecord(std::move(show));
      m_tooltipShown = true;
    }
  }
  const POINT cursor = plat::GetCursorPos();
  // Compared in screen coordinates but recorded relative to the main window, so playback still
  // hits the same spot after the window has moved.
  if (cursor.x != m_lastCursorX || cursor.y != m_lastCursorY) {
    m_lastCursorX = cursor.x;
    m_lastCursorY = cursor.y;
    const POINT rel = ScreenToMainWindowPos(cursor);
    auto pos = std::make_unique<CRecordMousePos>();
    pos->x = static_cast<std::uint16_t>(rel.x);
    pos->y = static_cast<std::uint16_t>(rel.y);
    AddRecord(std::move(pos));
  }
  if (input.clickKind != 0) {
    if (input.foundClickReport) {
      input.foundClickReport = false;
      auto click = std::make_unique<CRecordMouseClickFind>();
      click->clickKind = static_cast<std::uint16_t>(input.clickKind);
      click->x = static_cast<std::uint16_t>(input.clickX);
      click->y = static_cast<std::uint16_t>(input.clickY);
      click->text = input.foundClickReportText;
      input.foundClickReportText.Empty();
      AddRecord(std::move(click));
    } else {
      auto click = std::make_unique<CRecordMouseClick>();
      click->clickKind = static_cast<std::uint16_t>(input.clickKind);
      click->x = static_cast<std::uint16_t>(input.clickX);
      click->y = static_cast<std::uint16_t>(input.clickY);
      AddRecord(std::move(click));
    }
  }
  if (Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::RequestCityLoad, nullptr, nullptr, Vekra::VEK_LIST_BOTH)) {
    AddCityUrlCommand(input.requestedCityId, false);
  }
  if (input.menuCommand != 0) {
    auto menu = std::make_unique<CRecordMenu>();
    menu->commandId = input.menuCommand;
    AddRecord(std::move(menu));
  }
  if (input.returnFromWebView && input.returnFromWebViewConfirmed) AddRecord(std::make_unique<CRecordWebViewReturn>());
}

void CDemoRecorder::AddShowTooltip(const CString& text, std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height) {
  auto show = std::make_unique<CRecordShowTooltip>();
  show->text = text;
  show->pos = {x, y};
  show->size = {width, height};
  AddRecord(std::move(show));
  m_tooltipShown = true;
}

void CDemoRecorder::AddHideTooltip() {
  AddRecord(std::make_unique<CRecordHideTooltip>());
  m_tooltipShown = false;
}

void CDemoRecorder::AddCityUrlCommand(std::int32_t cityId, bool withCameraPosition) {
  auto command = std::make_unique<CRecordURLCommand>();
  // City 7 gives "VekCity:7/RefreshCity:0", and with the camera position "/CamPosUse:1" follows.
  command->text.Format(L"%s:%d/RefreshCity:0", L"VekCity", cityId);
  if (withCameraPosition) command->text += L"/CamPosUse:1";
  AddRecord(std::move(command));
}

void CDemoRecorder::AddLoadFinished() { AddRecord(std::make_unique<CRecordLoadFinished>()); }

void CDemoRecorder::AddGoToLocation(const CVector3& pos, const CVector3& lookAt, bool byTaxi) {
  auto go = std::make_unique<CRecordGoToLocation>();
  go->pos = pos;
  go->lookAt = lookAt;
  go->byTaxi = byTaxi;
  AddRecord(std::move(go));
  // The finish record follows in the same frame, so the player starts the move and then waits at
  // once for the arrival.
  AddRecord(std::make_unique<CRecordGoToFinished>());
}

// ---- player ----

CRecord* CPlayBack::CursorRecord() const {
  const auto it = DemoRecords.find(m_cursor);
  return it == DemoRecords.end() ? nullptr : it->second.get();
}

void CPlayBack::ResetForLoad(const wchar_t* fileName) {
  m_fileName = fileName;
  m_waitingForLoad = m_waitingForArrival = false;
  m_loadWaitFrame = m_arrivalWaitFrame = 0;
  m_hasLoadRecords = m_hasArrivalRecords = false;
  m_paused = false;
  m_pausedFrame = 0;
  m_delayClock = m_delayLeft = 0;
  DemoRecords.clear();
  m_currentGoTo = -1;
  DemoRecordIndex = 0;
  m_endIndex = 0;
  m_loopCount = 0;
  m_loopStart = m_loopEnd = 0;
  m_loopForever = false;
}

bool CPlayBack::LoadRecording(const wchar_t* fileName) {
  ResetForLoad(fileName);
  std::string text;
  if (!ReadWholeFile(Vekra::ResolveRecorderFileName(fileName), &text)) return false;
  return LoadFrom(text);
}

bool CPlayBack::LoadRecordingFromText(std::string_view text) {
  ResetForLoad(L"");
  return LoadFrom(text);
}

// Reads all records first and then plays those of the starting frame. Fails on an unknown code, a
// second start record, a record out of range, an empty text, and an end record that is missing or
// comes first, since end index 0 stands for none.
bool CPlayBack::LoadFrom(std::string_view text) {
  CRecFileReader in(text);
  bool haveStart = false;
  std::int32_t count = 0;
  for (; !in.AtEnd(); ++count) {
    std::int32_t code = -1;
    auto record = in.ReadInt(&code) ? CreateDemoRecord(code) : nullptr;
    if (!record || (code == kRecStart && haveStart)) {
      Stop();
      return false;
    }
    if (code == kRecStart) haveStart = true;
    if (code == kRecEnd) m_endIndex = count;
    if (code == kRecLoadFinished) m_hasLoadRecords = true;
    if (code == kRecGoToFinished) m_hasArrivalRecords = true;
    record->index = count;
    CRecord* r = record.get();
    DemoRecords[count] = std::move(record);
    r->ReadFields(in);
    if (!r->InRange()) {
      Stop();
      return false;
    }
    // The start line holds no frame number, so the counter takes the one the record was created
    // with.
    if (code == kRecStart) DemoFrameCounter = r->frame;
  }
  if (count == 0) return false;
  if (m_endIndex == 0) {
    Stop();
    return false;
  }

  m_cursor = DemoRecords.begin()->first;
  for (CRecord* r = CursorRecord(); r && r->frame == DemoFrameCounter; r = CursorRecord()) {
    r->DoAction();
    if (DemoRecordIndex == 0 && r->type == kRecStart) {
      const auto* start = static_cast<const CRecordStart*>(r);
      m_loopCount = static_cast<std::uint32_t>(start->loopCount);
      m_loopStart = start->loopStart;
      m_loopEnd = start->loopEnd;
      m_loopForever = start->loopForever;
    }
    ++DemoRecordIndex;
    m_cursor = DemoRecordIndex;
  }
  m_playing = true;
  return true;
}

void CPlayBack::PlayFrame() {
  // Done before the early returns, so a played key lasts one frame even if the player then waits
  // or is paused.
  ClearPlayedKeys();
  if (m_waitingForLoad || m_waitingForArrival || m_paused || !CursorRecord()) return;
  if (m_delayLeft != 0) {
    const std::int64_t now = Vekra::HLEventClockNow();
    // Each tick takes off the time since the last check: of 500 ms, 200 and then 350 leave -50,
    // and the delay is over.
    m_delayLeft -= std::max<std::int64_t>(0, now - m_delayClock);  // a clock set back waits no longer
    if (m_delayLeft > 0) {
      m_delayClock = now;
      return;
    }
    m_delayLeft = m_delayClock = 0;
    // The counter ran on during the delay. Back at the delay record's frame, say 100 instead of
    // 130, a next record at 100 plays in this tick and one at 101 in the next.
    DemoFrameCounter = CursorRecord()->frame;
    m_cursor = DemoRecordIndex;
  }
  DemoInput().playedClickKind = 0;
  if (!m_playing) return;

  std::size_t left = kMaxPlaysPerFrame;
  for (CRecord* r = CursorRecord(); r && r->frame == DemoFrameCounter; r = CursorRecord()) {
    // Tested before counting down: 256 records play and the 257th waits. A tooltip sets left to 0,
    // so a next record at the same frame waits too.
    if (left-- == 0) {
      // The next tick brings the counter back to this record's frame.
      DemoFrameCounter = WrapAdd(r->frame, -1);
      return;
    }
    // Moved on before the record runs, so a wait, a delay or a recording that takes over continues
    // behind this record.
    ++DemoRecordIndex;
    switch (r->type) {
      case kRecEnd:
        Stop();
        return;
      case kRecLoadFinished:
        m_waitingForLoad = true;
        m_loadWaitFrame = DemoFrameCounter;
        m_cursor = DemoRecordIndex;
        return;
      case kRecDelay:
        m_delayLeft = std::min(static_cast<const CRecordDelay*>(r)->delay, kMaxDemoDelayMs);
        if (m_delayLeft > 0) {
          m_delayClock = Vekra::HLEventClockNow();
          return;  // the cursor stays on the delay record until the delay has run
        }
        m_delayLeft = 0;  // nothing to wait for: go on at once
        break;
      case kRecGoToLocation:
        m_currentGoTo = r->index;
        r->DoAction();
        break;
      case kRecGoToFinished:
        m_waitingForArrival = true;
        m_arrivalWaitFrame = DemoFrameCounter;
        m_cursor = DemoRecordIndex;
        return;
      default:
        r->DoAction();
        if (r->type == kRecShowTooltip) left = 0;
        break;
    }
    // m_loopEnd is the index just behind the stretch. With start 2, end 5 and count 3, records 2
    // to 4 play once and then three times more. An end of 0 never matches, as the index is at
    // least 1 here.
    if (DemoRecordIndex == m_loopEnd) {
      if (m_loopForever) {
        DemoRecordIndex = m_loopStart;
      } else if (m_loopCount > 0) {
        --m_loopCount;
        DemoRecordIndex = m_loopStart;
      }
      m_cursor = DemoRecordIndex;
      // The counter jumps to the next record's frame, back for another pass or forward once the
      // passes are used up, so that record can play in the same tick.
      if (const CRecord* next = CursorRecord()) DemoFrameCounter = next->frame;
    } else {
      m_cursor = DemoRecordIndex;
    }
    if (!m_playing) return;
  }
}

void CPlayBack::Stop() {
  if (CDemoTooltipWindow* window = TooltipWindow()) window->DoHide();
  m_waitingForLoad = m_waitingForArrival = false;
  m_currentGoTo = -1;
  RecorderMode = 0;
  // Needs m_endIndex before it is set to 0 below. The index ends up behind the end record, 10 for
  // an end at 9.
  DemoRecordIndex = m_endIndex + 1;
  m_cursor = DemoRecordIndex;
  m_paused = false;
  m_pausedFrame = 0;
  m_delayLeft = m_delayClock = 0;
  DemoRecords.clear();
  m_endIndex = 0;
  m_playing = false;
  Vekra::CVekEventMgr::GetInstance()->PostEvent(Vekra::PlaybackStopped, false, 0, 0, Vekra::VEK_LIST_BOTH);
}

void CPlayBack::SetPaused(bool paused) {
  // A repeated pause must not store the frame again, as the counter has run on since the first
  // one.
  if (paused == m_paused) return;
  m_paused = paused;
  if (paused) {
    m_pausedFrame = DemoFrameCounter;
  } else {
    // Paused at 300 and resumed when the counter shows 420, playback goes on with 301 at the next
    // tick.
    DemoFrameCounter = m_pausedFrame;
  }
}

// Sets the counter one below the wait frame, 199 for 200, so that the next tick reaches it. During
// a pause the stored frame changes too, or resuming would bring back the older one.
void CPlayBack::EndWait(std::int32_t* waitFrame) {
  *waitFrame = WrapAdd(*waitFrame, -1);
  if (m_paused) m_pausedFrame = *waitFrame;
  DemoFrameCounter = *waitFrame;
}

// Starts at the next record to play and carries out only the mouse positions and tooltip hides it
// passes; the other records are skipped. A failed search leaves the index, the cursor and
// m_loopCount as they were.
bool CPlayBack::SkipTo(std::int32_t awaitedType, std::int32_t* waitFrame) {
  std::uint32_t loopCount = m_loopCount;
  std::int32_t index = DemoRecordIndex;
  int loopEndVisits = 0;
  for (;;) {
    const auto it = DemoRecords.find(index);
    if (it == DemoRecords.end()) return false;
    CRecord* r = it->second.get();
    if (r->type == kRecMousePos || r->type == kRecHideTooltip) {
      r->DoAction();
    } else if (r->type == kRecEnd) {
      return false;
    } else if (r->type == awaitedType) {
      std::int32_t next = index + 1;
      bool jumped = false;
      if (next == m_loopEnd) {
        if (m_loopForever) {
          next = m_loopStart;
          jumped = true;
        } else if (m_loopCount > 0) {
          --m_loopCount;
          next = m_loopStart;
          jumped = true;
        }
      }
      DemoRecordIndex = next;
      m_cursor = next;
      if (jumped) {
        const CRecord* now = CursorRecord();
        *waitFrame = now ? now->frame : r->frame;
      } else {
        *waitFrame = r->frame;
        m_loopCount = loopCount;
      }
      return true;
    }
    ++index;
    if (index == m_loopEnd) {
      ++loopEndVisits;
      if (m_loopForever) {
        // The second visit means a full pass from the loop start held no such record, and an
        // endless loop has no way out.
        if (loopEndVisits >= 2) return false;
        index = m_loopStart;
      } else if (loopCount > 0) {
        if (loopEndVisits >= 2) {
          loopCount = 0;  // a whole pass of the stretch held no such record: no later pass will
        } else {
          --loopCount;
          index = m_loopStart;
        }
      }
    }
  }
}

void CPlayBack::OnLoadFinished() {
  if (!m_hasLoadRecords) return;
  // If the player already stands behind the load record, the wait just ends; if the load was
  // quicker than the demo's, SkipTo first brings the player up to that record.
  if (m_waitingForLoad || SkipTo(kRecLoadFinished, &m_loadWaitFrame)) EndWait(&m_loadWaitFrame);
  m_waitingForLoad = false;
}

void CPlayBack::DoReactOnStop(const CVector3& pos, const CVector3& lookAt) {
  if (!m_hasArrivalRecords || m_currentGoTo < 0) return;
  const auto it = DemoRecords.find(m_currentGoTo);
  if (it == DemoRecords.end() || it->second->type != kRecGoToLocation) return;
  const auto* target = static_cast<const CRecordGoToLocation*>(it->second.get());
  // Both the position and the look-at point must be within 0.1 of the target: 0.05 and 0.2 off
  // gives 0.2 and doesn't count as arrived.
  if (std::max(GetDistance(pos, target->pos), GetDistance(lookAt, target->lookAt)) > 0.1f) return;
  auto arrived = std::make_unique<Vekra::CHLUserPositionEvent>();
  arrived->SetPos(target->pos);
  arrived->SetLookAt(target->lookAt);
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(arrived), L"CPlayBack::DoReactOnStop", __LINE__, 0);
  if (m_waitingForArrival || SkipTo(kRecGoToFinished, &m_arrivalWaitFrame)) EndWait(&m_arrivalWaitFrame);
  m_waitingForArrival = false;
  m_currentGoTo = -1;
}
