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
  m_renderLayer = m_normalImage->GetCurrentLayer();
  dialog->AddProgressBar(kLinkId, CString(), x, y, width, height, kHotKey, false, &m_control, m_renderLayer,
                         &m_renderItemId);
  if (m_control == nullptr) return;
  std::unique_ptr<C3DInterfaceFace> bar =
      MakeItemFace(C3DInterfaceControl::kKindProgressBar, m_normalText, m_normalImage);
  std::unique_ptr<C3DInterfaceFace> selection =
      MakeItemFace(C3DInterfaceControl::kKindProgressBar, m_selectionText, m_selectionImage);
  if (!bar || !selection) return;
  m_control->SetText(m_label);
  if (IFD::CText* definition = m_normalText->GetDefinition()) {
    m_normalText->SetText(m_label);
    const IFD::CPosition position = definition->GetPosition();
    m_control->SetTextRect(static_cast<int>(position.X), static_cast<int>(position.Y), m_normalText->m_width,
                           m_normalText->m_height);
  } else {
    m_control->SetTextRect(0, 0, 1000, 1000);
  }
  m_control->SetFace(bar.get(), 0);
  selection->SetState(FaceState::Normal, true);
  m_control->SetFace(selection.get(), 1);
  m_control->SetFraction(static_cast<float>(m_startValue) * 0.01f);
}

CProgressControl::~CProgressControl() {
  if (m_renderItemId != 0 && C3DWorld::HasInstance())
    C3DWorld::GetInstance()->GetRenderQueue().RemoveItem(m_renderItemId, m_renderLayer);
  m_renderItemId = 0;
}

bool CProgressControl::ReadParams(const boost::shared_ptr<IFD::CLink>& link) {
  if (!link) return false;
  ForEachNamedParam(*link, [this](const IFD::CParamData& p) {
    if (p.Value == L"default_text")
      m_normalTextId = static_cast<std::uint32_t>(p.TextId);
    else if (p.Value == L"selected_text")
      m_selectionTextId = static_cast<std::uint32_t>(p.TextId);
    else if (p.Value == L"default_image")
      m_normalImageId = static_cast<std::uint32_t>(p.ImageId);
    else if (p.Value == L"selected_image")
      m_selectionImageId = static_cast<std::uint32_t>(p.ImageId);
    else if (p.Value == L"max_length")
      m_maxLength = ParamNumber(p, 100);
    else if (p.Value == L"default_string")
      m_label = CString(p.String.c_str());
    else if (p.Value == L"start_value")
      m_startValue = ParamNumber(p, 100);
  });
  return m_normalTextId != 0 && m_selectionTextId != 0 && m_normalImageId != 0 && m_selectionImageId != 0;
}

bool CProgressControl::ResolveItems() {
  CTextManager* texts = CTextManager::GetInstance();
  CImageManager* images = CImageManager::GetInstance();
  m_normalText = texts->GetText(m_interfaceId, m_normalTextId);
  m_selectionText = texts->GetText(m_interfaceId, m_selectionTextId);
  m_normalImage = images->GetImage(m_interfaceId, m_normalImageId);
  m_selectionImage = images->GetImage(m_interfaceId, m_selectionImageId);
  for (const CText* text : {m_normalText, m_selectionText})
    if (text == nullptr || text->GetFont().expired() || text->GetTextFace() == nullptr) return false;
  for (const CImage* image : {m_normalImage, m_selectionImage})
    if (image == nullptr || image->GetImageFace() == nullptr) return false;
  m_normalFace = m_normalImage->GetImageFace();
  m_selectionFace = m_selectionImage->GetImageFace();
  return true;
}

void CProgressControl::SetProgress(float fraction) {
  if (m_control != nullptr) m_control->SetFraction(fraction);
}

}  // namespace IF3D
