// Image items and the image manager on a headless GL device: the table of definition values,
// changes and effects, the registry's build, update and removal, borrowed looks, and the checker
// fallback drawn for a texture the interface lacks.
#include "if3d/image_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "engine/material.h"
#include "if3d/default_dialog.h"
#include "if3d/effect_stack.h"
#include "if3d/texture_manager.h"
#include "ifd/interface_mgr.h"
#include "ifd/timed_items.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace {

using IF3D::CImageManager;

// Supplies a GL device, a dialog to own the controls and a texture that tests fill in when they
// need one. Images can be made directly with Live or through the manager.
class ImageTest : public d3d8gltest::GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    C3DWorld::GetInstance()->SetDevice(device);
    m_dialog = boost::make_shared<IF3D::CDefaultDialog>();
    const RECT r{0, 0, 64, 64};
    m_dialog->Create(nullptr, 1000, r, RECT{0, 0, 0, 0}, 0, 0, 0, 0);
  }
  // Undone from the inside out: the managers go while the dialog still exists, then the dialog and
  // the texture, and the device last, since the others may hold resources made on it.
  void TearDown() override {
    CImageManager::DestroyInstance();
    IF3D::CTextureManager::DestroyInstance();
    m_dialog->Destroy();
    m_dialog.reset();
    m_texture.reset();
    C3DWorld::GetInstance()->SetDevice(nullptr);
    GlDeviceTest::TearDown();
  }

  // An opaque white square, so a drawn image stands out from the black frame and colour values
  // read back unchanged.
  boost::shared_ptr<C3DMaterial> Solid(UINT size) {
    auto material = boost::make_shared<C3DMaterial>();
    EXPECT_EQ(material->CreateTexture(device, size, size, D3DFMT_A8R8G8B8, true), S_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(material->GetTexture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are stepped by Pitch because a locked row may be longer than size * 4 bytes.
    for (UINT y = 0; y < size; ++y)
      std::fill_n(reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch), size, 0xFFFFFFFFu);
    material->GetTexture()->UnlockRect(0);
    return material;
  }

  // Bypasses the manager and passes m_texture as it is now, so a test must set the texture first.
  // The base layer is 1000.
  boost::shared_ptr<IF3D::CImage> Live(IFD::CImage& definition) {
    auto image = boost::make_shared<IF3D::CImage>();
    image->Create(m_dialog.get(), &definition, 1000, m_texture);
    return image;
  }
  // Valid only for an image that has a face; the pointer is not checked.
  static RECT Source(const IF3D::CImage& image) { return image.GetImageFace()->GetSourceRect(); }
  // Looks for the id in exactly this layer, so an item that moved to another layer counts as not
  // queued in the old one.
  static bool Queued(std::uint32_t id, std::uint32_t layer) {
    C3DVisibleEntity* entity = nullptr;
    return C3DWorld::GetInstance()->GetRenderQueue().GetItem(id, layer, &entity);
  }
  // Renders the items in the order given and not through the render queue, so layers play no part
  // in the picture.
  plat::d3d8::RgbaImage Draw(const std::vector<C3DVisibleEntity*>& items) {
    BeginFrame();
    for (C3DVisibleEntity* item : items) EXPECT_EQ(item->Render(device), S_OK);
    return EndFrame();
  }

  boost::shared_ptr<IF3D::CDefaultDialog> m_dialog;
  boost::shared_ptr<C3DMaterial> m_texture = nullptr;
};

// A macro, so that a failure is reported at the line of the test that used it. The rectangle is
// copied first, so its expression is evaluated once.
#define EXPECT_RECT(r, l, t, rt, b)       \
  do {                                    \
    const RECT rr = (r);                  \
    EXPECT_EQ(rr.left, l);                \
    EXPECT_EQ(rr.top, t);                 \
    EXPECT_EQ(rr.right, rt);              \
    EXPECT_EQ(rr.bottom, b);              \
  } while (false)

