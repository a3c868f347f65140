// Handing the user to a demo and back: the place the user was is saved when a demo starts, and
// when it ends the user may resume there (a city and camera command, or the room's address).
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "core/host_slot.h"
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

namespace controller {

// The two questions of a demo's end and interruption, each answering the button chosen. The
// program answers them with its dialogs (program/idle_wiring.h).
class DemoQuestionHost {
public:
  // The end question: kDemoEndStayHere or kDemoEndResume.
  virtual int AskEndQuestion() = 0;
  // The interruption question: kDemoStopContinue, kDemoStopStop or kDemoStopGoBack.
  virtual int AskStopQuestion() = 0;

protected:
  ~DemoQuestionHost() = default;
};

inline DemoQuestionHost* InstallDemoQuestionHost(DemoQuestionHost& host) {
  return HostSlot<DemoQuestionHost>::Install(host);
}
inline DemoQuestionHost& TheDemoQuestionHost() { return HostSlot<DemoQuestionHost>::Get("the demo questions"); }

// The program's dialogs 249 (interrupted) and 250 (ended), owned by the main window.
namespace DemoQuestionOwn {
int AskEndQuestion();
int AskStopQuestion();
}  // namespace DemoQuestionOwn

}  // namespace controller

class CDemoHandover {
public:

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
  // The flags of a demo undone and the keyboard read live again.
  void ResumeLiveInput();

  DemoResumePoint m_point;
  bool m_resume = false;
  bool m_interrupted = false;
  bool m_entered = false;
  bool m_defaultDemo = false;
};

CDemoHandover& GetDemoHandover();
