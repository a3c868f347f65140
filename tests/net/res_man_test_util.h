// A requester that records what the resource manager tells it, the test key as key text, and
// small looks at cache folders and resources.
#pragma once

#include <algorithm>
#include <boost/enable_shared_from_this.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/res_man.h"
#include "tests/support/test_support.h"

namespace restest {

// Line ends at the end of the file are cut, because they are not part of the key text. Widening
// byte by byte is right only for ASCII text.
inline std::wstring TestKeyText() {
  std::string text = vektest::ReadFile(vektest::FixturePath("keys/test_public_spki.hex"));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return std::wstring(text.begin(), text.end());
}

// The file names in a folder, sorted; empty when the folder is missing.
inline std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives names in no fixed order; sorting lets tests compare against a
  // literal list.
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string DataOf(const ResourceCPS& resource) {
  return std::string(reinterpret_cast<const char*>(resource.data.data.get()),
                     static_cast<std::size_t>(resource.data.length));
}

struct Received {
  LONG requestId = 0;
  std::unique_ptr<ResourceCPS> resource;
  bool fromCache = false;
};

struct Ended {
  LONG requestId = 0;
  bool cacheHasEntries = false;
  LONG httpStatus = 0;
  LONG status = -1;
};

// Must be owned by a boost::shared_ptr, as from make_shared: GetResListenerPtr relies on
// shared_from_this, which fails for a recorder on the stack.
class Recorder : public ResRequestListener, public boost::enable_shared_from_this<Recorder> {
public:
  void OnReplyObject(LONG, std::unique_ptr<ResourceReplyCPS> reply) override { replies.push_back(std::move(reply)); }
  // Adds up over all requests, since the request id is dropped.
  void OnBytesReceived(LONG, ULONG count) override { bytes += count; }
  void OnResource(LONG id, std::unique_ptr<ResourceCPS> resource, bool fromCache) override {
    // The hook runs before the move below, which leaves the pointer null. While it runs, the
    // resource is not yet in the resources list.
    if (onResource) onResource(*resource, fromCache);
    resources.push_back({id, std::move(resource), fromCache});
  }
  void OnRequestEnded(LONG id, bool hasEntries, LONG httpStatus, LONG status) override {
    ended.push_back({id, hasEntries, httpStatus, status});
  }
  boost::shared_ptr<ResRequestListener> GetResListenerPtr() override { return shared_from_this(); }
  boost::shared_ptr<CSimpleRequestListenerFeedBack> GetFeedbackPtr() override { return nullptr; }

  // The ids of the resources received, live or from the cache.
  std::vector<LONG> Ids(bool fromCache) const {
    // Collects resource ids, not request ids, in order of arrival and with duplicates kept.
    std::vector<LONG> ids;
    for (const auto& r : resources)
      if (r.fromCache == fromCache) ids.push_back(r.resource->id);
    return ids;
  }

  std::vector<std::unique_ptr<ResourceReplyCPS>> replies;
  std::vector<Received> resources;
  std::vector<Ended> ended;
  ULONG bytes = 0;
  // Empty by default, and then skipped; a test sets it to act while a resource is being delivered.
  std::function<void(const ResourceCPS&, bool)> onResource;
};

}  // namespace restest
