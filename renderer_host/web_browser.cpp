/*
 * Makes the browsers that sessions load pages in and connects each to a context of the running
 * engine. CreateWebBrowser asks an installed factory first and otherwise has the engine open a
 * context, which EngineWebBrowser then owns until Destroy. Calls go down to the engine by context
 * name after a check that it still runs; notifications come up through the runtime's listener for
 * that context into Notify, which passes them to the registered listeners. Engine failures are
 * traced or returned as text, and the caller sees false or null.
 */
#include "renderer_host/web_browser.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "renderer_host/runtime.h"
#include "renderer_host/trace.h"

namespace vekc {
namespace {

using plat::gecko::Engine;
using plat::gecko::EngineEvent;

// An empty function means that browsers come from the engine. The static is built at first use, so
// no order of initialisation between source files matters.
WebBrowserFactory& Factory() {
  static WebBrowserFactory factory;
  return factory;
}

// The engine may be gone before a session is (the runtime ends with the host's loop), so it is
// looked up for each call.
Engine* RunningEngine() {
  GeckoEmbed::Runtime* runtime = GeckoEmbed::Runtime::Instance();
  return runtime ? runtime->engine() : nullptr;
}

// The strips that a document's scroll bars take (the viewport less the client area), for the top
// document and, through each same-origin frame element, for the frames inside it, in the top
// viewport's pixels. A frame of another origin cannot be read from the page and is left as it is.
constexpr const char* kScrollbarScript = R"js((top, frames) => {
  const out = [];
  const walk = (win, x, y, want) => {
    const ratio = window.devicePixelRatio || 1;
    const doc = win.document;
    const root = doc.scrollingElement || doc.documentElement;
    if (want && root) {
      const w = win.innerWidth, h = win.innerHeight;
      const cw = root.clientWidth, ch = root.clientHeight;
      const px = (v) => Math.round(v * ratio);
      if (cw > 0 && cw < w) out.push([px(x + cw), px(y), px(x + w), px(y + h)]);
      if (ch > 0 && ch < h) out.push([px(x), px(y + ch), px(x + w), px(y + h)]);
    }
    for (let i = 0; i < win.frames.length; ++i) {
      try {
        const el = win.frames[i].frameElement;
        if (!el) continue;
        const r = el.getBoundingClientRect();
        const s = win.getComputedStyle(el);
        walk(win.frames[i], x + r.left + el.clientLeft + parseFloat(s.paddingLeft || 0),
             y + r.top + el.clientTop + parseFloat(s.paddingTop || 0), frames);
      } catch (e) {}
    }
  };
  walk(window, 0, 0, top);
  return JSON.stringify(out);
})js";

class EngineWebBrowser final : public WebBrowser {
public:
  // The runtime's listener captures this object's address, so it has to be withdrawn before the
  // object goes; the destructor does so through Destroy.
  explicit EngineWebBrowser(std::string context) : m_context(std::move(context)) {
    if (GeckoEmbed::Runtime* runtime = GeckoEmbed::Runtime::Instance()) {
      runtime->SetContextListener(m_context, [this](const EngineEvent& event, bool top) { Notify(event, top); });
    }
  }
  ~EngineWebBrowser() override { Destroy(); }

  bool Navigate(const std::string& url, std::string& navigation, std::string& why) override {
    Engine* engine = Live();
    if (!engine) {
      why = "no engine";
      return false;
    }
    const auto result = engine->Navigate(m_context, url, &navigation);
    why = result.error;
    return static_cast<bool>(result);
  }

  bool Stop() override {
    Engine* engine = Live();
    if (!engine) return false;
    const auto result = engine->StopLoad(m_context);
    if (!result) Trace(1, "Stop: %s\n", result.error.c_str());
    return static_cast<bool>(result);
  }

  bool SetSize(int width, int height) override {
    Engine* engine = Live();
    if (!engine) return false;
    const auto result = engine->SetViewport(m_context, width, height);
    if (!result) Trace(2, "SetViewport(%d, %d): %s\n", width, height, result.error.c_str());
    return static_cast<bool>(result);
  }

  bool Capture(plat::gecko::Picture& picture) override {
    Engine* engine = Live();
    if (!engine) return false;
    const auto result = engine->CaptureScreenshot(m_context, picture);
    if (!result) Trace(2, "CaptureScreenshot: %s\n", result.error.c_str());
    return static_cast<bool>(result);
  }

