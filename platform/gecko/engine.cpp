/*
 * Runs one browser process at a time and turns its message protocol into blocking calls and posted
 * notifications. Start waits for the profile, prepares it, launches the process, connects, opens a
 * session and subscribes to events. Later requests mostly go through Command, which sends one and
 * waits for its answer. Incoming events reach OnEvent, which settles waiting navigations, sorts
 * new windows into wanted and refused ones, and posts notifications to the owner's thread through
 * Sink. m_mutex guards the run state and the context bookkeeping, and is released before a request
 * is sent.
 */
#include "platform/gecko/engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <condition_variable>
#include <future>
#include <thread>

#include "platform/fs/fs.h"
#include "platform/gecko/bidi_connection.h"
#include "platform/gecko/engine_process.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"

extern char** environ;

namespace plat::gecko {

using nlohmann::json;

namespace {

// Reports each paint of a page's window over the repaint channel.
constexpr const char* kRepaintScript =
    "(send) => { window.addEventListener('MozAfterPaint', () => send(1), true); }";

// How long Stop waits for the process to exit by itself once browser.close has been accepted;
// after that it is killed.
constexpr std::chrono::milliseconds kQuitBound{5000};

// The process holding the engine's own lock of the profile (an fcntl lock on its .parentlock), or
// 0 when none does.
pid_t ProfileHolder(const std::string& folder) {
  const int fd = ::open((folder + "/.parentlock").c_str(), O_RDONLY | O_CLOEXEC);
  // A lock file that cannot be opened, such as in a folder not used yet, counts as no holder.
  if (fd < 0) return 0;
  struct flock query {};
  // Asking for a write lock finds read locks as well as write locks. F_GETLK takes nothing: it
  // overwrites the query with a conflicting lock, or sets l_type to F_UNLCK when there is none.
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  const bool asked = ::fcntl(fd, F_GETLK, &query) == 0;
  ::close(fd);
  return asked && query.l_type != F_UNLCK ? query.l_pid : 0;
}

// An engine refuses a profile that another one holds, at once, so a start right after a stop
// (of this process or of another host before it) waits for the engine still ending there.
bool WaitForProfile(const std::string& folder, std::chrono::milliseconds bound, std::string& why) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    // The holder is looked up before the deadline is tested, so even a bound of zero gets one real
    // check and a free profile succeeds at once.
    const pid_t holder = ProfileHolder(folder);
    if (holder == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      why = "the profile is in use by process " + std::to_string(holder);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Builds the protocol's proxy object. Direct leaves the switch and shares the final return, so a
// mode without a case of its own also gives a direct connection.
json ProxyJson(const ProxySettings& proxy) {
  switch (proxy.mode) {
    case ProxySettings::Mode::Manual:
      return {{"proxyType", "manual"}, {"httpProxy", proxy.address}};
    case ProxySettings::Mode::AutoConfig:
      return {{"proxyType", "pac"}, {"proxyAutoconfigUrl", proxy.address}};
    case ProxySettings::Mode::Direct:
      break;
  }
  return {{"proxyType", "direct"}};
}

}  // namespace

// Delivers notifications on the owner's thread for as long as the engine lives.
struct Engine::Sink {
  std::mutex mutex;
  EventHandler handler;
  DWORD thread = 0;

  // The handler is copied under the lock and called outside it, so it may destroy the engine: the
  // destructor takes this same mutex to clear the handler and would deadlock if the lock were
  // still held.
  void Deliver(const EngineEvent& event) {
    EventHandler copy;
    {
      std::scoped_lock lock(mutex);
      copy = handler;
    }
    if (copy) copy(event);
  }
};

// A navigation's start: the navigate command's answer or, sooner, the engine's event that it
// started (the answer waits for the server's response, which may take long).
struct Engine::NavigationWait {
  std::mutex mutex;
  std::condition_variable done;
  bool settled = false;
  std::string navigation;
  std::string error;

