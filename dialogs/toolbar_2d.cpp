/*
 * Draws a toolbar of child-window buttons into a cached picture and shows it as an overlay on the
 * host window. A button changes state through its window messages or its command's state, marks
 * itself dirty and notifies the toolbar, which notes how much needs redrawing. DoDraw then
 * repaints the dirty children or rebuilds the cache, and DrawOnWindow copies the result to the
 * overlay, cutting holes and laying a cover picture on top. A click is stored as an id in state
 * shared by all toolbars, and its command runs when ProcessClick is called.
 */
#include "dialogs/toolbar_2d.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/mouse_track.h"

// One instance serves all toolbars. Control ids come from its single counter, so a pressed or
// clicked id names one control across them.
Toolbar2DGlobals& Toolbar2DState() {
  static Toolbar2DGlobals state;
  return state;
}

// ---- CWindow2D ----

void CWindow2D::SetPosition(int x, int y) {
  // An unchanged position raises no change, so repeated layout calls cause no redraw.
  if (x == m_left && y == m_top) return;
  m_left = x;
  m_top = y;
  SetChanged(true);
}

void CWindow2D::SetSize(int w, int h) {
  if (w == m_width && h == m_height) return;
  m_width = w;
  m_height = h;
  SetChanged(true);
}

void CWindow2D::SetRect(int x, int y, int w, int h) {
  SetPosition(x, y);
  SetSize(w, h);
}

// ---- CControl2D ----

CControl2D::CControl2D(CCommand* command, bool inPlace)
    : m_inPlace(inPlace), m_controlId(++Toolbar2DState().nextControlId), m_command(command) {}

HRESULT CControl2D::RunCommand() {
  if (!m_command) return E_FAIL;
  return static_cast<HRESULT>(m_command->DoAction());
}

// 3 stands for having no command; DoRedrawItems has no case for it and leaves such a child as it
// is.
int CControl2D::GetCommandState() { return m_command ? m_command->GetState() : 3; }

bool CControl2D::IsCommandTooltipActive() { return m_command ? m_command->IsAvailable() : true; }

// ---- CInterfaceController2D ----

CInterfaceController2D::~CInterfaceController2D() { DestroyChildren(); }

void CInterfaceController2D::DestroyChildren() {
  // Children are detached before they are destroyed, so a late notification from one cannot reach
  // this controller.
  for (auto& [id, child] : m_children) child->Detach(this);
  m_children.clear();
}

void CInterfaceController2D::OnNotify(Subject* subject) {
  const auto* child = dynamic_cast<CControl2D*>(subject);
  if (child && child->IsDirty()) m_dirty = true;
}

CControl2D* CInterfaceController2D::FindChild(int id) const {
  // 0 means no control throughout, as in the result of HitTest and in clickedId.
  if (id == 0) return nullptr;
  const auto it = m_children.find(id);
  return it == m_children.end() ? nullptr : it->second.get();
}

HRESULT CInterfaceController2D::AddChild(std::unique_ptr<CControl2D> child) {
  // On refusal the child is destroyed here, since the caller has already handed over ownership.
  if (!child || child->ControlId() == 0 || m_children.count(child->ControlId())) return E_FAIL;
  // The raw pointer is needed because child is emptied by the move in the emplace call, while its
  // id and address are still used.
  CControl2D* raw = child.get();
  m_children.emplace(raw->ControlId(), std::move(child));
  raw->Attach(this);
  return S_OK;
}

HRESULT CInterfaceController2D::SetChildChecked(int id, bool checked) {
  CControl2D* child = FindChild(id);
  if (!child) return E_FAIL;
  child->SetChecked(checked);
  return S_OK;
}

HRESULT CInterfaceController2D::SetChildDisabled(int id, bool disabled) {
  CControl2D* child = FindChild(id);
  if (!child) return E_FAIL;
  child->SetDisabled(disabled);
  return S_OK;
}

// Returns the id of the first child that reports a hit, or 0. With skip set, checked and disabled
// children are passed over.
int CInterfaceController2D::HitTest(int x, int y, bool skip) const {
  for (const auto& [id, child] : m_children) {
    if (skip && (child->IsChecked() || child->IsDisabled())) continue;
    if (child->HitTest(x, y)) return id;
  }
  return 0;
}

bool CInterfaceController2D::ProcessClick() {
  Toolbar2DGlobals& state = Toolbar2DState();
  if (state.clickedId == 0) return false;
  CControl2D* child = FindChild(state.clickedId);
  // An id that belongs to another toolbar is left in place for that toolbar to handle.
  if (!child) return false;
  // Cleared before the command runs, so a nested call made by the command cannot run the same
  // click again.
  state.clickedId = 0;
  (void)child->RunCommand();
  return true;
}

