// The page-image records on the quads, on the user-interface thread: the finished work of the
// workers and the budget's grants carried out on the scene.
#include "city/city3d.h"
#include "city/city_rmi.h"
#include "city/page_texture.h"
#include "city/skin_table.h"
#include "city/thumbnail.h"
#include "city/world.h"
#include "engine/material.h"
#include "platform/time/time.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <strings.h>

#include <boost/container/small_vector.hpp>

namespace {

// The environment is read on the first call and the answer kept, so a later change to the variable
// has no effect. The comparison ignores case.
bool PageLinesWanted() {
  static const bool wanted = [] {
    const char* level = std::getenv("VEK_LOG_LEVEL");
    return level != nullptr && ::strcasecmp(level, "debug") == 0;
  }();
  return wanted;
}

// One line, once a process, when the first page picture reaches a wall: the monotonic time (the
// same clock as a launcher's) and the time since start, for whoever waits on first light. With the
// debug lines on, one line for every page picture, for whoever counts pages a second.
void NoteFirstPageShown(C3DCity& city, int skinId) {
  // The exchange returns the old value, so exactly one caller sees false, even if several arrive
  // together.
  static std::atomic<bool> shown{false};
  const bool first = !shown.exchange(true);
  if (!first && !PageLinesWanted()) return;
  std::vector<CCityQuad*> quads;
  const int quadId = city.GetSkinQuads(skinId, quads) && !quads.empty() ? quads.front()->quadId : 0;
  plat::Clock& clock = plat::CurrentClock();
  const std::uint64_t now = clock.MonotonicNanos();
  std::fprintf(stderr, "vek: %spage bitmap applied to quad %d (page %d) at monotonic %.3f s, %.3f s after start\n",
               first ? "first " : "", quadId, skinId, static_cast<double>(now) / 1e9,
               static_cast<double>(now - clock.ProcessStartNanos()) / 1e9);
  std::fflush(stderr);
}

}  // namespace

// The pool hands over its finished records under the item lock, and each state is then read again
// under the lock before the scene work. State 3 shows the large page and ends at 4, states 11 and
// 14 end at 17, and state 8 shows the thumbnail and goes on to FinishDeferred.
void C3DCity::CollectFinishedPages() {
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  std::vector<CGenerateQuadSlot*> finished;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    pool.CollectFinishedItems(finished);
  }
  for (CGenerateQuadSlot* slot : finished) {
    int state = 0;
    {
      CSingleLock lock(&ItemLock(), TRUE);
      state = slot->state;
    }
    if (state == 3) {
      (void)CopyToThumbnail(*slot);
      ShowLarge(*slot);
      CSingleLock lock(&ItemLock(), TRUE);
      // ShowLarge has just left 16 here. Writing 4 over it must come afterwards, or the record
      // would count as settled on its large texture.
      slot->state = 4;
    } else if (state == 11 || state == 14) {
      (void)CopyToThumbnail(*slot);
      // A successful CopyToThumbnail has emptied the slot's thumbnail pointer, so this call then
      // just clears the pending mark and sets state 17. Its material branch matters when the copy
      // failed.
      ShowThumbnail(*slot);
      m_slotsChanged = true;
    } else if (state == 8) {
      ShowThumbnail(*slot);
      m_slotsChanged = true;
      CSingleLock lock(&ItemLock(), TRUE);
      pool.FinishDeferred(*slot);
    }
  }
  // Records a stop left to their workers go once the workers have reported.
  (void)pool.SweepAbandoned();
}

// The record reaches state 16 whether or not a material could be set, so a record without a large
// texture does not stay in the state that brought it here.
void C3DCity::ShowLarge(CGenerateQuadSlot& slot) {
  if (!slot.noLargeTexture && slot.pageMaterial && slot.item && slot.item->skinId != 0)
    if (SetQuadMaterial(slot.item->skinId, slot.pageMaterial)) NoteFirstPageShown(*this, slot.item->skinId);
  CSingleLock lock(&ItemLock(), TRUE);
  slot.state = 16;
}