TEST_F(ImageTest, DefinitionValuesChangesAndEffects) {
  m_texture = Solid(64);

  // Nothing set: 0 x 0 at (0, 0) under the base layer, the whole texture, opaque white.
  IFD::CImage bare;
  bare.Id = 4;
  auto plain = Live(bare);
  EXPECT_EQ(plain->m_x, 0);
  EXPECT_EQ(plain->m_width, 0);
  EXPECT_EQ(plain->m_height, 0);
  EXPECT_EQ(plain->GetCurrentLayer(), 1000u);
  EXPECT_TRUE(Queued(plain->GetRenderItemId(), 1000));
  EXPECT_RECT(Source(*plain), 0, 0, 64, 64);
  EXPECT_EQ(plain->GetImageFace()->m_imageColors.current.argb, 0xFFFFFFFFu);
  EXPECT_EQ(plain->m_linkId, 4);

  IFD::CImage def;
  def.Id = 5;
  def.Position.X = 10.9f;
  def.Position.Y = -3.7f;
  def.Position.Layer = 5;
  // A value counts only with its Set flag; this is what separates an explicit 0 from one that was
  // left out.
  def.Position.XSet = def.Position.YSet = def.Position.LayerSet = true;
  def.Crop.Width = 32;
  def.Crop.WidthSet = true;
  auto image = Live(def);
  EXPECT_EQ(image->m_x, 10) << "truncation toward zero";
  EXPECT_EQ(image->m_y, -3);
  // Remembered so that the entry in the old layer can be looked up after the image has moved.
  const std::uint32_t first = image->GetRenderItemId();
  EXPECT_EQ(image->GetCurrentLayer(), 1005u);
  EXPECT_TRUE(Queued(first, 1005));
  EXPECT_RECT(Source(*image), 0, 0, 32, 64);  // a Width alone crops from the origin, full height

  IFD::CPosition up;
  up.Layer = 1;
  up.LayerSet = true;
  // Add works on the current layer, 1005 + 1 = 1006, while the Set below starts again from the
  // base, 1000 + 1 = 1001.
  image->ApplyPosition(up, IF3D::kOperationAdd);
  EXPECT_EQ(image->GetCurrentLayer(), 1006u);
  EXPECT_FALSE(Queued(first, 1005)) << "removed from 1005 first";
  EXPECT_TRUE(Queued(image->GetRenderItemId(), 1006));
  image->ApplyPosition(up, 0);  // Set: base + 1
  EXPECT_EQ(image->GetCurrentLayer(), 1001u);

  // A crop from an effect keeps what it does not set.
  IFD::CCrop2D band;
  band.Y = 8;
  band.Height = 32;
  band.YSet = band.HeightSet = true;
  // This call replaces the whole crop: the earlier width of 32 is gone and X spans the full 64,
  // while Y runs from 8 to 8 + 32 = 40. The effect after it changes the width alone and keeps 8 to
  // 40.
  image->ApplyCrop(band, 0, true);
  EXPECT_RECT(Source(*image), 0, 8, 64, 40);
  IFD::CEffect narrow;
  narrow.Crop.Width = 32;
  narrow.Crop.WidthSet = true;
  image->ApplyEffect(narrow);
  EXPECT_RECT(Source(*image), 0, 8, 32, 40);

  IFD::CCrop2D whole;
  whole.XSet = whole.YSet = true;  // at 0, full size
  image->ApplyCrop(whole, 0, true);
  EXPECT_RECT(Source(*image), 0, 0, 64, 64);
  IFD::CCrop2D shift;
  shift.X = 16;
  shift.XSet = true;
  // The left edge becomes 0 + 16; the right one would be 64 + 16 = 80 and is cut to the texture's
  // 64.
  image->ApplyCrop(shift, IF3D::kOperationAdd, false);
  EXPECT_RECT(Source(*image), 16, 0, 64, 64);  // right clamped at the texture edge

  IFD::CEffect fade;
  fade.Operation = IFD::EffectAdd;
  // Alpha comes to 255 - 300 = -45 and is clamped to 0. Red has no Set flag, so its 0 is ignored
  // and it enters as 255: 255 + 255 is clamped to 255.
  fade.Color.Alpha = -300;
  fade.Color.AlphaSet = true;
  fade.Color.Red = 0;
  image->ApplyEffect(fade);
  EXPECT_EQ(image->GetImageFace()->m_imageColors.states[0].a, 0) << "clamped, applied whole";
  EXPECT_EQ(image->GetImageFace()->m_imageColors.states[0].r, 255) << "Add of the unset channels' 255";
  EXPECT_EQ(image->GetImageFace()->m_imageColors.states[2].argb, 0u) << "other states transparent";

  IFD::CEffect grow;
  grow.Operation = IFD::EffectAdd;
  // The definition gave no size, so both start from 0: the width would be -5 and stops at 0, the
  // height becomes 7.
  grow.Size.X = -5;
  grow.Size.XSet = true;
  grow.Size.Y = 7;
  grow.Size.YSet = true;
  image->ApplyEffect(grow);
  EXPECT_EQ(image->m_width, 0) << "an added size never goes below 0";
  EXPECT_EQ(image->m_height, 7);

  image->DoReleaseResources();
  EXPECT_EQ(image->GetImageFace(), nullptr);
  EXPECT_FALSE(Queued(first, 1006));
  image->DoReleaseResources();  // a second time is harmless
}

