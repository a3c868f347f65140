/*
 * Sends resource requests to the servers, turns the streamed replies into objects and keeps
 * ResCache in step with them. A reply arrives as a row of envelopes: a summary that tells which
 * cached types are current and which resources will follow, then the resources. SendRequest
 * registers a CPSListener under the request id; its callbacks run through OnListenerData and
 * ParseBuffer to OnListenerComplete, where the changes are committed or rolled back. Requests
 * share one cache with one open set and one installed public key, so the key is set again before
 * parsing. The requester's callbacks may end a request, so listeners are looked up again by id
 * afterwards.
 */
#include "net/res_man.h"

#include <algorithm>
#include <cstring>

#include "core/settings.h"
#include "core/url_utils.h"
#include "platform/fs/fs.h"
#include "net/request_ids.h"
#include "net/request_layer.h"
#include "net/server_key.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "serialization/connection_manager_wrapper.h"

namespace {

// Fewer bytes than this are left for the next chunk unless the envelope says it is complete.
constexpr std::size_t kMinimumParse = 32;
// Enough bytes for an envelope's header to tell its size.
constexpr std::size_t kEnvelopeHeader = 17;
// The newest summary the cache took for set n, its own signed envelope: summary<n>.cr in the
// cache's root, so that clearing the cache clears it too.
std::wstring SummaryPath(const ResCache& cache, LONG cacheSet) {
  // The root must not be empty, which callers test first. With root C:\R, set 3 gives
  // C:\R\summary3.cr.
  return cache.RootFolder() + plat::Format(L"\\summary%d.cr", static_cast<int>(cacheSet));
}
constexpr const char* kRequestParameter = "req";
constexpr const char* kPostContentType = "application/binary";
// Avatar2XML, Avatar2Mesh, Avatar2Texture, AvatarSelectionXML2, AvatarSelectionTexture2,
// AvatarCreateXML2, AvatarCreateTexture2: a reply for the universe set must carry them.
constexpr LONG kRequiredUniverseTypes[] = {20005, 20006, 20008, 20011, 20012, 20013, 20014};

// The universe request travels without a key, yet what it receives is used only when verified:
// it is checked against the configured server key.
std::wstring UniverseVerifyKey(const std::wstring& keyText, LONG cacheSet) {
  // The fallback needs both an empty key and set 0; an empty key for set 3 stays empty.
  return keyText.empty() && cacheSet == 0 ? GetServerPublicKey() : keyText;
}

// The reply's lists run in parallel but may be absent or shorter than the list that drives the
// loop; a missing value then reads as zero instead of running past the end.
template <typename T>
T At(const CpsArray<T>& values, std::size_t i) {
  return values && i < values->size() ? (*values)[i] : T{};
}

std::size_t SizeOf(const CpsArray<LONG>& values) { return values ? values->size() : 0; }


}  // namespace

// ---- CPSListener ----

CPSListener::CPSListener(LONG id, ResMan* resMan) : requestId(id), owner(resMan) {}

CPSListener::~CPSListener() { Abort(); }

// The flag goes up before the downloader is stopped, so bytes handed over while it stops are
// dropped by OnListenerData.
void CPSListener::Abort() {
  cancelled = 1;
  if (downloader) downloader->Abort();
}

void CPSListener::OnData(const BYTE* data, ULONG length) { owner->OnListenerData(*this, data, length); }

void CPSListener::OnComplete(LONG responseCode, HRESULT result) {
  owner->OnListenerComplete(*this, responseCode, result);
}

// ---- ResMan ----

ResMan::ResMan(const boost::shared_ptr<ResRequestListener>& listener) : m_listener(listener) {}

// Listeners call back through a raw owner pointer, so they are stopped and destroyed here, while
// the cache and the other members they reach still exist.
ResMan::~ResMan() {
  for (auto& [id, listener] : m_requests) listener->Abort();
  m_requests.clear();
}

// The pointer is borrowed from m_requests and dies with the entry. After a call that can reach the
// requester it has to be fetched again.
CPSListener* ResMan::Find(LONG id) {
  auto it = m_requests.find(id);
  return it == m_requests.end() ? nullptr : it->second.get();
}

// Does nothing for a request that was not pinned to an address. The state and time go into a copy;
// the listener's own record stays unchanged.
void ResMan::ReportAddress(const CPSListener& listener, LONG state) {
  if (listener.address.address.empty()) return;
  RRobinAddress record = listener.address;
  record.state = state;
  record.time = plat::WallMilliseconds();
  m_rrobin.SetAddressState(record);
}

