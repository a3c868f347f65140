/*
 * Builds a progress bar from a link and keeps what is needed to release its render item later. The
 * constructor goes through parameters, item lookup, bar, faces, caption and start value in that
 * order and stops at the first failure. The bar comes from the dialog and is not deleted here; the
 * destructor releases the render item by its id and layer.
 */
#include "if3d/progress_control.h"

#include "city/world.h"
#include "if3d/dialog.h"
#include "if3d/image.h"
#include "if3d/image_manager.h"
#include "if3d/link_params.h"
#include "if3d/progress_bar.h"
#include "if3d/text.h"
#include "if3d/text_manager.h"
#include "ifd/items.h"

namespace IF3D {

CProgressControl::CProgressControl(C3DInterfaceDialog* dialog, std::uint32_t interfaceId,
                                   const boost::shared_ptr<IFD::CLink>& link, int x, int y, int width, int height)
    : m_dialog(dialog), m_interfaceId(interfaceId) {
  if (dialog == nullptr || !ReadParams(link) || !ResolveItems()) return;
  // Kept as a member because the destructor names the same layer when it releases the render item.
  m_renderLayer = m_items.normalImage->GetCurrentLayer();
  dialog->AddProgressBar(kLinkId, CString(), x, y, width, height, kHotKey, false, &m_control, m_renderLayer,
                         &m_renderItemId);
  if (m_control == nullptr) return;
  std::unique_ptr<C3DInterfaceFace> bar =
      MakeItemFace(C3DInterfaceControl::kKindProgressBar, m_items.normalText, m_items.normalImage);
  std::unique_ptr<C3DInterfaceFace> selection =
      MakeItemFace(C3DInterfaceControl::kKindProgressBar, m_items.selectionText, m_items.selectionImage);
  if (!bar || !selection) return;
  m_control->SetText(m_label);
  if (IFD::CText* definition = m_items.normalText->GetDefinition()) {
    m_items.normalText->SetText(m_label);
    const IFD::CPosition position = definition->GetPosition();
    m_control->SetTextRect(static_cast<int>(position.X), static_cast<int>(position.Y),
                           m_items.normalText->m_width, m_items.normalText->m_height);
  } else {
    m_control->SetTextRect(0, 0, 1000, 1000);
  }
  m_control->SetFace(bar.get(), 0);
  selection->SetState(FaceState::Normal, true);
  m_control->SetFace(selection.get(), 1);
  // The start value is a percentage: 25 becomes 0.25. This has to follow SetFace for face 0,
  // because the bar refuses a fraction without that face and reads the full strip from it.
  m_control->SetFraction(static_cast<float>(m_startValue) * 0.01f);
}

CProgressControl::~CProgressControl() { ReleaseRenderItem(m_renderItemId, m_renderLayer); }

bool CProgressControl::ReadParams(const boost::shared_ptr<IFD::CLink>& link) {
  if (!link) return false;
  ForEachNamedParam(*link, [this](const IFD::CParamData& p) {
    // A parameter taken by the item set is finished here and is not compared with the names below.
    if (m_items.Take(p)) return;
    if (p.Value == L"max_length")
      m_maxLength = ParamNumber(p, 100);
    else if (p.Value == L"default_string")
      m_label = CString(p.String.c_str());
    else if (p.Value == L"start_value")
      m_startValue = ParamNumber(p, 100);
  });
  return m_items.HasIds();
}

bool CProgressControl::ResolveItems() { return m_items.Resolve(m_interfaceId); }

void CProgressControl::SetProgress(float fraction) {
  if (m_control != nullptr) m_control->SetFraction(fraction);
}

}  // namespace IF3D
