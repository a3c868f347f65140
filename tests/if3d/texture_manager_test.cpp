// The interface texture manager on a headless GL device, with PNG resources the test writes.
#include "if3d/texture_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "city/world.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "ifd/interface_mgr.h"
#include "net/vek_resource.h"
#include "tests/platform/d3d8/gl_fixture.h"

#include <zlib.h>

namespace {

using IF3D::CTextureManager;

constexpr ResourceType kGroupsTexture = 36;  // code 20004

// PNG stores its numbers with the highest byte first: 64 goes out as 00 00 00 40.
void Put32(std::vector<BYTE>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<BYTE>(v >> shift));
}

// The length field counts the data alone, while the checksum covers the type and the data. That is
// why start is taken after the length has been written. An empty chunk such as IEND still gets a
// checksum, over its four type bytes.
void Chunk(std::vector<BYTE>& out, const char* type, const std::vector<BYTE>& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A white 8-bit grey PNG of any size (the picture writer refuses the largest sizes).
std::vector<BYTE> Png(UINT width, UINT height) {
  // Each row is one filter byte followed by one byte per pixel, so a 64 x 64 picture has 64 * 65 =
  // 4160 raw bytes.
  std::vector<BYTE> raw;
  for (UINT y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), width, 0xFF);
  }
  // compressBound gives only an upper limit. compress writes the real size back into packedSize,
  // and the buffer is cut to it so that no unused bytes end up in the IDAT chunk.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<BYTE> packed(packedSize);
  EXPECT_EQ(compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  packed.resize(packedSize);
  std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<BYTE> header;
  Put32(header, width);
  Put32(header, height);
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, deflate, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

// A set whose members include the type, so the definition's holder gets a manager for it.
ResourceTypeSet SetWith(ResourceType type) {
  for (ResourceTypeSet set = 0; set < ResourceTypeSetEnd; ++set) {
    ResourceTypeSetRecord record;
    if (!GetResourceTypeSet(set, record)) continue;
    for (ResourceType member : record.types)
      if (member == type) return set;
  }
  return ResourceTypeSetEnd;
}

class TextureManagerTest : public d3d8gltest::GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    C3DWorld::GetInstance()->SetDevice(device);
    m_definition = std::make_unique<IFD::CInterfaceMgr>(7, IFD::IFGroupChat);
    // The holder has a manager for the texture type only once a set containing that type is
    // chosen, so this must precede GetManager.
    ASSERT_TRUE(m_definition->GetRMI()->SetResourceTypeSet(SetWith(kGroupsTexture), true));
    m_resources = m_definition->GetRMI()->GetManager(kGroupsTexture);
    ASSERT_NE(m_resources, nullptr);
    C3DWorld::GetInstance()->GetMaterialManagers().AddManager(5);
    // Taken after manager 5 is sure to exist and before any texture is loaded. The tests compare
    // entry counts against it, so entries that were there already do not matter.
    m_baseline = Screen()->GetEntryCount();
  }
  void TearDown() override {
    CTextureManager::DestroyInstance();
    C3DWorld::GetInstance()->SetDevice(nullptr);
    GlDeviceTest::TearDown();
  }

  CVekResource* Add(LONG id, UINT width, UINT height) {
    const std::vector<BYTE> bytes = Png(width, height);
    return m_resources->AddFromMemory(bytes.data(), static_cast<LONG>(bytes.size()), id, L"");
  }
  // The pointer starts out null and the result of the call is ignored, so a failed lookup shows as
  // a null material.
  boost::shared_ptr<C3DMaterial> Material(unsigned resourceId, unsigned code = 20004) {
    boost::shared_ptr<C3DMaterial> material;
    CTextureManager::GetInstance()->GetMaterial(7, code, resourceId, material);
    return material;
  }
  C3DMaterialManager* Screen() { return C3DWorld::GetInstance()->GetMaterialManagers().GetManager(5); }

  std::unique_ptr<IFD::CInterfaceMgr> m_definition;
  // Borrowed from m_definition and valid only as long as that lives.
  CVekResourceMgr* m_resources = nullptr;
  std::uint32_t m_baseline = 0;
};