// Pulls each child's state from its command: 2 disables, 1 checks, 0 is plain, and other values
// change nothing. A button's setters return early when nothing differs, so calling this repeatedly
// does not by itself make buttons dirty.
bool CInterfaceController2D::DoRedrawItems() {
  for (auto& [id, child] : m_children) {
    switch (child->GetCommandState()) {
      case 2:
        child->SetDisabled(true);
        child->SetTooltipActive(false);
        break;
      case 1:
        child->SetDisabled(false);
        child->SetChecked(true);
        child->SetTooltipActive(child->IsCommandTooltipActive());
        break;
      case 0:
        child->SetDisabled(false);
        child->SetChecked(false);
        child->SetTooltipActive(child->IsCommandTooltipActive());
        break;
      default: break;
    }
  }
  return true;
}

void CInterfaceController2D::DrawChildAt(CControl2D& child, Gdiplus::Graphics* graphics) {
  const POINT p = child.GetPosition();
  // A child draws from its own origin, so the drawing is shifted by its offset within the toolbar.
  // With the toolbar at 100 and the child at 130, dx is 30; the opposite shift afterwards restores
  // the transform for the next child.
  const auto dx = static_cast<Gdiplus::REAL>(p.x - m_left), dy = static_cast<Gdiplus::REAL>(p.y - m_top);
  graphics->TranslateTransform(dx, dy);
  child.Draw(graphics);
  graphics->TranslateTransform(-dx, -dy);
}

void CInterfaceController2D::DrawChildren(Gdiplus::Graphics* graphics) {
  for (auto& [id, child] : m_children) DrawChildAt(*child, graphics);
}

// Brings the cache and the target up to date together, touching nothing but the dirty children, so
// the whole picture need not be copied.
void CInterfaceController2D::DrawDirtyChildren2(Gdiplus::Graphics* cache, Gdiplus::Graphics* target) {
  for (auto& [id, child] : m_children) {
    if (!child->IsDirty()) continue;
    DrawChildAt(*child, cache);
    // Drawing into the cache cleared the button's dirty flag, so it is marked again for the second
    // drawing, which clears it for good.
    child->MarkDirty();
    DrawChildAt(*child, target);
  }
}

void CInterfaceController2D::DrawDirtyChildren(Gdiplus::Graphics* graphics) {
  for (auto& [id, child] : m_children)
    if (child->IsDirty()) DrawChildAt(*child, graphics);
}

// ---- CToolbar2D ----

CToolbar2D::~CToolbar2D() { ReleaseAll(); }

void CToolbar2D::ReleaseCache() {
  // The graphics object draws into the bitmap, so it has to go first.
  m_cacheGraphics.reset();
  m_cache.reset();
}

// Also the destructor's work. It empties the child map, so the base destructor finds nothing left
// to detach; the background picture is kept.
void CToolbar2D::ReleaseAll() {
  RemoveFromWindow();
  ReleaseCache();
  DestroyChildren();
}

