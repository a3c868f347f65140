// The items of an interface definition: images, texts, trigger areas with their triggers and
// links, actions with their timed items, and on-load events. An id of 0 means no id was given.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "ifd/comment_attrib.h"
#include "ifd/params.h"
#include "ifd/value_types.h"

namespace IFD {

// The kind of a timed action item.
enum ItemKind : int {
  ItemKindEffect = 0,
  ItemKindFrame = 1,
  ItemKindImageChange = 2,
  ItemKindSubAction = 3,
  ItemKindTextChange = 4,
  ItemKindVisualChange = 5,
  ItemKindTemplateRule = 6,
  ItemKindPlain = 7,
};

// The base of the timed action items. The live marker is 13 from construction until the
// destructor runs; containers write and delete only live items.
class CItem : public CCommentAttrib {
public:
  static constexpr int kLiveMarker = 13;

  CItem() = default;
  ~CItem() override { m_live = 0; }
  CItem(const CItem&) = delete;
  CItem& operator=(const CItem&) = delete;

  // Appends the item as interface XML (UTF-8) at `indent` blanks.
  virtual void WriteXml(std::string& out, int indent) const = 0;
  virtual void CollectActionIds(std::set<int>& ids) const;
  virtual bool RefersToActionIds(const std::set<int>& ids) const;
  virtual void ReplaceActionId(int oldId, int newId);

  bool IsAlive() const { return m_live == kLiveMarker; }
  ItemKind GetKind() const { return m_kind; }

protected:
  explicit CItem(ItemKind kind) : m_kind(kind) {}

private:
  int m_live = kLiveMarker;
  ItemKind m_kind = ItemKindPlain;
};

// An owned list of timed items, written and deleted only while alive.
using ItemList = std::vector<std::unique_ptr<CItem>>;
void DeleteLiveItems(ItemList& items);
void WriteLiveItems(const ItemList& items, std::string& out, int indent);

class CImageChange : public CItem {
public:
  CImageChange() : CItem(ItemKindImageChange) {}
  void WriteXml(std::string& out, int indent) const override;

  std::uint32_t Id = 0;
  std::uint8_t Show = 1;
  bool ShowSet = false;
};

class CImage : public CCommentAttrib {
public:
  CImage() = default;
  // Every field; the colour with all flags set.
  CImage(const CImage& other) = default;
  CImage& operator=(const CImage&) = delete;

  // Replace the whole value, flags and comment included.
  void SetPosition(const CPosition& position) { Position = position; }
  void SetSize(const CSize2D& size) { Size = size; }
  void SetCrop(const CCrop2D& crop) { Crop = crop; }
  void SetBaseCrop(const CCrop2D& crop) { BaseCrop = crop; }
  // The four components and the comment; all four marked set.
  void SetColor(const CColor& color) { Color = color; }
  CPosition GetPosition() const { return Position; }
  CSize2D GetSize() const { return Size; }
  CCrop2D GetCrop() const { return Crop; }
  CCrop2D GetBaseCrop() const { return BaseCrop; }
  CColor GetColor() const { return Color; }
  CImgResource GetImgResource() const { return ImgResource; }

  std::uint32_t Id = 0;
  std::uint8_t Show = 1;
  CImgResource ImgResource;
  CPosition Position;
  CSize2D Size;
  CCrop2D Crop;
  CCrop2D BaseCrop;
  CColor Color;
};

class CText : public CCommentAttrib {
public:
  CText() = default;
  CText(const CText& other) = default;
  CText& operator=(const CText&) = delete;

  void SetPosition(const CPosition& position) { Position = position; }
  CPosition GetPosition() const { return Position; }
  void SetColor(const CColor& color) { Color = color; }
  CColor GetColor() const { return Color; }
  void SetFont(const CFont& font) { Font = font; }
  CFont GetFont() const { return Font; }
  // A null text changes nothing.
  void SetString(const wchar_t* text) {
    if (text) String = text;
  }
  std::wstring GetString() const { return String; }

  std::uint32_t Id = 0;
  std::wstring String;
  std::uint8_t Show = 1;
  CPosition Position;
  CColor Color;
  CFont Font;
};

// A command of a trigger with its parameters, which the link owns.
class CLink : public CCommentAttrib {
public:
  CLink() = default;
  // The name and a new copy of every parameter.
  CLink(const CLink& other);
  CLink& operator=(const CLink&) = delete;

