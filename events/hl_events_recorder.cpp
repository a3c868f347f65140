/*
 * Keeps copies of dispatched events in a store sorted by millisecond offset and moves that store
 * to and from storage boxes. StartRecording registers OnRecorderEvent, which feeds OnEvent until
 * SaveRecording writes the files and unregisters it. m_startTime is both the zero point of the
 * offsets and the running flag, with 0 meaning idle. ReplayRecording refills the same store from
 * the binary file, replacing what was there, and posts its events through CHLEventsMgr.
 */
#include "events/hl_events_recorder.h"

#include <algorithm>

#include "events/file_storage.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "platform/fs/fs.h"

namespace Vekra {

CString ResolveRecorderFileName(const wchar_t* name) {
  if (!name || !*name) return CString();
  const std::wstring text(name);
  if (text.find_first_of(L"/\\") != std::wstring::npos) return CString(name);
  const std::wstring home = plat::VekHome();
  if (home.empty()) return CString();  // nowhere safe to put it
  return CString((home + L"/" + text).c_str());
}

void OnRecorderEvent(CHLEvent* event) { CHLEventsRecorder::GetInstance()->OnEvent(event); }

void CHLEventsRecorder::StartRecording() {
  if (m_startTime != 0) return;
  Clear();
  m_startTime = HLEventClockNow();
  CHLEventsMgr::GetInstance()->AddListenerForAll(&OnRecorderEvent, true);
}

void CHLEventsRecorder::OnEvent(CHLEvent* event) {
  if (!event) return;
  // The end marker becomes a posted StopRecording and returns early, so it never enters the store.
  if (event->GetId() == HLE_Int_HLEPlaybackEnded) {
    CVekEventMgr::GetInstance()->PostEvent(Vekra::StopRecording, false, 0, 0, VEK_LIST_BOTH);
    return;
  }
  auto copy = std::make_unique<CHLEvent>(*event);
  copy->SetOrigin(HLE_ORIGIN_RECORDER);
  // A multimap keeps several events of the same millisecond, in order of arrival.
  m_store.emplace(HLEventClockNow() - m_startTime, std::move(copy));
}

void CHLEventsRecorder::SaveRecording() {
  if (m_startTime <= 0) return;
  SaveToFiles(ResolveRecorderFileName(kHLEventsRecBinFile), ResolveRecorderFileName(kHLEventsRecTextFile));
  m_startTime = 0;
  CHLEventsMgr::GetInstance()->RemoveListener(&OnRecorderEvent);
}

void CHLEventsRecorder::SaveToFiles(const wchar_t* binFileName, const wchar_t* textFileName) {
  CVekIOBinFileStorage bin;
  bin.SetFileName(binFileName);
  SerializeTo(bin.GetBox());
  (void)bin.Save();
  CVekIOTextFileStorage text;
  text.SetFileName(textFileName);
  SerializeTo(text.GetBox());
  (void)text.Save();
}

bool CHLEventsRecorder::SerializeTo(CVekIOStorageBox* box) const {
  if (!box) return false;
  // Layout: the count, then for each event its offset and a nested box. Each append stands before
  // `&& ok`, so it still runs after an earlier failure and the order of the elements holds.
  bool ok = box->AppendInt(static_cast<std::int32_t>(m_store.size()));
  for (const auto& [offset, event] : m_store) {
    ok = box->AppendInt64(offset) && ok;
    auto nested = box->NewBox();
    if (!nested) return false;
    event->Serialize(nested.get());
    ok = box->AppendBox(std::move(nested)) && ok;
  }
  return ok;
}

bool CHLEventsRecorder::LoadFrom(CVekIOStorageBox* box) {
  Clear();
  if (!box) return false;
  std::int32_t count = 0;
  // A box without a count is taken as an empty recording, not as an error.
  if (!box->ReadInt(&count)) return true;
  bool ok = true;
  // A count beyond the elements present reads nothing more: stop at the box's end.
  for (std::int32_t i = 0; i < count; ++i) {
    if (box->AtEnd()) return false;
    std::int64_t offset = 0;
    ok = box->ReadInt64(&offset) && ok;
    std::unique_ptr<CVekIOStorageBox> nested;
    if (!box->ReadBox(&nested) || !nested) {
      ok = false;
      continue;
    }
    auto event = std::make_unique<CHLEvent>();
    if (event->Deserialize(nested.get())) {
      // A damaged offset cannot push the replay out of reach or past the clock's range.
      offset = std::clamp<std::int64_t>(offset, 0, CHLEventsMgr::kMaxLoadedOffsetMs);
      m_store.emplace(offset, std::move(event));
    }
  }
  return ok;
}

void CHLEventsRecorder::LoadFile(const wchar_t* fileName) {
  CVekIOBinFileStorage storage;
  storage.SetFileName(fileName);
  (void)storage.Load();  // a missing or foreign file leaves the root box empty
  LoadFrom(storage.GetBox());
}

bool CHLEventsRecorder::ReplayRecording() {
  auto* mgr = CHLEventsMgr::GetInstance();
  mgr->AddListener(&OnRecorderEvent, HLE_Int_HLEPlaybackEnded);
  LoadFile(ResolveRecorderFileName(kHLEventsRecBinFile));
  const std::int64_t now = HLEventClockNow();
  std::int64_t last = 0;
  for (auto it = m_store.begin(); it != m_store.end();) {
    // Ids from HLE_EXTMAX up leave the store unposted; `last` stays at the last posted event, so
    // they do not delay the end.
    if (it->second->GetId() >= HLE_EXTMAX) {
      it = m_store.erase(it);
      continue;
    }
    mgr->PostEventAt(std::make_unique<CHLEvent>(*it->second), now + it->first);
    last = it->first;
    ++it;
  }
  auto end = std::make_unique<CHLEvent>(HLE_Int_HLEPlaybackEnded);
  end->SetOrigin(HLE_ORIGIN_RECORDER);
  // With events at 0 and 400 ms the end marker is posted at now + 410; with none, at now + 10.
  mgr->PostEventAt(std::move(end), now + last + 10);
  return true;
}

void CHLEventsRecorder::Clear() { m_store.clear(); }

}  // namespace Vekra
