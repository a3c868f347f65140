// C3DListBoxControl: the scrolling list of the in-scene interfaces: rows of one text or of
// sections (columns with their own faces, text and child control), one focused row, keys, mouse,
// wheel and clipboard copy, and a scroll bar at the right edge. It reports 0x701 to 0x708.
// IF3D::CListBox: its owner, built from a trigger link: parameters, text and image items, six
// faces, and the rows of the link's "entry" parameters. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "if3d/control.h"
#include "if3d/link_params.h"
#include "if3d/scroll_bar.h"
#include "platform/text/cstring.h"

class C3DInterfaceDialog;

namespace IFD {
class CLink;
class Param;
}  // namespace IFD

struct CListBoxSection {
  int width = 0;  // 0: the whole text width
  int x = 0;      // the end of the previous section
  std::uint32_t childAreaId = 0;
  boost::shared_ptr<C3DInterfaceFace> normalFace;
  boost::shared_ptr<C3DInterfaceFace> selectedFace;
  CString text;
  boost::weak_ptr<C3DInterfaceControl> child;
};

struct CListBoxRow {
  bool selected = false;
  std::uint32_t id = 0;
  void* userData = nullptr;
  bool hasSections = false;
  bool hovered = false;
  bool pressed = false;
  // Section 1 is index 0; a text row keeps its text there.
  std::vector<CListBoxSection> sections;
  boost::shared_ptr<C3DInterfaceFace> currentNormal;
  boost::shared_ptr<C3DInterfaceFace> currentSelected;
};

class C3DListBoxControl : public C3DInterfaceControl {
public:
  static constexpr std::int32_t kEventDoubleClick = 0x701;
  static constexpr std::int32_t kEventChanged = 0x702;
  static constexpr std::int32_t kEventUp = 0x703;
  static constexpr std::int32_t kEventDown = 0x704;
  static constexpr std::int32_t kEventLeft = 0x705;
  static constexpr std::int32_t kEventRight = 0x706;
  static constexpr std::int32_t kEventReleased = 0x707;
  static constexpr std::int32_t kEventLaidOut = 0x708;

  C3DListBoxControl(C3DInterfaceDialog* dialog, int scrollWidth, int border, int margin, int sectionWidth);
  ~C3DListBoxControl() override;

