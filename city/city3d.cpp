/*
 * Runs the live side of one city: its threads, the route a page takes from request to texture, and
 * the reading of its reply documents. The constructor starts the workers and the slot dispatcher
 * and ties the city to the page generator; the destructor undoes those ties in steps, so that no
 * thread or callback is left holding a city that is gone. A skin's page is asked for through
 * RequestSkinPage, and the generator answers through callbacks that find the page record by key,
 * hand it the picture and wake the build worker. Village replies and resource documents are kept
 * in m_replyText and parsed from there. ItemLock guards the page records, CityLock the generator's
 * link to the city.
 */
#include "city/city3d.h"

#include <algorithm>
#include <cstring>

#include "city/city_rmi.h"
#include "city/page_texture.h"
#include "city/skin_table.h"
#include "city/thumbnail.h"
#include "city/xml_name_tables.h"
#include "city/world.h"
#include "core/global_locks.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"
#include "engine/d3d_app.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "webview/vekc_client.h"

// Slot index 0 goes out as slot number 1. IsSlotCancelled and PageRequestEnded receive that number
// and subtract the one again, so the two sides must change together.
bool RequestSkinPage(CSkinInfo& skin, int slotIndex, int timeoutMs, BYTE /*requestValue*/) {
  CGeneratorManager::QuadPage page;
  // The generator's quad id carries the skin id, which is why its callbacks look pages up by skin.
  page.quadId = skin.skinId;
  page.pageUrl = skin.url.GetString();
  page.pageWidth = skin.width;
  page.pageHeight = skin.height;
  page.pageDelay = skin.layoutTimeout;
  page.pageMaxDelay = skin.layoutMaxTimeout;
  return CGeneratorManager::GetInstance()->RequestPageTexture(slotIndex + 1, timeoutMs, &page);
}

bool ReadPagePictureInto(HBITMAP picture, int width, int height, BYTE* page, std::size_t pageBytes) {
  // The size is multiplied in 64 bits, so large dimensions cannot overflow int and slip past the
  // limit. The limit is tested first, which keeps the size_t product after it small.
  if (!picture || !page || width <= 0 || height <= 0 ||
      static_cast<std::int64_t>(width) * height * 2 > static_cast<std::int64_t>(kPagePixelBytes) ||
      pageBytes < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2)
    return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // With no buffer and a bit count of 0 this asks only for the picture's header, from which its
  // real size is taken; the picture may differ in size from the page.
  if (GetDIBits(nullptr, picture, 0, 0, nullptr, &info, DIB_RGB_COLORS) == 0) return false;
  const int pictureWidth = info.bmiHeader.biWidth;
  // A negative height marks a top-down bitmap, so only its magnitude is the number of rows.
  const int pictureHeight = info.bmiHeader.biHeight < 0 ? -info.bmiHeader.biHeight : info.bmiHeader.biHeight;
  if (pictureWidth <= 0 || pictureHeight <= 0 || pictureWidth > 16384 || pictureHeight > 16384) return false;
  info.bmiHeader.biWidth = pictureWidth;
  info.bmiHeader.biPlanes = 1;
  // GDI converts the picture from its own depth; 16 bits with BI_RGB means five bits for each
  // colour.
  info.bmiHeader.biBitCount = 16;
  info.bmiHeader.biCompression = BI_RGB;
  const std::size_t pageRow = static_cast<std::size_t>(width) * 2;
  // GetDIBits pads each row to four bytes, so only an even width matches the unpadded page. Width
  // 256 gives 512-byte rows and qualifies; width 255 gives 510, which GDI would pad to 512, and
  // takes the copy below.
  if (pictureWidth == width && pageRow % 4 == 0 && pictureHeight >= height) {
    // The page's rows are the picture's top rows bottom-up, unpadded: read straight into the page.
    info.bmiHeader.biHeight = pictureHeight;
    // Scan 0 of a bottom-up bitmap is its lowest row, so the start skips the rows below the wanted
    // part: a picture 300 high for a page 256 high starts at scan 44 and reads 256 rows.
    return GetDIBits(nullptr, picture, static_cast<UINT>(pictureHeight - height), static_cast<UINT>(height), page,
                     &info, DIB_RGB_COLORS) == height;
  }
  // Top-down rows of the picture, each padded to four bytes.
  const std::size_t stride = (static_cast<std::size_t>(pictureWidth) * 2 + 3) & ~std::size_t{3};
  const int rows = std::min(pictureHeight, height);
  std::vector<BYTE> top(stride * static_cast<std::size_t>(rows));
  info.bmiHeader.biHeight = -pictureHeight;
  if (GetDIBits(nullptr, picture, 0, static_cast<UINT>(rows), top.data(), &info, DIB_RGB_COLORS) != rows) return false;
  // Cleared only after the read has succeeded, so a failure on this path leaves the page as it
  // was. A smaller picture leaves the zeros at the right and at the bottom.
  std::memset(page, 0, pageRow * static_cast<std::size_t>(height));
  const std::size_t copy = static_cast<std::size_t>(std::min(pictureWidth, width)) * 2;
  for (int y = 0; y < rows; ++y) {
    // The page is bottom-up: the picture's top row is its last.
    BYTE* to = page + static_cast<std::size_t>(height - 1 - y) * pageRow;
    std::memcpy(to, top.data() + stride * static_cast<std::size_t>(y), copy);
  }
  return true;
}

