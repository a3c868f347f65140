// A live dialog on the recording device with text and image items of one interface, for the
// controls built from trigger links; and a link parameter maker.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "if3d/default_dialog.h"
#include "if3d/image_manager.h"
#include "if3d/manager.h"
#include "if3d/text_manager.h"
#include "if3d/texture_manager.h"
#include "ifd/interface_mgr.h"
#include "ifd/items.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace if3dtest {

// Builds interface definitions in memory and turns them into live items on a dialog. MakeLinkParam
// and MakeLink expand short specs into links, AddArea hangs such links on a trigger area of a
// definition, and MakeItems fills a definition and hands it to the text and image managers. A
// derived fixture has to call MakeItems before it uses m_dialog. The managers and the world are
// singletons, so TearDown must undo what MakeItems did or its state would reach the next test.
struct LinkParamSpec {
  const wchar_t* name;
  int textId = 0;
  int imageId = 0;
  const wchar_t* string = nullptr;
  int actionId = 0;
};

// An id of 0 or a null string means absent and leaves its Set flag false, so a parameter with an
// explicit id of 0 can't be made here. An empty but non-null string still counts as set.
inline std::unique_ptr<IFD::Param> MakeLinkParam(const LinkParamSpec& spec) {
  auto p = std::make_unique<IFD::Param>();
  p->Value = spec.name;
  p->ValueSet = true;
  p->TextId = spec.textId;
  p->TextIdSet = spec.textId != 0;
  p->ImageId = spec.imageId;
  p->ImageIdSet = spec.imageId != 0;
  p->ActionId = spec.actionId;
  p->ActionIdSet = spec.actionId != 0;
  if (spec.string != nullptr) {
    p->String = spec.string;
    p->StringSet = true;
  }
  return p;
}

inline boost::shared_ptr<IFD::CLink> MakeLink(const wchar_t* name, std::initializer_list<LinkParamSpec> params = {}) {
  auto link = boost::make_shared<IFD::CLink>();
  link->SetName(name);
  for (const LinkParamSpec& spec : params) link->AddOwnedParam(MakeLinkParam(spec));
  return link;
}

// Whether the parameter has a sub-parameter of that name, and its text.
inline bool HasSubParam(const IFD::Param& param, const std::wstring& name, std::wstring* string = nullptr) {
  for (const IFD::CSubParam& sub : param.SubParams) {
    // The match is exact, the first sub-parameter of the name wins, and `string` is left untouched
    // when none matches.
    if (sub.Value != name) continue;
    if (string != nullptr) *string = sub.String;
    return true;
  }
  return false;
}

// An area with one trigger of `type` carrying `links`.
inline void AddArea(IFD::CInterfaceMgr& definition, unsigned id, int x, int y, int width, int height,
                    IFD::TriggerType type, std::vector<boost::shared_ptr<IFD::CLink>> links) {
  auto area = std::make_unique<IFD::CTriggerArea>();
  area->Id = id;
  area->PosX = x;
  area->PosY = y;
  area->Width = width;
  area->Height = height;
  auto trigger = std::make_unique<IFD::CTrigger>();
  trigger->Type = type;
  // Only the vector is moved: the links are shared, so a caller that kept a pointer still reaches
  // the same link objects.
  trigger->Links = std::move(links);
  area->AddTrigger(trigger);
  definition.AddTriggerArea(std::move(area));
}

// An area of 100 × 20 at (10, 10 + 30 × id).
inline void AddStackedArea(IFD::CInterfaceMgr& definition, unsigned id, IFD::TriggerType type,
                           std::vector<boost::shared_ptr<IFD::CLink>> links) {
  // Id 2 lands at y = 70. The step of 30 leaves 10 free between areas 20 high, so neighbours never
  // overlap.
  AddArea(definition, id, 10, 10 + 30 * static_cast<int>(id), 100, 20, type, std::move(links));
}