LONG ResMan::RequestResources(LONG id, const std::wstring& serverUrl, const std::wstring& keyText, LONG sequence,
                              LONG cacheSet, LONG language, const std::vector<ResRequestItem>& items, LONG identify,
                              LONGLONG browserId, LONG userIdLow, LONG userIdHigh, LONGLONG sessionId,
                              const BYTE* body, ULONG bodyLength, LONGLONG extraValue, LONG* status) {
  return SendRequest(id, serverUrl, keyText, sequence, cacheSet, language, items, identify, browserId, userIdLow,
                     userIdHigh, sessionId, body, bodyLength, extraValue, status, false);
}

LONG ResMan::RequestVerifiedResources(LONG id, const std::wstring& serverUrl, LONG sequence, LONG language,
                                      const std::vector<ResRequestItem>& items, LONG identify, LONGLONG browserId,
                                      LONG userIdLow, LONG userIdHigh, LONGLONG sessionId, const BYTE* body,
                                      ULONG bodyLength, LONGLONG extraValue, LONG* status) {
  return SendRequest(id, serverUrl, GetServerPublicKey(), sequence, 0, language, items, identify, browserId,
                     userIdLow, userIdHigh, sessionId, body, bodyLength, extraValue, status, false);
}

// Passes no items, so SendRequest neither opens the set nor sends timestamps, and the noCache flag
// keeps the reply out of the cache. The empty key text still becomes the configured server key
// when the set is 0.
LONG ResMan::SendUncachedRequest(LONG id, const std::wstring& serverUrl, LONG sequence, LONG cacheSet, LONG language,
                                 LONG identify, LONGLONG browserId, LONG userIdLow, LONG userIdHigh,
                                 LONGLONG sessionId, const BYTE* body, ULONG bodyLength, LONGLONG extraValue,
                                 LONG* status) {
  return SendRequest(id, serverUrl, L"", sequence, cacheSet, language, {}, identify, browserId, userIdLow,
                     userIdHigh, sessionId, body, bodyLength, extraValue, status, true);
}

// Answers without the network, through the same requester callbacks as a sent request; they have
// run by the time this returns.
LONG ResMan::ServeFromCache(LONG id, const std::wstring& keyText, LONG cacheSet, LONG language,
                            const std::vector<ResRequestItem>& items, LONG* status) {
  return AnswerFromCache(id, keyText, cacheSet, language, items, status);
}

LONG ResMan::ServeVerifiedFromCache(LONG id, LONG language, const std::vector<ResRequestItem>& items, LONG* status) {
  return AnswerFromCache(id, GetServerPublicKey(), 0, language, items, status);
}

// Installs no key itself: when the set is not the open one, its files are read under the key last
// given to CpsSetPublicKey.
std::unique_ptr<ResourceCPS> ResMan::FindCachedResource(LONG cacheSet, LONG language, LONG type, LONG id) {
  return m_cache.FindResource(cacheSet, language, type, id);
}

std::unique_ptr<ResourceCPS> ResMan::FindCachedResourceOfType(LONG cacheSet, LONG language, LONG type) {
  return m_cache.FindResourceOfType(cacheSet, language, type);
}

void ResMan::ListCachedResources(LONG cacheSet, LONG language, LONG type, ResCache::ResourceList& list) {
  m_cache.ListResources(cacheSet, language, type, list);
}

void ResMan::GetCachedTypeSummary(LONG language, std::vector<LONG>& types, std::vector<LONGLONG>& baseTimestamps,
                                  std::vector<LONGLONG>& languageTimestamps) {
  m_cache.GetTypeSummary(language, types, baseTimestamps, languageTimestamps);
}

// Must be called before the request with this id is sent, as SendRequest takes the value once and
// forgets it. A request already running keeps its limit; zero or less drops a value still waiting.
void ResMan::SetRequestTimeout(LONG id, LONG seconds) {
  if (seconds > 0)
    m_timeouts[id] = seconds;
  else
    m_timeouts.erase(id);
}

// The requester gets no OnRequestEnded for a cancelled request. An unknown id is ignored, which
// lets SendRequest call this without checking.
void ResMan::CancelRequest(LONG id, bool /*quiet*/) {
  auto it = m_requests.find(id);
  if (it == m_requests.end()) return;
  // A cancel is this side's decision: the server's address keeps its standing either way.
  it->second->Abort();
  RIdMgr::GetInstance()->Remove(id);
  m_requests.erase(it);
}

