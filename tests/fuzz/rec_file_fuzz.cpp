// Demo recordings (.rec files, local or a city's resource): loaded by the player, then played
// for a few frames with a load and an arrival reported, so the loop, delay and skip paths run on
// whatever the file holds. The tooltip bubble is attached as in the browser: every tooltip record
// played is laid out and drawn.
#include <cstdint>
#include <string_view>

#include "dialogs/tooltip_box.h"
#include "events/demo_input.h"
#include "events/demo_player.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"

namespace {

CDemoTooltipWindow* Bubble() {
  static CTooltipBoxDlg* const box = new CTooltipBoxDlg();
  static CDemoTooltipBox* const bubble = new CDemoTooltipBox(box);
  return bubble;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetDemoViewHooks({&Bubble, nullptr});
  CPlayBack& player = GetPlayBack();
  if (player.LoadRecordingFromText(std::string_view(reinterpret_cast<const char*>(data), size))) {
    RecorderMode = 2;
    for (int frame = 0; frame < 64 && RecorderMode == 2; ++frame) {
      RecorderFrameTick();
      if (frame == 8) player.OnLoadFinished();
      if (frame == 16) player.DoReactOnStop({}, {});
    }
    player.Stop();
  }
  RecorderMode = 0;
  DemoFrameCounter = 0;
  DemoRecordIndex = 0;
  DemoRecords.clear();
  player = CPlayBack();
  DemoInput() = CDemoInputState{};
  Vekra::CVekEventMgr::DestroyInstance();
  Vekra::CHLEventsMgr::DestroyInstance();
  return 0;
}