// The size is tested here too, before the buffer is allocated. A bad size leaves `pixels` alone,
// while a picture that cannot be read still leaves it resized.
bool ReadPagePicture(HBITMAP picture, int width, int height, std::vector<BYTE>& pixels) {
  if (width <= 0 || height <= 0 ||
      static_cast<std::int64_t>(width) * height * 2 > static_cast<std::int64_t>(kPagePixelBytes))
    return false;
  pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2, 0);
  return ReadPagePictureInto(picture, width, height, pixels.data(), pixels.size());
}

// What the threads depend on comes first: material managers, device, page jobs, records and the
// wake hook are in place before a worker starts, and the generator learns of the city only after
// that.
C3DCity::C3DCity(int slotCount, CPageSlotTable::RequestPage request)
    : m_slots(std::make_unique<CPageSlotTable>(slotCount, request ? std::move(request) : &RequestSkinPage)) {
  s_present = true;
  s_current = this;
  C3DWorld& world = *C3DWorld::GetInstance();
  for (std::uint32_t id = 0; id <= 5; ++id) world.GetMaterialManagers().AddManager(id);
  // A device that is already set is kept.
  if (!PageTextureOptions().device) PageTextureOptions().device = world.GetDevice();
  InstallPageJobs();
  CityWorkers::quitting = false;
  CityWorkers::paused = false;
  // Paired with ReleaseRecords in the destructor, which runs after the threads were told to stop.
  CityWorkers::AcquireRecords();
  {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool::GetInstance()->wakeWorker = &CCityLoaderWorker::WakeCityWorker;
  }
  // The workers and the page renderer wake the frame-rate governor; it is made here, before
  // them, since a singleton's first use must not happen on two threads at once.
  (void)CFrameRate::GetInstance();
  for (int i = 0; i < 3; ++i) m_workers[i].Start(kWorkerTypes[i]);
  CGeneratorManager& generator = *CGeneratorManager::GetInstance();
  {
    CSingleLock city(&CityLock(), TRUE);
    generator.SetPageData(this);
    PageGeneration::generationRunning = true;
  }
  // The listener holds a bare `this`, so the destructor has to replace it with an empty one.
  generator.SetAvailabilityListener([this](bool available) { RendererAvailabilityChanged(available); });
  m_slots->StartDispatcher();
  CCityDocumentReader& reader = GetCityDocumentReader();
  // The class has two bases; the cast fixes which subobject's address is stored, and the
  // destructor compares against the same one.
  reader.SetTargetObject(static_cast<CCity*>(this));
  reader.SetReplyTarget(this, &m_replies);
}