void ResMan::CancelAllRequests() {
  for (auto& [id, listener] : m_requests) {
    listener->Abort();
    RIdMgr::GetInstance()->Remove(id);
  }
  m_requests.clear();
}

// The remembered summary times belong to summaries under the old root. If they stayed, summaries
// for the new folder would be measured against them and could be refused as too old.
void ResMan::SetCacheFolder(const std::wstring& path) {
  m_cache.SetRootFolder(path);
  m_summaryTimes.clear();
  CancelAllRequests();
}

void ResMan::ClearCache() {
  m_cache.ClearAll();
  m_summaryTimes.clear();
  CancelAllRequests();
}

void ResMan::ClearDefaultCacheSet() { ClearCacheSet(0); }

// The time in memory and the summary file must both go. If either stayed, HeldSummaryTime would
// still find the old time, and an older summary would be refused although the set is now empty.
void ResMan::ClearCacheSet(LONG cacheSet) {
  // Asked before clearing, so the answer does not depend on what ClearSet does to the open state.
  const bool wasOpen = m_cache.IsOpened() && m_cache.OpenSetNumber() == cacheSet;
  m_cache.ClearSet(cacheSet);
  m_summaryTimes.erase(cacheSet);
  if (!m_cache.RootFolder().empty()) (void)plat::DeleteFile(SummaryPath(m_cache, cacheSet));
  if (wasOpen) CancelAllRequests();
}

void ResMan::SetProxy(const wchar_t* text, bool isScriptAddress) { m_proxy.SetProxy(text, isScriptAddress); }

// Passing null when no proxy applies matters as much as setting one: otherwise the proxy of an
// earlier URL would remain in force for this one.
void ResMan::ApplyProxyForUrl(const std::wstring& url) {
  CString proxy;
  if (m_proxy.GetProxyForUrl(CString(url), proxy)) {
    SetUrlmonProxy(plat::WideToUtf8(proxy.GetString()).c_str());
  } else {
    SetUrlmonProxy(nullptr);
  }
}

std::wstring ResMan::BuildRequestUrl(const std::wstring& serverUrl, const std::wstring& payload) const {
  std::wstring url = serverUrl;
  const CString testing = CVekSettings::GetInstance()->GetText(VS_TestingVek);
  if (!testing.IsEmpty()) {
    for (const wchar_t* scheme : {L"http://", L"http:\\", L"https://", L"https:\\"}) {
      const std::wstring text(scheme);
      const std::size_t at = url.find(text);
      if (at != std::wstring::npos) url.insert(at + text.size(), testing.str() + L"-");
    }
  }
  return url + L"?" + plat::Utf8ToWide(kRequestParameter) + L"=" + payload;
}

