/*
 * Runs HTTP transfers on one libcurl thread and hands their results to the threads that started
 * them. HttpTransfer::Start fills a TransferState and queues it to the Engine, whose callbacks
 * store status and body there under the state's mutex. PostDrain then schedules Drain on the owner
 * thread, which calls the listener in a fixed order: start, data, completion. Abort marks the
 * state and queues the removal of its handle. DownloadToFile uses none of this: it performs one
 * blocking transfer on the calling thread, sharing only the URL check, common options and error
 * mapping.
 */
#include "platform/http/http.h"

#include <cstdlib>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/http/url.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"

namespace plat {
namespace {

constexpr std::size_t kChunk = 8192;
// A transfer whose owner falls behind by this much stops reading from the network until the
// owner is down to the low mark again.
constexpr std::size_t kHighWater = 1u << 20;
constexpr std::size_t kLowWater = 256u << 10;
constexpr long kMaxRedirects = 10;

// Guards the three settings below. Start copies them into the transfer, so a later change leaves
// running transfers alone.
std::mutex g_sessionMutex;
std::string g_sessionProxy;
HttpTimeouts g_timeouts;
std::uint64_t g_maxBody = kDefaultMaxHttpBody;

// Reached from both the engine and DownloadToFile, possibly on different threads, so the global
// set-up is serialised here.
void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A callback that returns 0 surfaces as CURLE_WRITE_ERROR and takes the default branch, as does
// CURLE_FILESIZE_EXCEEDED from the length cap set in Begin.
HRESULT MapCurlResult(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return S_OK;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return INET_E_RESOURCE_NOT_FOUND;
    case CURLE_COULDNT_CONNECT:
      return INET_E_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return INET_E_CONNECTION_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return INET_E_SECURITY_PROBLEM;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return INET_E_UNKNOWN_PROTOCOL;
    case CURLE_URL_MALFORMAT:
      return INET_E_INVALID_URL;
    case CURLE_TOO_MANY_REDIRECTS:
      return INET_E_REDIRECT_FAILED;
    case CURLE_OUT_OF_MEMORY:
      return E_OUTOFMEMORY;
    default:
      // Broken off: partial body, reset connection, nothing received, a stopped write.
      return INET_E_DOWNLOAD_FAILURE;
  }
}

// Runs before a handle exists, so a bad URL is a direct return value and not a later
// OnHttpComplete.
HRESULT CheckUrl(const std::string& url) {
  UrlComponents parts;
  if (!CrackUrl(url, parts)) return INET_E_INVALID_URL;
  if (parts.scheme != "http" && parts.scheme != "https") return INET_E_UNKNOWN_PROTOCOL;
  return S_OK;
}

// libcurl's connect-to entry that sends the URL's host and port to `address`, the same port:
// "host:port:address:port", IPv6 literals in brackets. Empty when `address` is not numeric, so
// that nothing else can slip into the entry.
std::string ConnectToEntry(const std::string& url, const std::string& address) {
  in6_addr v6{};
  in_addr v4{};
  const bool isV4 = inet_pton(AF_INET, address.c_str(), &v4) == 1;
  if (!isV4 && inet_pton(AF_INET6, address.c_str(), &v6) != 1) return std::string();
  UrlComponents parts;
  if (!CrackUrl(url, parts)) return std::string();
  const std::string port = std::to_string(parts.port);
  // A colon in the host name marks an IPv6 literal, which needs brackets to keep its colons apart
  // from the entry's separators. For host h, port 8443 and an IPv6 address A the result is
  // "h:8443:[A]:8443".
  const std::string host = parts.hostName.find(':') != std::string::npos ? "[" + parts.hostName + "]" : parts.hostName;
  return host + ":" + port + ":" + (isV4 ? address : "[" + address + "]") + ":" + port;
}

// What every handle of ours gets: http and https only, redirects followed, the given proxy and
// none from the environment, no signals, the time limits.
void ApplyCommonOptions(CURL* easy, const std::string& url, const std::string& proxy, const HttpTimeouts& timeouts) {
  // libcurl copies string options, so the arguments may be temporaries, as the empty proxy from
  // DownloadToFile is.
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // An empty string, unlike an unset option, also turns off the proxy environment variables. The
  // empty NOPROXY does the same for the environment's exception list.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  // Without this, OnHeader would see a proxy's 200 answer to CONNECT and report it as the final
  // reply.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  // Less than 1 byte per second for the idle time ends the transfer as timed out. The time is
  // raised to at least 1 because 0 would switch the check off.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(1, timeouts.idle.count())));
  if (timeouts.total.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(timeouts.total.count()));
}

// Only `text` is folded to lower case, so `prefix` must already be lower case: "Location: /a"
// matches "location:" but would not match "Location:".
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

namespace detail {

// Everything one transfer needs, split by which thread may touch it. The HttpTransfer, the
// engine's queue and running map, and each posted Drain hold shared references, so the state
// outlives whichever of them goes first.
struct TransferState : std::enable_shared_from_this<TransferState> {
  // Fixed at start.
  HttpTransferListener* listener = nullptr;
  DWORD ownerThread = 0;
  HttpRequest request;
  std::wstring wideUrl;
  std::string proxy;
  HttpTimeouts timeouts;
  std::uint64_t maxBody = kDefaultMaxHttpBody;
  std::string connectTo;  // "host:port:address:port", or empty