TEST_F(TextureManagerTest, OnlyPowerOfTwoImagesWithDataBecomeMaterials) {
  CVekResource* square = Add(1, 64, 64);
  CVekResource* odd = Add(2, 100, 64);
  // The two wide images sit on either side of the limit: 16384 is accepted, while 32768, also a
  // power of two, is not.
  CVekResource* wide = Add(3, 16384, 1);
  CVekResource* tooWide = Add(4, 32768, 1);
  CVekResource empty;
  CVekResource* none = m_resources->AddCopy(empty, 5, false);
  ASSERT_TRUE(square && odd && wide && tooWide && none);
  // The counter is static and may already hold counts from earlier tests, so only its growth is
  // checked.
  const std::uint32_t before = CTextureManager::GetInvalidDataCount();

  CTextureManager::GetInstance()->LoadInterfaceTextures(m_definition.get());

  EXPECT_TRUE(CTextureManager::GetInstance()->HasTypeTable(7, kGroupsTexture)) << "code 20004 is index 36";
  ASSERT_TRUE(Material(1));
  EXPECT_EQ(Material(1)->GetResourceId(), 1u);
  EXPECT_NE(square->engineObjectId, 0);
  EXPECT_FALSE(Material(2)) << "100 x 64";
  EXPECT_EQ(odd->engineObjectId, 0);
  EXPECT_TRUE(Material(3)) << "16384 x 1";
  EXPECT_FALSE(Material(4)) << "32768 x 1";
  EXPECT_EQ(tooWide->engineObjectId, 0);
  EXPECT_FALSE(Material(5));
  // The empty resource and the 32768-pixel one, which the decoder refuses; the 100 x 64 one
  // decodes and is dropped silently.
  EXPECT_EQ(CTextureManager::GetInvalidDataCount(), before + 2);
  EXPECT_EQ(wide->engineObjectId, square->engineObjectId + 1) << "no material id was spent in between";
  // Two entries were added, for resources 1 and 3; the three rejected ones left nothing behind.
  EXPECT_EQ(Screen()->GetEntryCount(), m_baseline + 2);

  EXPECT_FALSE(Material(1, 12345)) << "a code outside the type table";
  EXPECT_FALSE(Material(1, 10002)) << "a known type that is no texture";
  EXPECT_FALSE(CTextureManager::GetInstance()->HasTypeTable(7, 17)) << "no manager, no table";
}

TEST_F(TextureManagerTest, ReloadingAnInterfaceReplacesItsMaterials) {
  ASSERT_TRUE(Add(1, 32, 32));
  CTextureManager* textures = CTextureManager::GetInstance();
  textures->LoadInterfaceTextures(m_definition.get());
  // A weak pointer is needed here: a shared one would keep the first material alive and the expiry
  // check below could not succeed.
  const boost::weak_ptr<C3DMaterial> first = Material(1);
  ASSERT_FALSE(first.expired());
  textures->LoadInterfaceTextures(m_definition.get());
  EXPECT_TRUE(first.expired()) << "the first set left the screen material manager";
  ASSERT_TRUE(Material(1));
  // One entry, not two: the reload took the old material out of the screen manager as well as
  // adding the new one.
  EXPECT_EQ(Screen()->GetEntryCount(), m_baseline + 1);

  textures->RemoveAllTextures(99);  // never loaded: nothing changes
  EXPECT_TRUE(Material(1));
  // Removing by interface id drops the materials but keeps the interface known. Only 0, further
  // down, clears the entries too, and the load in between shows that an emptied entry can be
  // filled again.
  textures->RemoveAllTextures(7);
  EXPECT_FALSE(Material(1));
  EXPECT_TRUE(textures->HasInterface(7)) << "an empty entry stays";
  textures->LoadInterfaceTextures(m_definition.get());
  textures->RemoveAllTextures(0);
  EXPECT_FALSE(textures->HasInterface(7));
  EXPECT_EQ(Screen()->GetEntryCount(), m_baseline);
}

}  // namespace
