// Text items and the text manager on the recording device: fonts from the definition, colours,
// show values, layers, sizing, text changes and borrowed looks.
#include "if3d/text_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "engine/font.h"
#include "if3d/default_dialog.h"
#include "if3d/effect_stack.h"
#include "ifd/interface_mgr.h"
#include "ifd/timed_items.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

using IF3D::CTextManager;

// Every test starts with a live dialog on the device that the world was given. Texts are created
// with base layer 2000, the same number the dialog gets, and layers in position changes count from
// there.
class TextTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    DeviceTest::SetUp();
    C3DWorld::GetInstance()->SetDevice(device);
    m_dialog = Dialog();
  }
  void TearDown() override {
    // The manager goes first, while the dialog that its texts were created in still exists. The
    // world lets go of the device only after both are gone.
    CTextManager::DestroyInstance();
    m_dialog->Destroy();  // the render list holds it until then
    m_dialog.reset();
    C3DWorld::GetInstance()->SetDevice(nullptr);
    // The last text drawn leaves its glyph texture and vertices bound, and they hold the device.
    device->SetStreamSource(0, nullptr, 0);
    device->SetTexture(0, nullptr);
    DeviceTest::TearDown();
  }
  // Whoever calls this must also call Destroy before dropping the dialog: TearDown does so for
  // m_dialog, and a test that makes a second dialog has to do it itself.
  boost::shared_ptr<IF3D::CDefaultDialog> Dialog() {
    auto dialog = boost::make_shared<IF3D::CDefaultDialog>();
    dialog->Create(nullptr, 2000, RECT{0, 0, 200, 100}, RECT{0, 0, 0, 0}, 0, 0, 0, 0);
    return dialog;
  }
  static std::unique_ptr<IFD::CText> Definition(unsigned id, const wchar_t* text) {
    auto d = std::make_unique<IFD::CText>();
    d->Id = id;
    d->String = text;
    return d;
  }
  // Creates a text without the manager, so the test has to call DoReleaseResources itself. The
  // text goes on reading the definition it was given (a later change of Show alters what Render
  // does), so the definition must outlive it.
  boost::shared_ptr<IF3D::CText> Live(IFD::CText& definition) {
    auto text = boost::make_shared<IF3D::CText>();
    text->Create(m_dialog.get(), &definition, 2000);
    return text;
  }
  // Id and layer must both match, so an item queued under another layer counts as not queued.
  static bool Queued(std::uint32_t id, std::uint32_t layer) {
    C3DVisibleEntity* entity = nullptr;
    return C3DWorld::GetInstance()->GetRenderQueue().GetItem(id, layer, &entity);
  }

  boost::shared_ptr<IF3D::CDefaultDialog> m_dialog;
};

// A size counts only with its flag: 1 is raised to 2 and 500 cut to 200, while the unflagged 40 is
// ignored and gives the default of 14. Bold turns weight 400 into 700, and without a name the
// default face is used.
TEST_F(TextTest, FontsFromTheDefinition) {
  const struct {
    bool sizeSet;
    int size;
    bool bold;
    const wchar_t* name;
    int height, weight;
    const wchar_t* face;
  } cases[] = {
      {true, 1, false, nullptr, 2, 400, L"Microsoft Sans Serif"},
      {true, 500, true, L"DejaVu Sans", 200, 700, L"DejaVu Sans"},
      {false, 40, false, nullptr, 14, 400, L"Microsoft Sans Serif"},
  };
  for (const auto& c : cases) {
    auto def = Definition(1, L"x");
    def->Font.Size = c.size;
    def->Font.SizeSet = c.sizeSet;
    def->Font.Bold = c.bold ? 1 : 0;
    def->Font.BoldSet = c.bold;
    if (c.name != nullptr) {
      def->Font.SetName(c.name);
      def->Font.NameSet = true;
    }
    auto text = Live(*def);
    const boost::shared_ptr<C2DFont> font = text->GetFont().lock();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->GetHeight(), c.height) << c.size;
    EXPECT_EQ(font->GetWeight(), c.weight);
    EXPECT_EQ(font->GetFaceName(), CString(c.face));
    EXPECT_NE(font->GetFormat() & DT_SINGLELINE, 0u);
    // The local pointer still keeps the font object alive here. An expired result therefore means
    // that the text no longer leads to the font, not that the object was destroyed.
    text->DoReleaseResources();
    EXPECT_TRUE(text->GetFont().expired()) << "the font left the font manager with the item";
  }
}

