/*
 * Keeps the target of the next load and the order in which an old load stops and a new one starts.
 * A setter stores its target, lets NoteStop deal with the load under way, then has Started post
 * the request event. EndLoad, Reset and Clear close a load in different ways, and m_stopFirst
 * tells EndLoad whether the ending load had been asked to stop. NoteStop must run before Started,
 * because it judges the old load by m_active.
 */
#include "app/loading_state.h"

#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "events/hl_event_types.h"
#include "events/vek_event_mgr.h"

namespace {

bool Queued(std::int32_t code) {
  return Vekra::CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, Vekra::VEK_LIST_BOTH);
}


void Store(std::unique_ptr<CString>& slot, const CString& text) {
  if (!slot) slot = std::make_unique<CString>();
  *slot = text;
}

// Without a stored text the caller's string stays as it was, so callers should set it beforehand.
void CopyOut(const std::unique_ptr<CString>& slot, CString* text) {
  if (slot && text) *text = *slot;
}

}  // namespace

void CLoadingState::NoteStop(bool postStop) {
  // A stop may wait as a process event or as an HL event; both are looked for, so that no second
  // one is posted.
  if (Queued(Vekra::StopLoading) || Vekra::GetHLEventQueuedCount(Vekra::HLE_StopLoading) > 0) {
    m_stopFirst = true;
  } else if (postStop && m_active) {
    PostProcessEvent(Vekra::StopLoading);
    m_stopFirst = true;
  }
}

void CLoadingState::Started(int type, int requestCode, bool outOfCity) {
  m_type = type;
  PostProcessEvent(requestCode);
  m_active = true;
  m_userStopped = false;
  m_outOfCity = outOfCity;
}

void CLoadingState::SetType1CityId(int cityId) {
  // The id is stored before the request is posted, since the event carries only a code and the
  // target is read from this record.
  m_cityId = cityId;
  m_roomId = 0;
  m_isRoom = false;
  NoteStop(true);
  Started(kCityId, Vekra::RequestCityLoad, !InCity);
}

void CLoadingState::SetType2RoomId(int roomId) {
  m_roomId = roomId;
  m_isRoom = true;
  // A room target does not post a stop; it only notes one already queued.
  NoteStop(false);
  Started(kRoomId, Vekra::RequestVillageTemplateCityLoad, true);
}

void CLoadingState::SetType3Url(const CString& url) {
  Store(m_url, url);
  m_type = kUrl;
  NoteStop(true);
  Started(kUrl, Vekra::RequestLoad, !InCity);
}

void CLoadingState::SetType4FileUrl(const CString& fileUrl) {
  Store(m_fileUrl, fileUrl);
  NoteStop(false);
  Started(kVillageFile, Vekra::RequestVillageFile, !InCity);
}

void CLoadingState::SetType5VillageUrl(const CString& villageUrl) {
  Store(m_villageUrl, villageUrl);
  NoteStop(false);
  Started(kVillageUrl, Vekra::RequestVillageURL, !InCity);
}

void CLoadingState::GetPending(int* id, CString* text, bool* active) const {
  if (active) *active = m_active;
  if (m_active) {
    if (id) *id = 0;
    switch (m_type) {
      case kCityId:
        if (id) *id = m_cityId;
        break;
      case kRoomId:
        if (id) *id = m_roomId;
        // A room gives its id and also the village URL, if SetType5VillageUrl ever stored one.
        CopyOut(m_villageUrl, text);
        break;
      case kUrl: CopyOut(m_url, text); break;
      case kVillageFile: CopyOut(m_fileUrl, text); break;
      case kVillageUrl: CopyOut(m_villageUrl, text); break;
      default: break;
    }
  } else if (m_hasLast) {
    if (id) *id = m_lastId;
    if (m_lastIsRoom) CopyOut(m_url, text);
  }
}

void CLoadingState::GetUrl(CString* text) const { CopyOut(m_url, text); }
void CLoadingState::GetFileUrl(CString* text) const { CopyOut(m_fileUrl, text); }
void CLoadingState::GetVillageUrl(CString* text) const { CopyOut(m_villageUrl, text); }

void CLoadingState::EndLoad() {
  m_outOfCity = true;
  m_lastId = 0;
  m_hasLast = false;
  m_lastIsRoom = false;
  if (m_stopFirst) {
    // The stopped load ends here; the target set after it waits in its request event.
    const bool newTargetQueued = Queued(Vekra::RequestVillageTemplateCityLoad) || Queued(Vekra::RequestCityLoad) ||
                                 Queued(Vekra::RequestVillageURL) || Queued(Vekra::RequestVillageFile) ||
                                 Queued(Vekra::RequestLoad);
    // Say city 7 is set while another load runs: a stop and RequestCityLoad are queued. When the
    // old load ends, the queued request keeps the record active, so city 7 stays the target.
    if (!newTargetQueued) m_active = false;
    m_stopFirst = false;
  } else {
    m_type = kNone;
    m_active = false;
    m_isRoom = false;
  }
}

void CLoadingState::Reset() {
  m_stopFirst = false;
  m_type = kNone;
  m_active = false;
  // m_isRoom picks which id is remembered, so it must be read before it is cleared below.
  if (m_isRoom) {
    m_lastId = m_roomId;
    m_lastIsRoom = true;
  } else {
    m_lastId = m_cityId;
    m_lastIsRoom = false;
  }
  m_hasLast = true;
  m_spare = 0;
  m_isRoom = false;
  m_outOfCity = false;
  m_failed = false;
  m_fallbackStarted = false;
  m_failedId = 0;
}

// Unlike Reset, this leaves the last target and the failure fields alone.
void CLoadingState::Clear() {
  m_stopFirst = false;
  m_type = kNone;
  m_active = false;
  m_isRoom = false;
}

void CLoadingState::SetFailed(int id) {
  m_failed = true;
  m_failedId = id;
}

// Never destroyed: the controller's shut-down work at exit (the visit's end and the city's exit
// record) reads the pending load after this file's statics would be gone.
CLoadingState& GetLoadingState() {
  static CLoadingState* const state = new CLoadingState();
  return *state;
}