C3DCity::~C3DCity() {
  // A reply still being read writes into this city: it ends first (bounded).
  (void)m_parseOwner.WaitForParseThread(std::chrono::seconds(10));
  CCityDocumentReader& reader = GetCityDocumentReader();
  // A city made later may have taken the reader over, and its targets must stay.
  if (reader.GetTargetObject() == static_cast<CCity*>(this)) {
    reader.SetTargetObject(nullptr);
    reader.SetReplyTarget(nullptr, nullptr);
  }
  // The resource interface lets go of this city's descriptions (only when they are still its).
  if (CityRMIAlive()) {
    if (CCityRMI& rmi = GetCityRMI(); rmi.GetObjectSource().objects == &m_replies.objects) rmi.AttachCity(nullptr);
  }
  // The workers and the dispatcher end before the indicators and page materials go, and before the
  // generator is detached.
  StopCityThreads();
  if (C3DWorld::HasInstance()) {
    RemoveAllGenerateIndicators();
    UpdatePageMaterials(true);
  }
  CGeneratorManager& generator = *CGeneratorManager::GetInstance();
  {
    // A finished page being applied holds the city lock: after this none reaches the city.
    CSingleLock city(&CityLock(), TRUE);
    generator.SetPageData(nullptr);
    PageGeneration::generationRunning = false;
    m_slots->cityPresent() = false;
  }
  generator.SetAvailabilityListener({});
  if (CVekcClient::HasInstance()) generator.WaitForClientStop();
  {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool::GetInstance()->wakeWorker = nullptr;
  }
  CityWorkers::ReleaseRecords();
  // On failure compare_exchange_strong overwrites its expected value, hence the local copy. The
  // pointer is cleared only while it still names this city, so a newer one stays current.
  C3DCity* self = this;
  s_current.compare_exchange_strong(self, nullptr);
  s_present = false;
}

bool C3DCity::WakePendingWorker() {
  CityWorkers::WakePending();
  return CGlobalLocks::GetInstance()->TakeFlag();
}

void C3DCity::WatchWorkers() {
  for (CCityLoaderWorker& worker : m_workers) worker.Watchdog();
}

void C3DCity::StopCityThreads() {
  // Both an explicit stop and the destructor come through here; the second call does nothing.
  if (m_stopped) return;
  m_stopped = true;
  CCityLoaderWorker* all[] = {&m_workers[0], &m_workers[1], &m_workers[2]};
  // Workers finish the job in hand; one that does not end in time ends by itself later.
  StopCityWorkers(all, 3, 10000);
  m_slots->StopDispatcher();
}

CCityViewGlobals C3DCity::ApplyDescriptionGlobals(float minimumDistance) const {
  CCityViewGlobals globals;
  const CCityData& d = m_data;
  // Zero in the description means not given, here and for the other values with a fallback. The
  // distance also stays just beyond the minimum: 0 with a minimum of 0.25 gives max(0.2, 0.251) =
  // 0.251.
  globals.distanceOffQuads = std::max(d.distanceOffQuads != 0 ? d.distanceOffQuads : 0.2f, minimumDistance + 0.001f);
  globals.fogDensity = d.fogDensity != 0 ? d.fogDensity : 1.0f;
  globals.fogColour = d.fogRgb;
  // The start distance alone switches the fog on; an end distance without a start leaves it off.
  globals.fogOn = d.fogStartDistance != 0;
  globals.fogStart = globals.fogOn ? d.fogStartDistance : 0;
  globals.fogEnd = d.fogEndDistance != 0 ? d.fogEndDistance : 8.0f;
  return globals;
}