  // Engine thread only.
  CURL* easy = nullptr;
  // libcurl does not copy these lists. They must stay allocated until the handle is cleaned up, as
  // Release does.
  curl_slist* headers = nullptr;
  curl_slist* connectToList = nullptr;
  bool sawLocation = false;
  bool startReported = false;
  std::uint64_t received = 0;  // body bytes of the final answer

  // Shared, under `mutex`.
  std::mutex mutex;
  std::condition_variable idle;
  bool aborted = false;
  bool finished = false;
  bool busy = false;  // a listener call runs (on the owner thread)
  std::thread::id busyThread;
  // True from the posting of a Drain until that Drain starts, so a burst of writes costs one task.
  bool drainPosted = false;
  bool startedPending = false;
  LONG status = 0;
  ULONG contentLength = 0;
  std::string pending;
  // Bytes of `pending` before this position have already been handed over.
  std::size_t pendingPos = 0;
  bool paused = false;
  // Set once a Resume has been queued, so that further chunks below the low mark do not queue
  // more.
  bool resumeAsked = false;
  bool completePending = false;
  HRESULT result = S_OK;
  ULONG delivered = 0;
  bool beganData = false;

  std::size_t PendingSize() const { return pending.size() - pendingPos; }
  // Moves the read position and erases the used front only once it is at least half the buffer,
  // which keeps copying low. With 20,000 bytes, the first 8,192 only move the position; the second
  // brings it to 16,384, and the remaining 3,616 are shifted to the front.
  void Consume(std::size_t n) {
    pendingPos += n;
    if (pendingPos == pending.size()) {
      pending.clear();
      pendingPos = 0;
    } else if (pendingPos * 2 >= pending.size()) {
      pending.erase(0, pendingPos);
      pendingPos = 0;
    }
  }
};

}  // namespace detail

namespace {

using detail::TransferState;
using StatePtr = std::shared_ptr<TransferState>;

void Drain(const StatePtr& s);

// Asks the owner thread to run Drain, unless a request is already on its way. Under s.mutex.
void PostDrain(TransferState& s) {
  if (s.drainPosted) return;
  s.drainPosted = true;
  // The task owns a reference, so the state is still there when Drain runs even if the
  // HttpTransfer has been destroyed.
  StatePtr self = s.shared_from_this();
  if (!PostTask(s.ownerThread, [self] { Drain(self); })) {
    // The starting thread has gone with its queue: nobody is left to tell.
    s.aborted = true;
  }
}

// Owns the multi handle and its thread. Other threads only queue commands and call
// curl_multi_wakeup, the one multi function that may be called while another thread uses the
// handle.
class Engine {
public:
  // Never destroyed: transfers aborted by static destructors after exit began must still find it.
  // At exit only its thread stops; later commands are queued and ignored.
  static Engine& Instance() {
    static Engine* engine = [] {
      auto* e = new Engine();
      std::atexit([] { Instance().Stop(); });
      return e;
    }();
    return *engine;
  }