// Returns the id once the download has started. On a failed start it returns 0 with the HRESULT in
// *status, and the requester gets no OnRequestEnded. The order matters: key, then cache, then
// timestamps, as the cache is read under the key and the timestamps come out of the cache.
LONG ResMan::SendRequest(LONG id, const std::wstring& serverUrl, const std::wstring& keyText, LONG sequence,
                         LONG cacheSet, LONG language, const std::vector<ResRequestItem>& items, LONG identify,
                         LONGLONG browserId, LONG userIdLow, LONG /*userIdHigh*/, LONGLONG sessionId,
                         const BYTE* body, ULONG bodyLength, LONGLONG /*extraValue*/, LONG* status, bool noCache) {
  LONG ignored = 0;
  if (!status) status = &ignored;
  // The counter is tested before it is lowered, so a purge comes every kPurgeInterval + 1 calls.
  // With an interval of 3, one call purges, the next three count 2, 1, 0, and the one after purges
  // again.
  if (m_purgeCounter < 1) {
    m_purgeCounter = kPurgeInterval;
    m_rrobin.PurgeExpired();
  } else {
    --m_purgeCounter;
  }
  *status = 0;

  RequestedResourceCPS request;
  request.version = CpsClientVersion;
  request.cacheSet = cacheSet;
  request.language = language;
  request.requestTime = plat::WallMilliseconds();
  // Without identify, the browser and session ids go out as 0.
  request.browserId = identify ? browserId : 0;
  request.sessionId = identify ? sessionId : 0;
  request.userId = userIdLow;
  request.sequence = sequence;
  request.identify = identify;

  // Installed before the cache is touched, because OpenSet reads its files through the signature
  // check. The listener keeps the same key for parsing the reply.
  const std::wstring verifyKey = UniverseVerifyKey(keyText, cacheSet);
  CpsSetPublicKey(verifyKey);
  if (!items.empty()) {
    // What the set holds of another server is neither sent as current nor kept.
    (void)m_cache.FollowServer(cacheSet, serverUrl);
    // Comes after FollowServer, so entries of a set that was just cleared cannot supply the
    // timestamps below.
    m_cache.OpenSet(cacheSet);
    request.types.emplace();
    request.timestamps.emplace();
    for (const ResRequestItem& item : items) {
      request.types->push_back(item.type);
      // A caller's own timestamp wins; 0 asks the cache for the newest one in language 0,
      // temporary entries included. With a newest entry of 700, an item with 0 sends 700 and an
      // item with 500 sends 500. One value is pushed per type, so the two lists stay parallel.
      request.timestamps->push_back(item.timestamp != 0 ? item.timestamp
                                                         : m_cache.NewestTimestamp(item.type, 0, true));
    }
  }

  BYTE* bytes = nullptr;
  const unsigned length = CpsObjectToBytes(&request, &bytes, true);
  // CpsObjectToBytes hands over an array the caller must free; this owner releases it on every way
  // out.
  const std::unique_ptr<BYTE[]> owned(bytes);
  std::wstring url = BuildRequestUrl(serverUrl, EncodeUrlPayload(bytes, length));

  // A request still open under the same id would lose its listener: it ends first.
  CancelRequest(id, true);
  auto listener = std::make_unique<CPSListener>(id, this);
  // Set after CancelRequest, which removes the state kept under this id.
  RIdMgr::GetInstance()->GetState(id)->SetState(CRequestState::kSent);
  listener->downloader = std::make_unique<CUrlDownloader>(listener.get());
  if (const auto timeout = m_timeouts.find(id); timeout != m_timeouts.end()) {
    listener->downloader->SetTotalTimeout(timeout->second);
    m_timeouts.erase(timeout);
  }
  listener->keyText = keyText;
  listener->verifyKeyText = verifyKey;
  listener->noCache = noCache ? 1 : 0;
  // These types later decide which cached copies the requester is given and which temporary
  // entries Commit takes over.
  for (const ResRequestItem& item : items) listener->requestedTypes.insert(item.type);
  CPSListener* const added = listener.get();
  // The listener is in the map before Start, so a callback can find it by id however early it
  // comes. Moving the pointer does not move the object, so `added` stays valid.
  m_requests[id] = std::move(listener);

  RRobinAddress address;
  std::wstring chosen;
  LONG port = -1;
  const std::wstring pinned = m_rrobin.RebuildUrlWithAddress(url, chosen, port);
  // An empty result means no address was chosen: the URL stays as built and no standing is
  // recorded for this request.
  if (!pinned.empty()) {
    url = pinned;
    address.address = chosen;
    address.port = port;
    address.time = plat::WallMilliseconds();
    added->downloader->SetConnectAddress(plat::WideToUtf8(chosen).c_str());
  }
  // Asked for the final URL, after an address may have been put into it.
  ApplyProxyForUrl(url);
  const std::string ansiUrl = plat::WideToUtf8(url);
  const HRESULT started = body ? added->downloader->Start(ansiUrl.c_str(), body, bodyLength, kPostContentType)
                               : added->downloader->Start(ansiUrl.c_str(), nullptr, 0, nullptr);

  CSingleLock lock(&m_lock, TRUE);
  if (FAILED(started)) {
    *status = started;
    added->Abort();
    m_requests.erase(id);
    RIdMgr::GetInstance()->Remove(id);
    // The listener's address is still empty at this point, so ReportAddress would do nothing; the
    // failure is recorded from the local copy.
    if (!address.address.empty()) {
      address.state = RRobinAddress::kFailure;
      m_rrobin.SetAddressState(address);
    }
    return 0;
  }
  added->address = address;
  return id;
}

// Network chunks need not match envelope borders, so bytes collect in the listener's buffer until
// ParseBuffer can take whole envelopes off its front.
void ResMan::OnListenerData(CPSListener& listener, const BYTE* data, ULONG length) {
  if (listener.cancelled) return;
  if (listener.discarding) {
    // The reply was judged bad: what still comes goes with it, however the bytes were split.
    if (auto requester = m_listener.lock()) requester->OnBytesReceived(listener.requestId, length);
    return;
  }
  listener.buffer.insert(listener.buffer.end(), data, data + length);
  CRequestState* state = RIdMgr::GetInstance()->GetState(listener.requestId);
  // Tested so that only the move from sent to first bytes is made here; later chunks leave the
  // state alone.
  if (state->GetState() == CRequestState::kSent) state->SetState(CRequestState::kFirstBytes);
  ULONG remaining = 0;
  OnReplyData(listener.requestId, length, &remaining);
}