TEST_F(TextTest, ColourShowLayerAndSize) {
  auto def = Definition(3, L"hello");
  def->Color.Red = 100;
  auto text = Live(*def);
  EXPECT_EQ(text->m_linkId, 3);

  // The added red of 300 exceeds 255 by itself, so the sum is cut to 255 whatever red the item had
  // before. The colour goes into state 0 alone; the five other states stay zero, alpha included.
  IFD::CColor redder;
  redder.Red = 300;
  redder.RedSet = true;
  text->ApplyColor(redder, IF3D::kOperationAdd);
  const CStateColors& colours = text->GetTextFace()->m_textColors;
  EXPECT_EQ(colours.states[0].r, 255);
  EXPECT_EQ(colours.states[0].a, 255);
  for (int state = 1; state < 6; ++state) EXPECT_EQ(colours.states[state].argb, 0u) << state;

  // Autosize: the measured extent.
  SIZE size{0, 0};
  ASSERT_TRUE(text->GetFont().lock()->MeasureText(CString(L"hello"), &size));
  EXPECT_EQ(text->m_width, size.cx);
  EXPECT_EQ(text->m_height, size.cy);
  // A new text is measured again at once, so the longer string widens the item without a further
  // call.
  text->SetText(CString(L"hello world"));
  EXPECT_GT(text->m_width, size.cx);

  // Layer only: x and y stay; the same layer twice is not added again.
  text->SetPosition(7, 9);
  IFD::CPosition layer;
  layer.Layer = 4;
  layer.LayerSet = true;
  // The layer is relative to the base layer: 2000 + 4 = 2004. Neither XSet nor YSet is given,
  // which is why the position 7, 9 survives.
  text->ApplyPosition(layer, 0);
  const std::uint32_t id = text->GetRenderItemId();
  EXPECT_EQ(text->GetCurrentLayer(), 2004u);
  EXPECT_EQ(text->m_x, 7);
  EXPECT_EQ(text->m_y, 9);
  text->ApplyPosition(layer, 0);
  EXPECT_EQ(text->GetRenderItemId(), id);
  EXPECT_TRUE(Queued(id, 2004));

  // Show 2: visible, but the device never sees the text.
  const boost::shared_ptr<C2DFont> font = text->GetFont().lock();
  // Render reads Show from the definition on each call. With 2 it reports success and skips the
  // drawing, which shows in the font: it keeps the last text drawn and is still empty. With 1 the
  // same call draws.
  def->Show = 2;
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(text->Render(device), S_OK);
  EXPECT_TRUE(text->IsVisible());
  EXPECT_TRUE(font->GetText().IsEmpty()) << "nothing drawn";
  def->Show = 1;
  EXPECT_EQ(text->Render(device), S_OK);
  EXPECT_EQ(font->GetText(), CString(L"hello world"));
  ASSERT_EQ(device->EndScene(), D3D_OK);
  // Set through SetShow, the same value 2 does make the item invisible, unlike the 2 written into
  // the definition above.
  text->SetShow(2);
  EXPECT_FALSE(text->IsVisible());
  text->DoReleaseResources();
  EXPECT_FALSE(Queued(id, 2004));
}

TEST_F(TextTest, AnExpiredFontLeavesTheSizeAlone) {
  auto def = Definition(3, L"abc");
  auto text = Live(*def);
  const int width = text->m_width;
  ASSERT_GT(width, 0);
  // Removing the font by id leaves the text with an id that leads nowhere. SetText must cope with
  // that: with no font to measure by, it keeps the old width.
  C3DWorld::GetInstance()->GetFontManager().Remove(text->GetFontId());
  ASSERT_TRUE(text->GetFont().expired());
  text->SetText(CString(L"a much longer text"));
  EXPECT_EQ(text->m_width, width);
  text->DoReleaseResources();
}

class TextManagerTest : public TextTest {
protected:
  // Each text id gets its own definition with the string "text", so a changed string is easy to
  // tell from an untouched one.
  std::unique_ptr<IFD::CInterfaceMgr> Interface(unsigned id, std::initializer_list<unsigned> texts) {
    auto d = std::make_unique<IFD::CInterfaceMgr>(id, IFD::IFGeneric);
    for (unsigned t : texts) d->Texts[t] = Definition(t, L"text");
    return d;
  }
};