  void Add(StatePtr s) { Post(Op::Add, std::move(s)); }
  void Remove(StatePtr s) { Post(Op::Remove, std::move(s)); }
  void Resume(StatePtr s) { Post(Op::Resume, std::move(s)); }

private:
  enum class Op { Add, Remove, Resume };
  struct Command {
    Op op;
    StatePtr state;
  };

  // The multi handle must exist before the thread starts, because Run uses it at once.
  Engine() {
    InitCurl();
    m_multi = curl_multi_init();
    m_thread = std::thread([this] { Run(); });
  }

  void Stop() {
    {
      std::lock_guard lock(m_mutex);
      if (m_stop) return;
      m_stop = true;
    }
    curl_multi_wakeup(m_multi);
    if (m_thread.joinable()) m_thread.join();
  }

  // The command is queued before the wakeup. A wakeup sent while no poll is running makes the next
  // poll return at once, so the command is not left waiting.
  void Post(Op op, StatePtr s) {
    {
      std::lock_guard lock(m_mutex);
      m_commands.push_back(Command{op, std::move(s)});
    }
    curl_multi_wakeup(m_multi);
  }

  // One round takes the queued commands, lets libcurl work, completes ended transfers, then sleeps
  // until a socket, timer or wakeup needs it.
  void Run() {
    for (;;) {
      std::deque<Command> commands;
      {
        std::lock_guard lock(m_mutex);
        if (m_stop) return;
        // Commands run without m_mutex. Drain queues Resume while holding a state's mutex, so
        // taking a state's mutex under m_mutex here could deadlock.
        commands.swap(m_commands);
      }
      for (Command& command : commands) {
        switch (command.op) {
          case Op::Add:
            Begin(command.state);
            break;
          case Op::Remove:
            // A null handle means the transfer has already ended or never began, and there is
            // nothing to remove. The map entry goes first because Release clears the key.
            if (command.state->easy) {
              m_running.erase(command.state->easy);
              Release(*command.state);
            }
            break;
          case Op::Resume:
            if (command.state->easy) {
              {
                // Both flags are cleared before unpausing, since a pause set during that call
                // would otherwise be wiped out and never resumed. The lock ends with this block
                // because OnWrite takes the same mutex.
                std::lock_guard lock(command.state->mutex);
                command.state->paused = false;
                command.state->resumeAsked = false;
              }
              // May deliver (and pause again) from inside the call.
              curl_easy_pause(command.state->easy, CURLPAUSE_CONT);
            }
            break;
        }
      }
      int running = 0;
      curl_multi_perform(m_multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        const auto it = m_running.find(msg->easy_handle);
        if (it == m_running.end()) continue;
        // Keeps the state alive past the erase below, which may drop the last other reference.
        const StatePtr state = it->second;
        // Copied now because the message is no longer valid once Release removes the handle.
        const CURLcode code = msg->data.result;
        m_running.erase(it);
        Release(*state);
        Complete(*state, MapCurlResult(code));
      }
      curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
  }

  // Start has already returned by the time this runs, so a failure here reaches the owner through
  // Complete.
  void Begin(const StatePtr& s) {
    CURL* easy = curl_easy_init();
    if (!easy) {
      Complete(*s, E_OUTOFMEMORY);
      return;
    }
    s->easy = easy;
    ApplyCommonOptions(easy, s->request.url, s->proxy, s->timeouts);
    // libcurl gets raw pointers to the state. The entry in m_running keeps it alive for as long as
    // the handle can call back.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, s.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, s.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, s.get());
    // An announced length above the cap ends the transfer before its body.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s->maxBody));
    if (!s->connectTo.empty()) {
      s->connectToList = curl_slist_append(nullptr, s->connectTo.c_str());
      curl_easy_setopt(easy, CURLOPT_CONNECT_TO, s->connectToList);
    }
    if (s->request.post) {
      s->headers = curl_slist_append(s->headers, ("Content-Type: " + s->request.contentType).c_str());
      // No "Expect: 100-continue" round trip before the body.
      s->headers = curl_slist_append(s->headers, "Expect:");
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      // libcurl reads the body in place, so it must stay unchanged in the state. The explicit size
      // lets it contain zero bytes.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, s->request.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s->request.body.size()));
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, s->headers);
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    // The handle is not in m_running yet, so the normal completion path would not find it and it
    // is released here.
    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
      Release(*s);
      Complete(*s, E_OUTOFMEMORY);
      return;
    }
    m_running.emplace(easy, s);
  }

