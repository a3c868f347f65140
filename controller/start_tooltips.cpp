/*
 * Fills the main tooltip box with one of two fixed looks, picked by text index, and centres it on
 * a fixed x from an estimated text width. The box belongs to the tooltips manager, so without a
 * manager or a box, showing and hiding do nothing.
 */
#include "controller/start_tooltips.h"

#include "app/main_view_utils.h"
#include "controller/vek_toolbars.h"
#include "dialogs/tooltip_box.h"
#include "dialogs/tooltips_mgr.h"
#include "events/vek_event_mgr.h"

namespace {

struct StartTooltipLook {
  const wchar_t* text;  // the program's English text when the text table has none
  int unitsPerChar;
  int top, height;
  Gdiplus::ARGB fill, textColour, border;
  int extraFontSize;
};

constexpr int kCentreX = 512;

CTooltipBoxDlg* MainBox() {
  if (!Vekra::CTooltipsMgr::HasInstance()) return nullptr;
  return Vekra::CTooltipsMgr::GetInstance()->MainTooltipBox();
}

}  // namespace

void DoShowStartTooltip(int index) {
  static constexpr StartTooltipLook kMove{L"Click anywhere on\\nthe ground to move.", 5, 238, 60,
                                          0xFFFFFF64u, 0xFF000000u, 0xFF646440u, 6};
  static constexpr StartTooltipLook kStop{L"Click on ground to stop.", 6, 658, 30,
                                          0xFFFFFFC4u, 0xFF000000u, 0xFF646464u, 0};
  if (index != kStartTooltipMove && index != kStartTooltipStop) return;
  CTooltipBoxDlg* box = MainBox();
  if (!box) return;
  const StartTooltipLook& look = index == kStartTooltipMove ? kMove : kStop;
  // Hidden first, so the old tooltip is not seen taking on the new text, colours and place.
  box->DoHide();
  CString text;
  if (!LoadStringByIndex(index, text) || text.IsEmpty()) text = look.text;
  box->SetText(text);
  box->SetColors(look.fill, look.textColour, look.border);
  const CVekInterfaceDefs* defs = CVekInterfaceDefs::GetInstance();
  box->SetFont(defs->FontFace(), defs->TextSize() + look.extraFontSize);
  // The width is an estimate from the character count, not a measurement. The built-in stop text
  // has 24 characters at 6 units each, so it is 144 wide and starts at 512 - 72 = 440. A longer
  // text from the table widens the box on both sides.
  const int width = text.GetLength() * look.unitsPerChar;
  const int left = kCentreX - width / 2;
  box->SetTextRect(POINT{left, look.top}, SIZE{width, look.height});
  if (index == kStartTooltipMove)
    box->SetPointer(true, POINT{left + width / 5, 297}, POINT{left + width / 2, 297}, POINT{left + width / 5, 547});
  else
    box->SetPointerVisible(false);
  box->DoShow();
  if (index == kStartTooltipStop)
    Vekra::CVekEventMgr::GetInstance()->PostDefaultEvent(Vekra::HideStartToolTip, Vekra::VEK_LIST_BOTH);
}

void HideMainTooltipWindow() {
  if (CTooltipBoxDlg* box = MainBox()) box->DoHide();
}
