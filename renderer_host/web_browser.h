// The engine's browser of one session: a top-level context of the host's page engine. It
// navigates, stops, takes a viewport size and a screenshot, and hands the context's notifications
// (its own and those of the frames inside it) to one listener on the host's main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gecko/bidi_message.h"
#include "platform/gecko/picture.h"

namespace vekc {

class WebBrowserListener {
public:
  // `topDocument`: the notification is about the context itself, not a frame inside it.
  virtual void OnEngineEvent(const plat::gecko::EngineEvent& event, bool topDocument) = 0;

protected:
  ~WebBrowserListener() = default;
};

class WebBrowser {
public:
  virtual ~WebBrowser() = default;
  // The listeners of the context's notifications (the load's monitor and the browser's chrome),
  // told in the order they were added. Adding one twice adds it once.
  void AddListener(WebBrowserListener* listener);
  void RemoveListener(WebBrowserListener* listener);
  // Starts a navigation; `navigation` names it in later notifications. False with `why`.
  virtual bool Navigate(const std::string& url, std::string& navigation, std::string& why) = 0;
  // Stops all loading of the context; true once the engine has stopped it (the engine ends a
  // stopped document's load at once, without a notification of its own).
  virtual bool Stop() = 0;
  virtual bool SetSize(int width, int height) = 0;
  // The viewport's pixels at the last size set.
  virtual bool Capture(plat::gecko::Picture& picture) = 0;
  // The same capture as a job that may run on another thread while the host's thread goes on;
  // empty when this browser captures only on the host's thread (then Capture serves).
  using Capturer = std::function<bool(plat::gecko::Picture& picture)>;
  virtual Capturer OffThreadCapturer() { return {}; }
  // The scroll bars of the page in viewport pixels: those of the top document when
  // `topDocument`, those of the frames inside it when `frames`. False when the engine cannot tell.
  struct Area {
    int left, top, right, bottom;
  };
  virtual bool ScrollbarAreas(bool topDocument, bool frames, std::vector<Area>& areas) {
    (void)topDocument;
    (void)frames;
    areas.clear();
    return false;
  }
  // Closes the context; afterwards every call fails and no notification comes.
  virtual void Destroy() = 0;
  virtual bool IsDestroyed() const = 0;

protected:
  // Tells every listener; one may remove itself or another while being told.
  void Notify(const plat::gecko::EngineEvent& event, bool topDocument);

private:
  std::vector<WebBrowserListener*> m_listeners;
};

using WebBrowserFactory = std::function<std::unique_ptr<WebBrowser>()>;
// Replaces how browsers are made (tests use a scripted one); null restores contexts of the host
// runtime's engine. Returns the previous factory.
WebBrowserFactory SetWebBrowserFactory(WebBrowserFactory factory);
// A new browser, or null when the engine does not run or refuses a context.
std::unique_ptr<WebBrowser> CreateWebBrowser();

}  // namespace vekc
