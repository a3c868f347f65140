/*
 * Writes timed items as indented XML, turns type names into enum values and back, and collects,
 * finds or replaces action ids. A container writes its start tag, its children with an indent two
 * larger and then its end tag, while an item without children closes itself with "/>". The
 * action-id calls pass down through the containers until a CSubAction answers from its own
 * ActionId.
 */
#include "ifd/timed_items.h"

#include "platform/text/convert.h"

namespace IFD {

namespace {

// Indexed by the enum value, so the order must follow SubActionType: index 2 is "Stop" and
// SubActionStop is 2.
constexpr const wchar_t* kSubActionTypeNames[SubActionOther] = {
    L"Start", L"StartOnly", L"Stop", L"WaitForStartEnd", L"WaitForEnd", L"WaitForStart",
};
constexpr const wchar_t* kEffectOperationNames[EffectOther] = {L"Set", L"Add"};

// "Other" for values without a name of their own.
std::string NameOf(const wchar_t* const* names, int count, int value) {
  // The enum fields can hold the value past the last name, such as 6 for a sub-action, which would
  // read beyond the table.
  if (value < 0 || value >= count) return kUnnamedValueText;
  return plat::WideToUtf8(names[value]);
}

void EndContainer(std::string& out, int indent, const char* element) {
  if (indent > 0) out.append(static_cast<std::size_t>(indent), ' ');
  out += "</";
  out += element;
  out += ">\n";
}

}  // namespace

SubActionType ParseSubActionType(const wchar_t* name) {
  for (int i = 0; i < SubActionOther; ++i) {
    if (EqualsNoCase(name, kSubActionTypeNames[i])) return static_cast<SubActionType>(i);
  }
  return SubActionOther;
}

EffectOperation ParseEffectOperation(const wchar_t* name) {
  for (int i = 0; i < EffectOther; ++i) {
    if (EqualsNoCase(name, kEffectOperationNames[i])) return static_cast<EffectOperation>(i);
  }
  return EffectOther;
}

// ---- sub-action ----

void CSubAction::WriteXml(std::string& out, int indent) const {
  WriteElementStart(out, indent, "SubAction");
  WriteAttributeUnsigned(out, "ActionId", ActionId);
  WriteAttribute(out, "Type", NameOf(kSubActionTypeNames, SubActionOther, Type));
  if (ActionImage != 0) WriteAttributeUnsigned(out, "ActionImage", ActionImage);
  if (ActionText != 0) WriteAttributeUnsigned(out, "ActionText", ActionText);
  WriteComment(out);
  out += "/>\n";
}

// Ids are unsigned in the item but int in the set; all three methods convert the same way, so they
// agree on each id.
void CSubAction::CollectActionIds(std::set<int>& ids) const { ids.insert(static_cast<int>(ActionId)); }

bool CSubAction::RefersToActionIds(const std::set<int>& ids) const {
  return ids.count(static_cast<int>(ActionId)) != 0;
}

void CSubAction::ReplaceActionId(int oldId, int newId) {
  if (static_cast<int>(ActionId) == oldId) ActionId = static_cast<std::uint32_t>(newId);
}

// ---- containers ----

void CItemContainer::CollectActionIds(std::set<int>& ids) const {
  for (const auto& item : Items) {
    if (item) item->CollectActionIds(ids);
  }
}

// Stops at the first item that refers to one of the ids; null entries are skipped, and an empty
// container gives false.
bool CItemContainer::RefersToActionIds(const std::set<int>& ids) const {
  for (const auto& item : Items) {
    if (item && item->RefersToActionIds(ids)) return true;
  }
  return false;
}

void CItemContainer::ReplaceActionId(int oldId, int newId) {
  for (const auto& item : Items) {
    if (item) item->ReplaceActionId(oldId, newId);
  }
}

void CTemplateRule::WriteXml(std::string& out, int indent) const {
  WriteElementStart(out, indent, "TemplateRule");
  if (!Name.empty()) {
    const std::string escaped = EscapeXmlText(Name);
    if (!escaped.empty()) WriteAttribute(out, "Name", escaped);
  }
  WriteComment(out);
  out += ">\n";
  WriteLiveItems(Items, out, indent + 2);
  EndContainer(out, indent, "TemplateRule");
}

void CFrame::WriteXml(std::string& out, int indent) const {
  WriteElementStart(out, indent, "Frame");
  if (TimeMS != 0) WriteAttributeUnsigned(out, "TimeMS", TimeMS);
  // A Count of 0 or 1 writes no attribute, whereas Loop is written even when it is 0.
  if (Count > 1) WriteAttributeUnsigned(out, "Count", Count);
  WriteAttributeUnsigned(out, "Loop", Loop);
  WriteComment(out);
  out += ">\n";
  WriteLiveItems(Items, out, indent + 2);
  EndContainer(out, indent, "Frame");
}

void CVisualChange::WriteXml(std::string& out, int indent) const {
  WriteElementStart(out, indent, "VisualChange");
  WriteComment(out);
  out += ">\n";
  // Effects and items are separate lists but share one parent element, with the effects first.
  WriteLiveItems(Effects, out, indent + 2);
  WriteLiveItems(Items, out, indent + 2);
  EndContainer(out, indent, "VisualChange");
}

// ---- text change and effect ----

void CTextChange::WriteXml(std::string& out, int indent) const {
  WriteElementStart(out, indent, "TextChange");
  WriteAttributeUnsigned(out, "Id", Id);
  if (ShowSet) WriteAttributeUnsigned(out, "Show", Show);
  // The flag alone is not enough: a text that is empty, before or after escaping, writes no
  // attribute.
  if (StringSet && !String.empty()) {
    const std::string escaped = EscapeXmlText(String);
    if (!escaped.empty()) WriteAttribute(out, "String", escaped);
  }
  WriteComment(out);
  out += "/>\n";
}

void CEffect::WriteXml(std::string& out, int indent) const {
  WriteElementStart(out, indent, "Effect");
  WriteAttribute(out, "Operation", NameOf(kEffectOperationNames, EffectOther, Operation));
  WriteComment(out);
  out += ">\n";
  const int inner = indent + 2;
  if (Position.AnySet()) Position.WriteXml(out, inner);
  // Percentage alone writes no Size2D element; with X or Y set, a set Percentage goes along as an
  // attribute.
  if (Size.XSet || Size.YSet) Size.WriteXml(out, inner);
  // Under its own name, so that reading it back keeps both crops.
  if (BaseCrop.AreaSet()) BaseCrop.WriteXml(out, inner, "BaseCrop2D");
  if (Crop.AreaSet()) Crop.WriteXml(out, inner, "Crop2D");
  if (Color.AnySet()) Color.WriteXml(out, inner);
  EndContainer(out, indent, "Effect");
}

}  // namespace IFD