void C3DCity::ShowThumbnail(CGenerateQuadSlot& slot) {
  if (slot.thumbnailMaterial && slot.item && slot.item->skinId != 0 &&
      SetQuadMaterial(slot.item->skinId, slot.thumbnailMaterial))
    NoteFirstPageShown(*this, slot.item->skinId);
  slot.thumbnailPending = 0;
  CSingleLock lock(&ItemLock(), TRUE);
  slot.state = 17;
}

// The quad is switched to its thumbnail before the record goes back to the pool. A record marked
// for regeneration is not released: it goes to state 9 and a worker is woken to carry on with it.
void C3DCity::ReleasePage(CGenerateQuadSlot& slot) {
  // The quad keeps its thumbnail when it has one.
  if (slot.thumbnailMaterial && slot.item && slot.item->skinId != 0)
    (void)SetQuadMaterial(slot.item->skinId, slot.thumbnailMaterial);
  slot.thumbnailPending = 0;
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  if (slot.regenerate) {
    {
      CSingleLock lock(&ItemLock(), TRUE);
      slot.state = 9;
    }
    // The wake comes after the lock's scope has closed, so the worker does not run straight into a
    // lock held here.
    if (pool.wakeWorker) pool.wakeWorker(kJobFinish);
    return;
  }
  CSingleLock lock(&ItemLock(), TRUE);
  (void)pool.ReleaseSlot(slot.id);
}

// With `all` set the caps are SIZE_MAX and everything granted is carried out. Otherwise, of five
// records in state 20, three are released now and two wait in that state for a later call.
void C3DCity::ApplyBudget(bool all) {
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  // A frame carries out one thumbnail, one large texture and three releases: one walk over the
  // states finds them, and they fit without allocating.
  boost::container::small_vector<CGenerateQuadSlot*, 1> thumbnails, large;
  boost::container::small_vector<CGenerateQuadSlot*, 3> released;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    const std::size_t most[3] = {all ? SIZE_MAX : 1, all ? SIZE_MAX : 1, all ? SIZE_MAX : 3};
    pool.ForEachInStateUntil([](int state) { return state >= 18 && state <= 20; },
                             [&](CGenerateQuadSlot& slot) {
                               if (slot.state == 19 && thumbnails.size() < most[0]) thumbnails.push_back(&slot);
                               else if (slot.state == 18 && large.size() < most[1]) large.push_back(&slot);
                               else if (slot.state == 20 && released.size() < most[2]) released.push_back(&slot);
                               // The walk stops early once all three lists are full. If one kind
                               // has nothing waiting, it runs through all records in states 18 to
                               // 20.
                               return thumbnails.size() == most[0] && large.size() == most[1] &&
                                      released.size() == most[2];
                             });
  }
  // The work waits until the walk is over, because ReleasePage can return records to the pool
  // being walked, and these methods take the item lock themselves.
  for (CGenerateQuadSlot* slot : large) ShowLarge(*slot);
  for (CGenerateQuadSlot* slot : thumbnails) ShowThumbnail(*slot);
  for (CGenerateQuadSlot* slot : released) ReleasePage(*slot);
}

// Moves the slot's thumbnail into material manager 1 under the quad's id offset by thumbnailBase,
// replacing an earlier one. The result tells whether the manager took it, not whether it was
// shown.
bool C3DCity::CopyToThumbnail(CGenerateQuadSlot& slot) {
  if (!slot.item || !slot.quad || slot.quad->id <= 0 || !slot.thumbnailMaterial) return false;
  C3DMaterialManager* manager = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(1);
  if (!manager) return false;
  const std::uint32_t id = thumbnailBase + static_cast<std::uint32_t>(slot.quad->id);
  (void)manager->Remove(id);
  if (!manager->AddSharedWithId(slot.thumbnailMaterial, id)) return false;
  slot.item->flags |= kItemFlagHasThumbnail;
  boost::shared_ptr<C3DMaterial> thumbnail;
  // The swap empties the slot's pointer, so a second call on the same record returns false at the
  // first test. The local pointer keeps the material alive while it is set on the quad.
  thumbnail.swap(slot.thumbnailMaterial);
  if (!slot.thumbnailPending && slot.item->skinId != 0 && SetQuadMaterial(slot.item->skinId, thumbnail))
    NoteFirstPageShown(*this, slot.item->skinId);
  return true;
}