// Returns true when a new overlay was handed to the window. False covers both a failure and the
// case where what is shown is already current.
bool CToolbar2D::DrawOnWindow(HWND window, const WindowCover& cover) {
  if (!::IsWindow(window) || m_width <= 0 || m_height <= 0) return false;
  // The layer is tied to one window and one size, and a change in either starts a new one.
  if (!m_layer || window != m_layerWindow || static_cast<int>(m_layer->GetWidth()) != m_width ||
      static_cast<int>(m_layer->GetHeight()) != m_height) {
    RemoveFromWindow();
    m_layer = std::make_unique<Gdiplus::Bitmap>(m_width, m_height, Gdiplus::PixelFormat32bppARGB);
    m_layerGraphics = std::make_unique<Gdiplus::Graphics>(m_layer.get());
    if (m_layer->GetLastStatus() != Gdiplus::Ok || m_layerGraphics->GetLastStatus() != Gdiplus::Ok) {
      RemoveFromWindow();
      return false;
    }
    // DoDraw paints at the toolbar's position in the window, while the layer holds just the
    // toolbar. With m_left at 40, this shift brings window column 40 to layer column 0.
    m_layerGraphics->TranslateTransform(static_cast<Gdiplus::REAL>(-m_left), static_cast<Gdiplus::REAL>(-m_top));
    // A new layer is drawn whole.
    m_dirty = true;
    m_fullRebuild = true;
    m_layerWindow = window;
  }
  if (!DoDraw(m_layerGraphics.get())) return false;
  const std::vector<std::array<int, 4>> holes = HolesOver(window);
  // m_lastPath 0 means DoDraw found nothing dirty. The overlay is still rebuilt if the holes or
  // the cover changed or the window lost its overlay; comparing the generation catches a cover
  // whose picture pointer stayed the same.
  if (m_lastPath == 0 && holes == m_shownHoles && cover.picture == m_shownCover.picture &&
      cover.generation == m_shownCover.generation && plat::GetWindowOverlay(window))
    return false;
  auto overlay = std::make_shared<plat::WindowOverlay>();
  overlay->left = m_left;
  overlay->top = m_top;
  overlay->width = m_width;
  overlay->height = m_height;
  overlay->pixels.resize(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
  Gdiplus::BitmapData data{};
  const Gdiplus::Rect all(0, 0, m_width, m_height);
  if (m_layer->LockBits(&all, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok) return false;
  // Rows are copied one at a time because Stride, the byte distance between bitmap rows, need not
  // equal the width of the packed overlay rows.
  for (int y = 0; y < m_height; ++y) {
    const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(data.Scan0) +
                                                     static_cast<std::ptrdiff_t>(y) * data.Stride);
    std::copy(row, row + m_width, overlay->pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_width);
  }
  m_layer->UnlockBits(&data);
  // Holes are in window coordinates and are clipped to the toolbar before their pixels become
  // fully transparent. For a toolbar at 100 that is 50 wide, a hole from 140 to 200 clears x 140
  // to 149, which are overlay columns 40 to 49.
  for (const auto& [x0, y0, x1, y1] : holes)
    for (int y = std::max(y0, m_top); y < std::min(y1, m_top + m_height); ++y)
      for (int x = std::max(x0, m_left); x < std::min(x1, m_left + m_width); ++x)
        overlay->pixels[static_cast<std::size_t>(y - m_top) * static_cast<std::size_t>(m_width) +
                        static_cast<std::size_t>(x - m_left)] = 0;
  m_shownHoles = holes;
  m_shownCover = cover;
  // The cover goes on after the holes, so its visible pixels can fill one.
  if (cover.picture) CoverOverlay(*cover.picture, *overlay);
  return plat::SetWindowOverlay(window, std::move(overlay));
}

void CToolbar2D::CoverOverlay(Gdiplus::Bitmap& source, plat::WindowOverlay& overlay) const {
  // The cover shares the window's origin, so its overlap with the toolbar is worked out first. A
  // cover 120 wide over a toolbar at 100 that is 50 wide gives left 100 and right 120, filling
  // overlay columns 0 to 19.
  const int right = std::min(static_cast<int>(source.GetWidth()), m_left + m_width);
  const int bottom = std::min(static_cast<int>(source.GetHeight()), m_top + m_height);
  const int left = std::max(0, m_left), top = std::max(0, m_top);
  if (right <= left || bottom <= top) return;
  Gdiplus::BitmapData data{};
  const Gdiplus::Rect part(left, top, right - left, bottom - top);
  if (source.LockBits(&part, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok) return;
  for (int y = top; y < bottom; ++y) {
    // Just the overlapping part is locked, so its rows and columns count from top and left rather
    // than from the cover's origin.
    const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(data.Scan0) +
                                                     static_cast<std::ptrdiff_t>(y - top) * data.Stride);
    // A pixel with any opacity replaces the toolbar's pixel outright, without blending; fully
    // transparent ones leave it alone.
    for (int x = left; x < right; ++x)
      if ((row[x - left] >> 24) != 0)
        overlay.pixels[static_cast<std::size_t>(y - m_top) * static_cast<std::size_t>(m_width) +
                       static_cast<std::size_t>(x - m_left)] = row[x - left];
  }
  source.UnlockBits(&data);
}

// Returns the wanted holes minus the areas of visible direct children, as boxes in window
// coordinates.
std::vector<std::array<int, 4>> CToolbar2D::HolesOver(HWND window) const {
  std::vector<std::array<int, 4>> holes;
  if (m_holes.empty()) return holes;
  // A shown child (a button's window) lies above the window's own pixels: a hole there would show
  // the child's empty surface, not what was painted under the toolbar, so the picture stays.
  Gdiplus::Region open;
  (void)open.MakeEmpty();
  for (const auto& [x0, y0, x1, y1] : m_holes) (void)open.Union(Gdiplus::Rect(x0, y0, x1 - x0, y1 - y0));
  std::vector<HWND> children;
  // The enumeration also reaches grandchildren, which the parent check below filters out.
  EnumChildWindows(window, [](HWND child, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&children));
  // Taking out a child may split a hole: one spanning 0 to 100 with a child at 30 to 60 across its
  // full height leaves 0 to 30 and 60 to 100.
  for (HWND child : children) {
    if (::GetParent(child) != window || !::IsWindowVisible(child)) continue;
    RECT r;
    ::GetWindowRect(child, &r);
    // GetWindowRect gives screen coordinates, so the corners are mapped into the window before
    // they are compared with the holes.
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    (void)::MapWindowPoints(nullptr, window, corners, 2);
    (void)open.Exclude(Gdiplus::Rect(corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y));
  }
  // Region boxes are fractional; rounding gives whole pixels, which DrawOnWindow can also compare
  // exactly with the holes shown last.
  for (const Gdiplus::Region::Box& box : open.Boxes())
    holes.push_back({static_cast<int>(std::lround(box[0])), static_cast<int>(std::lround(box[1])),
                     static_cast<int>(std::lround(box[2])), static_cast<int>(std::lround(box[3]))});
  return holes;
}

// Takes the visible area and stores its complement within the toolbar's current rectangle. For a
// toolbar from 0 to 200 and a clip covering 0 to 150, the hole is 150 to 200. A null clip means
// nothing is hidden; the change reaches the screen at the next DrawOnWindow.
void CToolbar2D::SetWindowClip(const Gdiplus::Region* clip) {
  m_holes.clear();
  if (!clip) return;
  Gdiplus::Region hidden(Gdiplus::Rect(m_left, m_top, m_width, m_height));
  (void)hidden.Exclude(clip);
  for (const Gdiplus::Region::Box& box : hidden.Boxes())
    m_holes.push_back({static_cast<int>(std::lround(box[0])), static_cast<int>(std::lround(box[1])),
                       static_cast<int>(std::lround(box[2])), static_cast<int>(std::lround(box[3]))});
}

void CToolbar2D::RemoveFromWindow() {
  // The host window may already be destroyed, so it is checked before its overlay is taken away.
  if (m_layerWindow && ::IsWindow(m_layerWindow)) (void)plat::SetWindowOverlay(m_layerWindow, nullptr);
  m_layerWindow = nullptr;
  m_shownHoles.clear();
  m_layerGraphics.reset();
  m_layer.reset();
}

void CToolbar2D::DoRefresh() {
  if (!m_refreshPending) return;
  // Cleared before the work, so a refresh requested while the children are updated stays pending
  // for the next call.
  m_refreshPending = false;
  (void)DoRedrawItems();
}

// Decides how cheaply the next DoDraw may work. In-place drawing survives while the dirty children
// reporting are enabled and allow it, and while the notifications stay within the limit.
void CToolbar2D::OnNotify(Subject* subject) {
  ++m_notifyCount;
  const auto* child = dynamic_cast<CControl2D*>(subject);
  if (!child || !child->IsDirty()) return;
  // A disabled button draws nothing, so repainting it cannot remove its old image from the cache;
  // that takes a rebuild from the background.
  if (child->IsDisabled()) {
    m_fullRebuild = true;
    m_inPlaceAllowed = false;
  }
  m_dirty = true;
  if (!child->IsInPlace()) m_inPlaceAllowed = false;
  // The count includes notifications from clean children. If the limit were 5, a dirty child
  // reporting as the sixth would switch to copying the whole picture.
  if (m_inPlaceAllowed && m_notifyCount > m_inPlaceLimit) m_inPlaceAllowed = false;
}

// Makes the cache anew: the background stretched to the toolbar's size, then the children over it.
// After a failure there is no cache at all.
HRESULT CToolbar2D::Rebuild() {
  ReleaseCache();
  if (m_width <= 0 || m_height <= 0) return E_FAIL;
  m_cache = std::make_unique<Gdiplus::Bitmap>(m_width, m_height, Gdiplus::PixelFormat32bppARGB);
  if (m_cache->GetLastStatus() != Gdiplus::Ok) {
    m_cache.reset();
    return E_FAIL;
  }
  m_cacheGraphics = std::make_unique<Gdiplus::Graphics>(m_cache.get());
  if (m_cacheGraphics->GetLastStatus() != Gdiplus::Ok) {
    ReleaseCache();
    return E_FAIL;
  }
  if (m_background) m_cacheGraphics->DrawImage(m_background.get(), 0, 0, m_width, m_height);
  DrawChildren(m_cacheGraphics.get());
  // The flags are cleared after success alone, so a toolbar that was dirty tries again at the next
  // DoDraw.
  m_dirty = false;
  m_fullRebuild = false;
  return S_OK;
}

// Chooses the cheapest sufficient path and records it in m_lastPath: 0 for a clean toolbar, 1 for
// dirty children drawn in place, 2 for dirty children drawn to the cache and the whole cache
// copied, 3 for a rebuild. DrawOnWindow relies on 0 to skip its work.
bool CToolbar2D::DoDraw(Gdiplus::Graphics* target) {
  if (m_dirty && m_cache && !m_fullRebuild) {
    if (!m_inPlaceAllowed || Toolbar2DState().fullRedraw) {
      DrawDirtyChildren(m_cacheGraphics.get());
      target->DrawImage(m_cache.get(), m_left, m_top);
      m_lastPath = 2;
    } else {
      // Child offsets count from the toolbar's corner, so the target is shifted there; the cache
      // starts at that corner and needs no shift.
      const auto dx = static_cast<Gdiplus::REAL>(m_left), dy = static_cast<Gdiplus::REAL>(m_top);
      target->TranslateTransform(dx, dy);
      DrawDirtyChildren2(m_cacheGraphics.get(), target);
      target->TranslateTransform(-dx, -dy);
      m_lastPath = 1;
    }
    m_dirty = false;
    Toolbar2DState().fullRedraw = false;
    // The count and the permission start afresh for the next round of notifications.
    m_notifyCount = 0;
    m_inPlaceAllowed = true;
    return true;
  }
  if (m_dirty) {
    if (FAILED(Rebuild())) return false;
    m_lastPath = 3;
  } else {
    m_lastPath = 0;
  }
  if (m_cache) target->DrawImage(m_cache.get(), m_left, m_top);
  return true;
}

// Type 1 takes the image as one picture, type 0 as a strip of four. The new id is written back
// into desc, 0 if creation failed. Passing rebuild as false lets several buttons be added before a
// single Rebuild.
HRESULT CToolbar2D::AddButton(CWnd* parent, CButton2DDesc& desc, bool rebuild) {
  if (desc.type != 0 && desc.type != 1) return E_FAIL;
  desc.controlId = CreateButton(parent, desc.imagePath, desc.type == 1, desc.left, desc.top, desc.width, desc.height,
                                desc.command, desc.inPlace, desc.tooltip);
  if (desc.controlId == 0) return E_FAIL;
  return rebuild ? Rebuild() : S_OK;
}

int CToolbar2D::CreateButton(CWnd* parent, const CString& imagePath, bool singleImage, int left, int top, int width,
                             int height, CCommand* command, bool inPlace, const CString& tooltip) {
  auto button = std::make_unique<CButton2D>(imagePath, singleImage, command, inPlace, tooltip);
  if (!button->Create(parent, left, top, width, height)) return 0;
  // The id is read before the button is moved into the child map. On either failure the unique_ptr
  // destroys the button.
  const int id = button->ControlId();
  if (FAILED(AddChild(std::move(button)))) return 0;
  return id;
}

HRESULT CToolbar2D::LoadBackground(const CString& path) {
  // The old background is dropped even when the new one cannot be loaded.
  m_background.reset();
  if (path.IsEmpty()) return E_FAIL;
  auto image = std::make_unique<Gdiplus::Bitmap>(path.GetString());
  if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) return E_FAIL;
  m_background = std::move(image);
  return Rebuild();
}

