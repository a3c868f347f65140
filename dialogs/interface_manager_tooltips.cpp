#include "dialogs/interface_manager_tooltips.h"

#include "dialogs/tooltips_mgr.h"

namespace {

// The chat edit box's up and down keys: a hint placed below the centre, hidden by itself.
constexpr int kEditUpDownHint = 17;

}  // namespace

void FillInterfaceManagerTooltipHooks(InterfaceManagerHooks& hooks) {
  hooks.showHint = [](int kind, const CString& text) {
    Vekra::CTooltipsMgr* tooltips = Vekra::CTooltipsMgr::GetInstance();
    if (kind == kEditUpDownHint) {
      tooltips->ShowUpDownKeyInGroupEditTooltip(&text);
      return;
    }
    if (auto data = tooltips->CreateCenteredData(kind, text)) (void)tooltips->ShowTooltip(std::move(data));
  };
  hooks.hideTooltipKind = [](int kind) { Vekra::CTooltipsMgr::GetInstance()->HideTooltip(kind); };
}