  // The job captures the engine pointer and a copy of the context name, not this object. It can
  // therefore still run after Destroy has cleared m_context or the browser has been deleted.
  Capturer OffThreadCapturer() override {
    Engine* engine = Live();
    if (!engine) return {};
    // The runtime waits for capture jobs before its engine ends, so the engine outlives the job.
    return [engine, context = m_context](plat::gecko::Picture& picture) {
      const auto result = engine->CaptureScreenshot(context, picture);
      if (!result) Trace(2, "CaptureScreenshot: %s\n", result.error.c_str());
      return static_cast<bool>(result);
    };
  }

  bool ScrollbarAreas(bool topDocument, bool frames, std::vector<Area>& areas) override {
    areas.clear();
    Engine* engine = Live();
    if (!engine) return false;
    nlohmann::json result;
    // Wraps the script's function in parentheses and calls it at once; for the top document
    // without frames the text ends in ")(true, false)".
    const std::string expression = std::string("(") + kScrollbarScript + ")(" + (topDocument ? "true" : "false") + ", " +
                                   (frames ? "true" : "false") + ")";
    const auto evaluated = engine->Evaluate(m_context, expression, false, &result);
    if (!evaluated) {
      Trace(2, "ScrollbarAreas: %s\n", evaluated.error.c_str());
      return false;
    }
    // The script returns its list as JSON text, so the engine's reply holds a string that needs a
    // second parse. Exceptions are off for that parse: malformed text gives a discarded value,
    // which fails the array test below.
    const auto value = result.find("value");
    if (value == result.end() || !value->is_string()) return false;
    const nlohmann::json list = nlohmann::json::parse(value->get<std::string>(), nullptr, false);
    if (!list.is_array()) return false;
    for (const nlohmann::json& item : list) {
      // An entry of the wrong shape is skipped and the rest are kept, so one bad entry does not
      // lose the other strips.
      if (!item.is_array() || item.size() != 4 || !item[0].is_number() || !item[1].is_number() || !item[2].is_number() ||
          !item[3].is_number())
        continue;
      // Order is left, top, right, bottom. At a pixel ratio of 1, a top document of 800 by 600
      // with a client width of 785 gives [785, 0, 800, 600], the vertical bar's 15-pixel strip.
      areas.push_back({item[0].get<int>(), item[1].get<int>(), item[2].get<int>(), item[3].get<int>()});
    }
    return true;
  }

  // The listener is removed before the context is closed, so notifications caused by the closing
  // do not reach this browser. The name is cleared last because both steps need it; being empty,
  // it then marks the browser as destroyed and makes a second call do nothing.
  void Destroy() override {
    if (m_context.empty()) return;
    if (GeckoEmbed::Runtime* runtime = GeckoEmbed::Runtime::Instance()) runtime->SetContextListener(m_context, {});
    if (Engine* engine = RunningEngine(); engine && engine->IsRunning()) (void)engine->Close(m_context);
    m_context.clear();
  }

  bool IsDestroyed() const override { return m_context.empty(); }

private:
  // The common guard of the engine calls: null once this browser is destroyed, the runtime is gone
  // or its engine has stopped.
  Engine* Live() const {
    Engine* engine = RunningEngine();
    return !m_context.empty() && engine && engine->IsRunning() ? engine : nullptr;
  }

  std::string m_context;
};

}  // namespace

void WebBrowser::AddListener(WebBrowserListener* listener) {
  if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
    m_listeners.push_back(listener);
}

void WebBrowser::RemoveListener(WebBrowserListener* listener) {
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void WebBrowser::Notify(const plat::gecko::EngineEvent& event, bool topDocument) {
  // Listeners may change the list while being told, which would invalidate iterators into it, so
  // the loop walks a copy.
  const std::vector<WebBrowserListener*> listeners = m_listeners;
  for (WebBrowserListener* listener : listeners) {
    // Checks the live list again: if the first listener removes the second, the second is skipped
    // and its pointer, perhaps already dangling, is not used. A listener added during the round
    // first hears the next event.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
      listener->OnEngineEvent(event, topDocument);
  }
}

WebBrowserFactory SetWebBrowserFactory(WebBrowserFactory factory) {
  WebBrowserFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

std::unique_ptr<WebBrowser> CreateWebBrowser() {
  // An installed factory decides alone; the engine need not run, and a null from it goes back to
  // the caller.
  if (Factory()) return Factory()();
  Engine* engine = RunningEngine();
  if (!engine || !engine->IsRunning()) return nullptr;
  std::string context;
  if (const auto result = engine->CreateContext(context); !result) {
    Trace(2, "The engine refused a browsing context: %s\n", result.error.c_str());
    return nullptr;
  }
  return std::make_unique<EngineWebBrowser>(std::move(context));
}

}  // namespace vekc