// The live manager's owner callback records each link it gets with its parameter `paramName`.
inline void RecordLinkParams(std::vector<std::pair<std::wstring, std::wstring>>& fired, const wchar_t* paramName) {
  // The callback keeps a reference to `fired` and the bare `paramName` pointer, so both must
  // outlive it.
  IF3D::CManager::GetInstance()->SetDialogCallback(
      [&fired, paramName](std::int32_t, void* data, std::int32_t, C3DInterfaceControl*, std::uint32_t) {
        const auto* link = static_cast<boost::shared_ptr<IFD::CLink>*>(data);
        IFD::Param param;
        // A null link records nothing, while a link without the parameter is recorded with an
        // empty string.
        if (link != nullptr && *link)
          fired.emplace_back((*link)->Name, (*link)->FindParam(paramName, param) ? param.String : L"");
        return 0;
      },
      0);
}

struct ImageSpec {
  unsigned id;
  int width;
  int height;
};

// The dialog at (0, 0) of `width` × `height` under layer 2000; texts carry "x" at (33.7, 44.2).
class ItemDialogTest : public d3d8test::DeviceTest {
protected:
  void MakeItems(unsigned interfaceId, int width, int height, const std::vector<unsigned>& texts,
                 const std::vector<ImageSpec>& images) {
    // Named with its class because a derived SetUp calls MakeItems; a virtual call would come back
    // here without end.
    DeviceTest::SetUp();
    C3DWorld::GetInstance()->SetDevice(device);
    m_dialog = boost::make_shared<IF3D::CDefaultDialog>();
    m_dialog->Create(nullptr, 2000, RECT{0, 0, width, height}, RECT{0, 0, 0, 0}, 0, 0, 0, 0);
    m_definition = std::make_unique<IFD::CInterfaceMgr>(interfaceId, IFD::IFGeneric);
    for (unsigned id : texts) {
      auto text = std::make_unique<IFD::CText>();
      text->Id = id;
      text->String = L"x";
      text->Position.X = 33.7f;
      text->Position.Y = 44.2f;
      text->Position.XSet = text->Position.YSet = true;
      m_definition->Texts[id] = std::move(text);
    }
    for (const ImageSpec& spec : images) {
      auto image = std::make_unique<IFD::CImage>();
      image->Id = spec.id;
      image->ImgResource.ResourceType = 20004;
      // Image 3 gets resource 203, so images with different ids have different resources.
      image->ImgResource.ResourceId = 200 + spec.id;
      image->Size.X = spec.width;
      image->Size.Y = spec.height;
      image->Size.XSet = image->Size.YSet = true;
      m_definition->Images[spec.id] = std::move(image);
    }
    // Without texts the text manager isn't asked to create anything; the image manager is called
    // even for an empty list.
    if (!texts.empty()) IF3D::CTextManager::GetInstance()->DoCreateTexts(m_definition.get(), m_dialog.get(), 2000);
    IF3D::CImageManager::GetInstance()->DoCreateImages(m_definition.get(), m_dialog.get(), 2000);
  }

  void TearDown() override {
    // The managers were given the dialog as a raw pointer, so they go while it still exists.
    IF3D::CTextManager::DestroyInstance();
    IF3D::CImageManager::DestroyInstance();
    IF3D::CTextureManager::DestroyInstance();
    // Null when the test never got as far as making the dialog in MakeItems.
    if (m_dialog) m_dialog->Destroy();
    m_dialog.reset();
    C3DWorld::GetInstance()->SetDevice(nullptr);
    // A Direct3D device holds references to what is bound to it, so the stream and the texture are
    // unbound before the base class tears down.
    device->SetStreamSource(0, nullptr, 0);
    device->SetTexture(0, nullptr);
    DeviceTest::TearDown();
  }

  boost::shared_ptr<IF3D::CDefaultDialog> m_dialog;
  std::unique_ptr<IFD::CInterfaceMgr> m_definition;
};

}  // namespace if3dtest