CGroundExtent C3DCity::ComputeGroundExtent(const std::array<float, 6>& layoutBox, float margin) {
  m_ground = GroundExtentOf(GetBoundingBox(), layoutBox, margin);
  return m_ground;
}

CGroundExtent C3DCity::GroundExtentOf(const std::array<float, 6>& city, const std::array<float, 6>& layoutBox,
                                      float margin) {
  CGroundExtent ground;
  auto axis = [&](int i, float& extent, float& centre) {
    const float own = city[i + 3] - city[i];
    const float layout = layoutBox[i + 3] - layoutBox[i];
    // The margin counts only when the layout is larger, and it extends the maximum side. A city
    // from 0 to 10 and a layout from -5 to 15 with margin 4 give extent 24 and centre -5 + 12 = 7.
    // On equal sizes the city's own box is used.
    if (layout > own) {
      extent = layout + (margin > 0 ? margin : 0);
      centre = layoutBox[i] + extent * 0.5f;
    } else {
      extent = own;
      centre = city[i] + extent * 0.5f;
    }
  };
  axis(0, ground.width, ground.centreX);
  axis(2, ground.depth, ground.centreZ);
  return ground;
}

void C3DCity::UpdateFocusTime(float seconds, int focusQuadId, bool live) {
  // The call that brings a new focus adds no time: at 0.1 s a frame, a quad focused for three
  // frames has 0, 0.1, then 0.2. No focus (0) restarts on each call.
  if (focusQuadId == 0 || focusQuadId != m_focusQuadId) {
    m_focusQuadId = focusQuadId;
    m_focusTime = 0;
    return;
  }
  // A live quad keeps the time it has gathered; it just stops growing.
  if (!live) m_focusTime += seconds;
}

void C3DCity::AccumulateFrameTimes(const std::array<float, 4>& durations) {
  for (std::size_t i = 0; i < durations.size(); ++i) m_frameTimes[i] += durations[i];
}

void C3DCity::SetQuadObject(int quadId, const boost::shared_ptr<C3DObject>& object) {
  // The map holds weak pointers, so an entry does not keep its object alive and users must lock it
  // first, as SetQuadMaterial does.
  m_quadObjects[quadId] = object;
  ++m_quadObjectsStamp;
}

void C3DCity::ClearQuadObjects() {
  m_quadObjects.clear();
  ++m_quadObjectsStamp;
}

bool C3DCity::SetQuadMaterial(int skinId, const boost::shared_ptr<C3DMaterial>& material) {
  std::vector<CCityQuad*> quads;
  // False means no quad shows the skin. Quads whose object is missing or already gone are skipped
  // below, and the result is still true.
  if (!GetSkinQuads(skinId, quads) || quads.empty()) return false;
  // A null material counts as not opaque, so the flag bit is cleared for it.
  const bool opaque = material && C3DMaterial::IsOpaqueFormat(material->GetImageInfo().Format);
  for (CCityQuad* quad : quads) {
    auto found = m_quadObjects.find(quad->quadId);
    if (found == m_quadObjects.end()) continue;
    boost::shared_ptr<C3DObject> object = found->second.lock();
    if (!object) continue;
    // The build's default material is a plain pointer that would win over the page.
    object->m_stage0Material = nullptr;
    object->m_stage0 = material;
    if (opaque) object->m_renderFlags |= 0x80;
    else object->m_renderFlags &= ~0x80u;
  }
  return true;
}

bool C3DCity::IsSlotCancelled(int slotNumber) {
  // A number outside the table counts as cancelled: with four slots, 0 and 5 do, while 4 reads the
  // entry at index 3.
  if (slotNumber < 1 || slotNumber > m_slots->count()) return true;
  return m_slots->slot(slotNumber - 1).send != 0;
}

