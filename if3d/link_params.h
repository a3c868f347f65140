// Reading the settings of a control built from a trigger link: parameters are named by their
// Value (exact, case-sensitive); numbers are decimal strings in String.
#pragma once

#include <cstdint>
#include <functional>

namespace IFD {
class CLink;
class CParamData;
}  // namespace IFD

namespace IF3D {

// Calls `take` with every parameter of the link whose name is set, in order.
void ForEachNamedParam(const IFD::CLink& link, const std::function<void(const IFD::CParamData&)>& take);
// The parameter's String read as a decimal integer (leading blanks and a sign allowed, digits up
// to the first other character, 0 without digits, clamped to 32 bits); `withoutString` when the
// parameter has no String.
std::int32_t ParamNumber(const IFD::CParamData& param, std::int32_t withoutString);

}  // namespace IF3D

#include <memory>

class C3DInterfaceFace;

namespace IF3D {

class CImage;
class CText;

// The four items a control built from a link is dressed from: the normal and selection text
// ("default_text", "selected_text", by TextId) and image ("default_image", "selected_image", by
// ImageId). Plain references; the text and image managers own the items.
struct CControlItems {
  // True when the parameter is one of the four.
  bool Take(const IFD::CParamData& param);
  bool HasIds() const {
    return normalTextId != 0 && selectionTextId != 0 && normalImageId != 0 && selectionImageId != 0;
  }
  // Finds the items of the interface; false when one is missing, a text's font is gone or an item
  // lacks its face.
  bool Resolve(std::uint32_t interfaceId);

  std::uint32_t normalTextId = 0;
  std::uint32_t selectionTextId = 0;
  std::uint32_t normalImageId = 0;
  std::uint32_t selectionImageId = 0;
  CText* normalText = nullptr;
  CText* selectionText = nullptr;
  CImage* normalImage = nullptr;
  CImage* selectionImage = nullptr;
  C3DInterfaceFace* normalFace = nullptr;
  C3DInterfaceFace* selectionFace = nullptr;
};

// Takes an owner's control out of the world's render list; the id becomes 0.
void ReleaseRenderItem(std::uint32_t& renderItemId, std::uint32_t layer);

// A face of `kind` dressed for state Normal from a text item (font, its format, Normal text
// colour) and an image item (current texture, source rectangle, Normal image colour). Null when
// the text's font is gone or either item lacks its face.
std::unique_ptr<C3DInterfaceFace> MakeItemFace(std::int32_t kind, const CText* text, const CImage* image);

}  // namespace IF3D
