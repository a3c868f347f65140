// The screenshots' host in tests: a plain host whose answers are fields a test sets (no device,
// no window shown, the save dialog cancelled, no logo) and which writes each call it takes to
// `log` ("groups on", "buttons off", "arrows on", "render", "focus off", "menu 2", ...). The
// shared host is installed fresh before each test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/screenshots.h"
#include "platform/gdi/gdiplus.h"

namespace vektest {

class ScreenshotTestHost final : public ScreenshotHost {
public:
  IDirect3DDevice8* device = nullptr;
  bool groupsShown = false;
  bool buddiesShown = false;
  // The save dialog's answer and the path it gives; what it was asked with.
  bool dialogOk = false;
  CString dialogPath;
  CString filter, extension, fileName;
  std::shared_ptr<Gdiplus::Image> logo;
  std::vector<std::string> log;

  IDirect3DDevice8* ViewDevice() override { return device; }
  bool GroupsShown() override { return groupsShown; }
  bool BuddiesShown() override { return buddiesShown; }
  void ShowGroups(bool show) override { log.push_back(show ? "groups on" : "groups off"); }
  void ShowBuddies(bool show) override { log.push_back(show ? "buddies on" : "buddies off"); }
  void ShowMovementButtons(bool show) override { log.push_back(show ? "buttons on" : "buttons off"); }
  void ShowRotationArrows(bool show) override { log.push_back(show ? "arrows on" : "arrows off"); }
  void RenderFrameNow() override { log.push_back("render"); }
  void SetApplicationFocus(bool active) override { log.push_back(active ? "focus on" : "focus off"); }
  void AddMenuSelect(int item) override { log.push_back("menu " + std::to_string(item)); }
  bool AskSavePath(const CString& ext, const CString& name, const CString& filterText, CString& path) override {
    extension = ext;
    fileName = name;
    filter = filterText;
    path = dialogPath;
    return dialogOk;
  }
  std::shared_ptr<Gdiplus::Image> Logo() override { return logo; }

  void Reset() { *this = ScreenshotTestHost(); }
};

inline ScreenshotTestHost& TestScreenshotHost() {
  static ScreenshotTestHost host;
  return host;
}

}  // namespace vektest
