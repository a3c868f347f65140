// A resource cache in memory for the suites that fetch cached resources. A cache copy keeps a
// record's class, so it holds plain and complete records alike; each listing hands out fresh
// copies and is remembered (cache set, language, type code).
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "net/res_man.h"

namespace vektest {

class CacheResMan : public ResMan {
public:
  CacheResMan() : ResMan(boost::shared_ptr<ResRequestListener>()) {}
  void Hold(LONG code, LONG id, const std::string& bytes, bool complete) { held.push_back({code, id, bytes, complete}); }
  void ListCachedResources(LONG cacheSet, LONG language, LONG type, ResCache::ResourceList& list) override {
    asked.emplace_back(cacheSet, language, type);
    for (const Held& h : held) {
      if (h.code != type) continue;
      std::unique_ptr<ResourceCPS> record;
      if (h.complete) {
        auto c = std::make_unique<CompleteResourceCPS>();
        c->SetData(h.bytes.data(), static_cast<LONG>(h.bytes.size()));
        record = std::move(c);
      } else {
        record = std::make_unique<ResourceCPS>();
        record->data.Assign(h.bytes.data(), static_cast<LONG>(h.bytes.size()));
      }
      record->type = h.code;
      record->id = h.id;
      list.push_back(std::move(record));
    }
  }
  struct Held {
    LONG code, id;
    std::string bytes;
    bool complete;
  };
  std::vector<Held> held;
  std::vector<std::tuple<LONG, LONG, LONG>> asked;
};

}  // namespace vektest
