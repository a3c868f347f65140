// The map tests' fixture: the shell's state at its start and a fake city.
#pragma once

#include <gtest/gtest.h>

#include "app/main_view_state.h"
#include "app/movement.h"
#include "app/skin_images.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "tests/app/app_controller_test_host.h"
#include "tests/app/map_fixture.h"
#include "tests/support/test_support.h"

namespace maptest {

// The shell's state at its start, the default settings and the interface pictures of the program
// folder; the fake city is installed by the test.
class MapTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    ResetViewSwitchState();
    ResetMovementState();
    ResetViewInputState();
    ResetMapScreenState();
    ReleaseAllSkinImages();
    CVekSettings* settings = CVekSettings::GetInstance();
    settings->ResetSettingsToDefaults(0xFF);
    settings->SetText(VS_ProgramFolder, CString(((vektest::SourceDir() / "data").wstring() + L"\\").c_str()));
  }
  void TearDown() override {
    vektest::TestAppControllerHost().Reset();
    ResetMapScreenState();
    ResetMapTransform();
    ReleaseAllSkinImages();
    ResetShellState();
    Vekra::CHLEventsMgr::DestroyInstance();
  }

  FakeCity city;
};

}  // namespace maptest