TEST_F(TextManagerTest, ChangesGoToTheNamedOrDefaultText) {
  CTextManager* texts = CTextManager::GetInstance();
  auto def = Interface(3, {12, 14});
  texts->DoCreateTexts(def.get(), m_dialog.get(), 2000);
  IF3D::CText* twelve = texts->GetText(3, 12);
  ASSERT_NE(twelve, nullptr);

  IFD::CEffect move;
  move.Position.X = 40;
  move.Position.XSet = true;
  // The stack is handed the address of the effect, so the effect is declared first and outlives
  // it.
  IF3D::CEffectStack stack;
  stack.Push(&move);
  IFD::CTextChange change;
  change.String = L"changed";
  change.StringSet = true;
  texts->DoTextChange(3, &change, 0, &stack);
  EXPECT_EQ(twelve->m_x, 0) << "Id 0 and no default: not even the visual change";
  // An id in the change takes precedence over the default passed to the call. 13 is not
  // registered, and the change does not fall back to the default 12 either.
  change.Id = 13;
  texts->DoTextChange(3, &change, 12, &stack);
  EXPECT_EQ(twelve->GetDefinition()->String, L"text") << "an unregistered text: nothing";
  EXPECT_EQ(twelve->m_x, 0);
  // With Id 0 the default 12 is used, and both parts arrive: the string from the change and the x
  // of 40 from the effect stack.
  change.Id = 0;
  texts->DoTextChange(3, &change, 12, &stack);
  EXPECT_EQ(twelve->GetDefinition()->String, L"changed");
  EXPECT_EQ(twelve->m_x, 40);
  change.ShowSet = true;
  change.Show = 0;
  change.Id = 14;
  // A null effect stack is allowed; the change itself is still applied, here to text 14 in spite
  // of the default 12.
  texts->DoTextChange(3, &change, 12, nullptr);
  EXPECT_FALSE(texts->GetText(3, 14)->IsVisible());
  EXPECT_EQ(def->Texts[14]->Show, 1) << "the definition's Show is left alone";
}

TEST_F(TextManagerTest, CopyTextLooksSetsNormalAndPressed) {
  CTextManager* texts = CTextManager::GetInstance();
  auto def = Interface(3, {12, 14});
  texts->DoCreateTexts(def.get(), m_dialog.get(), 2000);
  C3DInterfaceFace face;
  // Text 12 supplies the look for Normal and 14 the one for Pressed; the 0 between them leaves
  // MouseOver without one. The face refers to the very font objects of the texts, so the
  // comparisons below are by pointer.
  texts->CopyTextLooks(&face, 3, 12, 0, 14);
  const boost::shared_ptr<C2DFont> twelve = texts->GetText(3, 12)->GetFont().lock();
  const boost::shared_ptr<C2DFont> fourteen = texts->GetText(3, 14)->GetFont().lock();
  EXPECT_EQ(face.GetFont().lock(), twelve);
  face.SetState(FaceState::Pressed, false);
  EXPECT_EQ(face.GetFont().lock(), fourteen);
  face.SetState(FaceState::MouseOver, false);
  EXPECT_EQ(face.GetFont().lock(), twelve) << "MouseOver has no font of its own: it falls back to Normal";
}

TEST_F(TextManagerTest, BuildUpdateAndRemove) {
  CTextManager* texts = CTextManager::GetInstance();
  // Text id 1 occurs in both interfaces. Texts are looked up by interface and id together, so the
  // two do not clash.
  auto first = Interface(3, {1, 2});
  auto second = Interface(4, {1});
  auto other = Dialog();
  texts->DoCreateTexts(first.get(), m_dialog.get(), 2000);
  texts->DoCreateTexts(second.get(), other.get(), 2000);
  EXPECT_EQ(m_dialog->GetControls().GetCount(), 2u);

  texts->GetText(3, 1)->SetText(CString(L"kept"));
  texts->GetText(3, 1)->SetPosition(5, 6);
  first->Texts[9] = Definition(9, L"new");
  // An update creates just the texts that are missing. Text 1 keeps its changed string and
  // position, and the dialog grows from two controls to three.
  texts->DoUpdateTexts(first.get(), m_dialog.get(), 2000);
  ASSERT_NE(texts->GetText(3, 9), nullptr);
  EXPECT_EQ(texts->GetText(3, 1)->GetDefinition()->String, L"kept");
  EXPECT_EQ(texts->GetText(3, 1)->m_x, 5);
  EXPECT_EQ(m_dialog->GetControls().GetCount(), 3u);

  // The result tells whether the text exists: 9 was just added, 8 never was.
  EXPECT_TRUE(texts->SetTextShow(3, 9, 0));
  EXPECT_FALSE(texts->SetTextShow(3, 8, 0));
  // Interface 0 is refused when removing a single text, although RemoveTexts below takes 0 to mean
  // every interface.
  EXPECT_FALSE(texts->RemoveText(0, 1));
  EXPECT_TRUE(texts->RemoveText(3, 9));
  EXPECT_EQ(m_dialog->GetControls().GetCount(), 2u);

  texts->RemoveTexts(0);
  EXPECT_EQ(m_dialog->GetControls().GetCount(), 0u) << "every text left its dialog";
  EXPECT_EQ(other->GetControls().GetCount(), 0u);
  EXPECT_FALSE(texts->HasInterface(3));
  EXPECT_FALSE(texts->HasInterface(4));
  other->Destroy();
}

}  // namespace
