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

// A face of `kind` dressed for state Normal from a text item (font, its format, Normal text
// colour) and an image item (current texture, source rectangle, Normal image colour). Null when
// the text's font is gone or either item lacks its face.
std::unique_ptr<C3DInterfaceFace> MakeItemFace(std::int32_t kind, const CText* text, const CImage* image);

}  // namespace IF3D