  // The first call wins. If the started event brings an id and the command's answer later brings
  // an error, the wait keeps the id and the error is dropped.
  void Settle(std::string id, std::string why) {
    std::scoped_lock lock(mutex);
    if (settled) return;
    settled = true;
    navigation = std::move(id);
    error = std::move(why);
    done.notify_all();
  }
};

Engine::Engine(EngineOptions options, EventHandler onEvent)
    : m_options(std::move(options)), m_sink(std::make_shared<Sink>()) {
  m_sink->handler = std::move(onEvent);
  // If the home folder cannot be found the path stays empty, and Start reports that instead of the
  // constructor failing.
  if (m_options.profileFolder.empty()) {
    const std::wstring home = VekHome();
    if (!home.empty()) m_options.profileFolder = WideToUtf8(JoinPath(home, L"engine-profile"));
  }
}

// The handler is cleared before Stop, so notifications still queued in the message loop find
// nothing to call once the engine is being destroyed.
Engine::~Engine() {
  {
    std::scoped_lock lock(m_sink->mutex);
    m_sink->handler = nullptr;
  }
  Stop();
}

bool Engine::IsRunning() const {
  std::scoped_lock lock(m_mutex);
  return m_running;
}

pid_t Engine::ProcessId() const {
  std::scoped_lock lock(m_processMutex);
  return m_process ? m_process->Pid() : -1;
}

EngineResult Engine::Start() {
  if (IsRunning()) return {"the engine is running"};
  // Has to run before the flags are reset below, since Stop sets m_stopping, and a start that left
  // it set would make OnClosed silent about a real failure.
  Stop();  // what an earlier run left
  m_connection.reset();
  {
    std::scoped_lock lock(m_processMutex);
    m_process.reset();
  }
  std::vector<Pref> prefs;
  {
    std::scoped_lock lock(m_mutex);
    m_stopping = false;
    m_subscribed = false;
    m_userContext = "default";
    m_owned.clear();
    m_viewports.clear();
    m_unasked.clear();
    // Copied so that the profile can be written without holding m_mutex; a preference set from
    // here on waits for the next start.
    prefs = m_prefs;
  }
  {
    std::scoped_lock lock(m_sink->mutex);
    m_sink->thread = m_options.ownerThread ? m_options.ownerThread : GetCurrentThreadId();
  }
  if (!m_options.headless) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return {"a windowed engine needs DISPLAY"};
  }
  if (m_options.profileFolder.empty()) return {"no profile folder ($VEK_HOME cannot be had)"};
  std::string why;
  // Before the profile is written (or emptied): the other engine still uses it.
  if (!WaitForProfile(m_options.profileFolder, m_options.profileBound, why)) return {why};
  if (!PrepareProfile(m_options.profileFolder, m_options.freshProfile, prefs, why)) return {why};