void C3DCity::StopAndReleaseAllPages() {
  m_slots->stopping() = true;
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  const auto busy = [&pool] {
    CSingleLock lock(&ItemLock(), TRUE);
    return pool.AnyItemBusy();
  };
  // Waits through at most twenty sleeps, then goes on even if an item is still busy. The lock is
  // taken inside each check and not across the sleep, so that workers can finish their items.
  for (int poll = 0; poll < 20 && busy(); ++poll) plat::Sleep(200);
  {
    // The city lock is taken outside and the item lock inside, as in FinishPagesKeepingShown.
    // Taking them the other way round elsewhere could deadlock.
    CSingleLock city(&CityLock(), TRUE);
    pool.StopAllItems(false);
    ApplyBudget(true);
    {
      CSingleLock lock(&ItemLock(), TRUE);
      pool.ReleaseShown();
    }
    // The first call dealt with grants already standing; this one carries out what ReleaseShown
    // has put into states 18 to 20.
    ApplyBudget(true);
    pool.ReleaseAllPages();
  }
  // Skins in the renderer slots are no longer in one.
  for (int i = 0; i < m_slots->count(); ++i)
    if (CSkinInfo* skin = m_slots->slot(i).skin) skin->flags &= ~kSkinFlagExcluded;
  // The loop above reads the skins from the slots, so it has to run before the slots are released.
  m_slots->ReleaseAll();
  m_slots->stopping() = false;
  // The id set mirrors the focus list, so both must be cleared together. An id left behind would
  // make a later insert fail and keep its quad out of the list.
  m_focusList.clear();
  m_focusIds.clear();
  m_focusRequests.clear();
}

// The value is kept twice: the published one, and the pool's own copy, which is changed under the
// item lock.
void C3DCity::SetThumbnailBudget(std::int64_t bytes) {
  PublishedThumbnailBudget() = bytes;
  CSingleLock lock(&ItemLock(), TRUE);
  CGenerateQuadPool::GetInstance()->budget.budget[1] = bytes;
}

std::int64_t C3DCity::ThumbnailBudgetForLevel(int graphicsLevel) {
  // Widened before multiplying: 4096 megabytes give 4294967296 bytes, which no longer fits in 32
  // bits.
  return static_cast<std::int64_t>(LargeTextureBudgetMegabytes(graphicsLevel)) * 1048576;
}

// Collecting runs once for work already finished and again for what FinishAllPending completes.
// The last budget pass carries out grants that arose on the way.
void C3DCity::FinishPagesKeepingShown() {
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  CSingleLock city(&CityLock(), TRUE);
  ApplyBudget(true);
  CollectFinishedPages();
  pool.FinishAllPending();
  CollectFinishedPages();
  ApplyBudget(true);
}

bool C3DCity::SaveThumbnails() { return ThumbnailCache().SaveThumbnails(); }