// Returns the bytes taken from the buffer and puts those still waiting in *remaining. Both are 0
// when the requester ended the request from OnBytesReceived.
ULONG ResMan::OnReplyData(LONG id, ULONG chunkLength, ULONG* remaining) {
  if (auto requester = m_listener.lock()) requester->OnBytesReceived(id, chunkLength);
  CPSListener* listener = Find(id);
  if (!listener) {
    if (remaining) *remaining = 0;
    return 0;
  }
  // Progress counts what follows the summary. If a chunk of 1000 bytes starts with a summary of
  // 300, ParseBuffer adds the other 700 itself, and chunks after it are added here in full.
  if (listener->replyHandled) RIdMgr::GetInstance()->GetState(id)->AddReceived(chunkLength);
  const ULONG consumed = ParseBuffer(id, false);
  listener = Find(id);
  if (remaining) *remaining = listener ? static_cast<ULONG>(listener->buffer.size()) : 0;
  return consumed;
}

// Takes envelopes off the front of the buffer until one is incomplete or the reply is judged bad,
// and returns how many bytes it used. `final` means no more bytes will come, so a short rest is
// tried as well. The summary has to be handled before the resources, since it decides which types
// are stored and which keys are awaited.
ULONG ResMan::ParseBuffer(LONG id, bool final) {
  CPSListener* listener = Find(id);
  if (!listener) return 0;
  // Another request or a cache read may have installed a different key since the last chunk.
  CpsSetPublicKey(listener->verifyKeyText);
  std::size_t position = 0;
  bool dropRest = false;
  while (listener->buffer.size() > position) {
    const BYTE* at = listener->buffer.data() + position;
    const std::size_t left = listener->buffer.size() - position;
    const unsigned envelopeSize = CpsEnvelopeSize(at, static_cast<unsigned>(std::min<std::size_t>(left, ~0u)));
    // A short last envelope is taken once its size says it is all here (or the reply is over).
    if (left < kMinimumParse && !final && (envelopeSize == 0 || envelopeSize > left)) break;
    // Once the summary is in, an envelope is opened only when complete: with 2000 of 5000 bytes
    // here, the loop waits. If the reply ends that way, the rest stays in the buffer and
    // OnListenerComplete reports a failure.
    if (listener->replySeen && envelopeSize > left) break;

    unsigned used = 0;
    auto object = CpsBytesToObject(at, static_cast<unsigned>(left), &used, CpsSecurityEncrypted | CpsSecuritySigned);
    const bool verified = object != nullptr;
    // The second try, without the checks, recognises what the envelope holds. `verified` stays
    // false, so a resource read this way is skipped, and a summary counts only for a noCache
    // request.
    if (!object) object = CpsBytesToObject(at, static_cast<unsigned>(left), &used, 0);
    if (!object || used == 0) {
      // All of it is here and it still does not open: more bytes cannot change that, and
      // trying again with every chunk would cost the whole envelope each time.
      if (left >= kEnvelopeHeader && (envelopeSize == 0 || envelopeSize <= left)) {
        listener->refused = 1;
        dropRest = true;
      }
      break;
    }

    if (auto* reply = dynamic_cast<ResourceReplyCPS*>(object.get())) {
      position += used;
      std::unique_ptr<ResourceReplyCPS> owned(reply);
      object.release();
      // A summary anyone could have written, or an old one played again: it sets nothing
      // aside, deletes nothing and reaches no requester.
      if (!SummaryIsTrusted(*listener, *reply, verified)) {
        listener->refused = 1;
        dropRest = true;
        break;
      }
      // A success status alone is not enough: without the valid flag the reply counts as an error
      // too.
      const bool error = reply->status != ResourceReplyCPS::kStatusSuccess ||
                         (reply->replyFlags & ResourceReplyCPS::kReplyValid) == 0;
      if (!error && !listener->noCache) {
        // The raw envelope is copied now, while it is still in the buffer, so that KeepSummary can
        // later write it with its signature and read it back through the same check.
        listener->summary.assign(at, at + used);
        listener->summaryTime = reply->checkpointTime;
      }
      bool complete = true;
      if (error) {
        m_cache.DiscardTemporary();
        ReportAddress(*listener, RRobinAddress::kOld);
      } else {
        const bool noCache = listener->noCache != 0;
        // Must come before OnReplyObject, which takes the reply away. The requester thus sees the
        // summary first, then the cached copies, then the resources as they arrive.
        if (!noCache) complete = OnResourceReply(id, *reply);
        if (auto requester = m_listener.lock()) requester->OnReplyObject(id, std::move(owned));
        // The callback may have cancelled the request. Its buffer is then gone, so the loop must
        // not touch it again.
        if (!(listener = Find(id))) return static_cast<ULONG>(position);
        if (!noCache) DeliverCachedResources(id);
        if (!(listener = Find(id))) return static_cast<ULONG>(position);
      }
      listener->failed = error ? 1 : 0;
      listener->replySeen = 1;
      RIdMgr::GetInstance()->GetState(id)->AddReceived(
          static_cast<ULONG>(listener->buffer.size() - position));
      if (error || !complete) {
        dropRest = true;
        break;
      }
    } else if (auto* resource = dynamic_cast<ResourceCPS*>(object.get())) {
      std::unique_ptr<ResourceCPS> owned(resource);
      object.release();
      if (!verified) {
        // Nothing unverified is used or stored.
        listener->refused = 1;
        // Only this envelope is skipped and the next ones are still read, but `refused` makes the
        // request end as failed.
        position += used;
        continue;
      }
      // Types not marked as stored in the summary still reach the requester but leave no temporary
      // copy. A noCache request has no such types, so it stores nothing.
      if (listener->typesToDownload.count(resource->type))
        (void)m_cache.StoreTemporary(*resource, at, used);
      // Only the resource's own key: a copy in some language never stands in for the neutral one.
      listener->expectedKeys.erase(ResCache::EntryKey(resource->type, resource->language, resource->id, true));
      position += used;
      if (auto requester = m_listener.lock()) requester->OnResource(id, std::move(owned), false);
      if (!(listener = Find(id))) return static_cast<ULONG>(position);
    } else {
      break;
    }
  }
  if (dropRest) {
    const ULONG consumed = static_cast<ULONG>(listener->buffer.size());
    // Swapping with an empty vector also gives the memory back, which clear() need not do.
    std::vector<BYTE>().swap(listener->buffer);
    listener->discarding = 1;
    return consumed;
  }
  if (position > 0) {
    // The unread tail moves to the front, where the next chunk is appended to it.
    std::vector<BYTE> rest(listener->buffer.begin() + static_cast<std::ptrdiff_t>(position), listener->buffer.end());
    listener->buffer.swap(rest);
  }
  return static_cast<ULONG>(position);
}