  std::vector<std::string> base;
  // The copied strings keep the environment stable while EngineEnvironment replaces some of its
  // entries.
  for (char** entry = environ; entry && *entry; ++entry) base.emplace_back(*entry);
  auto process = std::make_unique<EngineProcess>();
  int port = 0;
  if (!process->Start(m_options.program, EngineArguments(m_options.headless, m_options.profileFolder),
                      EngineEnvironment(base), m_options.startBound, port, why)) {
    return {why};
  }
  {
    std::scoped_lock lock(m_processMutex);
    // The process is published only once it has announced its port; on a failed start the local
    // object is destroyed and m_process stays null.
    m_process = std::move(process);
  }
  m_connection = std::make_unique<BidiConnection>([this](const BidiMessage& m) { OnEvent(m); },
                                                  [this](const std::string& w) { OnClosed(w); });
  // From here on a process and a connection exist, so each failure has to go through Stop, which
  // closes the one and kills the other.
  const auto fail = [this](std::string error) {
    Stop();
    return EngineResult{std::move(error)};
  };
  {
    std::scoped_lock lock(m_mutex);
    // OnClosed clears this flag. Set after Connect, it could overwrite that and report a broken
    // engine as running.
    m_running = true;  // before the connection, which may break at once
  }
  if (!m_connection->Connect(port, static_cast<int>(m_options.startBound.count()), why)) return fail(why);
  const json capabilities = {{"alwaysMatch", {{"unhandledPromptBehavior", {{"default", "dismiss"}}}}}};
  if (auto r = Command("session.new", {{"capabilities", capabilities}}); !r) return fail("session.new: " + r.error);
  const json events = {"browsingContext.contextCreated", "browsingContext.navigationStarted",
                       "browsingContext.load",           "browsingContext.fragmentNavigated",
                       "browsingContext.userPromptOpened", "browsingContext.userPromptClosed",
                       "network.beforeRequestSent",      "network.responseCompleted",
                       "network.fetchError",             "script.message"};
  if (auto r = Command("session.subscribe", {{"events", events}}); !r) return fail("session.subscribe: " + r.error);
  {
    std::scoped_lock lock(m_mutex);
    // Set only after the subscription is answered. Windows announced up to then are ignored by
    // OnEvent, which would otherwise close the engine's own first window as unasked.
    m_subscribed = true;
  }
  // The channel is the preload script's argument, the `send` it calls on each paint; its name
  // marks the resulting script.message events as repaints.
  const json channel = {{"type", "channel"}, {"value", {{"channel", std::string(kRepaintChannel)}}}};
  if (auto r = Command("script.addPreloadScript",
                       {{"functionDeclaration", kRepaintScript}, {"arguments", json::array({channel})}});
      !r) {
    return fail("script.addPreloadScript: " + r.error);
  }
  // A proxy chosen before the start, or during an earlier run, is applied by making a fresh user
  // context, as those of the earlier run ended with it.
  if (m_proxySet) {
    std::string userContext;
    if (auto r = CreateUserContext(m_proxy, userContext); !r) return fail("proxy: " + r.error);
    std::scoped_lock lock(m_mutex);
    m_userContext = userContext;
  }
  return {};
}

void Engine::Stop() {
  {
    std::scoped_lock lock(m_mutex);
    // Set before the connection is closed, so that OnClosed takes the break as intended and
    // neither kills the process nor posts Gone.
    m_stopping = true;
  }
  bool quitting = false;
  if (m_connection) {
    if (m_connection->IsOpen()) {
      // Closing the browser ends the session with it; a session alone would leave the engine running.
      quitting = static_cast<bool>(Command("browser.close", json::object()));
      if (!quitting) (void)Command("session.end", json::object());
    }
    m_connection->Close();
  }
  {
    std::scoped_lock lock(m_mutex);
    m_running = false;
  }
  std::scoped_lock lock(m_processMutex);
  if (m_process) {
    // The wait is worthwhile only if the engine agreed to quit. Kill follows in either case,
    // because helpers in the process group may outlast the main process.
    if (quitting) m_process->WaitExit(kQuitBound);
    m_process->Kill();
  }
}

// Turns the asynchronous Send into a blocking call. The result is written only on success, so a
// caller's value is untouched after an error or a timeout.
EngineResult Engine::Command(const std::string& method, json params, json* result) {
  if (!m_connection) return {"the engine is not running"};
  struct Answer {
    bool ok = false;
    json result;
    std::string error;
  };
  // Shared with the callback, because an answer may arrive just as the wait gives up; a promise on
  // this stack frame would then be gone. The callback must run at most once, since a second
  // set_value throws.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  const std::uint64_t id =
      m_connection->Send(method, std::move(params), [promise](bool ok, const json& r, const std::string& error) {
        promise->set_value(Answer{ok, r, error});
      });
  if (future.wait_for(m_options.commandBound) != std::future_status::ready) {
    // Drops the pending entry, as nobody waits for this id any more.
    m_connection->Forget(id);
    return {method + ": no answer within " + std::to_string(m_options.commandBound.count()) + " ms"};
  }
  Answer answer = future.get();
  if (!answer.ok) return {answer.error};
  if (result) *result = std::move(answer.result);
  return {};
}

SettingEffect Engine::SetPref(const std::string& name, PrefValue value) {
  std::scoped_lock lock(m_mutex);
  const SettingEffect effect = m_running ? SettingEffect::NextStart : SettingEffect::AtStart;
  // A name appears once in the list: setting it again replaces the value in place. The list
  // outlives Stop, so later starts apply it too.
  for (Pref& pref : m_prefs) {
    if (pref.name == name) {
      pref.value = std::move(value);
      return effect;
    }
  }
  m_prefs.push_back({name, std::move(value)});
  return effect;
}

EngineResult Engine::CreateUserContext(const ProxySettings& proxy, std::string& userContext) {
  json result;
  if (auto r = Command("browser.createUserContext", {{"proxy", ProxyJson(proxy)}}, &result); !r) return r;
  userContext = JsonString(result, "userContext");
  if (userContext.empty()) return {"browser.createUserContext: no user context in the answer"};
  return {};
}

SettingEffect Engine::SetProxy(const ProxySettings& proxy, EngineResult* result) {
  // Remembered before anything is sent, so the next start uses this proxy even if the running
  // engine rejects it now.
  m_proxy = proxy;
  m_proxySet = true;
  if (result) *result = {};
  if (!IsRunning()) return SettingEffect::AtStart;
  std::string userContext;
  EngineResult created = CreateUserContext(proxy, userContext);
  // On failure the previous user context stays current, and the error reaches the caller only
  // through `result`.
  if (!created) {
    if (result) *result = created;
    return SettingEffect::Live;
  }
  std::string previous;
  {
    std::scoped_lock lock(m_mutex);
    // The switch comes before the cleanup: DropUserContextIfUnused refuses to remove the current
    // user context, so the old one must first stop being current.
    previous = m_userContext;
    m_userContext = userContext;
  }
  DropUserContextIfUnused(previous);
  return SettingEffect::Live;
}

void Engine::DropUserContextIfUnused(const std::string& userContext) {
  // An old proxy's user context stays while a context made in it lives.
  {
    std::scoped_lock lock(m_mutex);
    // The engine's built-in "default" and the one new contexts are made in are both kept, even
    // with no context in them.
    if (userContext == "default" || userContext == m_userContext) return;
    for (const auto& [context, owner] : m_owned) {
      if (owner == userContext) return;
    }
  }
  (void)Command("browser.removeUserContext", {{"userContext", userContext}});
}

EngineResult Engine::CreateContext(std::string& context) {
  context.clear();
  std::string userContext;
  {
    // The user context is read and the creation counted under one lock. While the count is above
    // zero, OnEvent parks unknown new windows, because the engine may announce ours before it
    // answers.
    std::scoped_lock lock(m_mutex);
    userContext = m_userContext;
    ++m_creating;
  }
  json result;
  EngineResult r =
      Command("browsingContext.create",
              {{"type", m_options.headless ? "window" : "tab"}, {"background", true}, {"userContext", userContext}},
              &result);
  {
    std::scoped_lock lock(m_mutex);
    if (r) {
      context = JsonString(result, "context");
      if (context.empty()) r = {"browsingContext.create: no context in the answer"};
      else m_owned[context] = userContext;
    }
    // Lowered under the same lock that recorded the owner, so whoever sees the count reach zero
    // also sees the new context in m_owned.
    --m_creating;
  }
  // Runs after a failed creation too, or the parked events would stay undelivered. It locks
  // m_mutex itself, so the lock above must be released first.
  SettleUnasked();
  return r;
}

EngineResult Engine::SetViewport(const std::string& context, int width, int height) {
  // Both sides must lie between 1 and kMaxPictureSide, which also bounds the picture a later
  // screenshot has to decode.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    return {"viewport size out of range"};
  }
  // With a pixel ratio of 1 a screenshot has as many pixels as the viewport: 800 by 600 gives an
  // 800 by 600 picture.
  EngineResult r = Command("browsingContext.setViewport", {{"context", context},
                                                           {"viewport", {{"width", width}, {"height", height}}},
                                                           {"devicePixelRatio", 1}});
  if (r) {
    std::scoped_lock lock(m_mutex);
    // Recorded only on success, since CaptureScreenshot checks the picture against this size.
    m_viewports[context] = {width, height};
  }
  return r;
}

