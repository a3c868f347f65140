// The process-wide row of re-entrant locks, each taken and left explicitly around one shared
// resource, and the visible-set reset flag kept under the last of them.
#pragma once

#include <array>
#include <cstddef>

#include "core/singleton.h"
#include "platform/thread/sync.h"

class CGlobalLocks : public CTVekSingleton<CGlobalLocks> {
public:
  // Places in the row; the users of a place must agree on it, so they are named here once.
  enum ESection : std::size_t {
    kFrame = 0,          // the frame step and bringing the main window to the front
    kPageImageSlots,     // the city's page-image slots
    kCityItems,          // the city's loaded items and page textures
    kCityQuads,          // the city's quads, generation and load queues
    kController,         // the controller and the menu loop (held across a power suspend)
    kLoadedItemsMap,     // the map of loaded city items
    kTextureCache,       // the texture cache
    kShortValues,        // the texture cache and other short shared values
    kUnused9,
    kCityWorkers,        // the city workers and the resource loader
    kControllerView,     // the controller and the view
    kUnused12,
    kRequests,           // the connection listener and the request handles
    kFlag,               // the visible-set reset flag
    kSectionCount
  };

  CGlobalLocks() = default;
  ~CGlobalLocks() override = default;
  CGlobalLocks(const CGlobalLocks&) = delete;
  CGlobalLocks& operator=(const CGlobalLocks&) = delete;

  CCriticalSection& Section(ESection which) { return m_sections[which]; }

  void SetFlag(bool value);
  // The flag as it was; it is false afterwards.
  bool TakeFlag();

private:
  // An array builds its elements in order and destroys them in reverse.
  std::array<CCriticalSection, kSectionCount> m_sections;
  bool m_flag = false;
};
