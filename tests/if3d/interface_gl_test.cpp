// The first whole interface: a definition read from interface XML, built by the live manager on a
// view window, drawn headless; a click sent to the view reaches the owner's callback with the
// link id and the click's action swaps the image look. Both pictures match their references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "city/world.h"
#include "engine/material_manager.h"
#include "if3d/default_dialog.h"
#include "if3d/manager.h"
#include "if3d/trigger_manager.h"
#include "ifd/ifd_xml_parser.h"
#include "ifd/interface_mgr.h"
#include "net/vek_resource.h"
#include "platform/input/input.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

constexpr unsigned kWholeInterface = 21;
constexpr ResourceType kWholeTextureType = 36;  // code 20004

LRESULT CALLBACK WholeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

ResourceTypeSet WholeSetWith(ResourceType type) {
  for (ResourceTypeSet set = 0; set < ResourceTypeSetEnd; ++set) {
    ResourceTypeSetRecord record;
    if (!GetResourceTypeSet(set, record)) continue;
    for (ResourceType member : record.types)
      if (member == type) return set;
  }
  return ResourceTypeSetEnd;
}

class InterfaceGlTest : public d3d8gltest::GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    plat::input::ResetInputState();
    C3DWorld::GetInstance()->SetDevice(device);
    C3DWorld::GetInstance()->GetMaterialManagers().AddManager(5);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &WholeViewProc;
    wc.lpszClassName = L"VekInterfaceGlView";
    RegisterClassW(&wc);
    m_view = CreateWindowExW(0, L"VekInterfaceGlView", L"", WS_OVERLAPPED, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(m_view, nullptr);
  }
  void TearDown() override {
    IF3D::CManager::DestroyInstance();
    IF3D::CTriggerManager::DestroyInstance();
    C3DWorld::GetInstance()->GetRenderQueue().ClearPureList();
    if (IsWindow(m_view)) DestroyWindow(m_view);
    C3DWorld::GetInstance()->SetDevice(nullptr);
    device->SetStreamSource(0, nullptr, 0);
    device->SetTexture(0, nullptr);
    GlDeviceTest::TearDown();
  }
  plat::d3d8::RgbaImage Draw() {
    BeginFrame();
    EXPECT_EQ(C3DWorld::GetInstance()->GetRenderQueue().Render(device), S_OK);
    return EndFrame();
  }

  HWND m_view = nullptr;
};

TEST_F(InterfaceGlTest, AClickReachesTheOwnerAndSwapsTheImage) {
  auto definition = std::make_unique<IFD::CInterfaceMgr>(kWholeInterface, IFD::IFGeneric);
  CString error;
  ASSERT_TRUE(CIFDXMLParser::GetInstance()->Parse(
      vektest::ReadFile(vektest::FixturePath("if3d/interface.xml")), definition.get(), &error, nullptr, nullptr))
      << error.GetString();
  ASSERT_TRUE(definition->GetRMI()->SetResourceTypeSet(WholeSetWith(kWholeTextureType), true));
  CVekResourceMgr* textures = definition->GetRMI()->GetManager(kWholeTextureType);
  ASSERT_NE(textures, nullptr);
  for (const auto& [id, file] : {std::pair{1, "if3d/red16.png"}, std::pair{2, "if3d/green16.png"}}) {
    const std::string bytes = vektest::ReadFile(vektest::FixturePath(file));
    ASSERT_NE(textures->AddFromMemory(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<LONG>(bytes.size()),
                                      id, L""),
              nullptr);
  }

  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  const std::uint32_t record = manager->DoCreate(m_view, definition.get());
  ASSERT_NE(record, 0u);
  std::vector<std::int32_t> links;
  manager->SetDialogCallback(
      record,
      [&links](std::int32_t event, void*, std::int32_t, C3DInterfaceControl*, std::uint32_t) {
        links.push_back(event);
        return 0;
      },
      0);

  using d3d8gltest::ColorNear;
  using d3d8gltest::PixelAt;
  const plat::d3d8::RgbaImage before = Draw();
  EXPECT_TRUE(ColorNear(PixelAt(before, 30, 20), {220, 30, 30, 255}, 12)) << "the red panel";
  EXPECT_TRUE(d3d8gltest::MatchesReference(before, "if3d_interface_before.png", 12, 24));

  SendMessageW(m_view, WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
  SendMessageW(m_view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20));
  SendMessageW(m_view, WM_LBUTTONUP, 0, MAKELPARAM(30, 20));
  EXPECT_EQ(links, std::vector<std::int32_t>{5}) << "group_create";

  const plat::d3d8::RgbaImage after = Draw();
  EXPECT_TRUE(ColorNear(PixelAt(after, 30, 20), {30, 200, 60, 255}, 12)) << "the green panel";
  EXPECT_TRUE(d3d8gltest::MatchesReference(after, "if3d_interface_after.png", 12, 24));
  EXPECT_FALSE(ColorNear(PixelAt(before, 30, 20), PixelAt(after, 30, 20), 12));
}

}  // namespace
