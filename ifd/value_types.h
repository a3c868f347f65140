// The small value types of an interface definition: position, size, crop, colour, font and the
// image resource. Each optional value has an is-set flag; the writers write only what is set.
#pragma once

#include <cstdint>
#include <string>

#include "ifd/comment_attrib.h"

namespace IFD {

class CPosition : public CCommentAttrib {
public:
  float X = 0, Y = 0, Z = 0;
  int Layer = 1;
  bool XSet = false, YSet = false, ZSet = false, LayerSet = false;

  bool AnySet() const { return XSet || YSet || ZSet || LayerSet; }
  void WriteXml(std::string& out, int indent) const;
};

class CSize2D : public CCommentAttrib {
public:
  int X = 0, Y = 0, Percentage = 0;
  bool XSet = false, YSet = false, PercentageSet = false;

  void WriteXml(std::string& out, int indent) const;
};

class CCrop2D : public CCommentAttrib {
public:
  int X = 0, Y = 0, Width = 0, Height = 0, Percentage = 0;
  bool XSet = false, YSet = false, WidthSet = false, HeightSet = false, PercentageSet = false;

  // The Percentage flag alone does not make a crop.
  bool AreaSet() const { return XSet || YSet || WidthSet || HeightSet; }
  // `element` is "Crop2D" or "BaseCrop2D".
  void WriteXml(std::string& out, int indent, const char* element = "Crop2D") const;
};

// A copy has all four flags set.
class CColor : public CCommentAttrib {
public:
  CColor() = default;
  CColor(const CColor& other);
  CColor& operator=(const CColor& other);

  int Red = 255, Green = 255, Blue = 255, Alpha = 255;
  bool RedSet = false, GreenSet = false, BlueSet = false, AlphaSet = false;

  bool AnySet() const { return RedSet || GreenSet || BlueSet || AlphaSet; }
  void SetAll();
  void WriteXml(std::string& out, int indent) const;
};

// A copy has all five flags set.
class CFont : public CCommentAttrib {
public:
  CFont() = default;
  CFont(const CFont& other);
  CFont& operator=(const CFont& other);

  // A null text changes nothing.
  void SetName(const wchar_t* name);
  void SetAll();

  std::wstring Name;
  int Size = 12;
  std::uint8_t Bold = 0, Italic = 0, Underline = 0;
  bool NameSet = false, SizeSet = false, BoldSet = false, ItalicSet = false, UnderlineSet = false;
};

// The "Type" attribute of an image resource.
enum ImageResourceType : int { ImageResourceNormal = 0, ImageResourceThumbnail = 1, ImageResourceOther = 2 };
ImageResourceType GetImageResourceTypeByName(const wchar_t* name);

class CImgResource : public CCommentAttrib {
public:
  std::uint32_t ResourceId = 0;
  // The resource-type code of the server's table.
  std::uint32_t ResourceType = 0;
  ImageResourceType Type = ImageResourceNormal;
  int Category = 0, Width = 0, Height = 0;

  // (type code << 32) + id: how the definition manager indexes its pictures.
  std::uint64_t GetKey() const { return (static_cast<std::uint64_t>(ResourceType) << 32) + ResourceId; }
};

}  // namespace IFD