  // The lists are freed after the handle that refers to them. Clearing `easy` makes a second call,
  // or a late Remove or Resume, do nothing.
  void Release(TransferState& s) {
    if (!s.easy) return;
    curl_multi_remove_handle(m_multi, s.easy);
    curl_easy_cleanup(s.easy);
    s.easy = nullptr;
    curl_slist_free_all(s.headers);
    s.headers = nullptr;
    curl_slist_free_all(s.connectToList);
    s.connectToList = nullptr;
  }

  // Body bytes may still be waiting; Drain hands them over before the completion. A 404 with an
  // empty body arrives here as S_OK, and one with a body as a write error: both become
  // INET_E_DOWNLOAD_FAILURE.
  static void Complete(TransferState& s, HRESULT result) {
    std::lock_guard lock(s.mutex);
    if (s.aborted) return;
    // A status of 400 or more was never delivered as data; whatever stopped the transfer, it
    // failed.
    s.result = s.status >= 400 ? INET_E_DOWNLOAD_FAILURE : result;
    s.completePending = true;
    PostDrain(s);
  }

  static bool IsFollowedRedirect(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
  }

  // Receives one header line per call and acts on the blank line that ends a header block. A 302
  // with a Location is passed over there; the next status line clears the flag, and the 200 that
  // follows is reported. After that, later blank lines have no effect.
  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<TransferState*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (StartsWithNoCase(line, "http/")) {
      s.sawLocation = false;
    } else if (StartsWithNoCase(line, "location:")) {
      s.sawLocation = true;
    } else if ((line == "\r\n" || line == "\n") && !s.startReported) {
      long code = 0;
      curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &code);
      // Interim answers and redirects that will be followed are not the reply.
      if (code < 200 || (IsFollowedRedirect(code) && s.sawLocation)) return length;
      curl_off_t announced = -1;
      curl_easy_getinfo(s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      s.startReported = true;
      std::lock_guard lock(s.mutex);
      if (s.aborted) return 0;
      s.status = static_cast<LONG>(code);
      // An unknown length (-1) becomes 0, and one too large for the field is clamped:
      // 5,000,000,000 is reported as 4,294,967,295.
      s.contentLength = announced > 0 ? static_cast<ULONG>(std::min<curl_off_t>(announced, 0xFFFFFFFF)) : 0;
      s.startedPending = true;
      PostDrain(s);
    }
    return length;
  }

  // Returning 0 makes libcurl stop the transfer. With a cap of 100 and 90 bytes received, a block
  // of 20 exceeds the 10 left and is refused whole. The inner minimum keeps the unsigned
  // subtraction from wrapping.
  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<TransferState*>(user);
    const std::size_t length = size * count;
    std::lock_guard lock(s.mutex);
    // An error page is not the resource: stop reading it.
    if (s.aborted || s.status >= 400) return 0;
    // An unannounced body is cut off at the cap, never read to its end.
    if (length > s.maxBody - std::min(s.maxBody, s.received)) return 0;
    // Checked before appending, so the buffer can pass the mark by one block. A refused block
    // stays with libcurl and is offered again after the resume, so it is not counted in `received`
    // yet.
    if (s.PendingSize() >= kHighWater) {
      s.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    s.pending.append(data, length);
    s.received += length;
    PostDrain(s);
    return length;
  }

