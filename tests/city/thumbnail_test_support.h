// A thumbnail store without the engine: each thumbnail is the bytes it was made from. Images
// that start with "BAD" cannot be read; quads listed in `unsavable` cannot be saved.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "city/skin_table.h"
#include "city/thumbnail.h"

namespace thumbtest {

class FakeThumbnailTextures : public CThumbnailTextures {
public:
  bool IsEmpty() override { return images.empty(); }
  bool Has(int quadId) override { return images.count(quadId) != 0; }
  bool Save(int quadId, std::vector<BYTE>& image) override {
    if (unsavable.count(quadId) != 0 || !Has(quadId)) return false;
    image.assign(images[quadId].begin(), images[quadId].end());
    return true;
  }
  bool Create(int quadId, const BYTE* data, std::size_t length, int maxWidth, bool onQuad) override {
    const std::string bytes(reinterpret_cast<const char*>(data), length);
    if (bytes.rfind("BAD", 0) == 0) return false;
    images[quadId] = bytes;
    widths[quadId] = maxWidth;
    if (onQuad) shown.insert(quadId);
    return true;
  }

  std::map<int, std::string> images;
  std::map<int, int> widths;
  std::set<int> shown;
  std::set<int> unsavable;
};

// Loaded city items with the given ids and stamps id * 1000.
inline void AddThumbnailItems(const std::vector<int>& ids) {
  for (int id : ids) CSkinTable::GetInstance()->Add(id).timestamp = id * 1000LL;
}

inline std::uint32_t ItemFlags(int id) {
  CSkinInfo* skin = nullptr;
  return FindLoadedCityItem(id, skin) ? skin->flags : 0;
}

}  // namespace thumbtest
