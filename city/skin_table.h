// The skin table: every page image the city's quads show, by skin id, and the lookups that the
// city's threads and the texture cache make in it.
#pragma once

#include <atomic>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "net/texture_cache.h"

// One skin: a page URL with the size at which it is laid out and rendered. The texture cache's
// entry, the URL, the skin id, the timestamp, the render width and height and the indentation
// come from the texture record.
// A flags word whose bits several threads set and clear; a copy takes its value.
class CSkinFlags {
public:
  CSkinFlags() = default;
  explicit CSkinFlags(std::uint32_t value) : m_value(value) {}
  CSkinFlags(const CSkinFlags& other) : m_value(other.m_value.load()) {}
  CSkinFlags& operator=(const CSkinFlags& other) {
    m_value.store(other.m_value.load());
    return *this;
  }
  CSkinFlags& operator=(std::uint32_t value) {
    m_value.store(value);
    return *this;
  }
  operator std::uint32_t() const { return m_value.load(); }
  CSkinFlags& operator|=(std::uint32_t bits) {
    m_value.fetch_or(bits);
    return *this;
  }
  CSkinFlags& operator&=(std::uint32_t bits) {
    m_value.fetch_and(bits);
    return *this;
  }

private:
  std::atomic<std::uint32_t> m_value{0};
};

class CSkinInfo : public CTextureRecord {
public:
  CSkinInfo() = default;

  int contentWidth = 0;
  int contentHeight = 0;
  int textureWidth = 0;
  int textureHeight = 0;
  int loadSequence = 0;
  int selectionState = 0;
  // Read by the page schedule on the user-interface thread while the page renderer's and the
  // workers' threads set and clear their bits.
  CSkinFlags flags;
  BYTE slotIndex = 0;
  int jobId = 0;  // the loaded item that carries this skin's page, 0 when none
  int randomValue = 0;
  float minPixelVariationLarge = 0;
  float minPixelVariationThumb = 0;
  std::uint16_t updateCount = 0;
  int layoutTimeout = -1;
  int layoutMaxTimeout = -1;
};

// The process-wide table. Records stay where they are until removed, so a found record may be
// kept while the table grows.
class CSkinTable : public CTVekSingleton<CSkinTable> {
public:
  // The record of the id, a new zeroed one when the id is unknown.
  CSkinInfo& Add(int skinId);
  void Remove(int skinId);
  void Clear();
  // Every record in ascending id order, under the table's lock.
  void ForEach(const std::function<void(CSkinInfo& skin)>& visit);
  bool Find(int skinId, CSkinInfo*& record);
  // Runs `change` on the record under the table's lock; false for an unknown id.
  bool Update(int skinId, const std::function<void(CSkinInfo& skin)>& change);

private:
  std::map<int, std::unique_ptr<CSkinInfo>> m_skins;
};

// Under the skin table's lock: true and the record when the id is known.
bool FindLoadedCityItem(int skinId, CSkinInfo*& record);

// Lets the texture cache find and walk the skin table's records.
void InstallSkinTableInTextureCache();