EngineResult Engine::Navigate(const std::string& context, const std::string& url, std::string* navigation) {
  if (!m_connection) return {"the engine is not running"};
  auto wait = std::make_shared<NavigationWait>();
  {
    std::scoped_lock lock(m_mutex);
    // Registered before the command is sent; otherwise a started event that came quickly would
    // find no wait to settle.
    m_navigationWaits[context].push_back(wait);
  }
  // The callback holds its own share of the wait, so an answer that comes after a timeout still
  // has a valid object to settle.
  m_connection->Send("browsingContext.navigate", {{"context", context}, {"url", url}, {"wait", "none"}},
                     [wait](bool ok, const json& result, const std::string& error) {
                       wait->Settle(ok ? JsonString(result, "navigation") : std::string(),
                                    ok ? std::string() : "browsingContext.navigate: " + error);
                     });
  bool settled = false;
  {
    std::unique_lock lock(wait->mutex);
    settled = wait->done.wait_for(lock, m_options.commandBound, [&] { return wait->settled; });
  }
  {
    std::scoped_lock lock(m_mutex);
    auto& waits = m_navigationWaits[context];
    // Removes just this call's wait, as another navigation of the same context may have its own in
    // the list.
    std::erase(waits, wait);
    if (waits.empty()) m_navigationWaits.erase(context);
  }
  // Locked again because the command's answer may still arrive and call Settle while these fields
  // are read.
  std::scoped_lock lock(wait->mutex);
  // Tests the outcome of the wait, not the field: a navigation that settles just after the bound
  // is still reported as late.
  if (!settled) return {"browsingContext.navigate: the navigation did not start in time"};
  if (!wait->error.empty()) return {wait->error};
  if (navigation) *navigation = wait->navigation;
  return {};
}

