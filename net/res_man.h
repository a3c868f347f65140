// ResMan: the one object through which the program asks the resource servers for resources and
// reads its resource cache. A request travels as a compressed RequestedResourceCPS in the "req"
// query of the server URL; the reply is a stream of envelopes (a ResourceReplyCPS, then one
// resource each) parsed while it arrives. Delivered resources are stored as temporary cache
// entries and committed, or rolled back, when the request ends.
//
// Resources of a live reply are used and stored only when they pass the same demand as cache
// files (signed and encrypted under the request's key); a resource that fails is dropped and the
// request ends with status 13. The summary of a request that may change the cache must pass it
// too (a keyless universe request: under the server key) and be no older than the one the cache
// holds for its set; only a request that leaves the cache alone reads its summary without a
// demand.
//
// Once a reply is judged bad (an error reply, a summary that fails the demand or lacks required
// resources), the rest of the stream is dropped with it, so the outcome never depends on how the
// bytes were split into chunks.
//
// Everything runs on the thread that sends the requests, which must pump a plat::MessageLoop.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/http_proxy.h"
#include "net/res_cache.h"
#include "net/rrobin.h"
#include "net/url_downloader.h"
#include "platform/base/base.h"
#include "platform/thread/sync.h"

class CSimpleRequestListenerFeedBack;
class ResMan;

// The requester's side: every call passes ownership of the object it carries.
class ResRequestListener {
public:
  virtual ~ResRequestListener() = default;
  virtual void OnReplyObject(LONG requestId, std::unique_ptr<ResourceReplyCPS> reply) = 0;
  virtual void OnBytesReceived(LONG requestId, ULONG byteCount) = 0;
  virtual void OnResource(LONG requestId, std::unique_ptr<ResourceCPS> resource, bool fromCache) = 0;
  virtual void OnRequestEnded(LONG requestId, bool cacheHasEntries, LONG httpStatus, LONG status) = 0;
  virtual boost::shared_ptr<ResRequestListener> GetResListenerPtr() = 0;
  virtual boost::shared_ptr<CSimpleRequestListenerFeedBack> GetFeedbackPtr() = 0;
};

// One item of a request: the type wanted and the newest timestamp the caller holds (0: none).
struct ResRequestItem {
  LONG type = 0;
  LONGLONG timestamp = 0;
};

// The receiver of one request's transfer.
class CPSListener : public HTTPRequestListener {
public:
  CPSListener(LONG requestId, ResMan* owner);
  ~CPSListener() override;
  CPSListener(const CPSListener&) = delete;
  CPSListener& operator=(const CPSListener&) = delete;

  void OnData(const BYTE* data, ULONG length) override;
  void OnStarted(LONG) override {}
  void OnComplete(LONG responseCode, HRESULT result) override;
  void OnProgress(ULONG, ULONG, ULONG, const wchar_t*) override {}

  // Sets the cancelled flag first, so that nothing more is taken in.
  void Abort();

  LONG requestId;
  ResMan* owner;
  std::unique_ptr<CUrlDownloader> downloader;
  BYTE cancelled = 0;
  std::wstring keyText;
  // The key the envelopes are verified with: keyText, or for a keyless universe request the
  // configured server key.
  std::wstring verifyKeyText;
  std::vector<BYTE> buffer;
  std::set<LONG> typesToDownload;
  std::set<LONG> requestedTypes;
  std::set<LONG> requiredTypes;
  RRobinAddress address;
  BYTE replySeen = 0;
  BYTE replyHandled = 0;
  BYTE failed = 0;
  BYTE noCache = 0;
  std::set<std::wstring> expectedKeys;
  // A delivered resource, or the summary of a keyed request, did not pass the security demand.
  BYTE refused = 0;
  // The envelope of the reply's summary and its checkpoint time, kept with the cache once the
  // request commits.
  std::vector<BYTE> summary;
  LONGLONG summaryTime = 0;
  // The reply was judged bad (an error, an incomplete or unverified summary): every byte that
  // still arrives is dropped.
  BYTE discarding = 0;
};

class ResMan {
public:
  // Statuses of a request besides 0 and a failed start's HRESULT.
  static constexpr LONG kStatusFailed = 13;
  static constexpr HRESULT kNoReplyObject = static_cast<HRESULT>(0x80004003);
  static constexpr LONG kPurgeInterval = 10;

  explicit ResMan(const boost::shared_ptr<ResRequestListener>& listener);
  virtual ~ResMan();
  ResMan(const ResMan&) = delete;
  ResMan& operator=(const ResMan&) = delete;