  // Guards m_commands and m_stop. It may be taken while a state's mutex is held, but not the other
  // way round.
  std::mutex m_mutex;
  std::deque<Command> m_commands;
  bool m_stop = false;
  CURLM* m_multi = nullptr;
  std::unordered_map<CURL*, StatePtr> m_running;  // engine thread only
  std::thread m_thread;
};

// On the owner thread: hands over what has arrived. The lock is never held during a listener call.
void Drain(const StatePtr& sp) {
  TransferState& s = *sp;
  std::unique_lock lock(s.mutex);
  // Cleared first, so data that arrives while the lock is released below posts another Drain.
  s.drainPosted = false;
  if (s.aborted || s.finished) return;
  s.busy = true;
  s.busyThread = std::this_thread::get_id();
  // Called with the lock held; wakes an Abort that waits on another thread.
  const auto done = [&] {
    s.busy = false;
    s.idle.notify_all();
  };
  if (s.startedPending) {
    s.startedPending = false;
    const LONG status = s.status;
    lock.unlock();
    // The listener may abort or even destroy the transfer in here. `sp` keeps the state valid, and
    // `aborted` is looked at again after each such call.
    s.listener->OnHttpStarted(status);
    lock.lock();
    if (s.aborted) return done();
  }
  if (s.PendingSize() > 0) {
    const ULONG code = s.beganData ? BINDSTATUS_DOWNLOADINGDATA : BINDSTATUS_BEGINDOWNLOADDATA;
    s.beganData = true;
    // Counts the bytes about to be handed over too: with 8,192 delivered and 3,000 waiting it
    // reports 11,192 before those 3,000 reach OnHttpData.
    const auto progress = static_cast<ULONG>(s.delivered + s.PendingSize());
    const ULONG max = s.contentLength;
    lock.unlock();
    s.listener->OnHttpProgress(progress, max, code, s.wideUrl);
    lock.lock();
    if (s.aborted) return done();
    BYTE buffer[kChunk];
    while (s.PendingSize() > 0) {
      const std::size_t n = std::min(kChunk, s.PendingSize());
      // Copied out because OnWrite may reallocate `pending` while the lock is released for the
      // listener.
      std::memcpy(buffer, s.pending.data() + s.pendingPos, n);
      s.Consume(n);
      s.delivered += static_cast<ULONG>(n);
      if (s.paused && !s.resumeAsked && s.PendingSize() <= kLowWater) {
        s.resumeAsked = true;
        Engine::Instance().Resume(sp);
      }
      lock.unlock();
      s.listener->OnHttpData(buffer, static_cast<ULONG>(n));
      lock.lock();
      if (s.aborted) return done();
    }
  }
  // Complete runs after the last OnWrite, and the loop above left with the buffer empty under this
  // same lock, so no body can follow.
  if (s.completePending) {
    s.completePending = false;
    s.finished = true;
    const LONG status = s.status;
    const HRESULT result = s.result;
    // An empty body or a failed transfer gets no end-of-data progress call, only OnHttpComplete.
    const bool ended = s.beganData && SUCCEEDED(result);
    const ULONG delivered = s.delivered;
    const ULONG max = s.contentLength;
    lock.unlock();
    if (ended) s.listener->OnHttpProgress(delivered, max, BINDSTATUS_ENDDOWNLOADDATA, s.wideUrl);
    s.listener->OnHttpComplete(status, result);
    lock.lock();
  }
  done();
}

}  // namespace

HttpTransfer::HttpTransfer(HttpTransferListener* listener) : m_listener(listener) {}

HttpTransfer::~HttpTransfer() { Abort(); }

// m_state is set only after the checks have passed, so a refused Start may be tried again. The
// calling thread becomes the owner and needs a message loop, because Drain is posted to it.
HRESULT HttpTransfer::Start(HttpRequest request) {
  if (m_state || !m_listener || !MessageLoop::Current()) return E_UNEXPECTED;
  // A line break would add header lines of its own to the request. The explicit length 3 brings
  // the zero byte into the searched set.
  if (request.post && request.contentType.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return E_INVALIDARG;
  }
  if (const HRESULT hr = CheckUrl(request.url); FAILED(hr)) return hr;
  std::string connectTo;
  if (!m_connectAddress.empty()) {
    connectTo = ConnectToEntry(request.url, m_connectAddress);
    if (connectTo.empty()) return E_INVALIDARG;
  }
  auto s = std::make_shared<TransferState>();
  s->listener = m_listener;
  s->ownerThread = GetCurrentThreadId();
  // Must precede the move of `request` on the next line.
  s->wideUrl = Utf8ToWide(request.url);
  s->request = std::move(request);
  s->proxy = SessionProxy();
  // Through a proxy libcurl would pin by tunnelling (CONNECT address:port), which proxies
  // commonly allow for HTTPS ports only: the proxy resolves the host name instead.
  if (s->proxy.empty()) s->connectTo = std::move(connectTo);
  s->timeouts = GetHttpTimeouts();
  // The per-transfer bound replaces the session's total, even when it is 0.
  s->timeouts.total = m_totalTimeout;
  s->maxBody = GetHttpMaxBody();
  m_state = s;
  Engine::Instance().Add(std::move(s));
  return MK_S_ASYNCHRONOUS;
}