EngineResult Engine::StopLoad(const std::string& context) {
  return Evaluate(context, "window.stop()", false);
}

EngineResult Engine::Evaluate(const std::string& context, const std::string& expression, bool awaitPromise,
                              json* result) {
  json answer;
  EngineResult r = Command(
      "script.evaluate",
      {{"expression", expression}, {"target", {{"context", context}}}, {"awaitPromise", awaitPromise}}, &answer);
  if (!r) return r;
  // A script that throws is still a successful command; the failure shows only in the answer's
  // type, so it is turned into an error here.
  if (JsonString(answer, "type") == "exception") {
    const auto details = answer.find("exceptionDetails");
    return {"script exception: " + (details != answer.end() ? JsonString(*details, "text") : std::string())};
  }
  if (result) {
    const auto value = answer.find("result");
    *result = value != answer.end() ? *value : json();
  }
  return {};
}

EngineResult Engine::Close(const std::string& context) {
  EngineResult r = Command("browsingContext.close", {{"context", context}});
  std::string userContext;
  {
    std::scoped_lock lock(m_mutex);
    // The entry is erased before the user context is considered for removal, otherwise this very
    // context would count as still living in it.
    const auto it = m_owned.find(context);
    if (it != m_owned.end()) {
      userContext = it->second;
      m_owned.erase(it);
    }
    m_viewports.erase(context);
  }
  if (r && !userContext.empty()) DropUserContextIfUnused(userContext);
  return r;
}

EngineResult Engine::ListContexts(std::vector<std::string>& contexts) {
  contexts.clear();
  json result;
  // A depth of 0 keeps child frames out of the answer.
  if (auto r = Command("browsingContext.getTree", {{"maxDepth", 0}}, &result); !r) return r;
  const auto list = result.find("contexts");
  if (list == result.end() || !list->is_array()) return {"browsingContext.getTree: no contexts"};
  for (const json& entry : *list) contexts.push_back(JsonString(entry, "context"));
  return {};
}

EngineResult Engine::CaptureScreenshot(const std::string& context, Picture& picture) {
  picture = Picture{};
  std::pair<int, int> size;
  {
    std::scoped_lock lock(m_mutex);
    const auto it = m_viewports.find(context);
    // Without a successful SetViewport there is no expected size to hold the picture to, so
    // nothing is requested.
    if (it == m_viewports.end()) return {"the context has no viewport size"};
    size = it->second;
  }
  json result;
  EngineResult r = Command("browsingContext.captureScreenshot",
                           {{"context", context}, {"origin", "viewport"}, {"format", {{"type", "image/png"}}}}, &result);
  if (!r) return r;
  const auto data = result.find("data");
  if (data == result.end() || !data->is_string()) return {"screenshot without data"};
  const std::string& text = data->get_ref<const std::string&>();
  // The length is checked against the most this viewport could need before decoding, so an
  // oversized answer costs no further memory.
  if (text.size() > MaxEncodedPictureBytes(size.first, size.second)) return {"screenshot larger than its picture"};
  std::string png;
  if (!DecodeBase64(text, png)) return {"screenshot is not base64"};
  std::string why;
  if (!DecodePng(png, size.first, size.second, picture, why)) return {why};
  return {};
}

