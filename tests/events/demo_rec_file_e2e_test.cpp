// A .rec file written by the demo recorder, read by an independent reader in Python: every line
// ends in CR LF, there is no other LF (a text's own line ends are lone CRs), the text is UTF-8,
// and each line splits into the fields the format gives.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "events/demo_input.h"
#include "events/demo_player.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* kReader = R"PY(
import sys
data = open(sys.argv[1], 'rb').read()
assert data.endswith(b'\r\n'), 'no CR LF at the end'
body = data[:-2]
lines = body.split(b'\r\n')
for line in lines:
    assert b'\n' not in line, 'stray line end in %r' % line
for line in lines:
    text = line.decode('utf-8').replace('\r', '/')
    code = int(text.split(',')[0])
    fields = text.split(',', {13: 2, 5: 5}.get(code, -1))
    print('|'.join(fields))
)PY";

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot start";
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  if (pclose(pipe) != 0) out += "[failed]";
  return out;
}

TEST(DemoRecFile, LinesEndInCrLfForAnIndependentReader) {
  vektest::TempDir home;
  setenv("VEK_HOME", home.str().c_str(), 1);
  auto& rec = GetDemoRecorder();
  rec.StartOrResumeRecording(L"e2e.rec");
  rec.AddShowTooltip(L"Caf\u00e9, 5%", 430, 300, 200, 60);
  DemoFrameCounter += 100;
  rec.AddHideTooltip();
  rec.AddShowTooltip(L"A short Vek demo is about to start.\nThe demo will pause\r\nyour mouse", 1, 2, 3, 4);
  rec.AddCityUrlCommand(12, true);
  rec.AddGoToLocation({2.345f, 0, 1.005f}, {1, 2, 3}, false);
  rec.StopRecording();
  Vekra::CHLEventsMgr::DestroyInstance();
  unsetenv("VEK_HOME");

  vektest::WriteFile(home / "reader.py", kReader);
  const std::string out = RunCommand("python3 '" + (home / "reader.py").string() + "' '" + (home / "e2e.rec").string() + "' 2>&1");
  EXPECT_EQ(out,
            "0|391100|0|0|0|0\n"
            "8|0|430|300|200|60|255|255|196|64|64|64|0|0|0|0|Caf\u00e9| 5%\n"
            "9|100\n"
            "8|100|1|2|3|4|255|255|196|64|64|64|0|0|0|0|A short Vek demo is about to start./The demo will pause/your mouse\n"
            "13|100|VekCity:12/RefreshCity:0/CamPosUse:1\n"
            "14|100|0|2.35|0.00|1.00|1.00|2.00|3.00\n"
            "15|100\n"
            "1|100\n");

  // The player takes the file back whole, the text with its own line ends.
  ASSERT_TRUE(GetPlayBack().LoadRecordingFromText(vektest::ReadFile(home / "e2e.rec")));
  const auto& tip = static_cast<const CRecordShowTooltip&>(*DemoRecords.at(3));
  EXPECT_EQ(tip.text.str(), L"A short Vek demo is about to start.\nThe demo will pause\nyour mouse\n");
  GetPlayBack().Stop();
  Vekra::CHLEventsMgr::DestroyInstance();
}

}  // namespace
