// The web-view driver that the main program creates across processes: loads addresses, places and
// focuses the web view, and holds the main program's callback sink. Its class object is published
// by the component's start-up instance only.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/com.h"
#include "platform/com/lumo.h"

namespace lumo {

class CLumoMozilla final : public plat::com::DispatchImpl<ILumoMozilla> {
public:
  CLumoMozilla();

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT LoadURI(BSTR bstrURI) override;
  HRESULT SwitchFocusToMozilla() override;
  HRESULT put_LumoApplication(IUnknown* application) override;
  HRESULT SetPosition(LONG x, LONG y, LONG width, LONG height) override;
  // Nothing to do; they answer that the web view is alive.
  HRESULT Ping() override;
  HRESULT ApplicationIsExiting() override;

  // The sink with a reference for the caller, or null.
  ILumoApplication* Sink();

private:
  ~CLumoMozilla();

  std::atomic<ULONG> m_refs{0};
  std::atomic<ILumoApplication*> m_sink{nullptr};
  std::mutex m_mutex;
  std::string m_requested;  // the last address LoadURI navigated to
};

class CLumoMozillaFactory final : public IClassFactory {
public:
  CLumoMozillaFactory();

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

private:
  ~CLumoMozillaFactory();

  std::atomic<ULONG> m_refs{0};
};

}  // namespace lumo
