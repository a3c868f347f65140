// The demo recorder turns what the user does into demo records, one batch per frame, and writes
// them to a .rec file; the demo player reads such a file and feeds the records back into the main
// view's input state at the frames at which they were made. The player pauses while the real user
// is active, waits for loads and arrivals that take longer than when the demo was made, honours
// recorded delays, and can loop a stretch of the recording.
//
// User-interface thread only; the main view drives both through RecorderFrameTick and the
// low-level events StartRecording, StartPlayback and StopRecording.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "core/geometry.h"
#include "events/demo_records.h"
#include "platform/text/cstring.h"

// The frame counter: RecorderFrameTick adds 1 every frame; records carry the value they were
// made at, and the player plays a record when the counter reaches its frame.
extern std::int32_t DemoFrameCounter;
// The index the next recorded record receives; while playing, the index of the next to play.
extern std::int32_t DemoRecordIndex;
// The recording in memory, by index, shared by the recorder and the player.
using CDemoRecordMap = std::map<std::int32_t, std::unique_ptr<CRecord>>;
extern CDemoRecordMap DemoRecords;

// Default file names of the settings "RecFile" and "PlayFile".
inline constexpr const wchar_t* kDefaultRecFile = L"lastrecording.rec";
inline constexpr const wchar_t* kDefaultPlayFile = L"testfile1.rec";
// A .rec file larger than this is refused unread.
inline constexpr std::size_t kMaxRecFileBytes = 8 * 1024 * 1024;

class CDemoRecorder {
public:
  // Empties the recording and starts a fresh one with its start record.
  void StartRecording(const wchar_t* fileName);
  // Continues the recording in memory (one being played) from the current index; with none in
  // memory, starts a fresh one.
  void StartOrResumeRecording(const wchar_t* fileName);
  // Adds the end record and writes the file; once per recording.
  void StopRecording();
  void CaptureFrameInput();
  bool CaptureTooltipKeys();
  void AddShowTooltip(const CString& text, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
  void AddHideTooltip();
  void AddCityUrlCommand(std::int32_t cityId, bool withCameraPosition);
  void AddLoadFinished();
  void AddGoToLocation(const CVector3& pos, const CVector3& lookAt, bool byTaxi);

  const CString& GetFileName() const { return m_fileName; }
  bool IsStopped() const { return m_stopped; }
  bool IsTooltipShown() const { return m_tooltipShown; }

private:
  CString m_fileName;
  bool m_stopped = false;
  bool m_tooltipShown = false;
  std::int32_t m_lastCursorX = 1;
  std::int32_t m_lastCursorY = 1;
};

class CPlayBack {
public:
  // Reads the file (a bare name lies in the data root) and plays the records of the first frame.
  bool LoadRecording(const wchar_t* fileName);
  // The same from the file's bytes.
  bool LoadRecordingFromText(std::string_view text);
  void PlayFrame();
  void Stop();
  void SetPaused(bool paused);
  // The main view reports a finished load (a city entered or restarted).
  void OnLoadFinished();
  // The controller reports that the user's movement has stopped here.
  void DoReactOnStop(const CVector3& pos, const CVector3& lookAt);

  bool IsPlaying() const { return m_playing; }
  bool IsPaused() const { return m_paused; }
  bool IsWaitingForLoad() const { return m_waitingForLoad; }
  bool IsWaitingForArrival() const { return m_waitingForArrival; }
  bool HasArrivalRecords() const { return m_hasArrivalRecords; }
  std::int32_t GetEndIndex() const { return m_endIndex; }
  std::uint32_t GetLoopCount() const { return m_loopCount; }
  const CString& GetFileName() const { return m_fileName; }

private:
  CRecord* CursorRecord() const;
  // Walks ahead to the next record of the awaited type (a load or an arrival that came before
  // the player reached it); true and the wait frame set when found.
  bool SkipTo(std::int32_t awaitedType, std::int32_t* waitFrame);
  void EndWait(std::int32_t* waitFrame);
  void ResetForLoad(const wchar_t* fileName);
  bool LoadFrom(std::string_view text);

  CString m_fileName;
  bool m_playing = false;
  std::uint32_t m_loopCount = 0;
  std::int32_t m_loopStart = 0;
  std::int32_t m_loopEnd = 0;
  bool m_loopForever = false;
  bool m_waitingForLoad = false;
  std::int32_t m_loadWaitFrame = 0;
  std::int32_t m_endIndex = 0;
  bool m_waitingForArrival = false;
  std::int32_t m_arrivalWaitFrame = 0;
  bool m_hasLoadRecords = false;
  bool m_hasArrivalRecords = false;
  bool m_paused = false;
  std::int32_t m_pausedFrame = 0;
  std::int64_t m_delayClock = 0;
  std::int64_t m_delayLeft = 0;
  std::int32_t m_currentGoTo = -1;  // index of the go-to record last played; -1: none
  std::int32_t m_cursor = 0;        // index of the record the player looks at
};

// The program's recorder and player, built at start.
CDemoRecorder& GetDemoRecorder();
CPlayBack& GetPlayBack();

// Once per frame: counts the frame, then records (mode 1) or plays (mode 2).
void RecorderFrameTick();
// Sets every key flag to 0.
void ClearPlayedKeys();
// The listener the recorder registers while recording: a requested city becomes a URL command.
namespace Vekra {
class CHLEvent;
}
void OnDemoRecorderEvent(Vekra::CHLEvent* event);
