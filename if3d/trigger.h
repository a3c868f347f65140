// IF3D::CTriggerArea: the clickable, invisible part of a live interface, a rectangle or an ellipse
// carrying one IF3D::CTrigger per trigger of its definition. A trigger turns the area's mouse
// events into action starts and stops, link reports to the dialog's callback and popup openings; a
// trigger of a control type builds its child control (edit box, list box, progress control, slider,
// colour slider) or check-button state from its control link. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "core/tmap.h"
#include "if3d/default_dialog.h"
#include "if3d/util_functions.h"
#include "ifd/items.h"

namespace IF3D {

class CAction;
class CColorSlider;
class CEditBox;
class CListBox;
class CProgressControl;
class CSlider;
class CTriggerArea;

// The six actions of a check button; 0 means none.
struct CCheckButtonState {
  // The dialog and interface id are not read.
  CCheckButtonState(C3DInterfaceDialog* dialog, std::uint32_t interfaceId, const boost::shared_ptr<IFD::CLink>& link);
  // True when all six ids are non-zero; a later parameter of a name overwrites an earlier one.
  bool Load(const boost::shared_ptr<IFD::CLink>& link);

  std::uint32_t mouseOver0 = 0;
  std::uint32_t mouseOver1 = 0;
  std::uint32_t mouseClick0 = 0;
  std::uint32_t mouseClick1 = 0;
  std::uint32_t change01 = 0;
  std::uint32_t change10 = 0;
  bool checked = false;
};

class CTrigger : public CUtilFunctions, public boost::enable_shared_from_this<CTrigger> {
public:
  // Mode and notify kinds of the action requests.
  static constexpr std::uint32_t kModeStartOnly = 1;
  static constexpr std::uint32_t kModeStop = 2;
  static constexpr std::uint32_t kNotifyEnter = 2;

  CTrigger();
  // Shares the child controls and the held action; copies the check-button state.
  CTrigger(const CTrigger& other);
  CTrigger& operator=(const CTrigger&) = delete;
  // A held action is deleted outright.
  ~CTrigger() override;

  void Init(C3DInterfaceDialog* dialog, std::uint32_t interfaceId, const IFD::CTrigger* definition, CTriggerArea* area);
  bool OnMouse(UINT message, int x, int y, WPARAM wParam, LPARAM lParam);
  void OnPress();
  void OnClick(C3DInterfaceDialog* dialog);
  void OnEnter(C3DInterfaceDialog* dialog);
  void OnLeave(C3DInterfaceDialog* dialog, bool areaWasHovered);
  // False without a check-button state; otherwise true, starting the change action when the value
  // differs.
  bool SetChecked(bool checked);
  // Case-sensitive.
  bool FindLink(const wchar_t* name, boost::shared_ptr<IFD::CLink>& out) const;
  // The first link whose name does not begin with `suffix`.
  bool FindControlLink(const wchar_t* suffix, boost::shared_ptr<IFD::CLink>& out) const;
  // Every link to the dialog's callback, under its link id (99 when not in the table).
  void DoFireLinks(C3DInterfaceDialog* dialog);
  bool FindLinkParam(const wchar_t* linkName, const wchar_t* paramName, IFD::Param& out) const;
  void RebindListBox(std::uint32_t interfaceId);

  boost::shared_ptr<CEditBox> GetEditBox() const { return m_editBox; }
  boost::shared_ptr<CListBox> GetListBox() const { return m_listBox; }
  boost::shared_ptr<CProgressControl> GetProgressControl() const { return m_progress; }
  boost::shared_ptr<CSlider> GetSlider() const { return m_slider; }
  boost::shared_ptr<CColorSlider> GetColorSlider() const { return m_colorSlider; }
  const CCheckButtonState* GetCheckButton() const { return m_checkButton.get(); }
  const IFD::CTrigger& GetDefinition() const { return m_definition; }
  int GetType() const { return m_definition.Type; }
  bool IsPressed() const { return m_pressed; }
  const boost::shared_ptr<CAction>& GetHeldAction() const { return m_heldAction; }
  CTriggerArea* GetArea() const { return m_area; }
  std::uint32_t GetInterfaceId() const { return m_interfaceId; }

private:
  // Release the held action, then a fresh running copy of `actionId` (StartOnly).
  void StartHeld(std::uint32_t actionId, std::uint32_t notifyKind);
  // Stop on the held action; a new copy of `actionId` when none is held.
  void StopHeld(std::uint32_t actionId);
  void FinishHeld();
  void Request(std::uint32_t actionId, std::uint32_t mode, std::uint32_t notifyKind);
  std::uint32_t DefinitionAction() const { return static_cast<std::uint32_t>(m_definition.ActionId); }
  std::uint32_t MouseOverX() const;
  std::uint32_t MouseClickX() const;
  void BuildChildControl(C3DInterfaceDialog* dialog);

  IFD::CTrigger m_definition;
  bool m_pressed = false;
  std::uint32_t m_interfaceId = 0;
  boost::shared_ptr<CEditBox> m_editBox;
  boost::shared_ptr<CListBox> m_listBox;
  std::unique_ptr<CCheckButtonState> m_checkButton;
  boost::shared_ptr<CProgressControl> m_progress;
  boost::shared_ptr<CSlider> m_slider;
  boost::shared_ptr<CColorSlider> m_colorSlider;
  CTriggerArea* m_area = nullptr;
  boost::shared_ptr<CAction> m_heldAction;
};

class CTriggerArea : public CInterfaceItem {
public:
  CTriggerArea() = default;
  // The control part, the flags, the definition and the interface id; the same triggers.
  CTriggerArea(const CTriggerArea& other);
  ~CTriggerArea() override;

  // Builds or rebuilds the live area; a null dialog leaves it empty and outside any dialog.
  void Create(std::uint32_t interfaceId, const IFD::CTriggerArea* definition, C3DInterfaceDialog* dialog);
  // Leaves the dialog and drops the triggers.
  void Detach();

  bool OnMouse(UINT message, int x, int y, WPARAM wParam, LPARAM lParam) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;

  const IFD::CTriggerArea* GetDefinition() const { return m_definition; }
  // Kept from Create: an update may delete the definition while the live area stays.
  std::uint32_t GetDefinitionId() const { return m_definition != nullptr ? m_definitionId : 0; }
  std::uint32_t GetInterfaceId() const { return m_interfaceId; }
  bool FindTriggerByLinkName(const wchar_t* name, CTrigger*& out);
  bool FindLinkParam(const wchar_t* linkName, const wchar_t* paramName, IFD::Param& out);
  void RebindListBoxes(std::uint32_t interfaceId);
  CTMap<CTrigger>& GetTriggers() { return m_triggers; }

  // Set by a trigger that takes a press or a release; settled once every trigger saw the message.
  bool m_pressStarted = false;
  bool m_releaseStarted = false;

private:
  void Clear();
  // A copy of the triggers in container order: a callback may rebuild the interface meanwhile.
  std::vector<boost::shared_ptr<CTrigger>> TriggerList();

  const IFD::CTriggerArea* m_definition = nullptr;  // the interface definition owns it
  std::uint32_t m_definitionId = 0;
  CTMap<CTrigger> m_triggers;
  std::uint32_t m_interfaceId = 0;
};

}  // namespace IF3D