// ---- CBitmapSlot ----

void CBitmapSlot::Release() {
  // A borrowed bitmap belongs to whoever lent it and is merely forgotten here.
  if (m_bitmap && !m_borrowed) delete m_bitmap;
  Clear();
}

// The slot keeps the bare pointer, so the lender must keep the bitmap alive until the slot is
// released or refilled.
void CBitmapSlot::Borrow(Gdiplus::Bitmap* bitmap) {
  Release();
  m_bitmap = bitmap;
  m_borrowed = true;
  m_loaded = bitmap && bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0;
}

HRESULT CBitmapSlot::LoadFromFile(const CString& path) {
  Release();
  if (path.IsEmpty()) return E_FAIL;
  auto* bitmap = new Gdiplus::Bitmap(path.GetString());
  if (bitmap->GetLastStatus() != Gdiplus::Ok || bitmap->GetWidth() == 0 || bitmap->GetHeight() == 0) {
    delete bitmap;
    return E_FAIL;
  }
  m_bitmap = bitmap;
  m_loaded = true;
  return S_OK;
}

HRESULT CBitmapSlot::CutFrom(const CBitmapSlot& source, int x, int y, int width, int height) {
  if (!source.m_bitmap || !source.m_loaded || width <= 0 || height <= 0) return E_FAIL;
  Gdiplus::Bitmap* cut = source.m_bitmap->Clone(Gdiplus::Rect(x, y, width, height), source.m_bitmap->GetPixelFormat());
  if (!cut) return E_FAIL;
  // The old picture is released after the copy succeeded, so a failure keeps it, and a slot may
  // even be cut from itself.
  Release();
  m_bitmap = cut;
  m_loaded = true;
  return S_OK;
}