TEST_F(ImageTest, ShowTwoKeepsTheControlButDrawsNothing) {
  m_texture = Solid(16);
  IFD::CImage def;
  def.Id = 1;
  def.Size.X = def.Size.Y = 16;
  def.Size.XSet = def.Size.YSet = true;
  // The image covers pixels 8 to 23 both ways, so the sampled pixel (16, 16) lies well inside it.
  def.Position.X = def.Position.Y = 8;
  def.Position.XSet = def.Position.YSet = true;
  def.Show = 2;
  auto image = Live(def);
  EXPECT_TRUE(image->IsVisible());
  EXPECT_NE(image->GetImageFace(), nullptr) << "its face is there for other controls";
  using d3d8gltest::ColorNear;
  using d3d8gltest::PixelAt;
  EXPECT_TRUE(ColorNear(PixelAt(Draw({image.get()}), 16, 16), {0, 0, 0, 255}, 8)) << "not drawn";
  image->SetShow(1);
  EXPECT_TRUE(ColorNear(PixelAt(Draw({image.get()}), 16, 16), {255, 255, 255, 255}, 8));
  // The same value acts differently by route: 2 in the definition left the control visible but
  // undrawn, while 2 through SetShow hides it. The definition keeps its own value.
  image->SetShow(2);
  EXPECT_FALSE(image->IsVisible()) << "SetShow (2) hides";
  EXPECT_EQ(def.Show, 2);
  // The move passes the hidden state on to the face, where it is read below.
  image->FrameMove(device, 0.0f);
  EXPECT_EQ(image->GetImageFace()->GetState(), FaceState::Hidden);
}

// Adds definitions for interface 4 whose images name textures the interface lacks, so the manager
// has to fall back on its checker.
class ImageManagerTest : public ImageTest {
protected:
  std::unique_ptr<IFD::CInterfaceMgr> Definition(std::initializer_list<unsigned> ids) {
    auto d = std::make_unique<IFD::CInterfaceMgr>(4, IFD::IFGeneric);
    // Keys count from 1 in the order of the ids: for {0, 3, 7}, Images[1] is the image with Id 0
    // and Images[2] the one with Id 3.
    unsigned key = 0;
    for (unsigned id : ids) {
      auto image = std::make_unique<IFD::CImage>();
      image->Id = id;
      image->ImgResource.ResourceType = 20004;
      image->ImgResource.ResourceId = 100 + id;
      image->Size.X = image->Size.Y = 16;
      image->Size.XSet = image->Size.YSet = true;
      d->Images[++key] = std::move(image);  // keys apart from ids: an Id 0 is stored too
    }
    return d;
  }
};