// Setting `aborted` makes Drain stop after its current listener call and makes the libcurl
// callbacks refuse further data.
void HttpTransfer::Abort() {
  const StatePtr s = m_state;
  if (!s) return;
  {
    std::unique_lock lock(s->mutex);
    if (s->aborted || s->finished) return;
    s->aborted = true;
    // The owner thread itself (inside a listener call) must not wait for its own return.
    s->idle.wait(lock, [&] { return !s->busy || s->busyThread == std::this_thread::get_id(); });
  }
  // Only queued: the engine thread frees the handle later, and the command's reference keeps the
  // state alive until then.
  Engine::Instance().Remove(s);
}

void SetSessionProxy(std::string_view proxy) {
  std::lock_guard lock(g_sessionMutex);
  g_sessionProxy = proxy;
}

std::string SessionProxy() {
  std::lock_guard lock(g_sessionMutex);
  return g_sessionProxy;
}

void SetHttpTimeouts(const HttpTimeouts& timeouts) {
  std::lock_guard lock(g_sessionMutex);
  g_timeouts = timeouts;
}

HttpTimeouts GetHttpTimeouts() {
  std::lock_guard lock(g_sessionMutex);
  return g_timeouts;
}

void SetHttpMaxBody(std::uint64_t bytes) {
  std::lock_guard lock(g_sessionMutex);
  g_maxBody = bytes;
}

std::uint64_t GetHttpMaxBody() {
  std::lock_guard lock(g_sessionMutex);
  return g_maxBody;
}

namespace {

// Target and running total of one DownloadToFile. `written` never exceeds `maxBytes`, so the
// subtraction in WriteToFile cannot wrap.
struct FileSink {
  int fd = -1;
  std::size_t written = 0;
  std::size_t maxBytes = 0;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<FileSink*>(user);
  const std::size_t length = size * count;
  if (length > sink.maxBytes - sink.written) return 0;
  std::size_t done = 0;
  // write may take only part of the block, so it is repeated until all of it is stored.
  while (done < length) {
    const ssize_t n = ::write(sink.fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += static_cast<std::size_t>(n);
  }
  sink.written += length;
  return length;
}

}  // namespace

HRESULT DownloadToFile(const std::string& url, const std::string& path, std::size_t maxBytes) {
  if (const HRESULT hr = CheckUrl(url); FAILED(hr)) return hr;
  InitCurl();
  FileSink sink;
  sink.maxBytes = maxBytes;
  // Without O_CREAT a missing file is an error, and O_NOFOLLOW refuses a symbolic link as the last
  // path component. The old content is gone from here on, even if the download then fails.
  sink.fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (sink.fd < 0) return E_ACCESSDENIED;
  CURL* easy = curl_easy_init();
  if (!easy) {
    ::close(sink.fd);
    return E_OUTOFMEMORY;
  }
  ApplyCommonOptions(easy, url, std::string(), GetHttpTimeouts());
  // Turns a status of 400 or more into an error, so that the error page is not written to the
  // file.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteToFile);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  // close can report a delayed write error, which turns an otherwise successful download into a
  // failure.
  const bool closed = ::close(sink.fd) == 0;
  if (code == CURLE_HTTP_RETURNED_ERROR) return INET_E_DOWNLOAD_FAILURE;
  const HRESULT hr = MapCurlResult(code);
  return SUCCEEDED(hr) && !closed ? INET_E_DOWNLOAD_FAILURE : hr;
}

bool IsOfflineByUser() { return false; }

}  // namespace plat
