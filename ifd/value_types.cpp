/*
 * Writes the small value types as single empty XML elements and makes copies of colours and fonts.
 * Each writer opens the element, adds an attribute for each flag that is set, and leaves the
 * comment and the closing "/>" to EndEmptyElement. The writers do not check whether anything is
 * set, so a value with no flags still gives an element; CEffect tests the flags before it calls
 * them.
 */
#include "ifd/value_types.h"

#include "platform/text/format.h"

namespace IFD {

namespace {

void WriteFloat(std::string& out, const char* name, float value) {
  // Two decimals, so 1.236 is written as "1.24" and finer detail is lost when the text is read
  // back.
  WriteAttribute(out, name, plat::Format("%0.2f", static_cast<double>(value)));
}

void EndEmptyElement(std::string& out, const CCommentAttrib& item) {
  item.WriteComment(out);
  out += "/>\n";
}

}  // namespace

void CPosition::WriteXml(std::string& out, int indent) const {
  WriteElementStart(out, indent, "Position");
  if (XSet) WriteFloat(out, "X", X);
  if (YSet) WriteFloat(out, "Y", Y);
  if (ZSet) WriteFloat(out, "Z", Z);
  if (LayerSet) WriteAttributeInt(out, "Layer", Layer);
  EndEmptyElement(out, *this);
}

void CSize2D::WriteXml(std::string& out, int indent) const {
  WriteElementStart(out, indent, "Size2D");
  if (XSet) WriteAttributeInt(out, "X", X);
  if (YSet) WriteAttributeInt(out, "Y", Y);
  if (PercentageSet) WriteAttributeInt(out, "Percentage", Percentage);
  EndEmptyElement(out, *this);
}

void CCrop2D::WriteXml(std::string& out, int indent, const char* element) const {
  WriteElementStart(out, indent, element);
  if (XSet) WriteAttributeInt(out, "X", X);
  if (YSet) WriteAttributeInt(out, "Y", Y);
  if (WidthSet) WriteAttributeInt(out, "Width", Width);
  if (HeightSet) WriteAttributeInt(out, "Height", Height);
  if (PercentageSet) WriteAttributeInt(out, "Percentage", Percentage);
  EndEmptyElement(out, *this);
}

// A default colour has no flag set and writes no component; its copy writes all four as 255.
CColor::CColor(const CColor& other)
    : CCommentAttrib(other), Red(other.Red), Green(other.Green), Blue(other.Blue), Alpha(other.Alpha) {
  SetAll();
}

CColor& CColor::operator=(const CColor& other) {
  CCommentAttrib::operator=(other);
  Red = other.Red;
  Green = other.Green;
  Blue = other.Blue;
  Alpha = other.Alpha;
  // Runs on self-assignment too, so assigning a colour to itself also sets its flags.
  SetAll();
  return *this;
}

void CColor::SetAll() { RedSet = GreenSet = BlueSet = AlphaSet = true; }

void CColor::WriteXml(std::string& out, int indent) const {
  WriteElementStart(out, indent, "Color");
  if (RedSet) WriteAttributeInt(out, "Red", Red);
  if (GreenSet) WriteAttributeInt(out, "Green", Green);
  if (BlueSet) WriteAttributeInt(out, "Blue", Blue);
  if (AlphaSet) WriteAttributeInt(out, "Alpha", Alpha);
  EndEmptyElement(out, *this);
}

CFont::CFont(const CFont& other)
    : CCommentAttrib(other),
      Name(other.Name),
      Size(other.Size),
      Bold(other.Bold),
      Italic(other.Italic),
      Underline(other.Underline) {
  SetAll();
}

CFont& CFont::operator=(const CFont& other) {
  CCommentAttrib::operator=(other);
  Name = other.Name;
  Size = other.Size;
  Bold = other.Bold;
  Italic = other.Italic;
  Underline = other.Underline;
  SetAll();
  return *this;
}

// An empty text, unlike a null one, replaces the name and sets the flag.
void CFont::SetName(const wchar_t* name) {
  if (!name) return;
  Name = name;
  NameSet = true;
}

void CFont::SetAll() { NameSet = SizeSet = BoldSet = ItalicSet = UnderlineSet = true; }

// Letter case is ignored, so "thumbnail" gives 1; a name that matches neither gives
// ImageResourceOther.
ImageResourceType GetImageResourceTypeByName(const wchar_t* name) {
  if (EqualsNoCase(name, L"Normal")) return ImageResourceNormal;
  if (EqualsNoCase(name, L"Thumbnail")) return ImageResourceThumbnail;
  return ImageResourceOther;
}

}  // namespace IFD