// Settles navigations first, then decides on new windows, then posts. Events that translate to
// nothing end here.
void Engine::OnEvent(const BidiMessage& message) {
  std::optional<EngineEvent> event = TranslateBidiEvent(message);
  if (!event) return;
  if (event->kind == EngineEventKind::NavigationStarted) {
    std::vector<std::shared_ptr<NavigationWait>> waits;
    {
      std::scoped_lock lock(m_mutex);
      const auto it = m_navigationWaits.find(event->context);
      // The list is copied so that Settle, which takes the wait's own mutex, runs without m_mutex;
      // the two locks are not held together.
      if (it != m_navigationWaits.end()) waits = it->second;
    }
    for (const auto& wait : waits) wait->Settle(event->navigation, {});
  }
  // A context with a parent is a frame inside a page, not a window, and goes straight to Post.
  if (event->kind == EngineEventKind::ContextCreated && event->parent.empty()) {
    std::unique_lock lock(m_mutex);
    if (!m_subscribed) return;
    if (!m_owned.count(event->context)) {
      if (m_creating > 0) {
        m_unasked.push_back(*event);  // perhaps ours: decided when the creation answers
        return;
      }
      // Released before sending the close request, so m_mutex is not held during the connection's
      // Send.
      lock.unlock();
      CloseUnasked(event->context);
      event->refused = true;
    }
  }
  Post(*event);
}

void Engine::SettleUnasked() {
  std::vector<EngineEvent> unasked;
  {
    std::scoped_lock lock(m_mutex);
    // With two creations under way, the first answer leaves the count at 1 and returns here; the
    // second brings it to 0 and settles the parked events of both.
    if (m_creating > 0) return;
    unasked.swap(m_unasked);
    // By now each answered creation has recorded its context, so a parked window missing from
    // m_owned was not made by us.
    for (EngineEvent& event : unasked) event.refused = !m_owned.count(event.context);
  }
  for (const EngineEvent& event : unasked) {
    if (event.refused) CloseUnasked(event.context);
    Post(event);
  }
}

// Sends the close without waiting for its answer, so OnEvent is not held up by it.
void Engine::CloseUnasked(const std::string& context) {
  // The window creator's refusal: a page gets no window of its own making.
  if (m_connection) m_connection->Send("browsingContext.close", {{"context", context}}, [](bool, const json&, const std::string&) {});
}

void Engine::OnClosed(const std::string& why) {
  bool tell = false;
  {
    std::scoped_lock lock(m_mutex);
    // Read under the same lock that clears m_running. In a deliberate stop this returns early and
    // leaves the process to Stop, which may hold m_processMutex while waiting for it.
    tell = !m_stopping;
    m_running = false;
  }
  if (!tell) return;
  {
    // The engine died: nothing of it may remain.
    std::scoped_lock lock(m_processMutex);
    if (m_process) m_process->Kill();
  }
  EngineEvent gone;
  gone.kind = EngineEventKind::Gone;
  // Posted after the kill, so the process is already gone when the owner hears of it and may start
  // again.
  gone.message = why;
  Post(gone);
}

void Engine::Post(const EngineEvent& event) {
  DWORD thread = 0;
  {
    std::scoped_lock lock(m_sink->mutex);
    thread = m_sink->thread;
  }
  // The task holds the event and a share of the sink but no pointer to the engine, so it can run
  // after the engine is destroyed; Deliver then finds the handler cleared.
  PostTask(thread, [sink = m_sink, event] { sink->Deliver(event); });
}

}  // namespace plat::gecko
