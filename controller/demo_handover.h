// Handing the user to a demo and back: the place the user was is saved when a demo starts, and
// when it ends the user may resume there (a city and camera command, or the room's address).
#pragma once

#include <cstdint>
#include <functional>

#include "core/geometry.h"
#include "platform/text/cstring.h"

struct DemoResumePoint {
  CVector3 eye;
  CVector3 lookAt;
  std::int32_t cityId = 0;  // 0 when a room was shown
  CString placeName;        // the room's address
};

// Answers of the end question.
inline constexpr int kDemoEndStayHere = 1262;
inline constexpr int kDemoEndResume = 1261;
// Answers of the interruption question.
inline constexpr int kDemoStopStop = 1251;
inline constexpr int kDemoStopGoBack = 1259;
inline constexpr int kDemoStopContinue = 1260;

// The player's recorded cursor position and wheel value, kept across the interruption question.
struct DemoInputValues {
  std::int32_t cursorX = 0, cursorY = 0;
  std::int32_t wheel = 0;
};

struct DemoHandoverLinks {
  // The end question; unset: the default button, "Stay here".
  std::function<int()> askEndQuestion;
  std::function<void()> resumeLiveInput;
  std::function<void(bool)> blockKeyboard;
  std::function<void(bool)> setApplicationFocus;
  std::function<void()> showPendingStartTooltip;
  std::function<void()> clearMovementArea;
  std::function<bool()> roomShown;  // the city shows a room, whose address is the place name
  std::function<CString()> currentPlaceName;
  std::function<std::int32_t()> currentCityId;
  std::function<void(bool found)> updateDemoMenuItem;
  // The interruption question; unset: "Continue".
  std::function<int()> askStopQuestion;
  std::function<void()> clearKeyboardState;
  std::function<DemoInputValues()> playerInput;
  std::function<void(const DemoInputValues&)> setPlayerInput;
};

class CDemoHandover {
public:
  DemoHandoverLinks& Links() { return m_links; }

  // The demo file of the cache folder; false when there is no such file (or the name would leave
  // the folder). A file that does not load returns to live input and still answers true.
  bool DoStartDemoFile(const CString& name);
  // A demo id of 1 or more: its file fetched into the cache folder, then started.
  bool DoPlayDemoNum(std::int32_t demoId);
  bool DoPlaybackStopped();
  // The user moved or pressed a key during a demo: continue, stop, or stop and go back.
  void DoAskUserStopPlayback();
  // The default demo ("DefaultDemoFile") when it was found; otherwise a pending start tooltip.
  bool DoPlayDefaultDemo();
  // Fetches the default demo into the cache folder and keeps whether that worked.
  void DoCheckDefaultDemo();
  bool DefaultDemoFound() const { return m_defaultDemo; }
  // The command that takes the user back to a city and camera.
  static CString ResumeCommand(const DemoResumePoint& point);

  bool ResumeFlag() const { return m_resume; }
  bool InterruptedFlag() const { return m_interrupted; }
  void SetInterrupted(bool interrupted) { m_interrupted = interrupted; }
  bool EnteredFlag() const { return m_entered; }
  const DemoResumePoint& GetResumePoint() const { return m_point; }
  void Reset() { *this = CDemoHandover(); }

private:
  void SaveResumePoint();
  // The flags of a demo undone and the keyboard read live again; the link replaces it when set.
  void ResumeLiveInput();

  DemoHandoverLinks m_links;
  DemoResumePoint m_point;
  bool m_resume = false;
  bool m_interrupted = false;
  bool m_entered = false;
  bool m_defaultDemo = false;
};

CDemoHandover& GetDemoHandover();

// The two questions as the program's dialogs 249 (interrupted) and 250 (ended), owned by the main
// window; the program installs them once its window exists.
void InstallDemoQuestionLinks(DemoHandoverLinks& links);
