// The timed items of an action: sub-actions, template rules, visual changes, text changes, frames
// and effects. Each writes itself back in the interface XML form that the reader accepts.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "ifd/items.h"
#include "ifd/value_types.h"

namespace IFD {

enum SubActionType : int {
  SubActionStart = 0,
  SubActionStartOnly = 1,
  SubActionStop = 2,
  SubActionWaitForStartEnd = 3,
  SubActionWaitForEnd = 4,
  SubActionWaitForStart = 5,
  SubActionOther = 6,
};
// Case-insensitive; 6 when no name matches.
SubActionType ParseSubActionType(const wchar_t* name);

enum EffectOperation : int { EffectSet = 0, EffectAdd = 1, EffectOther = 2 };
// Case-insensitive; 2 when no name matches.
EffectOperation ParseEffectOperation(const wchar_t* name);

// The name written for values without a name of their own: read back it matches no name and so
// gives the same value again.
inline constexpr char kUnnamedValueText[] = "Other";

class CSubAction : public CItem {
public:
  CSubAction() : CItem(ItemKindSubAction) {}
  void WriteXml(std::string& out, int indent) const override;
  void CollectActionIds(std::set<int>& ids) const override;
  bool RefersToActionIds(const std::set<int>& ids) const override;
  void ReplaceActionId(int oldId, int newId) override;

  std::uint32_t ActionId = 0;
  SubActionType Type = SubActionStart;
  std::uint32_t ActionImage = 0;
  std::uint32_t ActionText = 0;
};

// Forwards the action-id operations to its items.
class CItemContainer : public CItem {
public:
  ~CItemContainer() override { DeleteLiveItems(Items); }
  void CollectActionIds(std::set<int>& ids) const override;
  bool RefersToActionIds(const std::set<int>& ids) const override;
  void ReplaceActionId(int oldId, int newId) override;

  void AddItem(std::unique_ptr<CItem> item) {
    if (item) Items.push_back(std::move(item));
  }
  // Null past the end.
  CItem* GetItem(unsigned index) const { return index < Items.size() ? Items[index].get() : nullptr; }

  ItemList Items;

protected:
  explicit CItemContainer(ItemKind kind) : CItem(kind) {}
};

class CTemplateRule : public CItemContainer {
public:
  CTemplateRule() : CItemContainer(ItemKindTemplateRule) {}
  void WriteXml(std::string& out, int indent) const override;

  std::wstring Name;
};

class CFrame : public CItemContainer {
public:
  CFrame() : CItemContainer(ItemKindFrame) {}
  void WriteXml(std::string& out, int indent) const override;

  std::uint32_t Count = 1;
  std::uint32_t TimeMS = 0;
  std::uint8_t Loop = 0;
};

class CTextChange : public CItem {
public:
  CTextChange() : CItem(ItemKindTextChange) {}
  void WriteXml(std::string& out, int indent) const override;
  std::wstring GetString() const { return String; }

  std::uint32_t Id = 0;
  std::uint8_t Show = 1;
  std::wstring String;
  bool ShowSet = false;
  bool StringSet = false;
};

class CEffect : public CItem {
public:
  CEffect() : CItem(ItemKindEffect) {}
  void WriteXml(std::string& out, int indent) const override;

  // Each replaces the whole value, flags and comment included.
  void SetPosition(const CPosition& position) { Position = position; }
  void SetSize(const CSize2D& size) { Size = size; }
  void SetCrop(const CCrop2D& crop) { Crop = crop; }
  void SetBaseCrop(const CCrop2D& crop) { BaseCrop = crop; }
  // All four components marked set.
  void SetColor(const CColor& color) { Color = color; }
  CPosition GetPosition() const { return Position; }
  CSize2D GetSize() const { return Size; }
  CCrop2D GetCrop() const { return Crop; }
  CColor GetColor() const { return Color; }

  EffectOperation Operation = EffectSet;
  CPosition Position;
  CSize2D Size;
  CCrop2D Crop;
  CCrop2D BaseCrop;
  CColor Color;
};

// Effects apart from the other items; the action-id operations see only the items.
class CVisualChange : public CItemContainer {
public:
  CVisualChange() : CItemContainer(ItemKindVisualChange) {}
  ~CVisualChange() override { DeleteLiveItems(Effects); }
  void WriteXml(std::string& out, int indent) const override;

  void AddEffect(std::unique_ptr<CEffect> effect) {
    if (effect) Effects.push_back(std::move(effect));
  }
  CEffect* GetEffect(unsigned index) const {
    return index < Effects.size() ? static_cast<CEffect*>(Effects[index].get()) : nullptr;
  }

  // Holds only CEffect objects.
  ItemList Effects;
};

}  // namespace IFD
