// Test doubles of the component's two neighbours: the web view's session (recording commands,
// answering as a browser with the given pages) and the main program's callback sink.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/lumo.h"
#include "remote_control/webview_host.h"

namespace rctest {

struct Page {
  std::string context;
  std::string url;
  bool visible = false;
};

class RecordingHost final : public lumo::IWebViewHost {
public:
  static constexpr const char* kBrowserWindow = "browser-window";
  std::vector<Page> pages;
  bool failing = false;     // every command fails
  std::string failMethod;   // commands of this method fail
  std::string failWhy = "the browser is gone";  // with this reason
  std::string lateMethod;   // commands of this method are not answered in time
  std::string startAddress;
  std::function<void(const std::string& method)> onCommand;  // called outside the lock

  lumo::Outcome Command(const std::string& method, const nlohmann::json& params, nlohmann::json& result,
                        std::string& why, int) override {
    if (onCommand) onCommand(method);
    std::scoped_lock lock(m_mutex);
    m_commands.push_back({{"method", method}, {"params", params}});
    if (failing || method == failMethod) {
      why = failWhy;
      return lumo::Outcome::Failed;
    }
    result = nlohmann::json::object();
    if (method == "browsingContext.getTree" && params.contains("moz:scope")) {
      result["contexts"] = nlohmann::json::array({{{"context", kBrowserWindow}, {"url", "chrome://browser"}}});
    } else if (method == "script.callFunction") {
      result = {{"type", "success"}, {"result", {{"type", "boolean"}, {"value", true}}}};
    } else if (method == "browsingContext.getTree") {
      result["contexts"] = nlohmann::json::array();
      for (const Page& p : pages) result["contexts"].push_back({{"context", p.context}, {"url", p.url}});
    } else if (method == "script.evaluate" && params["expression"] == "document.visibilityState") {
      bool visible = false;
      for (const Page& p : pages)
        if (p.context == params["target"]["context"]) visible = p.visible;
      result = {{"type", "success"}, {"result", {{"type", "string"}, {"value", visible ? "visible" : "hidden"}}}};
    }
    if (method == lateMethod) return lumo::Outcome::Late;
    return lumo::Outcome::Answered;
  }
  pid_t BrowserProcessId() const override { return -1; }
  std::string StartAddress() const override { return startAddress; }

  // The commands other than the look-ups that find the page the user sees.
  std::vector<nlohmann::json> Actions() const {
    std::scoped_lock lock(m_mutex);
    std::vector<nlohmann::json> out;
    for (const auto& c : m_commands) {
      if (c["method"] == "browsingContext.getTree") continue;
      if (c["method"] == "script.evaluate" && c["params"]["expression"] == "document.visibilityState") continue;
      out.push_back(c);
    }
    return out;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<nlohmann::json> m_commands;
};

// The main program's sink; counts each call. With `withInterface` false it answers only IUnknown
// and IDispatch, as an unrelated object would.
class FakeApplication final : public plat::com::DispatchImpl<ILumoApplication> {
public:
  explicit FakeApplication(bool withInterface = true) : m_withInterface(withInterface) {}

  std::atomic<int> focus{0};
  std::atomic<int> exiting{0};
  std::atomic<int> mapView{0};

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || (m_withInterface && riid == IID_ILumoApplication)) {
      *object = static_cast<ILumoApplication*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }  // lives on the test's stack
  ULONG refs() const { return m_refs; }

  HRESULT SwitchFocusToApplication() override {
    ++focus;
    return S_OK;
  }
  HRESULT MozillaIsExiting() override {
    ++exiting;
    return S_OK;
  }
  HRESULT SwitchFocusToApplicationMapView() override {
    ++mapView;
    return S_OK;
  }

private:
  bool m_withInterface;
  std::atomic<ULONG> m_refs{0};
};

}  // namespace rctest
