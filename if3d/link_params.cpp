/*
 * Reads the settings of a link and turns them into things a control can draw with. A caller passes
 * named parameters to CControlItems::Take, which collects ids, checks them with HasIds, then calls
 * Resolve to look the items up in the text and image managers. MakeItemFace can then combine one
 * text and one image into a new face, and ReleaseRenderItem takes the control out of the render
 * queue when its owner is done with it.
 */
#include "if3d/link_params.h"

#include <cerrno>
#include <climits>
#include <cwchar>

#include "ifd/items.h"

namespace IF3D {

void ForEachNamedParam(const IFD::CLink& link, const std::function<void(const IFD::CParamData&)>& take) {
  for (const auto& param : link.Params)
    if (param && param->ValueSet) take(*param);
}

std::int32_t ParamNumber(const IFD::CParamData& param, std::int32_t withoutString) {
  if (!param.StringSet) return withoutString;
  errno = 0;
  const long long value = std::wcstoll(param.String.c_str(), nullptr, 10);
  // wcstoll itself stops at the limits of long long, so even a very long digit string arrives here
  // as a large number and is clamped: "3000000000" gives 2147483647.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace IF3D

#include "city/world.h"
#include "engine/font.h"
#include "if3d/face.h"
#include "if3d/image.h"
#include "if3d/image_manager.h"
#include "if3d/text.h"
#include "if3d/text_manager.h"

namespace IF3D {

bool CControlItems::Take(const IFD::CParamData& p) {
  if (p.Value == L"default_text")
    normalTextId = static_cast<std::uint32_t>(p.TextId);
  else if (p.Value == L"selected_text")
    selectionTextId = static_cast<std::uint32_t>(p.TextId);
  else if (p.Value == L"default_image")
    normalImageId = static_cast<std::uint32_t>(p.ImageId);
  else if (p.Value == L"selected_image")
    selectionImageId = static_cast<std::uint32_t>(p.ImageId);
  else
    return false;
  return true;
}

bool CControlItems::Resolve(std::uint32_t interfaceId) {
  CTextManager* texts = CTextManager::GetInstance();
  CImageManager* images = CImageManager::GetInstance();
  // The pointers are stored before they are checked, so after a false result some may be set while
  // both faces keep their old values.
  normalText = texts->GetText(interfaceId, normalTextId);
  selectionText = texts->GetText(interfaceId, selectionTextId);
  normalImage = images->GetImage(interfaceId, normalImageId);
  selectionImage = images->GetImage(interfaceId, selectionImageId);
  for (const CText* text : {normalText, selectionText})
    if (text == nullptr || text->GetFont().expired() || text->GetTextFace() == nullptr) return false;
  for (const CImage* image : {normalImage, selectionImage})
    if (image == nullptr || image->GetImageFace() == nullptr) return false;
  normalFace = normalImage->GetImageFace();
  selectionFace = selectionImage->GetImageFace();
  return true;
}

void ReleaseRenderItem(std::uint32_t& renderItemId, std::uint32_t layer) {
  // Without a world there is no queue to clean up, and only the id is reset.
  if (renderItemId != 0 && C3DWorld::HasInstance())
    C3DWorld::GetInstance()->GetRenderQueue().RemoveItem(renderItemId, layer);
  renderItemId = 0;
}

std::unique_ptr<C3DInterfaceFace> MakeItemFace(std::int32_t kind, const CText* text, const CImage* image) {
  if (text == nullptr || image == nullptr || text->GetTextFace() == nullptr || image->GetImageFace() == nullptr)
    return nullptr;
  // The text item holds its font weakly; the lock keeps the font alive until the new face has been
  // given it.
  const boost::shared_ptr<C2DFont> font = text->GetFont().lock();
  if (!font) return nullptr;
  const int normal = static_cast<int>(FaceState::Normal);
  auto face = std::make_unique<C3DInterfaceFace>();
  face->m_controlKind = kind;
  face->SetStateFont(font, font->GetFormat(), text->GetTextFace()->m_textColors.states[normal], FaceState::Normal);
  const C3DInterfaceFace* look = image->GetImageFace();
  const RECT source = look->GetSourceRect();
  face->SetNormalLook(look->GetTexture().lock(), &source, look->m_imageColors.states[normal]);
  return face;
}

}  // namespace IF3D