TEST_F(ImageManagerTest, BuildUpdateAndRemove) {
  CImageManager* images = CImageManager::GetInstance();
  auto def = Definition({0, 3, 7});
  // Id 0 is stored in the definition but not registered, which is why looking it up gives null.
  images->DoCreateImages(def.get(), m_dialog.get(), 1000);
  EXPECT_NE(images->GetImage(4, 3), nullptr);
  EXPECT_NE(images->GetImage(4, 7), nullptr);
  EXPECT_EQ(images->GetImage(4, 0), nullptr);
  ASSERT_NE(images->GetImage(4, 3)->GetImageFace(), nullptr) << "the checker stands in for the missing texture";
  EXPECT_NE(images->GetFallbackMaterialId(), 0u);

  def->Images[1]->Id = 9;  // the definition gains image 9 ...
  def->Images[2]->Position.X = 30;
  def->Images[2]->Position.XSet = true;  // ... and image 3 changes
  // An update only adds what is not registered yet, so 9 appears and the new X of image 3 is not
  // taken over.
  images->DoUpdateImages(def.get(), m_dialog.get(), 1000);
  ASSERT_NE(images->GetImage(4, 9), nullptr);
  EXPECT_EQ(images->GetImage(4, 3)->m_x, 0) << "image 3 is left as it was";

  auto never = Definition({1});
  // Interface 5 was never built, and an update does not start one.
  never->SetId(5);
  images->DoUpdateImages(never.get(), m_dialog.get(), 1000);
  EXPECT_FALSE(images->HasInterface(5));

  EXPECT_TRUE(images->SetImageShow(4, 7, 0));
  EXPECT_FALSE(images->GetImage(4, 7)->IsVisible());
  EXPECT_FALSE(images->SetImageShow(4, 8, 1));

  // Add X 10 then Set X 5 from one stack, bottom first.
  IFD::CEffect add, set;
  add.Operation = IFD::EffectAdd;
  add.Position.X = 10;
  add.Position.XSet = true;
  set.Position.X = 5;
  set.Position.XSet = true;
  IF3D::CEffectStack stack;
  // The order decides the result: Set first gives 5, and Add makes it 15. The other way round, Set
  // would overwrite the 10 and leave 5.
  stack.Push(&set);
  stack.Push(&add);
  images->DoImageChange(4, 9, 1, &stack);
  EXPECT_EQ(images->GetImage(4, 9)->m_x, 15);
  images->DoImageChange(4, 8, 1, &stack);  // not registered: nothing
  images->ApplyVisualChange(4, 9, nullptr);
  EXPECT_EQ(images->GetImage(4, 9)->m_x, 15);

  EXPECT_FALSE(images->RemoveImage(0, 3));
  EXPECT_FALSE(images->RemoveImage(4, 5));
  const std::uint32_t controls = m_dialog->GetControls().GetCount();
  EXPECT_TRUE(images->RemoveImage(4, 3));
  EXPECT_EQ(images->GetImage(4, 3), nullptr);
  EXPECT_EQ(m_dialog->GetControls().GetCount(), controls - 1) << "the image left its dialog";

  // Only 7 and 9 were left in the dialog. The rebuild drops them before making 9, 3 and 7 again,
  // hence 3 controls and not 5.
  images->DoCreateImages(def.get(), m_dialog.get(), 1000);  // a rebuild starts afresh
  EXPECT_NE(images->GetImage(4, 3), nullptr);
  EXPECT_EQ(m_dialog->GetControls().GetCount(), 3u);
  images->RemoveImages(4);
  EXPECT_FALSE(images->HasInterface(4));
  EXPECT_EQ(m_dialog->GetControls().GetCount(), 0u);
}

