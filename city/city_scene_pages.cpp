// The page-image records on the quads, on the user-interface thread: the finished work of the
// workers and the budget's grants carried out on the scene.
#include "city/city3d.h"
#include "city/skin_table.h"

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
      ShowLarge(*slot);
      CSingleLock lock(&ItemLock(), TRUE);
      slot->state = 4;
    } else if (state == 14 || state == 8 || state == 11) {
      ShowThumbnail(*slot);
      m_slotsChanged = true;
    }
  }
  // Records a stop left to their workers go once the workers have reported.
  (void)pool.SweepAbandoned();
}

void C3DCity::ShowLarge(CGenerateQuadSlot& slot) {
  if (!slot.noLargeTexture && slot.pageMaterial && slot.item && slot.item->skinId != 0)
    (void)SetQuadMaterial(slot.item->skinId, slot.pageMaterial);
  CSingleLock lock(&ItemLock(), TRUE);
  slot.state = 16;
}

void C3DCity::ShowThumbnail(CGenerateQuadSlot& slot) {
  if (slot.thumbnailMaterial && slot.item && slot.item->skinId != 0)
    (void)SetQuadMaterial(slot.item->skinId, slot.thumbnailMaterial);
  slot.thumbnailPending = 0;
  CSingleLock lock(&ItemLock(), TRUE);
  slot.state = 17;
}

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
    if (pool.wakeWorker) pool.wakeWorker(kJobFinish);
    return;
  }
  CSingleLock lock(&ItemLock(), TRUE);
  (void)pool.ReleaseSlot(slot.id);
}

void C3DCity::ApplyBudget(bool all) {
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  std::vector<CGenerateQuadSlot*> thumbnails, large, released;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    pool.CollectItemsInState(thumbnails, 19, all ? -1 : 1);
    pool.CollectItemsInState(large, 18, all ? -1 : 1);
    pool.CollectItemsInState(released, 20, all ? -1 : 3);
  }
  for (CGenerateQuadSlot* slot : large) ShowLarge(*slot);
  for (CGenerateQuadSlot* slot : thumbnails) ShowThumbnail(*slot);
  for (CGenerateQuadSlot* slot : released) ReleasePage(*slot);
}