  virtual LONG RequestResources(LONG id, const std::wstring& serverUrl, const std::wstring& keyText, LONG sequence,
                                LONG cacheSet, LONG language, const std::vector<ResRequestItem>& items, LONG identify,
                                LONGLONG browserId, LONG userIdLow, LONG userIdHigh, LONGLONG sessionId,
                                const BYTE* body, ULONG bodyLength, LONGLONG extraValue, LONG* status);
  // With the key of the ServerPublicKey setting and cache set 0.
  virtual LONG RequestVerifiedResources(LONG id, const std::wstring& serverUrl, LONG sequence, LONG language,
                                        const std::vector<ResRequestItem>& items, LONG identify, LONGLONG browserId,
                                        LONG userIdLow, LONG userIdHigh, LONGLONG sessionId, const BYTE* body,
                                        ULONG bodyLength, LONGLONG extraValue, LONG* status);
  // Neither reads nor updates the cache.
  virtual LONG SendUncachedRequest(LONG id, const std::wstring& serverUrl, LONG sequence, LONG cacheSet,
                                   LONG language, LONG identify, LONGLONG browserId, LONG userIdLow, LONG userIdHigh,
                                   LONGLONG sessionId, const BYTE* body, ULONG bodyLength, LONGLONG extraValue,
                                   LONG* status);
  virtual LONG ServeFromCache(LONG id, const std::wstring& keyText, LONG cacheSet, LONG language,
                              const std::vector<ResRequestItem>& items, LONG* status);
  virtual LONG ServeVerifiedFromCache(LONG id, LONG language, const std::vector<ResRequestItem>& items,
                                      LONG* status);
  virtual std::unique_ptr<ResourceCPS> FindCachedResource(LONG cacheSet, LONG language, LONG type, LONG id);
  virtual std::unique_ptr<ResourceCPS> FindCachedResourceOfType(LONG cacheSet, LONG language, LONG type);
  virtual void ListCachedResources(LONG cacheSet, LONG language, LONG type, ResCache::ResourceList& list);
  virtual void GetCachedTypeSummary(LONG language, std::vector<LONG>& types, std::vector<LONGLONG>& baseTimestamps,
                                    std::vector<LONGLONG>& languageTimestamps);
  // The request that starts next under `id` ends as timed out (status INET_E_CONNECTION_TIMEOUT)
  // when its transfer runs longer than `seconds`, however steadily its data comes; 0 or less:
  // bounded only by the transfer's idle time.
  void SetRequestTimeout(LONG id, LONG seconds);
  // Stops the transfer; unless quiet, a server that had not failed itself is marked failed.
  virtual void CancelRequest(LONG id, bool quiet);
  virtual void SetCacheFolder(const std::wstring& path);
  virtual void ClearCache();
  virtual void ClearDefaultCacheSet();
  virtual void ClearCacheSet(LONG cacheSet);
  // Parses what the request's buffer holds after a chunk of `chunkLength` bytes arrived;
  // answers the count of bytes consumed and sets *remaining to the count left unparsed, which
  // the buffer keeps for the next chunk.
  virtual ULONG OnReplyData(LONG id, ULONG chunkLength, ULONG* remaining);
  virtual void OnRequestCompleted(LONG id, LONG httpStatus, LONG status);
  // False when resources the reply must carry are missing.
  virtual bool OnResourceReply(LONG id, const ResourceReplyCPS& reply);
  virtual void DeliverCachedResources(LONG id);
  // The request id, or 0 when the transfer could not start (*status then holds why).
  virtual LONG SendRequest(LONG id, const std::wstring& serverUrl, const std::wstring& keyText, LONG sequence,
                           LONG cacheSet, LONG language, const std::vector<ResRequestItem>& items, LONG identify,
                           LONGLONG browserId, LONG userIdLow, LONG userIdHigh, LONGLONG sessionId,
                           const BYTE* body, ULONG bodyLength, LONGLONG extraValue, LONG* status, bool noCache);
  virtual LONG AnswerFromCache(LONG id, const std::wstring& keyText, LONG cacheSet, LONG language,
                               const std::vector<ResRequestItem>& items, LONG* status);

  // The server URL with "?req=" and the payload; a TestingVek setting prefixes the host.
  std::wstring BuildRequestUrl(const std::wstring& serverUrl, const std::wstring& payload) const;
  // The session proxy for the URL from the proxy settings; direct when they give none.
  void ApplyProxyForUrl(const std::wstring& url);
  void SetProxy(const wchar_t* text, bool isScriptAddress);
  void CancelAllRequests();

  bool HasRequest(LONG id) const { return m_requests.count(id) != 0; }
  // The receiver of an open request; null when none.
  CPSListener* GetListener(LONG id) { return Find(id); }
  RRobin& RoundRobin() { return m_rrobin; }
  ResCache& Cache() { return m_cache; }

  // Called by the listener.
  void OnListenerData(CPSListener& listener, const BYTE* data, ULONG length);
  void OnListenerComplete(CPSListener& listener, LONG responseCode, HRESULT result);

private:
  CPSListener* Find(LONG id);
  // Parses complete envelopes from the front of the buffer. At completion (`final`) an envelope
  // shorter than the usual minimum is tried too.
  ULONG ParseBuffer(LONG id, bool final);
  // A summary that may change the cache: verified, and not older than the one the cache holds
  // for its set (by checkpoint time), so an old signed one played again is refused.
  bool SummaryIsTrusted(const CPSListener& listener, const ResourceReplyCPS& reply, bool verified);
  LONGLONG HeldSummaryTime(LONG cacheSet);
  void KeepSummary(const CPSListener& listener);
  // Marks the request's address in the round robin; nothing for an empty record.
  void ReportAddress(const CPSListener& listener, LONG state);

  ResCache m_cache;
  std::map<LONG, std::unique_ptr<CPSListener>> m_requests;
  boost::weak_ptr<ResRequestListener> m_listener;
  RRobin m_rrobin;
  LONG m_purgeCounter = kPurgeInterval;
  std::map<LONG, LONG> m_timeouts;  // seconds, by the id of a request still to start
  CCriticalSection m_lock;
  Vekra::CHttpProxy m_proxy;
  // Checkpoint time of the newest summary each set's cache took (0: none).
  std::map<LONG, LONGLONG> m_summaryTimes;
};

// Hands the resource manager its base folder, the cache folder of the settings; nothing without a
// resource manager. The program's one is the request layer's.
void UpdateResManBasePath(ResMan* resMan);
void UpdateResManBasePath();