// An error reply must verify but may be of any age, since its time is not kept. Otherwise an equal
// time passes: with 1000 held, 999 is refused, while 1000 and 1001 are accepted.
bool ResMan::SummaryIsTrusted(const CPSListener& listener, const ResourceReplyCPS& reply, bool verified) {
  // A request that neither reads nor changes the cache takes its summary as it comes.
  if (listener.noCache) return true;
  if (!verified) return false;
  const bool error = reply.status != ResourceReplyCPS::kStatusSuccess ||
                     (reply.replyFlags & ResourceReplyCPS::kReplyValid) == 0;
  return error || reply.checkpointTime >= HeldSummaryTime(reply.cacheSet);
}

// Looks in memory first, then in the summary file, and gives 0 when there is no root, no file or
// no envelope that verifies. The key of the set's server must be installed, or a good file would
// count as absent.
LONGLONG ResMan::HeldSummaryTime(LONG cacheSet) {
  auto held = m_summaryTimes.find(cacheSet);
  if (held != m_summaryTimes.end()) return held->second;
  LONGLONG time = 0;
  std::string bytes;
  if (!m_cache.RootFolder().empty() &&
      plat::ReadWholeFile(SummaryPath(m_cache, cacheSet), bytes) && !bytes.empty() &&
      bytes.size() <= static_cast<std::size_t>(CpsMaxLength)) {
    // Read under the key installed for the request, as the cache's resources are.
    auto object = CpsBytesToObject(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   nullptr, CpsSecurityEncrypted | CpsSecuritySigned);
    if (auto* summary = dynamic_cast<ResourceReplyCPS*>(object.get())) time = summary->checkpointTime;
  }
  // A 0 is remembered as well, so the file is not read again until the set's time is replaced or
  // forgotten.
  m_summaryTimes[cacheSet] = time;
  return time;
}

