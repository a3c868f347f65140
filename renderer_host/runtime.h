// The page engine inside the host: one per process, made by the application object on first use
// and started on demand. It owns the directory locations, the engine profile "default" and every
// preference the client sets, and starts the engine of the platform layer with them.
//
// Preferences set after the start are written to the profile's user.js for the next start (the
// running engine cannot change them); the proxy also changes at once for the contexts opened
// afterwards. Dialogs of pages are dismissed and windows a page opens on its own are closed by the
// engine layer itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/gecko/engine.h"
#include "renderer_host/directory_provider.h"

namespace GeckoEmbed {

class Runtime {
public:
  // `programFolder`: the folder of the executable; `engineProgram`: the engine to start.
  Runtime(const std::string& programFolder, std::string engineProgram);
  virtual ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The instance of this process, or null.
  static Runtime* Instance();

  // Makes the profile and starts the engine; E_FAIL when the engine does not start.
  virtual HRESULT Startup();
  virtual HRESULT ProcessEvents() { return RunEventLoop(0, nullptr); }
  // Runs the thread's plat::MessageLoop in 100 ms waits until a quit is pending (left pending for
  // the loop's owner), `extraHandle` is signalled, or `timeoutMs` (0: none) has passed.
  virtual HRESULT RunEventLoop(DWORD timeoutMs, HANDLE extraHandle);
  // Ends the engine.
  virtual HRESULT Shutdown();
  // Port not 0: a proxy at address:port; port 0: `address` is the URL of an auto-configuration script.
  virtual HRESULT SetProxy(const char* address, std::uint16_t port);
  virtual HRESULT ClearProxy();
  virtual HRESULT SetBoolPref(const char* name, bool value);
  virtual HRESULT SetIntPref(const char* name, int value);
  virtual HRESULT SetStringPref(const char* name, const char* value);
  // E_UNEXPECTED without a directory provider; E_FAIL when it refuses the key.
  virtual HRESULT SetDirectoryKey(const char* key, const char* path, bool isDirectory);
  // No memory manager exists in the engine layer: E_UNEXPECTED (also from another thread).
  virtual HRESULT FlushMemory();
  virtual HRESULT IsLowMemory(bool* result);
  // Makes the engine profile "default" below the profiles root when missing and selects it.
  virtual HRESULT StartProfile();
  // Pages' own windows are closed by the engine layer; S_OK while the engine runs.
  virtual HRESULT InstallWindowCreator();

  // Hands the notifications of a top-level context and of the frames inside it (`top` false) to
  // `listener`, on this thread; an empty listener stops them. The engine's end reaches every
  // listener.
  using ContextListener = std::function<void(const plat::gecko::EngineEvent& event, bool top)>;
  void SetContextListener(const std::string& context, ContextListener listener);

  // The running engine, or null.
  plat::gecko::Engine* engine() const { return m_engine.get(); }
  const vekc::DirectoryServiceProvider* provider() const { return m_provider.get(); }
  // The selected profile's folder; empty before StartProfile.
  const std::string& profileFolder() const { return m_profileFolder; }
  // Every preference set, in the order first set.
  const std::vector<plat::gecko::Pref>& prefs() const { return m_prefs; }

private:
  HRESULT SetPref(const char* name, plat::gecko::PrefValue value);
  void Route(const plat::gecko::EngineEvent& event);
  std::string TopOf(const std::string& context) const;

  DWORD m_thread;
  std::string m_engineProgram;
  std::unique_ptr<vekc::DirectoryServiceProvider> m_provider;
  std::string m_profileFolder;
  std::vector<plat::gecko::Pref> m_prefs;
  std::unique_ptr<plat::gecko::Engine> m_engine;
  std::map<std::string, ContextListener> m_listeners;
  std::map<std::string, std::string> m_parents;  // frame context -> the context that holds it
};

}  // namespace GeckoEmbed
