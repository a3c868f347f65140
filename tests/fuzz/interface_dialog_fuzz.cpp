// An in-scene dialog built from an interface definition a server sent, as the kind the document
// names (a generic interface, the splash page, the group chat, the buddy list). The live dialog is built with its texts, images, triggers
// and on-load actions, the mouse is moved and clicked across it, and it is torn down.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "if3d/action_manager.h"
#include "if3d/manager.h"
#include "if3d/onload_events.h"
#include "if3d/text_manager.h"
#include "ifd/ifd_xml_parser.h"
#include "ifd/interface_mgr.h"
#include "platform/input/input.h"

namespace {

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND View() {
  static const HWND view = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ViewProc;
    wc.lpszClassName = L"VekFuzzInterfaceView";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"VekFuzzInterfaceView", L"", WS_OVERLAPPED, 0, 0, 1024, 768, nullptr, nullptr, nullptr,
                           nullptr);
  }();
  return view;
}

LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader takes a document only into a definition of the kind it names.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<IFD::CInterfaceMgr> parsed;
  for (const IFD::IFInterfaceType kind : {IFD::IFGeneric, IFD::IFSplashPage, IFD::IFGroupChat, IFD::IFBuddies}) {
    auto candidate = std::make_unique<IFD::CInterfaceMgr>(40, kind);
    CString error;
    if (CIFDXMLParser::GetInstance()->Parse(text, candidate.get(), &error, nullptr, nullptr)) {
      parsed = std::move(candidate);
      break;
    }
  }
  if (!parsed) return 0;
  IFD::CInterfaceMgr& definition = *parsed;
  const IFD::IFInterfaceType kind = definition.GetType();

  const HWND view = View();
  plat::input::ResetInputState();
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  manager->DisableDefaultImageTexture();
  std::uint32_t record = 0;
  switch (kind) {
    case IFD::IFSplashPage: manager->DoCreateSplash(view, &definition); break;
    case IFD::IFGroupChat: manager->DoCreateGroups(view, &definition); break;
    case IFD::IFBuddies: manager->DoCreateBuddies(view, &definition); break;
    default: record = manager->DoCreate(view, &definition); break;
  }
  // Across the window and the dialog's own rectangle, whatever the definition claims it is.
  const int xs[] = {0, 5, 512, 1023, definition.PosX, definition.PosX + definition.Width / 2};
  const int ys[] = {0, 5, 384, 767, definition.PosY, definition.PosY + definition.Height / 2};
  for (const int x : xs) {
    for (const int y : ys) {
      SendMessageW(view, WM_MOUSEMOVE, 0, At(x, y));
      SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
      SendMessageW(view, WM_LBUTTONUP, 0, At(x, y));
    }
  }
  SendMessageW(view, WM_KEYDOWN, VK_TAB, 0);
  SendMessageW(view, WM_CHAR, 'a', 0);
  (void)manager->DoUpdateById(40);
  if (record != 0) (void)manager->DoDestroy(record, true);
  IF3D::CManager::DestroyInstance();
  IF3D::COnLoadEventManager::DestroyInstance();
  IF3D::CTextManager::DestroyInstance();
  IF3D::CActionManager::DestroyInstance();
  return 0;
}