HRESULT CBitmapSlot::CopyWhole(const CBitmapSlot& source) {
  if (!source.m_bitmap) return E_FAIL;
  return CutFrom(source, 0, 0, static_cast<int>(source.m_bitmap->GetWidth()),
                 static_cast<int>(source.m_bitmap->GetHeight()));
}

void CBitmapSlot::DrawAt(Gdiplus::Graphics* graphics, int x, int y, int width, int height) const {
  if (!m_bitmap || !graphics) return;
  // If either size is zero, the bitmap is drawn without scaling to a given size.
  if (width != 0 && height != 0)
    graphics->DrawImage(m_bitmap, x, y, width, height);
  else
    graphics->DrawImage(m_bitmap, x, y);
}

// ---- CButton2D ----

namespace {
constexpr DWORD kButton2DStyle = 0x5000000Bu;  // child, visible, owner-drawn
constexpr int kDefaultButtonWidth = 30;
constexpr int kDefaultButtonHeight = 20;
}  // namespace

CButton2D::CButton2D(const CString& imagePath, bool singleImage, CCommand* command, bool inPlace,
                     const CString& tooltip)
    : CControl2D(command, inPlace) {
  m_width = kDefaultButtonWidth;
  m_height = kDefaultButtonHeight;
  // States 0 to 3 are plain, checked, hovered and pressed, and index m_images; 5 is disabled and
  // has no picture.
  m_state = m_disabled ? 5 : (m_checked ? 1 : 0);
  LoadImages(imagePath, singleImage);
  m_tooltipText = tooltip;
}