std::uint32_t C3DCity::FindPageTextureKey(int quadId) {
  CSkinInfo* skin = nullptr;
  // 0 is the answer for no record, and a job id of zero or less gives it too; a negative id would
  // otherwise become a huge unsigned key.
  if (!FindLoadedCityItem(quadId, skin) || !skin || skin->jobId <= 0) return 0;
  return static_cast<std::uint32_t>(skin->jobId);
}

bool C3DCity::IsStillWaiting(std::uint32_t key, int quadId) {
  return CGenerateQuadPool::GetInstance()->IsItemValidForSkinId(static_cast<int>(key), quadId);
}

int C3DCity::PageTextureState(std::uint32_t key) {
  return CGenerateQuadPool::GetInstance()->GetItemState(static_cast<int>(key));
}

void C3DCity::SetPageTextureState(std::uint32_t key, int state) {
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  const int id = static_cast<int>(key);
  switch (state) {
    case CGeneratorManager::kBeingFilled:
      m_slots->imageApplied() = true;
      pool.MarkImageArriving(id);
      break;
    case CGeneratorManager::kDone: {
      // The record is marked stored before the wake, so the build worker finds it in that state.
      pool.MarkImageStored(id);
      // The texture is built by the build worker, which only this wakes.
      pool.AskWake(kJobBuild);
      break;
    }
    default:
      pool.ResetItemToIdle(id);
      break;
  }
}

bool C3DCity::ApplyPageResult(std::uint32_t key, const PageResult& result) {
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  const int id = static_cast<int>(key);
  CSkinInfo* skin = nullptr;
  {
    // The lock covers only the look-up and is released before the pixels are copied, so the
    // records are not held up by the copy.
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadSlot* item = pool.Find(id);
    // A record that is gone, has no skin or is in another state refuses the picture.
    if (!item || item->state != 5 || !item->item) return false;
    skin = item->item;
  }
  CPageBitmapUpdate update;
  update.values[0] = static_cast<std::uint16_t>(result.left);
  update.values[1] = static_cast<std::uint16_t>(result.top);
  update.values[2] = static_cast<std::uint16_t>(result.width);
  update.values[3] = static_cast<std::uint16_t>(result.height);
  // Only S_OK itself counts as success; other success codes such as S_FALSE give 0.
  update.status = result.status == S_OK ? 1 : 0;
  update.width = skin->width;
  update.height = skin->height;
  // The picture goes straight into the record's buffer, not through a page of its own.
  const HBITMAP picture = result.picture;
  const int width = skin->width, height = skin->height;
  // The handle and the size are captured by value, so the fill does not go back to the result or
  // the skin. The bitmap itself must exist for as long as the fill can be called.
  update.fill = [picture, width, height](BYTE* page, std::size_t bytes) {
    return ReadPagePictureInto(picture, width, height, page, bytes);
  };
  return pool.AcceptBitmap(id, update);
}

void C3DCity::AddFailedPage(int quadId) { CGenerateQuadPool::GetInstance()->AddFailedQuad(quadId); }

void C3DCity::RaiseFrameUpdate() { CFrameRate::GetInstance()->WakeUp(); }

void C3DCity::PageRequestEnded(int slotNumber, std::int32_t quadId) {
  // Numbers below 1 name no slot and are dropped.
  if (slotNumber >= 1) m_slots->RequestEnded(slotNumber - 1, quadId);
}

CCityDocumentReader& GetCityDocumentReader() {
  // Made on first use and shared by successive cities, so each city sets itself as the target and
  // withdraws when it ends.
  static CCityDocumentReader reader;
  return reader;
}

