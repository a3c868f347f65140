/*
 * Holds one process-wide set of callbacks; the helpers test an entry before calling it, since an
 * empty std::function throws when called.
 */
#include "dialogs/bookmark_services.h"

#include "core/reuse_id.h"

namespace {
BookmarkServices& Services() {
  static BookmarkServices services;
  return services;
}
}  // namespace

// Replaces the whole set: an entry left empty in the new one drops the earlier callback.
void SetBookmarkServices(BookmarkServices services) { Services() = std::move(services); }
const BookmarkServices& GetBookmarkServices() { return Services(); }

BookmarkLocation CurrentBookmarkLocation() {
  return Services().currentLocation ? Services().currentLocation() : BookmarkLocation();
}

boost::shared_ptr<CReuseID> AcquireMenuCommand() {
  return Services().acquireCommandId ? Services().acquireCommandId() : boost::shared_ptr<CReuseID>();
}

HMENU BookmarkMainMenu() { return Services().mainMenu ? Services().mainMenu() : nullptr; }