CButton2D::~CButton2D() {
  if (m_hWnd && ::IsWindow(m_hWnd)) CButton::DestroyWindow();
}

// A file that cannot be loaded leaves the images and flags as they were. The notification sent
// from the constructor reaches no toolbar, because AddChild attaches one later.
void CButton2D::LoadImages(const CString& path, bool singleImage) {
  CBitmapSlot picture;
  if (FAILED(picture.LoadFromFile(path))) return;
  bool failed = false;
  if (singleImage) {
    failed = FAILED(m_single.CopyWhole(picture));
    m_useSingle = true;
  } else {
    const int w = static_cast<int>(picture.Get()->GetWidth());
    // The strip holds four equal bands from top to bottom. A height of 83 gives bands of 20
    // starting at 0, 20, 40 and 60, and the last 3 rows are unused.
    const int band = static_cast<int>(picture.Get()->GetHeight()) / 4;
    for (int i = 0; i < 4 && !failed; ++i) failed = FAILED(m_images[i].CutFrom(picture, 0, i * band, w, band));
  }
  // Despite its name the flag covers the four-image case too, and Draw paints nothing while it is
  // set.
  m_singleFailed = failed;
  m_dirty = true;
  Notify();
}

BOOL CButton2D::Create(CWnd* parent, int left, int top, int width, int height) {
  // One zero is enough to take both sizes from the picture: a 32 by 80 strip gives a 32 by 20
  // button.
  if (width == 0 || height == 0) {
    const CBitmapSlot& first = m_useSingle ? m_single : m_images[0];
    if (first.Get()) {
      width = static_cast<int>(first.Get()->GetWidth());
      height = static_cast<int>(first.Get()->GetHeight());
    } else {
      // No picture: the button keeps its default size, invisible but clickable.
      width = kDefaultButtonWidth;
      height = kDefaultButtonHeight;
    }
  }
  const RECT rect{left, top, left + width, top + height};
  if (!CButton::Create(L"", kButton2DStyle, rect, parent, static_cast<UINT>(m_controlId))) return FALSE;
  m_itemRect = rect;
  SetRect(left, top, width, height);
  SetDisabled(false);
  m_state = m_checked ? 1 : 0;
  // Set after SetRect, so placing the button during creation does not move a window that was just
  // made in the right place.
  m_windowCreated = true;
  if (!m_tooltipText.IsEmpty()) SetupTooltip(m_tooltipText);
  return TRUE;
}