// With checkOnly set nothing is built, and the result says whether a skin has its texture but no
// thumbnail. Without it, the missing thumbnails are made one after another on the calling thread.
bool C3DCity::MakeAllThumbnails(bool checkOnly) {
  CSingleLock image(&ImageLock(), TRUE);
  if (GetQuads().empty()) return false;
  CCitySceneGlobals& globals = CitySceneGlobals();
  globals.thumbnailsMissing = false;
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  std::vector<CSkinInfo*> missing;
  CSkinTable::GetInstance()->ForEach([&](CSkinInfo& skin) {
    if ((skin.flags & kSkinFlagInTexture) && !(skin.flags & kItemFlagHasThumbnail)) missing.push_back(&skin);
  });
  if (checkOnly) {
    if (missing.empty()) return false;
    globals.thumbnailsMissing = true;
    return true;
  }
  for (CSkinInfo* skin : missing) {
    std::vector<CCityQuad*> quads;
    CPageQuad* quad = nullptr;
    if (GetSkinQuads(skin->skinId, quads) && !quads.empty()) {
      auto page = m_pageQuads.find(quads.front()->quadId);
      if (page != m_pageQuads.end()) quad = &page->second;
    }
    int id = 0;
    CGenerateQuadSlot* slot = nullptr;
    {
      CSingleLock lock(&ItemLock(), TRUE);
      // A skin whose page is already on its way gets its thumbnail that way.
      CGenerateQuadSlot* current = skin->jobId > 0 ? pool.Find(skin->jobId) : nullptr;
      if (current && current->item == skin && current->state != 21) continue;
      int state = 0;
      // The order matters: StartItem uses the job id the skin carries once RequestSlot has
      // succeeded. A skin without a page quad goes straight to the other branch.
      if (quad && pool.RequestSlot(true, skin, quad, 0.0f) && pool.StartItem(skin->jobId, state)) {
        id = skin->jobId;
        slot = pool.Find(id);
      } else {
        // Clearing this flag takes the skin out of the set counted as missing above, and it is
        // marked for refresh instead.
        skin->flags &= ~kSkinFlagInTexture;
        skin->flags |= kSkinFlagRefresh;
        continue;
      }
    }
    // The nearby-page job, here on this thread: the cached page, its texture and thumbnail.
    const bool built = LoadCachedPage(*slot) && BuildQuadTexture(*slot);
    {
      CSingleLock lock(&ItemLock(), TRUE);
      pool.RecordLoadOutcome(id, built);
    }
    // Collecting comes before the release below, so that a finished thumbnail is in the manager
    // before its record is given up.
    CollectFinishedPages();
    {
      CSingleLock lock(&ItemLock(), TRUE);
      (void)pool.SetStateById(id, 20);
    }
    ApplyBudget(false);
  }
  globals.thumbnailsMissing = true;
  return false;
}

// The request flag is tested first, so the skin table is not walked when no thumbnails were asked
// for.
bool C3DCity::CheckMissingThumbnails() { return thumbnailsRequested && MakeAllThumbnails(true); }

// Brings the manager in line with the records' page materials. The copies in `live` are shared
// pointers, so the materials outlast the item lock. With `release` set `live` stays empty, and all
// recorded materials go.
void C3DCity::UpdatePageMaterials(bool release) {
  std::map<int, boost::shared_ptr<C3DMaterial>> live;
  if (!release) {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool::GetInstance()->ForEach([&live](CGenerateQuadSlot& slot) {
      if (slot.pageMaterial) live[slot.id] = slot.pageMaterial;
    });
  }
  C3DMaterialManager* manager = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(kPageMaterialManager);
  if (!manager) {
    m_pageMaterials.clear();
    return;
  }
  // Compares pointers and not just ids, so a different material now filed under the same id is not
  // removed by mistake.
  const auto holds = [manager](int id, const C3DMaterial* material) {
    boost::shared_ptr<C3DMaterial> held;
    return manager->GetShared(static_cast<std::uint32_t>(id), &held) && held.get() == material;
  };
  // A released record's material goes; so does one replaced by a fresh material.
  for (auto it = m_pageMaterials.begin(); it != m_pageMaterials.end();) {
    auto found = live.find(it->first);
    if (found != live.end() && found->second.get() == it->second) {
      ++it;
      continue;
    }
    // If id 7 was recorded with material A and its record now has B, A is removed and forgotten
    // here, and the loop below files B under 7.
    if (holds(it->first, it->second)) (void)manager->Remove(static_cast<std::uint32_t>(it->first));
    it = m_pageMaterials.erase(it);
  }
  for (const auto& [id, material] : live) {
    if (holds(id, material.get())) {
      m_pageMaterials[id] = material.get();
      continue;
    }
    const auto key = static_cast<std::uint32_t>(id);
    (void)manager->Remove(key);
    // Recorded only when the manager accepted it. After a failure the next call finds the id not
    // held and tries again.
    if (manager->AddSharedWithId(material, key)) m_pageMaterials[id] = material.get();
  }
}