  HRESULT Render(IDirect3DDevice8* device) override;
  bool PreviewKey(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnKey(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnMouse(UINT message, int x, int y, WPARAM wParam, LPARAM lParam) override;
  bool AcceptsFocus() override { return m_visible && m_enabled; }
  void OnLostFocus() override;
  void OnMouseLeave() override;
  HRESULT Relayout() override;
  virtual void ApplyScrollBarTemplate();

  // The key of the new row; 0 when it cannot be stored.
  std::uint32_t AddRow(const CString& text, void* userData, std::uint32_t childAreaId);
  // Word-wraps the text into rows that fit the text width.
  void AddText(const CString& text, bool keepFirstWords);
  bool RemoveRow(std::uint32_t key);
  void Clear();
  void SetMaxEntries(int n);
  void ClearSelection();
  void UpdatePageSize();
  void UpdateRows();
  bool GetRow(int index, boost::shared_ptr<CListBoxRow>& out) const;
  void Copy();
  void SetRowHeight(int height) { m_rowHeight = height; }
  void SetShowLastAdded(bool on) { m_showLastAdded = on; }

  int GetRowCount() const { return static_cast<int>(m_rows.size()); }
  int GetFocusedRow() const { return m_focused_row; }
  int GetAnchorRow() const { return m_anchorRow; }
  int GetEffectiveRowHeight() const;
  const RECT& GetTextRect() const { return m_textRect; }
  const RECT& GetRowArea() const { return m_rowArea; }
  C3DScrollBarControl* GetScrollBar() const { return m_scrollBar.get(); }
  // The width a row section takes when its entry names none.
  int GetSectionWidth() const { return m_sectionWidth; }
  // The row index under a dialog point; -1 for none.
  int RowAt(int x, int y) const;

private:
  void Report(std::int32_t event);
  void MoveFocus(int target);
  bool MouseDown(UINT message, int x, int y, WPARAM wParam);
  bool MouseUp(int x, int y);
  void DragSelect(int x, int y);
  void UpdateHover(int x, int y);
  // The section of the row under a dialog x; -1 for none.
  int SectionAt(const CListBoxRow& row, int x) const;
  C3DInterfaceControl* ChildAt(int x) const;

  RECT m_textRect{0, 0, 0, 0};
  RECT m_rowArea{0, 0, 0, 0};
  int m_rowHeight = 0;
  int m_scrollWidth = 0;
  int m_border = 0;
  int m_margin = 0;
  int m_sectionWidth = 0;
  int m_effectiveRowHeight = 0;
  int m_focused_row = -1;
  int m_anchorRow = 0;
  int m_maxEntries = -1;
  bool m_showLastAdded = false;
  bool m_dragging = false;
  bool m_laidOut = false;
  std::vector<boost::shared_ptr<CListBoxRow>> m_rows;
  boost::shared_ptr<CListBoxRow> m_hoveredRow;
  boost::shared_ptr<CListBoxRow> m_pressedRow;
  boost::shared_ptr<C3DScrollBarControl> m_scrollBar;
};

namespace IF3D {

class CListBox {
public:
  // The scroll images: up arrow, down arrow, track and thumb, each in the looks normal, disabled,
  // mouse-over and clicked.
  enum ScrollPart { kScrollUp = 0, kScrollDown = 1, kScrollTrack = 2, kScrollThumb = 3 };
  enum ScrollLook { kLookNormal = 0, kLookDisabled = 1, kLookMouseOver = 2, kLookClicked = 3 };
  // An "entry" takes at most this many columns, whatever its "count" says.
  static constexpr int kMaxColumns = 64;

  // Builds the box over the given rectangle; a missing parameter, item, face or font leaves it
  // without a control.
  CListBox(C3DInterfaceDialog* dialog, std::uint32_t interfaceId, std::int32_t linkId,
           const boost::shared_ptr<IFD::CLink>& link, int x, int y, int width, int height);
  // Takes the control out of the world's render list.
  ~CListBox();
  CListBox(const CListBox&) = delete;
  CListBox& operator=(const CListBox&) = delete;

  bool ReadParams(const boost::shared_ptr<IFD::CLink>& link);
  bool ResolveItems();
  void ReadEntries(const boost::shared_ptr<IFD::CLink>& link);
  // Binds each row section's child area to the live trigger area of that interface.
  void BindChildAreas(std::uint32_t interfaceId);
  // The link's parameters named as the parameter table's entry `index`.
  static int CountListParams(unsigned index, const boost::shared_ptr<IFD::CLink>& link);

  // Nothing without a control.
  void ClearListBox();
  void AddListText(const CString& text, bool keepFirstWords);
  // The focused row, -1 for none; 0 without a control.
  int GetSelectedIndex() const;

  C3DListBoxControl* GetControl() const { return m_control; }
  C3DInterfaceDialog* GetDialog() const { return m_dialog; }
  std::uint32_t GetRenderItemId() const { return m_renderItemId; }
  std::uint32_t GetRenderLayer() const { return m_renderLayer; }
  std::int32_t GetScrollWidth() const { return m_scrollWidth; }
  std::int32_t GetMaxEntries() const { return m_maxEntries; }
  std::int32_t GetBorder() const { return m_border; }
  std::int32_t GetMargin() const { return m_margin; }
  std::int32_t GetDefaultSectionWidth() const { return m_defaultSectionWidth; }
  std::int32_t GetDefaultHeight() const { return m_defaultHeight; }
  bool GetAutoShowLastAdded() const { return m_autoShowLastAdded; }
  std::uint32_t GetScrollImageId(ScrollPart part, ScrollLook look) const {
    return m_scrollImageIds[part * 4 + look];
  }

private:
  // The entry's sub-parameters give one row of `count` sections.
  void AddEntryRow(const IFD::Param& entry);

  C3DListBoxControl* m_control = nullptr;
  C3DInterfaceDialog* m_dialog = nullptr;
  std::uint32_t m_renderItemId = 0;
  std::uint32_t m_renderLayer = 0;
  std::uint32_t m_interfaceId = 0;
  CControlItems m_items;
  std::int32_t m_scrollWidth = 16;
  std::uint32_t m_scrollImageIds[16] = {};
  std::int32_t m_maxEntries = 100;
  std::int32_t m_border = 0;
  std::int32_t m_margin = 0;
  std::int32_t m_defaultSectionWidth = 0;
  std::int32_t m_sectionSpacing = 0;
  std::int32_t m_defaultHeight = 0;
  bool m_autoShowLastAdded = false;
  // The image faces of the four normal scroll images.
  C3DInterfaceFace* m_scrollFaces[4] = {};
};

}  // namespace IF3D