// The summary is empty for a noCache request or an error reply, and nothing is kept then.
void ResMan::KeepSummary(const CPSListener& listener) {
  if (listener.summary.empty()) return;
  const LONG cacheSet = m_cache.OpenSetNumber();
  // Checked again because another request may have finished meanwhile: if one with time 1200 was
  // kept first, one with 1000 must not set the time back.
  if (listener.summaryTime < HeldSummaryTime(cacheSet)) return;
  m_summaryTimes[cacheSet] = listener.summaryTime;
  if (m_cache.RootFolder().empty()) return;
  (void)plat::WriteWholeFile(SummaryPath(m_cache, cacheSet),
                             std::string_view(reinterpret_cast<const char*>(listener.summary.data()),
                                              listener.summary.size()));
}

// Applies the summary to the cache and notes what must still arrive. False makes ParseBuffer drop
// the rest of the reply: the summary is for a set that is not open, the requester is gone, or a
// required universe type is not accounted for.
bool ResMan::OnResourceReply(LONG id, const ResourceReplyCPS& reply) {
  CPSListener* listener = Find(id);
  if (reply.cacheSet != m_cache.OpenSetNumber() || !listener || !m_listener.lock()) return false;
  const bool universeSet = reply.cacheSet == 0;
  // Each of these types is struck off when the summary calls it not updated, lists a current
  // resource of it or announces one. What remains at the end is missing from the reply.
  if (universeSet) listener->requiredTypes = std::set<LONG>(std::begin(kRequiredUniverseTypes), std::end(kRequiredUniverseTypes));

  listener->typesToDownload.clear();
  std::set<LONG> kept;
  CRequestState* state = RIdMgr::GetInstance()->GetState(id);
  for (std::size_t i = 0; i < SizeOf(reply.entryTypes); ++i) {
    const LONG type = (*reply.entryTypes)[i];
    const LONG flags = At(reply.entryFlags, i);
    if (flags & ResourceReplyCPS::kEntryStored) listener->typesToDownload.insert(type);
    // Types marked not updated stay out of `kept`, so SetAsideObsolete leaves their cached entries
    // alone.
    if ((flags & ResourceReplyCPS::kEntryNotUpdated) == 0) {
      kept.insert(type);
      const LONG bytes = At(reply.entryByteCounts, i);
      if (bytes > 0) state->AddExpected(static_cast<ULONG>(bytes));
    } else if (universeSet) {
      listener->requiredTypes.erase(type);
    }
  }
  if (!kept.empty()) {
    std::vector<ResCache::ResourceKey> current;
    for (std::size_t i = 0; i < SizeOf(reply.currentTypes); ++i) {
      const LONG type = (*reply.currentTypes)[i];
      const LONG resourceId = At(reply.currentIds, i);
      if (universeSet) listener->requiredTypes.erase(type);
      // The list names no language: a copy in the neutral or in the reply's language is current.
      current.push_back({type, 0, resourceId});
      // In a reply for language 3, resource 7 of type 20005 gives the keys {20005, 0, 7} and
      // {20005, 3, 7}.
      if (reply.language != 0) current.push_back({type, reply.language, resourceId});
    }
    // The entries are only moved away and their files stay, so RestoreSetAside can bring them back
    // if the reply does not arrive whole.
    m_cache.SetAsideObsolete(current, kept);
  }
  std::set<std::wstring> expected;
  for (std::size_t i = 0; i < SizeOf(reply.announcedTypes); ++i) {
    const LONG type = (*reply.announcedTypes)[i];
    if (universeSet) listener->requiredTypes.erase(type);
    // Built with language 0 and the temporary flag, exactly as ParseBuffer builds the key it
    // erases when a neutral resource arrives.
    expected.insert(ResCache::EntryKey(type, 0, At(reply.announcedIds, i), true));
  }
  // From here on the request has changes to settle: OnRequestCompleted commits them or rolls them
  // back.
  listener->replyHandled = 1;
  listener->expectedKeys = std::move(expected);
  return !universeSet || listener->requiredTypes.empty();
}

void ResMan::DeliverCachedResources(LONG id) {
  CPSListener* listener = Find(id);
  auto requester = m_listener.lock();
  if (!listener || !requester) return;
  std::vector<const ResourceCPS*> list;
  m_cache.ListAll(list, true);
  // The copies are all made before the first callback: the list borrows pointers from the cache,
  // and the requester may change the cache when called.
  std::vector<std::unique_ptr<ResourceCPS>> wanted;
  for (const auto* resource : list)
    if (listener->requestedTypes.count(resource->type)) wanted.push_back(CopyResourceObject(*resource));
  for (auto& resource : wanted) requester->OnResource(id, std::move(resource), true);
}