TEST_F(ImageManagerTest, CopyImageLooksSkipsUnknownIds) {
  CImageManager* images = CImageManager::GetInstance();
  auto def = Definition({1, 2});
  images->DoCreateImages(def.get(), m_dialog.get(), 1000);
  C3DInterfaceFace target;
  // The ids stand for the normal, mouse-over and pressed looks in that order. 99 is unknown, so
  // mouse-over keeps its empty rectangle and the pressed look is still copied.
  images->CopyImageLooks(&target, 4, 1, 99, 2);
  EXPECT_EQ(target.m_imageColors.states[static_cast<int>(FaceState::Normal)].argb, 0xFFFFFFFFu);
  EXPECT_EQ(target.m_imageColors.states[static_cast<int>(FaceState::Pressed)].argb, 0xFFFFFFFFu);
  EXPECT_FALSE(target.GetStateTexture(FaceState::Pressed).expired());
  EXPECT_RECT(target.GetStateSourceRect(FaceState::Pressed), 0, 0, 64, 64);
  EXPECT_RECT(target.GetStateSourceRect(FaceState::MouseOver), 0, 0, 0, 0);  // left unchanged
}

TEST_F(ImageManagerTest, MissingTexturesDrawTheCheckerOrNothing) {
  CImageManager* images = CImageManager::GetInstance();
  auto def = Definition({1});
  // Drawn at the checker's own 64 x 64, so texture cells and screen pixels match one to one.
  def->Images[1]->Size.X = def->Images[1]->Size.Y = 64;
  images->DoCreateImages(def.get(), m_dialog.get(), 1000);
  IF3D::CImage* image = images->GetImage(4, 1);
  ASSERT_NE(image, nullptr);
  const plat::d3d8::RgbaImage picture = Draw({image});
  // 8-pixel cells, black at the top left.
  int wrong = 0;
  for (UINT y = 0; y < 64; ++y) {
    for (UINT x = 0; x < 64; ++x) {
      // Even cell sums are black: pixel (4, 4) gives 0 + 0 and is black, (12, 4) gives 1 + 0 and
      // is white.
      const int expected = ((x / 8 + y / 8) % 2 == 0) ? 0 : 255;
      if (!d3d8gltest::ColorNear(d3d8gltest::PixelAt(picture, x, y), {expected, expected, expected, 255}, 16))
        ++wrong;
    }
  }
  EXPECT_LE(wrong, 64) << "the checker, give or take the cell edges";

  // A manager that may not load the fallback leaves the image registered, faceless and undrawn.
  CImageManager::DestroyInstance();
  images = CImageManager::GetInstance();
  // Set on a fresh manager before any image is made, because the previous one had already loaded
  // the fallback.
  images->SetFallbackEnabled(false);
  images->DoCreateImages(def.get(), m_dialog.get(), 1000);
  image = images->GetImage(4, 1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetImageFace(), nullptr);
  EXPECT_EQ(images->GetFallbackMaterialId(), 0u);
  using d3d8gltest::ColorNear;
  // Pixel (12, 4) would be white if the checker were drawn, so black here proves that nothing was.
  // A pixel in a black cell could not tell the difference.
  EXPECT_TRUE(ColorNear(d3d8gltest::PixelAt(Draw({image}), 12, 4), {0, 0, 0, 255}, 8));
}

TEST(EffectStackTest, PushPopAndWalkInPushOrder) {
  IF3D::CEffectStack stack;
  EXPECT_EQ(stack.Pop(), 0u);
  EXPECT_TRUE(stack.IsEmpty());
  IFD::CEffect a, b, c;
  stack.Push(&a);
  stack.Push(&b);
  stack.Push(&c);
  // Pop returns how many effects remain, not the one removed: 2 after taking c from three, and 0
  // for an empty stack.
  EXPECT_EQ(stack.Pop(), 2u);
  std::vector<const IFD::CEffect*> walked(stack.begin(), stack.end());
  EXPECT_EQ(walked, (std::vector<const IFD::CEffect*>{&a, &b}));
}

}  // namespace
