/*
 * Implements how the parts of an interface definition are copied, searched and released. Copying
 * an area copies its triggers, which copy their links, which copy their parameters, so an edit to
 * the copy leaves the source alone. Lookups return the first match and report a miss through their
 * result. Timed items are written and deleted through the list helpers, which check the live
 * marker first.
 */
#include "ifd/items.h"

#include <iterator>

namespace IFD {

// These three defaults suit item kinds that hold no action id; a kind that does hold one overrides
// them so that its ids can be collected, tested and replaced.
void CItem::CollectActionIds(std::set<int>&) const {}

bool CItem::RefersToActionIds(const std::set<int>&) const { return false; }

void CItem::ReplaceActionId(int, int) {}

void DeleteLiveItems(ItemList& items) {
  for (auto& item : items) {
    // An item that is no longer alive was deleted elsewhere; it must not be deleted twice.
    if (item && !item->IsAlive()) (void)item.release();
    item.reset();
  }
  items.clear();
}

void WriteLiveItems(const ItemList& items, std::string& out, int indent) {
  for (const auto& item : items) {
    if (item && item->IsAlive()) item->WriteXml(out, indent);
  }
}

void CImageChange::WriteXml(std::string& out, int indent) const {
  WriteElementStart(out, indent, "ImageChange");
  WriteAttributeUnsigned(out, "Id", Id);
  // Show is written when it was marked as given, so an unmarked default of 1 does not turn into an
  // explicit attribute.
  if (ShowSet) WriteAttributeUnsigned(out, "Show", Show);
  WriteComment(out);
  out += "/>\n";
}

// ---- links ----

CLink::CLink(const CLink& other) : CCommentAttrib(), Name(other.Name) {
  // Null slots are skipped, so a parameter behind one has a lower index in the copy.
  for (const auto& param : other.Params) {
    if (param) AddParam(*param);
  }
}

void CLink::AddOwnedParam(std::unique_ptr<Param> param) { Params.push_back(std::move(param)); }

// A source with three sub-parameters appends three parameters; the source's own values are not
// added.
void CLink::AddParamsFromSubParams(const Param& src) {
  for (const CSubParam& sub : src.SubParams) {
    auto param = std::make_unique<Param>();
    param->Assign(sub);
    Params.push_back(std::move(param));
  }
}

void CLink::AddParam(const Param& src) {
  auto param = std::make_unique<Param>();
  param->AssignWithSubParams(src);
  Params.push_back(std::move(param));
}

// On a miss `out` keeps its former content; on a hit it is a copy, so changing it does not change
// the link.
bool CLink::FindParam(const wchar_t* name, Param& out) const {
  if (!name || !*name) return false;
  for (const auto& param : Params) {
    if (param && param->HasValue(name)) {
      out = *param;
      return true;
    }
  }
  return false;
}

bool CLink::GetParam(unsigned index, Param& out) const {
  if (index >= Params.size() || !Params[index]) return false;
  out = *Params[index];
  return true;
}

bool CLink::AddSubParam(unsigned index, const CSubParam& sub) {
  if (index >= Params.size() || !Params[index]) return false;
  Params[index]->SubParams.push_back(sub);
  return true;
}

// Later parameters move down by one, so indexes obtained earlier are stale: after removing 1, the
// former 2 is found at 1.
bool CLink::RemoveParamAt(unsigned index) {
  if (index >= Params.size()) return false;
  Params.erase(Params.begin() + index);
  return true;
}

int CLink::FindIndexBySubParamName(const wchar_t* name) const {
  if (!name) return -1;
  for (std::size_t i = 0; i < Params.size(); ++i) {
    if (!Params[i]) continue;
    for (const CSubParam& sub : Params[i]->SubParams) {
      if (sub.HasValue(name)) return static_cast<int>(i);
    }
  }
  return -1;
}

bool CLink::FindParamBySubParamName(const wchar_t* name, Param& out) const {
  const int index = FindIndexBySubParamName(name);
  if (index < 0) return false;
  // No null check is needed here, since the search passes over empty slots.
  out = *Params[index];
  return true;
}

// The whole parameter goes, together with its other sub-parameters, not just the one that matched.
bool CLink::RemoveParamBySubParamName(const wchar_t* name) {
  const int index = FindIndexBySubParamName(name);
  return index >= 0 && RemoveParamAt(static_cast<unsigned>(index));
}

bool CLink::RemoveParamBySubParam(const wchar_t* name, const wchar_t* string) {
  if (!name || !string) return false;
  for (std::size_t i = 0; i < Params.size(); ++i) {
    if (!Params[i]) continue;
    for (const CSubParam& sub : Params[i]->SubParams) {
      // Name and string must match in the same sub-parameter; a name from one and a string from
      // another do not count. Returning at once matters, because the removal destroys the list
      // being walked.
      if (sub.HasValue(name) && sub.String == string) return RemoveParamAt(static_cast<unsigned>(i));
    }
  }
  return false;
}

// ---- triggers ----

namespace {

// The order must follow TriggerType, as the position found becomes the type: "Static" stands at 5,
// which is TriggerStatic. A new type needs its name at the same position.
constexpr const wchar_t* kTriggerTypeNames[TriggerNone] = {
    L"MouseOver",
    L"LeftMouseClick",
    L"EditBox",
    L"ListView",
    L"LeftMouseDragVerticalScroll",
    L"Static",
    L"IFERollover",
    L"MouseEnter",
    L"MouseLeave",
    L"LeftMouseClick_PopupMenu",
    L"LeftMouseClick_PopupMenu_PullRight",
    L"MouseEnter_PopupMenu_PullRight",
    L"CheckButton",
    L"Progress",
    L"Slider",
    L"ColorSlider",
};

}  // namespace

TriggerType GetTriggerTypeByName(const wchar_t* name) {
  for (int i = 0; i < TriggerNone; ++i) {
    if (EqualsNoCase(name, kTriggerTypeNames[i])) return static_cast<TriggerType>(i);
  }
  return TriggerNone;
}

CTrigger::CTrigger(const CTrigger& other)
    : CCommentAttrib(),
      ActionId(other.ActionId),
      Type(other.Type),
      ActionImage(other.ActionImage),
      ActionText(other.ActionText),
      Color(other.Color),
      Font(other.Font) {
  // Copying the shared pointers would leave both triggers editing the same links, so each link is
  // built anew.
  for (const auto& link : other.Links) {
    if (link) Links.push_back(boost::shared_ptr<CLink>(new CLink(*link)));
  }
}

// `out` shares the trigger's own link: edits through it reach the trigger, and the link outlives
// the trigger while `out` holds it.
bool CTrigger::FindLink(const wchar_t* name, boost::shared_ptr<CLink>& out) const {
  for (const auto& link : Links) {
    if (link && EqualsNoCase(link->Name.c_str(), name)) {
      out = link;
      return true;
    }
  }
  return false;
}

// True means the index is in range; an empty slot would still give a null link.
bool CTrigger::GetLinkAt(unsigned index, boost::shared_ptr<CLink>& out) const {
  if (index >= Links.size()) return false;
  out = Links[index];
  return true;
}

CTriggerArea::CTriggerArea(const CTriggerArea& other)
    : CCommentAttrib(),
      Id(other.Id),
      Type(other.Type),
      PosX(other.PosX),
      PosY(other.PosY),
      Width(other.Width),
      Height(other.Height) {
  for (const auto& [type, trigger] : other.Triggers) {
    if (trigger && type != TriggerNone) Triggers.emplace(type, std::make_unique<CTrigger>(*trigger));
  }
}

bool CTriggerArea::AddTrigger(std::unique_ptr<CTrigger>& trigger) {
  if (!trigger || trigger->Type == TriggerNone || Triggers.count(trigger->Type) != 0) return false;
  // The type is read before the move empties `trigger`. It becomes the map key, so changing the
  // stored trigger's Type later does not move it to another slot.
  const TriggerType type = trigger->Type;
  Triggers.emplace(type, std::move(trigger));
  return true;
}

// Triggers are searched in ascending type order, so a link under MouseOver (0) wins over one of
// the same name under Static (5).
bool CTriggerArea::FindLink(const wchar_t* name, boost::shared_ptr<CLink>& out) const {
  for (const auto& [type, trigger] : Triggers) {
    if (trigger && trigger->FindLink(name, out)) return true;
  }
  return false;
}

// The pointers are borrowed and last as long as the area keeps those triggers.
void CTriggerArea::GetTriggers(std::vector<CTrigger*>& out) const {
  out.clear();
  for (const auto& [type, trigger] : Triggers) out.push_back(trigger.get());
}

// ---- actions ----

CAction::~CAction() {
  // Both lists are emptied here, before the members' own destruction, which would delete each item
  // without looking at its live marker.
  DeleteLiveItems(StartItems);
  DeleteLiveItems(StopItems);
}

void CAction::AddStartItem(std::unique_ptr<CItem> item) {
  if (item) StartItems.push_back(std::move(item));
}

void CAction::AddStopItem(std::unique_ptr<CItem> item) {
  if (item) StopItems.push_back(std::move(item));
}

CItem* CAction::GetStartItem(unsigned index) const {
  return index < StartItems.size() ? StartItems[index].get() : nullptr;
}

CItem* CAction::GetStopItem(unsigned index) const {
  return index < StopItems.size() ? StopItems[index].get() : nullptr;
}

}  // namespace IFD
