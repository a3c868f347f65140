// Recorded high-level-event files (the recorder's binary file in the program's data folder): the
// file is replayed as the browser replays it, every due event delivered to a listener that reads
// its parameters, until the end of the replay arrives. What loads must also save and load again
// to the same recording.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "events/file_storage.h"
#include "events/hl_events_mgr.h"
#include "events/hl_events_recorder.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "platform/text/cstring.h"
#include "platform/time/time.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool g_ended = false;

void ReadEveryParameter(Vekra::CHLEvent* event) {
  if (event->GetId() == Vekra::HLE_Int_HLEPlaybackEnded) g_ended = true;
  for (const auto& [name, value] : event->GetParams()) {
    double d = 0;
    float f = 0;
    std::int64_t big = 0;
    std::int32_t small = 0;
    CString text;
    (void)event->GetParamDouble(name.str().c_str(), &d);
    (void)event->GetParamFloat(name.str().c_str(), &f);
    (void)event->GetParamInt64(name.str().c_str(), &big);
    (void)event->GetParamInt(name.str().c_str(), &small);
    (void)event->GetParamString(name.str().c_str(), &text);
    std::vector<std::uint8_t> bytes;
    if (value) (void)value->GetBin(&bytes);
  }
}

struct Entry {
  std::int64_t offset;
  std::int32_t id;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const Vekra::CHLEventsRecorder& recorder) {
  std::vector<Entry> out;
  for (const auto& [offset, event] : recorder.GetStore()) out.push_back({offset, event->GetId()});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Vekra;
  // A clock of its own for each input: one kept across inputs ran past the end of its range.
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  static const std::wstring file = [] {
    (void)vekfuzz::WorkFolder();
    return std::wstring(ResolveRecorderFileName(kHLEventsRecBinFile).str());
  }();
  static const std::string path(file.begin(), file.end());
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);

  CHLEventsRecorder* recorder = CHLEventsRecorder::GetInstance();
  recorder->LoadFile(file.c_str());
  const std::vector<Entry> loaded = Entries(*recorder);
  CVekIOBinFileStorage again;
  again.SetFileName((file + L".again").c_str());
  if (!recorder->SerializeTo(again.GetBox()) || !again.Save()) std::abort();
  CVekIOBinFileStorage reread;
  reread.SetFileName((file + L".again").c_str());
  if (!reread.Load() || !recorder->LoadFrom(reread.GetBox()) || Entries(*recorder) != loaded) std::abort();

  CHLEventsMgr* events = CHLEventsMgr::GetInstance();
  events->AddListenerForAll(&ReadEveryParameter, false);
  g_ended = false;
  RecorderMode = 6;
  (void)recorder->ReplayRecording();
  // Every offset is bounded by the loader, so one step past the longest reaches the end.
  for (int frame = 0; frame < 4 && !g_ended; ++frame) {
    clock.AdvanceMs(CHLEventsMgr::kMaxLoadedOffsetMs / 2 + 20);
    CHLEventMsgFlow::GetInstance()->PumpEvents();
  }
  if (!g_ended) std::abort();
  RecorderMode = 0;
  recorder->Clear();
  CHLEventsMgr::DestroyInstance();
  CHLEventsRecorder::DestroyInstance();
  CVekEventMgr::DestroyInstance();
  return 0;
}
