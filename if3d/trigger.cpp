/*
 * Turns mouse input on screen areas into actions, link notifications and checked states. An area
 * builds its triggers from a definition and passes mouse messages, enters and leaves on to all of
 * them. A trigger answers by starting or stopping an action through the action manager and by
 * notifying the dialog of its links; some types also create a child control in the area's
 * rectangle. Press state is shared: triggers raise flags on the area, which evaluates them after
 * all have seen the message. The held action ties a start to its later stop, so the order of
 * resets and requests matters.
 */
#include "if3d/trigger.h"

#include <cstring>
#include <cwchar>

#include <boost/make_shared.hpp>

#include "engine/d3d_app.h"
#include "if3d/action.h"
#include "if3d/action_manager.h"
#include "if3d/edit_box.h"
#include "if3d/list_box.h"
#include "if3d/manager.h"
#include "if3d/progress_control.h"
#include "if3d/slider.h"
#include "if3d/strings.h"
#include "platform/input/input.h"

namespace IF3D {

namespace {

// Null means that the type has no child control. The text goes to FindControlLink, which uses it
// to pass over links, not to pick them.
constexpr const wchar_t* TriggerSuffix(int type) {
  switch (type) {
    case IFD::TriggerEditBox:
      return L"_edit";
    case IFD::TriggerListView:
      return L"_view";
    case IFD::TriggerCheckButton:
      return L"_checkbutton";
    case IFD::TriggerProgress:
      return L"_progress_slider";
    case IFD::TriggerSlider:
    case IFD::TriggerColorSlider:
      return L"_colorslider";
    default:
      return nullptr;
  }
}

// The order triggers are created in, and so the order every walk over them follows.
constexpr int kTriggerBuildOrder[] = {1, 2, 6, 4, 3, 13, 0, 8, 7, 5, 9, 10, 11, 12, 14, 15};

void TriggerWake() { CFrameRate::GetInstance()->WakeUp(); }

}  // namespace

// ---- check-button state ----

CCheckButtonState::CCheckButtonState(C3DInterfaceDialog* /*dialog*/, std::uint32_t /*interfaceId*/,
                                     const boost::shared_ptr<IFD::CLink>& link) {
  Load(link);
}

// A parameter's Value names the slot and its ActionId fills it. When two parameters name the same
// slot the later one wins, and a slot that no parameter names keeps its value. The result is true
// once all six ids are non-zero; the constructor ignores it, so a partly filled state stays in
// use.
bool CCheckButtonState::Load(const boost::shared_ptr<IFD::CLink>& link) {
  if (link) {
    const struct {
      const wchar_t* name;
      std::uint32_t* id;
    } slots[] = {{L"mouse_over_0", &mouseOver0},   {L"mouse_over_1", &mouseOver1}, {L"mouse_click_0", &mouseClick0},
                 {L"mouse_click_1", &mouseClick1}, {L"change_0_1", &change01},     {L"change_1_0", &change10}};
    for (const auto& param : link->Params) {
      if (!param || !param->ValueSet) continue;
      for (const auto& slot : slots)
        if (param->Value == slot.name) *slot.id = static_cast<std::uint32_t>(param->ActionId);
    }
  }
  return mouseOver0 != 0 && mouseOver1 != 0 && mouseClick0 != 0 && mouseClick1 != 0 && change01 != 0 && change10 != 0;
}

// ---- trigger ----

CTrigger::CTrigger() { m_definition.Type = IFD::TriggerNone; }

// The copy shares the child controls, the held action and the definition's links with the
// original, and points at the same area. The check-button state is the exception: it is
// duplicated, so the two triggers can be checked independently.
CTrigger::CTrigger(const CTrigger& other)
    : CUtilFunctions(other),
      boost::enable_shared_from_this<CTrigger>(other),
      m_pressed(other.m_pressed),
      m_interfaceId(other.m_interfaceId),
      m_editBox(other.m_editBox),
      m_listBox(other.m_listBox),
      m_checkButton(other.m_checkButton ? std::make_unique<CCheckButtonState>(*other.m_checkButton) : nullptr),
      m_progress(other.m_progress),
      m_slider(other.m_slider),
      m_colorSlider(other.m_colorSlider),
      m_area(other.m_area),
      m_heldAction(other.m_heldAction) {
  // Assign is followed by a copy of the single fields, here and in Init. A field added to the
  // definition has to be considered in both places.
  m_definition.Assign(other.m_definition);
  m_definition.ActionId = other.m_definition.ActionId;
  m_definition.Type = other.m_definition.Type;
  m_definition.ActionImage = other.m_definition.ActionImage;
  m_definition.ActionText = other.m_definition.ActionText;
  m_definition.Color = other.m_definition.Color;
  m_definition.Font = other.m_definition.Font;
  m_definition.Links = other.m_definition.Links;
}

// DoDelete is called on a held action before the pointer is dropped, because the reset alone would
// merely give up this trigger's reference.
CTrigger::~CTrigger() {
  m_editBox.reset();
  m_listBox.reset();
  m_progress.reset();
  m_slider.reset();
  m_colorSlider.reset();
  m_checkButton.reset();
  if (m_heldAction) {
    m_heldAction->DoDelete();
    m_heldAction.reset();
  }
}

// The interface id, definition and area must be in place before BuildChildControl, which reads all
// three. Without a definition the type stays TriggerNone and no child control is made.
void CTrigger::Init(C3DInterfaceDialog* dialog, std::uint32_t interfaceId, const IFD::CTrigger* definition,
                    CTriggerArea* area) {
  m_interfaceId = interfaceId;
  if (definition != nullptr) {
    m_definition.Assign(*definition);
    m_definition.ActionId = definition->ActionId;
    m_definition.Type = definition->Type;
    m_definition.ActionImage = definition->ActionImage;
    m_definition.ActionText = definition->ActionText;
    m_definition.Color = definition->Color;
    // The flags are raised whatever the definition says, so in this copy every colour part counts
    // as given, and below the font parts as well.
    m_definition.Color.RedSet = m_definition.Color.GreenSet = m_definition.Color.BlueSet = m_definition.Color.AlphaSet =
        true;
    m_definition.Font = definition->Font;
    m_definition.Font.NameSet = m_definition.Font.SizeSet = m_definition.Font.BoldSet = m_definition.Font.ItalicSet =
        m_definition.Font.UnderlineSet = true;
    // The links are the definition's own objects, not copies.
    m_definition.Links = definition->Links;
  }
  m_area = area;
  BuildChildControl(dialog);
}

// Needs an area and a usable link; otherwise the trigger works without a child control. The
// rectangle is read once, so the area must have its final size and position by now, which
// CTriggerArea::Create sees to.
void CTrigger::BuildChildControl(C3DInterfaceDialog* dialog) {
  const int type = m_definition.Type;
  const wchar_t* suffix = TriggerSuffix(type);
  boost::shared_ptr<IFD::CLink> link;
  if (suffix == nullptr || m_area == nullptr || !FindControlLink(suffix, link)) return;
  const int x = m_area->m_x, y = m_area->m_y, width = m_area->m_width, height = m_area->m_height;
  switch (type) {
    case IFD::TriggerEditBox:
      m_editBox = boost::make_shared<CEditBox>(dialog, m_interfaceId, link, x, y, width, height);
      break;
    case IFD::TriggerListView:
      m_listBox = boost::make_shared<CListBox>(dialog, m_interfaceId, m_area->m_linkId, link, x, y, width, height);
      break;
    case IFD::TriggerCheckButton:
      m_checkButton = std::make_unique<CCheckButtonState>(dialog, m_interfaceId, link);
      break;
    case IFD::TriggerProgress:
      m_progress = boost::make_shared<CProgressControl>(dialog, m_interfaceId, link, x, y, width, height);
      break;
    case IFD::TriggerSlider:
      m_slider = boost::make_shared<CSlider>();
      m_slider->Init(dialog, m_interfaceId, link, x, y, width, height);
      break;
    case IFD::TriggerColorSlider:
      m_colorSlider = boost::make_shared<CColorSlider>();
      m_colorSlider->Init(dialog, m_interfaceId, link, x, y, width, height);
      break;
    default:
      break;
  }
}

// The one way from a trigger to the action manager. m_heldAction goes along with each request:
// empty, it lets a new action start; set, it makes the request act on that action. A check button
// passes 0 for image and text, so its six actions run without the definition's ActionImage and
// ActionText.
void CTrigger::Request(std::uint32_t actionId, std::uint32_t mode, std::uint32_t notifyKind) {
  float elapsed = 0.0f;
  const bool checkButton = m_definition.Type == IFD::TriggerCheckButton;
  const auto image = checkButton ? 0u : static_cast<std::uint32_t>(m_definition.ActionImage);
  const auto text = checkButton ? 0u : static_cast<std::uint32_t>(m_definition.ActionText);
  CActionManager::GetInstance()->StartAction(&elapsed, m_interfaceId, actionId, mode, notifyKind, image, text,
                                             m_heldAction, boost::shared_ptr<CActionCreator>());
}

void CTrigger::StartHeld(std::uint32_t actionId, std::uint32_t notifyKind) {
  // Without this reset the request would drive the action still held instead of starting the one
  // asked for.
  m_heldAction.reset();
  Request(actionId, kModeStartOnly, notifyKind);
}

void CTrigger::StopHeld(std::uint32_t actionId) { Request(actionId, kModeStop, 0); }

// Finishes the action and lets go of it, so the next request starts afresh. With nothing held it
// does nothing.
void CTrigger::FinishHeld() {
  if (!m_heldAction) return;
  m_heldAction->DoFinish();
  m_heldAction.reset();
}

// The id for the present state: mouseOver1 while checked, mouseOver0 while not, and 0 without a
// check-button state.
std::uint32_t CTrigger::MouseOverX() const {
  if (!m_checkButton) return 0;
  return m_checkButton->checked ? m_checkButton->mouseOver1 : m_checkButton->mouseOver0;
}

std::uint32_t CTrigger::MouseClickX() const {
  if (!m_checkButton) return 0;
  return m_checkButton->checked ? m_checkButton->mouseClick1 : m_checkButton->mouseClick0;
}

bool CTrigger::OnMouse(UINT message, int x, int y, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  const int type = m_definition.Type;
  const bool buttons = type == IFD::TriggerMouseOver || type == IFD::TriggerLeftMouseClick ||
                       (type >= IFD::TriggerMouseEnter && type <= IFD::TriggerCheckButton);
  if (!buttons || m_area == nullptr) return false;
  C3DInterfaceDialog* dialog = m_area->m_dialog;
  switch (message) {
    case WM_LBUTTONDOWN:
    // Windows sends the second press of a double click as this message in place of WM_LBUTTONDOWN;
    // without the case that press would be lost.
    case WM_LBUTTONDBLCLK:
      if (!m_area->HitTest(x, y)) return false;
      // Just a mark for CTriggerArea::OnMouse. m_itemFlag changes after all triggers have run, so
      // each of them sees the same state for one message.
      m_area->m_pressStarted = true;
      // The capture lets the release arrive even when the mouse has left the area or the window by
      // then.
      if (dialog != nullptr) SetCapture(dialog->GetCaptureWindow());
      m_area->m_mouseCapture = true;
      if (C3DInterfaceDialog::GetFocusControl() != m_area) C3DInterfaceDialog::SetFocusControl(m_area);
      OnPress();
      return true;
    case WM_LBUTTONUP:
      // No press began on this area, so the release is not a click. The pressed state is cleared
      // all the same.
      if (!m_area->m_itemFlag) {
        m_pressed = false;
        TriggerWake();
        return false;
      }
      m_area->m_releaseStarted = true;
      ReleaseCapture();
      m_area->m_mouseCapture = false;
      if (dialog == nullptr || !dialog->m_activated) C3DInterfaceDialog::KillFocus();
      // A click needs its release inside the area too; dragging off and letting go cancels it
      // without firing links.
      if (m_area->HitTest(x, y)) {
        OnClick(dialog);
      } else {
        m_pressed = false;
        TriggerWake();
      }
      return true;
    default:
      return false;
  }
}

// Hover types finish their running action on a press and start it again on the click. Click types
// start theirs here and stop it on the click. A check button finishes its hover action first, then
// starts the click action for its present state.
void CTrigger::OnPress() {
  m_pressed = true;
  switch (m_definition.Type) {
    case IFD::TriggerMouseOver:
    case IFD::TriggerMouseEnter:
    case IFD::TriggerMouseEnterPopupMenuPullRight:
      FinishHeld();
      break;
    case IFD::TriggerLeftMouseClick:
    case IFD::TriggerLeftMouseClickPopupMenu:
    case IFD::TriggerLeftMouseClickPopupMenuPullRight:
      StartHeld(DefinitionAction(), 0);
      break;
    case IFD::TriggerCheckButton:
      if (m_checkButton) {
        FinishHeld();
        StartHeld(MouseClickX(), 0);
      }
      break;
    default:
      break;
  }
  TriggerWake();
}

void CTrigger::OnClick(C3DInterfaceDialog* dialog) {
  m_pressed = false;
  switch (m_definition.Type) {
    case IFD::TriggerMouseOver:
    case IFD::TriggerMouseEnter:
    case IFD::TriggerMouseEnterPopupMenuPullRight:
      StartHeld(DefinitionAction(), 0);
      break;
    case IFD::TriggerLeftMouseClick:
      // The stop comes before the links are fired, so the press action has had its stop request by
      // the time a callback runs.
      StopHeld(DefinitionAction());
      DoFireLinks(dialog);
      break;
    case IFD::TriggerLeftMouseClickPopupMenu:
      StopHeld(DefinitionAction());
      CManager::GetInstance()->ShowPopupMenu(m_interfaceId, InterfaceLayerBase, this);
      DoFireLinks(dialog);
      break;
    case IFD::TriggerLeftMouseClickPopupMenuPullRight:
      StopHeld(DefinitionAction());
      CManager::GetInstance()->ShowPopupPullRight(this);
      DoFireLinks(dialog);
      break;
    case IFD::TriggerCheckButton:
      // Dropping the held action lets SetChecked start the change action afresh. For an unchecked
      // box, the press started mouse_click_0; the release drops it, fires the links, starts
      // change_0_1 and then sets checked.
      m_heldAction.reset();
      // The links are fired before the state flips, so a handler that reads the box still finds
      // the old state.
      DoFireLinks(dialog);
      if (m_checkButton) SetChecked(!m_checkButton->checked);
      break;
    default:
      break;
  }
  TriggerWake();
}

void CTrigger::OnEnter(C3DInterfaceDialog* dialog) {
  switch (m_definition.Type) {
    case IFD::TriggerMouseOver:
    case IFD::TriggerMouseEnter:
      // While pressed, coming back into the area neither restarts the hover action nor fires the
      // links again.
      if (!m_pressed) {
        StartHeld(DefinitionAction(), kNotifyEnter);
        DoFireLinks(dialog);
      }
      break;
    case IFD::TriggerLeftMouseClick:
    case IFD::TriggerLeftMouseClickPopupMenu:
    case IFD::TriggerLeftMouseClickPopupMenuPullRight:
      // The button went down here, the mouse left and has now returned: the press action that
      // OnLeave stopped starts again.
      if (m_pressed) StartHeld(DefinitionAction(), 0);
      break;
    case IFD::TriggerMouseEnterPopupMenuPullRight:
      CManager::GetInstance()->ShowPopupPullRight(this);
      DoFireLinks(dialog);
      break;
    case IFD::TriggerCheckButton:
      if (!m_checkButton) break;
      if (m_pressed)
        StartHeld(MouseClickX(), 0);
      else
        StartHeld(MouseOverX(), kNotifyEnter);
      break;
    default:
      break;
  }
}

// m_pressed stays set on leaving, so a return with the button still down can resume the press.
// Hover types act when the area had really been entered, which keeps a stray leave from firing
// links. A check button stops its hover action in either case, and its click action too while
// pressed.
void CTrigger::OnLeave(C3DInterfaceDialog* dialog, bool areaWasHovered) {
  switch (m_definition.Type) {
    case IFD::TriggerMouseOver:
    case IFD::TriggerMouseLeave:
      if (areaWasHovered) {
        StopHeld(DefinitionAction());
        DoFireLinks(dialog);
      }
      break;
    case IFD::TriggerLeftMouseClick:
    case IFD::TriggerLeftMouseClickPopupMenu:
    case IFD::TriggerLeftMouseClickPopupMenuPullRight:
      if (m_pressed) StopHeld(DefinitionAction());
      break;
    case IFD::TriggerCheckButton:
      if (!m_checkButton) break;
      StopHeld(MouseOverX());
      if (m_pressed) StopHeld(MouseClickX());
      break;
    default:
      break;
  }
}

// Asking for the state the box already has succeeds without starting an action; false means that
// there is no check-button state. The change action is chosen from the old state, so the flip has
// to come after the request: going from unchecked to checked uses change01.
bool CTrigger::SetChecked(bool checked) {
  if (!m_checkButton) return false;
  if (checked != m_checkButton->checked) {
    // The held action is not released: a running one is driven instead of the change action.
    Request(m_checkButton->checked ? m_checkButton->change10 : m_checkButton->change01, kModeStartOnly, 0);
    m_checkButton->checked = !m_checkButton->checked;
  }
  return true;
}

// The name must match in full, and the first match wins. The result is the definition's own link,
// not a copy, and out stays as it was when nothing matches.
bool CTrigger::FindLink(const wchar_t* name, boost::shared_ptr<IFD::CLink>& out) const {
  if (name == nullptr) return false;
  for (const auto& link : m_definition.Links) {
    if (link && link->Name == name) {
      out = link;
      return true;
    }
  }
  return false;
}

// Takes the first link whose name does not begin with the given text. With "_edit", a list of
// "_edit_font" and "name_edit" yields "name_edit", because just the start of the name is compared.
bool CTrigger::FindControlLink(const wchar_t* suffix, boost::shared_ptr<IFD::CLink>& out) const {
  if (suffix == nullptr) return false;
  const std::wstring prefix(suffix);
  for (const auto& link : m_definition.Links) {
    // Names that begin with the suffix are skipped; an empty suffix begins every name.
    if (!link || link->Name.compare(0, prefix.size(), prefix) == 0) continue;
    out = link;
    return true;
  }
  return false;
}

void CTrigger::DoFireLinks(C3DInterfaceDialog* dialog) {
  if (dialog == nullptr) return;
  // A copy: a callback may change the trigger's links.
  const std::vector<boost::shared_ptr<IFD::CLink>> links = m_definition.Links;
  for (const auto& link : links) {
    if (!link) continue;
    boost::shared_ptr<IFD::CLink> data = link;
    const auto id = static_cast<std::int32_t>(CStrings::GetInstance()->GetLinkId(link->Name.c_str()));
    // The receiver gets the address of a local shared pointer, which is valid for the length of
    // the call; to keep the link it must copy the pointer.
    dialog->Notify(id, &data, true, m_area);
  }
}

// Looks at the first link of that name and no further, even if a later link with the same name has
// the parameter. The parameter is copied into out.
bool CTrigger::FindLinkParam(const wchar_t* linkName, const wchar_t* paramName, IFD::Param& out) const {
  boost::shared_ptr<IFD::CLink> link;
  if (paramName == nullptr || !FindLink(linkName, link)) return false;
  for (const auto& param : link->Params) {
    if (param && param->HasValue(paramName)) {
      out = *param;
      return true;
    }
  }
  return false;
}

void CTrigger::RebindListBox(std::uint32_t interfaceId) {
  if (m_listBox) m_listBox->BindChildAreas(interfaceId);
}

// ---- area ----

CTriggerArea::CTriggerArea(const CTriggerArea& other)
    : CInterfaceItem(other),
      m_pressStarted(other.m_pressStarted),
      m_releaseStarted(other.m_releaseStarted),
      m_definition(other.m_definition),
      m_definitionId(other.m_definitionId),
      m_triggers(other.m_triggers),
      m_interfaceId(other.m_interfaceId) {}

CTriggerArea::~CTriggerArea() {
  m_definition = nullptr;
  m_triggers.Clear();
}

// Walks should go over this list when triggers run code that may reach callbacks. The shared
// pointers keep every trigger alive through the loop, and the registry, which stores its own walk
// position, is free to be changed or walked meanwhile.
std::vector<boost::shared_ptr<CTrigger>> CTriggerArea::TriggerList() {
  std::vector<boost::shared_ptr<CTrigger>> all;
  boost::shared_ptr<CTrigger> trigger;
  for (bool more = m_triggers.GetFirstShared(trigger); more; more = m_triggers.GetNextShared(trigger))
    if (trigger) all.push_back(trigger);
  return all;
}

void CTriggerArea::Clear() {
  m_definition = nullptr;
  m_triggers.Clear();
  m_pressStarted = false;
  m_releaseStarted = false;
}

// The dialog finds the control by id and render layer, so both must still be the ones it was added
// with.
void CTriggerArea::Detach() {
  if (m_dialog != nullptr) {
    m_dialog->RemoveControl(m_id, m_renderLayer);
    m_dialog = nullptr;
  }
  Clear();
}

void CTriggerArea::Create(std::uint32_t interfaceId, const IFD::CTriggerArea* definition, C3DInterfaceDialog* dialog) {
  // Detaching first keeps a repeated Create from entering the area twice in a dialog. With a null
  // dialog the call therefore amounts to a Detach.
  Detach();
  if (dialog == nullptr) return;
  m_interfaceId = interfaceId;
  m_definition = definition;
  m_definitionId = definition != nullptr ? definition->Id : 0;
  m_dialog = dialog;
  dialog->AddControl(GetSharedControl(), m_renderLayer);
  if (definition != nullptr && definition->Type == 2)
    UseEllipseHitArea();
  else
    UseRectHitArea();
  // Without a definition the area stays registered as a rectangle that has no triggers.
  if (definition == nullptr) return;
  // Size and position come before the triggers, because a trigger's child control takes its
  // rectangle from the area during Init.
  SetSize(definition->Width, definition->Height);
  SetPosition(definition->PosX, definition->PosY);
  for (int type : kTriggerBuildOrder) {
    // Looked up by type, so at most one trigger per type is built, and a type outside 0 to 15 is
    // ignored.
    const auto found = definition->Triggers.find(static_cast<IFD::TriggerType>(type));
    if (found == definition->Triggers.end() || !found->second) continue;
    CTrigger* trigger = nullptr;
    if (m_triggers.CreateNew(trigger) == 0 || trigger == nullptr) continue;
    // The trigger keeps this raw pointer to the area, so it must not be used once the area is
    // gone.
    trigger->Init(dialog, interfaceId, found->second.get(), this);
  }
}

// A message goes to all triggers even after one has handled it. A press leaves m_itemFlag true,
// the triggers then see it true during the release, and it turns false after the last of them.
bool CTriggerArea::OnMouse(UINT message, int x, int y, WPARAM wParam, LPARAM lParam) {
  if (!m_enabled || !m_visible) return false;
  bool handled = false;
  for (const auto& each : TriggerList())
    if (each->OnMouse(message, x, y, wParam, lParam)) handled = true;
  if (m_pressStarted) {
    m_itemFlag = true;
    m_pressStarted = false;
  } else if (m_releaseStarted) {
    m_itemFlag = false;
    m_releaseStarted = false;
  }
  return handled;
}

void CTriggerArea::OnMouseEnter() {
  m_hovered = true;
  const std::vector<boost::shared_ptr<CTrigger>> all = TriggerList();
  for (const auto& each : all) {
    each->OnEnter(m_dialog);
    TriggerWake();
  }
}

void CTriggerArea::OnMouseLeave() {
  // The old value is kept because the flag is cleared before the triggers run, yet OnLeave needs
  // to know whether the area had been entered.
  const bool wasHovered = m_hovered;
  m_hovered = false;
  const std::vector<boost::shared_ptr<CTrigger>> all = TriggerList();
  for (const auto& each : all) {
    each->OnLeave(m_dialog, wasHovered);
    TriggerWake();
  }
}

// The pointer is borrowed from the area's registry and lasts as long as the trigger stays
// registered there. The first trigger with a link of that name wins.
bool CTriggerArea::FindTriggerByLinkName(const wchar_t* name, CTrigger*& out) {
  boost::shared_ptr<CTrigger> trigger;
  boost::shared_ptr<IFD::CLink> link;
  for (bool more = m_triggers.GetFirstShared(trigger); more; more = m_triggers.GetNextShared(trigger)) {
    if (trigger && trigger->FindLink(name, link)) {
      out = trigger.get();
      return true;
    }
  }
  return false;
}

// Unlike the search within one trigger, this goes on to the next trigger when the link is there
// but lacks the parameter.
bool CTriggerArea::FindLinkParam(const wchar_t* linkName, const wchar_t* paramName, IFD::Param& out) {
  boost::shared_ptr<CTrigger> trigger;
  for (bool more = m_triggers.GetFirstShared(trigger); more; more = m_triggers.GetNextShared(trigger))
    if (trigger && trigger->FindLinkParam(linkName, paramName, out)) return true;
  return false;
}

void CTriggerArea::RebindListBoxes(std::uint32_t interfaceId) {
  for (const auto& each : TriggerList()) each->RebindListBox(interfaceId);
}

}  // namespace IF3D