// m_tip records the tip's state whether or not a real tooltip control exists; without one, the
// code below the null check is skipped. Later calls replace the text.
void CButton2D::SetupTooltip(const CString& text) {
  if (!m_tip.created) {
    m_tip.created = true;
    m_tip.active = false;
    m_tip.maxWidth = 400;
  }
  if (!m_tip.hasTool) {
    m_tip.hasTool = true;
    m_tip.text = text;
    m_tip.autoPopMs = 20000;
    m_tip.reshowMs = 100;
    m_tip.initialMs = 500;
  }
  m_tip.text = text;
  m_tip.active = true;
  SetTooltipActive(true);
  // The control itself, which shows the tip on screen.
  if (!m_tipCtrl && m_hWnd) {
    m_tipCtrl = std::make_unique<CToolTipCtrl>();
    if (m_tipCtrl->Create(this, TTS_ALWAYSTIP | TTS_NOANIMATE | TTS_NOFADE)) {
      // Kept inactive until the tool, delays and text are in place; the last line of the method
      // turns it on.
      m_tipCtrl->Activate(FALSE);
      m_tipCtrl->SetMaxTipWidth(m_tip.maxWidth);
    } else {
      m_tipCtrl.reset();
    }
  }
  if (!m_tipCtrl) return;
  // The tool and its delays are set up once, since adding it again on each text change would
  // register it twice.
  if (m_tipCtrl->GetToolCount() == 0) {
    m_tipCtrl->AddTool(this, text.GetString());
    m_tipCtrl->SetDelayTime(TTDT_AUTOPOP, m_tip.autoPopMs);
    m_tipCtrl->SetDelayTime(TTDT_RESHOW, m_tip.reshowMs);
    m_tipCtrl->SetDelayTime(TTDT_INITIAL, m_tip.initialMs);
  }
  m_tipCtrl->UpdateTipText(text.GetString(), this);
  m_tipCtrl->Activate(TRUE);
}

void CButton2D::PopTip() {
  m_tip.Pop();
  if (m_tipCtrl) m_tipCtrl->Pop();
}

// The bitmap is borrowed, so the caller still owns it and must keep it alive while the button uses
// it.
void CButton2D::SetImage(Gdiplus::Bitmap* bitmap) {
  m_single.Borrow(bitmap);
  m_useSingle = true;
  m_singleFailed = !m_single.IsLoaded();
  m_dirty = true;
  Notify();
}

void CButton2D::SetChecked(bool checked) {
  if (checked == m_checked) return;
  m_checked = checked;
  // A disabled button keeps state 5 and just remembers the check; SetDisabled then picks state 1
  // or 0 when it is enabled again.
  if (!m_disabled) m_state = checked ? 1 : 0;
  m_dirty = true;
  Notify();
  if (m_hWnd) Invalidate(FALSE);
}

// Hides or shows the button's window as well as changing its state. The notification for a
// disabled button makes the toolbar rebuild its whole picture.
void CButton2D::SetDisabled(bool disabled) {
  if (disabled == m_disabled) return;
  m_disabled = disabled;
  if (disabled) {
    PopTip();
    if (m_hWnd) ShowWindow(SW_HIDE);
    m_state = 5;
  } else {
    if (m_hWnd) ShowWindow(SW_SHOW);
    m_state = m_checked ? 1 : 0;
  }
  // Dirty, so the toolbar's picture drops or regains the button.
  m_dirty = true;
  Notify();
}

void CButton2D::SetPosition(int x, int y) {
  CControl2D::SetPosition(x, y);
  // Before the window exists just the coordinates are stored.
  if (m_windowCreated) MoveWindow(x, y, m_width, m_height, TRUE);
}

void CButton2D::Draw(Gdiplus::Graphics* graphics) {
  // Cleared even if nothing is painted below, or a hidden button would be redrawn on each pass.
  m_dirty = false;
  // The state check also keeps 5 from being used as an index into the four images.
  if (m_state > 3 || m_singleFailed) return;
  const CBitmapSlot& image = m_useSingle ? m_single : m_images[m_state];
  image.DrawAt(graphics, 0, 0, m_width, m_height);
}

// Ignores the coordinates: a hit means the button is tracking the mouse, which starts at a mouse
// move and ends when the pointer leaves.
bool CButton2D::HitTest(int, int) const { return m_tracking; }

