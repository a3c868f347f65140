// Storage files: the binary format read back and handed to the event queue's loader (the queue a
// recording keeps), and the text format's header check.
#include <cstdint>
#include <string>

#include "events/file_storage.h"
#include "events/hl_events_mgr.h"
#include "events/hl_events_recorder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Reads every element the way the loaders do, nested boxes included.
void Walk(Vekra::CVekIOStorageBox& box, int depth) {
  box.Rewind();
  while (!box.AtEnd() && depth < 80) {
    std::unique_ptr<Vekra::CVekIOStorageBox> nested;
    if (box.ReadBox(&nested) && nested) {
      Walk(*nested, depth + 1);
      continue;
    }
    CString text;
    (void)box.ReadString(&text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = vekfuzz::WriteInput("storage.bin", data, size).string();
  const CString name(path.c_str());

  Vekra::CVekIOBinFileStorage binary;
  binary.SetFileName(name);
  if (binary.Load()) {
    Vekra::CVekIOStorageBox* box = binary.GetBox();
    auto events = box->Clone();
    events->Rewind();
    Vekra::CHLEventsMgr* manager = Vekra::CHLEventsMgr::GetInstance();
    (void)manager->Load(events.get());
    manager->ClearQueue();
    // The same file as an event recording.
    auto recording = box->Clone();
    recording->Rewind();
    (void)Vekra::CHLEventsRecorder::GetInstance()->LoadFrom(recording.get());
    Vekra::CHLEventsRecorder::GetInstance()->Clear();
    Walk(*box, 0);
  }

  Vekra::CVekIOTextFileStorage text;
  text.SetFileName(name);
  (void)text.Load();
  return 0;
}