void C3DCity::OnVillageReply(const VillageReply& reply) {
  Vekra::CVekEventMgr& events = *Vekra::CVekEventMgr::GetInstance();
  if (IsXMLReplyParseBusy()) {
    // While this city's own parse thread runs, the new reply is dropped and the parse goes on. If
    // the parser is busy without that thread, the text is discarded and the request ends as a
    // connection error.
    if (m_parseOwner.IsParseThreadRunning()) return;
    DiscardXmlReplyText();
    requestState = kRequestStateEnded;
    events.PostEvent(Vekra::VillageConnectionError, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
    return;
  }
  CVillageReplyFlags& flags = GetVillageReplyFlags();
  if (!reply.data.empty()) {
    // The parse can outlast this call, so the text is held by the city and not by the caller's
    // reply.
    m_replyText = reply.data;
    SetXmlDocumentKind(kXmlDocumentKindVillage);
    flags.webPage = false;
    switch (ClassifyVillageReply(m_replyText)) {
      case EVillageReply::WebPage:
        flags.webPage = true;
        // A web page is not parsed: the document kind set above is taken back and the flag alone
        // reports it.
        SetXmlDocumentKind(kXmlDocumentKindNone);
        return;
      case EVillageReply::UserGroup:
        flags.userGroupRead = false;
        SetXmlDocumentKind(kXmlDocumentKindUserGroup);
        break;
      case EVillageReply::Village:
        break;
    }
    // Set before the parse starts, since the reader may need it as soon as the other thread runs.
    // A reply without an address does not count as the server's.
    m_replies.SetReplyFromUniverseServer(
        !reply.url.empty() && CUniverse::GetInstance()->GetGroupsParams().IsServerUrl(reply.url.c_str()));
    if (!StartXMLReplyParse(m_parseOwner, m_replyText, static_cast<CCity*>(this))) {
      // Nothing that parses is a page for the web view.
      flags.webPage = true;
      SetXmlDocumentKind(kXmlDocumentKindNone);
    }
    return;
  }
  // No data and not finished means the request is still under way, so nothing changes yet.
  if (!reply.finished) return;
  requestState = kRequestStateEnded;
  if (reply.errorCode != 0) {
    pageFallback = false;
    // An error together with the second completion is reported as loaded, with the fallback and
    // web-page flags raised, and not as a connection error.
    if (reply.secondCompletion) {
      pageFallback = true;
      flags.webPage = true;
      events.PostEvent(Vekra::VillageLoaded, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
    } else {
      events.PostEvent(Vekra::VillageConnectionError, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
    }
    return;
  }
  events.PostEvent(Vekra::VillageLoaded, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
}

bool C3DCity::ParseResourceXml(const std::string& data, ResourceType type) {
  m_replyText = data;
  const int kind = XmlDocumentKindForResourceType(type);
  if (kind == kXmlDocumentKindContentChange) SkipContentChanges = false;
  // The kind must be set before the parse starts, and is put back to none when it cannot start.
  SetXmlDocumentKind(kind);
  m_parsedTypes.insert(type);
  if (StartXMLReplyParse(m_parseOwner, m_replyText, static_cast<CCity*>(this))) return true;
  SetXmlDocumentKind(kXmlDocumentKindNone);
  return false;
}

void InstallCityDocumentReader() {
  RegisterCityXmlNameTables();
  CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
}

CThumbnailCache& C3DCity::ThumbnailCache() {
  if (!m_thumbnailCache) {
    m_thumbnailTextures = std::make_unique<CEngineThumbnailTextures>();
    m_thumbnailTextures->city = this;
    // The base is copied when the cache is first made, so a later change of thumbnailBase does not
    // reach these textures.
    m_thumbnailTextures->base = thumbnailBase;
    // The cache is built on the textures object, which therefore has to exist first; its member is
    // also declared first, so the cache is destroyed before it.
    m_thumbnailCache = std::make_unique<CThumbnailCache>(*m_thumbnailTextures);
    // Run before a save, so that pages still in work are finished first.
    m_thumbnailCache->beforeSave = [this] { FinishPagesKeepingShown(); };
  }
  return *m_thumbnailCache;
}

CEngineThumbnailTextures& C3DCity::ThumbnailTextures() {
  (void)ThumbnailCache();
  return *m_thumbnailTextures;
}