// Parses what is left with `final` set, works out the status and passes it on. Bytes that still
// cannot be read turn a successful transfer into a failure.
void ResMan::OnListenerComplete(CPSListener& listener, LONG responseCode, HRESULT result) {
  const LONG id = listener.requestId;
  RIdMgr::GetInstance()->GetState(id)->SetState(CRequestState::kDone);
  LONG outcome = result >= 0 ? 0 : result;
  if (outcome == 0 && !listener.buffer.empty()) {
    ParseBuffer(id, true);
    CPSListener* still = Find(id);
    if (!still) return;
    if (!still->buffer.empty()) {
      std::vector<BYTE>().swap(still->buffer);
      outcome = kStatusFailed;
    }
  }
  CPSListener* current = Find(id);
  if (!current) return;
  // A clean transfer is not enough: if five resources were announced and four came, one key is
  // left and the status is kStatusFailed.
  const LONG status =
      (current->failed || current->refused || !current->expectedKeys.empty()) ? kStatusFailed : outcome;
  OnRequestCompleted(id, responseCode, status);
}

void ResMan::OnRequestCompleted(LONG id, LONG httpStatus, LONG status) {
  CPSListener* listener = Find(id);
  if (!listener) return;
  if (listener->replyHandled) {
    // Cleared first, so the changes of one summary are settled once.
    listener->replyHandled = 0;
    if (!listener->expectedKeys.empty()) {
      // Back to the cache as it was: what did arrive must not be committed by a later request.
      m_cache.RestoreSetAside();
      m_cache.DiscardTemporary();
    } else {
      m_cache.Commit(listener->requestedTypes);
      // Kept after the commit, and not on a rollback: otherwise the held time would shut out older
      // summaries although the cache never took this one's resources.
      KeepSummary(*listener);
    }
  }
  // An error reply has already marked the address kOld in ParseBuffer; the test of `failed` keeps
  // that mark from being replaced by kFailure.
  if (status == 0)
    ReportAddress(*listener, RRobinAddress::kSuccess);
  else if (!listener->failed)
    ReportAddress(*listener, RRobinAddress::kFailure);
  if (auto requester = m_listener.lock()) requester->OnRequestEnded(id, m_cache.HasEntries(), httpStatus, status);
  // The requester may have ended the request itself meanwhile.
  m_requests.erase(id);
}

// Returns 0 with kStatusFailed, and calls no requester method, when the set has no committed
// entries. Otherwise it succeeds even if no entry matches the items, and *status stays as the
// caller set it.
LONG ResMan::AnswerFromCache(LONG id, const std::wstring& keyText, LONG cacheSet, LONG language,
                             const std::vector<ResRequestItem>& items, LONG* status) {
  LONG ignored = 0;
  if (!status) status = &ignored;
  CpsSetPublicKey(UniverseVerifyKey(keyText, cacheSet));
  m_cache.OpenSet(cacheSet);
  auto requester = m_listener.lock();
  if (!m_cache.HasEntries() || !requester) {
    *status = kStatusFailed;
    return 0;
  }
  std::vector<const ResourceCPS*> list;
  // Temporary entries are left out: they belong to a request that may still be rolled back.
  m_cache.ListAll(list, false);
  if (list.empty()) {
    *status = kStatusFailed;
    return 0;
  }
  std::set<LONG> types;
  for (const ResRequestItem& item : items) types.insert(item.type);
  std::vector<std::unique_ptr<ResourceCPS>> wanted;
  for (const auto* resource : list)
    if ((resource->language == 0 || resource->language == language) && types.count(resource->type))
      wanted.push_back(CopyResourceObject(*resource));
  // A stand-alone reply carrying just the set and language, so the requester sees the same order
  // of calls as for a sent request.
  auto reply = std::make_unique<ResourceReplyCPS>();
  reply->cacheSet = cacheSet;
  reply->language = language;
  requester->OnReplyObject(id, std::move(reply));
  for (auto& resource : wanted) requester->OnResource(id, std::move(resource), true);
  requester->OnRequestEnded(id, m_cache.HasEntries(), 0, 0);
  return id;
}

// SetCacheFolder cancels the running requests, so calling this ends them even when the folder is
// the same. Null is ignored.
void UpdateResManBasePath(ResMan* resMan) {
  if (resMan) resMan->SetCacheFolder(CVekSettings::GetInstance()->GetText(VS_CacheFolder).GetString());
}

void UpdateResManBasePath() { UpdateResManBasePath(GetRequestResMan()); }