  void SetName(const wchar_t* name) {
    if (name) Name = name;
  }
  // Takes ownership (the XML reader's road).
  void AddOwnedParam(std::unique_ptr<Param> param);
  // Appends a new parameter filled with AssignWithSubParams(src).
  void AddParam(const Param& src);
  // One new parameter per sub-parameter of `src`: its five values and comment, all marked given.
  void AddParamsFromSubParams(const Param& src);
  // The first parameter whose Value is `name` (exact), copied out; a null or empty name finds
  // nothing.
  bool FindParam(const wchar_t* name, Param& out) const;
  bool GetParam(unsigned index, Param& out) const;
  bool AddSubParam(unsigned index, const CSubParam& sub);
  bool RemoveParamAt(unsigned index);
  bool FindParamBySubParamName(const wchar_t* name, Param& out) const;
  bool RemoveParamBySubParamName(const wchar_t* name);
  // The first parameter with a sub-parameter whose Value is `name` and String is `string`.
  bool RemoveParamBySubParam(const wchar_t* name, const wchar_t* string);
  std::size_t GetParamCount() const { return Params.size(); }

  std::wstring Name;
  std::vector<std::unique_ptr<Param>> Params;

private:
  // The index of the first parameter owning a sub-parameter named `name`; -1 when none.
  int FindIndexBySubParamName(const wchar_t* name) const;
};

// The "Type" attribute of a trigger.
enum TriggerType : int {
  TriggerMouseOver = 0,
  TriggerLeftMouseClick = 1,
  TriggerEditBox = 2,
  TriggerListView = 3,
  TriggerLeftMouseDragVerticalScroll = 4,
  TriggerStatic = 5,
  TriggerIFERollover = 6,
  TriggerMouseEnter = 7,
  TriggerMouseLeave = 8,
  TriggerLeftMouseClickPopupMenu = 9,
  TriggerLeftMouseClickPopupMenuPullRight = 10,
  TriggerMouseEnterPopupMenuPullRight = 11,
  TriggerCheckButton = 12,
  TriggerProgress = 13,
  TriggerSlider = 14,
  TriggerColorSlider = 15,
  TriggerNone = 16,
};
// Case-insensitive over the sixteen names; 16 when none matches.
TriggerType GetTriggerTypeByName(const wchar_t* name);

class CTrigger : public CCommentAttrib {
public:
  CTrigger() = default;
  // The numbers, colour and font, and a deep copy of every link.
  CTrigger(const CTrigger& other);
  CTrigger& operator=(const CTrigger&) = delete;

  void SetColor(const CColor& color) { Color = color; }
  CColor GetColor() const { return Color; }
  void SetFont(const CFont& font) { Font = font; }
  CFont GetFont() const { return Font; }

  // The first link whose name equals `name`, ignoring case.
  bool FindLink(const wchar_t* name, boost::shared_ptr<CLink>& out) const;
  bool GetLinkAt(unsigned index, boost::shared_ptr<CLink>& out) const;

  int ActionId = 0;
  TriggerType Type = TriggerNone;
  int ActionImage = 0;
  int ActionText = 0;
  CColor Color;
  CFont Font;
  std::vector<boost::shared_ptr<CLink>> Links;
};

class CTriggerArea : public CCommentAttrib {
public:
  CTriggerArea() = default;
  // The numbers and a copy of every trigger of a type other than 16.
  CTriggerArea(const CTriggerArea& other);
  CTriggerArea& operator=(const CTriggerArea&) = delete;

  // Stores the trigger under its type unless it is null, of type 16 or the area holds that type
  // already. The area owns only what it stored: false hands the trigger back to the caller.
  bool AddTrigger(std::unique_ptr<CTrigger>& trigger);
  bool FindLink(const wchar_t* name, boost::shared_ptr<CLink>& out) const;
  // All triggers in ascending type order.
  void GetTriggers(std::vector<CTrigger*>& out) const;

  std::uint32_t Id = 0;
  int Type = 1;
  int PosX = 0, PosY = 0, Width = 0, Height = 0;
  std::map<TriggerType, std::unique_ptr<CTrigger>> Triggers;
};

class CAction : public CCommentAttrib {
public:
  CAction() = default;
  ~CAction() override;
  CAction(const CAction&) = delete;
  CAction& operator=(const CAction&) = delete;

  void SetName(const wchar_t* name) {
    if (name) Name = name;
  }
  // The action owns what it is given; null is ignored.
  void AddStartItem(std::unique_ptr<CItem> item);
  void AddStopItem(std::unique_ptr<CItem> item);
  // Null past the end.
  CItem* GetStartItem(unsigned index) const;
  CItem* GetStopItem(unsigned index) const;

  std::uint32_t Id = 0;
  std::wstring Name;
  ItemList StartItems;
  ItemList StopItems;
};

class CLoadEvent : public CCommentAttrib {
public:
  std::uint32_t Id = 0;
  int ActionId = 0, ActionImage = 0, ActionText = 0;
};

}  // namespace IFD
