// Area shapes and actions as a city description gives them: "shape|action|coordinates", hit
// tested at the corners and the middle of what was parsed.
#include <cstdint>
#include <memory>
#include <string>

#include "core/area_records.h"
#include "platform/text/convert.h"

// Splits the input at its first two bars, parses the last part as a shape's coordinates and puts
// the shape and action into an area. It traps when the shape index leaves the name table, when the
// coordinates change on a round trip through text, or when a copied area reports another action
// kind than the lookup by name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text = plat::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  const std::size_t first = text.find(L'|');
  const std::size_t second = first == std::wstring::npos ? first : text.find(L'|', first + 1);
  const std::wstring shapeName = text.substr(0, first);
  // With one bar, second is npos and the count is huge, so substr stops at the end: "a|go" gives
  // "go".
  const std::wstring action = first == std::wstring::npos ? std::wstring() : text.substr(first + 1, second - first - 1);
  const std::wstring coordinates = second == std::wstring::npos ? text : text.substr(second + 1);

  const std::int32_t index = FindAreaShapeIndex(shapeName.c_str());
  if (index < 0 || index >= kAreaShapeNameCount) __builtin_trap();
  std::unique_ptr<CAreaShape> shape;
  if (index == 1)
    shape = std::make_unique<CAreaRectShape>();
  else
    shape = std::make_unique<CAreaShape>();
  if (shape->Parse(CString(coordinates))) {
    const auto& values = shape->GetCoordinates();
    for (std::uint32_t x : values)
      for (std::uint32_t y : values) (void)shape->HitTest(x, y);
    shape->RebuildText();
    // The text written back reads as the same coordinates.
    const std::vector<std::uint32_t> before = values;
    if (!shape->Parse(shape->GetText()) || shape->GetCoordinates() != before) __builtin_trap();
  }
  CQuadArea area;
  // release() gives up the unique_ptr's ownership, so the shape must not be used through it
  // afterwards.
  area.Set(CString(L"first"), CString(L"second"), index, shape.release(), CString(action), nullptr, nullptr);
  const CQuadArea copy(area);
  if (copy.GetActionKind() != FindAreaActionKind(action.c_str())) __builtin_trap();
  return 0;
}