// Works out the state in order of precedence: disabled, checked, pressed, hovered, plain. With a
// draw request the pressed state comes from the item, otherwise from the shared pressedId.
void CButton2D::UpdateState(const DRAWITEMSTRUCT* item) {
  int state = 0;
  if (m_disabled)
    state = 5;
  else if (m_checked)
    state = 1;
  else if (item ? (item->itemState & ODS_SELECTED) != 0 : Toolbar2DState().pressedId == m_controlId)
    state = 3;
  else if (m_hover)
    state = 2;
  RECT rect = m_itemRect;
  if (item && m_hWnd) {
    // The item's rectangle is relative to the button, while m_itemRect is kept relative to the
    // parent, so it is mapped before comparing.
    rect = item->rcItem;
    HWND parent = ::GetParent(m_hWnd);
    ::MapWindowPoints(m_hWnd, parent, reinterpret_cast<LPPOINT>(&rect), 2);
  }
  const bool rectChanged = rect.left != m_itemRect.left || rect.top != m_itemRect.top ||
                           rect.right != m_itemRect.right || rect.bottom != m_itemRect.bottom;
  const bool stateChanged = state != m_state;
  if (!rectChanged && !stateChanged) return;
  const int oldState = m_state;
  m_state = state;
  m_itemRect = rect;
  // A single picture looks the same in states 0 to 3, so going from 0 to 2 needs no redraw, while
  // entering or leaving 5 does.
  if (m_useSingle && !rectChanged && oldState != 5 && state != 5) return;
  m_dirty = true;
  Notify();
}

// Nothing is painted here; the toolbar draws the image later through Draw.
void CButton2D::DrawItem(LPDRAWITEMSTRUCT item) { UpdateState(item); }

BOOL CButton2D::PreTranslateMessage(MSG* msg) {
  if (!m_disabled && m_tooltipActive && m_tip.created) {
    ++m_tip.relayed;
    if (m_tipCtrl) m_tipCtrl->RelayEvent(msg);
  }
  // A checked button's clicks bypass the base class's handling, and FALSE lets them go on to be
  // dispatched to WindowProc.
  if (m_checked && msg && (msg->message == WM_LBUTTONDOWN || msg->message == WM_LBUTTONUP)) return FALSE;
  return CButton::PreTranslateMessage(msg);
}

LRESULT CButton2D::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
      // Tracking is requested once per visit of the pointer, and not for a disabled button or one
      // whose tooltip is inactive.
      if (!m_disabled && m_tooltipActive && !m_tracking) {
        TRACKMOUSEEVENT request;
        request.dwFlags = TME_LEAVE | TME_HOVER;
        request.hwndTrack = m_hWnd;
        request.dwHoverTime = 1;
        m_tracking = _TrackMouseEvent(&request) != FALSE;
      }
      break;
    case WM_MOUSEHOVER:
      m_hover = true;
      if (!m_disabled && m_tooltipActive && m_tip.active) m_tip.visible = true;
      Invalidate(FALSE);
      UpdateState(nullptr);
      return 0;
    case WM_MOUSELEAVE:
      m_tracking = false;
      if (m_tip.visible || (m_hover && !m_disabled && m_tooltipActive)) {
        PopTip();
        // Makes the next partial redraw copy the whole cached picture instead of drawing in place.
        Toolbar2DState().fullRedraw = true;
        m_dirty = true;
        Notify();
      }
      m_hover = false;
      Invalidate(FALSE);
      UpdateState(nullptr);
      return 0;
    case WM_LBUTTONDOWN:
      // A checked button cannot be pressed again, but its release is still noted below.
      if (!m_checked) SetPressed();
      UpdateState(nullptr);
      return 0;
    case WM_LBUTTONUP: {
      // The press ends wherever the button is released, even outside it.
      ClearPressed();
      // The coordinates are signed: a release 5 pixels left of the button arrives as 0xFFFB, which
      // must read as -5 to fail the test below, not as 65531.
      const int x = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
      const int y = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
      const int w = m_itemRect.right - m_itemRect.left, h = m_itemRect.bottom - m_itemRect.top;
      if (x >= 0 && x <= w && y >= 0 && y <= h) {
        // A click on a checked button is stored separately, so ProcessClick does not run its
        // command again.
        if (m_checked)
          Toolbar2DState().clickedCheckedId = m_controlId;
        else
          Toolbar2DState().clickedId = m_controlId;
      }
      UpdateState(nullptr);
      return 0;
    }
    case WM_SETCURSOR:
      if (m_customCursor) {
        ::SetCursor(m_cursor);
        // TRUE stops further processing, which would otherwise set the default cursor again.
        return TRUE;
      }
      break;
    default: break;
  }
  return CButton::WindowProc(message, wParam, lParam);
}
