// The sample data of `make run` read by the browser's own readers: the universe document gives the
// airport city with its server base and key text; the sample city is a court of 64 quads whose
// grid and split pages face the start squarely and lie wholly in the start view, with magenta and
// cyan partly in view; its 3D object draws through the shipped effect; fog and light leave the
// court clear. The manifest wraps files that are there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "city/city.h"
#include "city/city3d.h"
#include "city/city_description_reader.h"
#include "city/reply_documents.h"
#include "city/skin_table.h"
#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"
#include "engine/light.h"
#include "engine/mesh_opt.h"
#include "engine/vertex_shader.h"
#include "platform/d3d8/d3d8.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"
#include "platform/text/convert.h"
#include "tests/service/data_folder_universe.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kSampleCity = 1000;
constexpr int kStartQuad = 1;
// The pages by skin id: grid, split, magenta, cyan.
const std::map<int, std::string> kSamplePages = {
    {1, "grid.html"}, {2, "split.html"}, {3, "magenta.html"}, {4, "cyan.html"}};

std::filesystem::path SampleFolder() { return vektest::SourceDir() / "data" / "sample"; }

std::string SampleTrimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The start view: the eye stands off the start quad by the city's distance off quads, at the
// camera height, looking along the quad's normal; a vertical field of 45 degrees over the main
// window's 1024 x 721.
struct StartView {
  CVector3 eye, forward, right, up{0, 1, 0};
  float tanHalf = std::tan(22.5f * 3.14159265f / 180.0f);
  float aspect = 1024.0f / 721.0f;

  // Screen position in pixels; false behind the eye.
  bool Project(const CVector3& p, float& x, float& y) const {
    const CVector3 d = p - eye;
    const float depth = d.x * forward.x + d.y * forward.y + d.z * forward.z;
    if (depth <= 0.01f) return false;
    const float sx = (d.x * right.x + d.y * right.y + d.z * right.z) / (depth * tanHalf * aspect);
    const float sy = (d.x * up.x + d.y * up.y + d.z * up.z) / (depth * tanHalf);
    x = (sx + 1) * 512.0f;
    y = (1 - sy) * 360.5f;
    return true;
  }
  bool InView(const CVector3& p) const {
    float x = 0, y = 0;
    return Project(p, x, y) && x >= 0 && x < 1024 && y >= 0 && y < 721;
  }
};

class SampleDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterCityXmlNameTables();
    CSkinTable::GetInstance()->Clear();
    CCityDescriptionReader::CornerMode() = CCityDescriptionReader::ECornerMode::None;
  }
  void TearDown() override {
    CVekXMLParser::SetDocumentReader(nullptr);
    GetCityDocumentReader().SetTargetObject(nullptr);
    GetCityDocumentReader().SetReplyTarget(nullptr, nullptr);
    CSkinTable::GetInstance()->Clear();
    CCityDescriptionReader::CityGlobalLight().reset();
    CUniverse::GetInstance()->Clear();
    Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::StopLoading);
  }
  static bool ParseFile(const std::filesystem::path& file) {
    const std::string path = file.string();
    return CVekXMLParser::GetInstance()->ParseFile(CString(plat::Utf8ToWide(path).c_str()));
  }
  bool ReadCity() {
    CCityDocumentReader& reader = GetCityDocumentReader();
    reader.SetTargetObject(&city);
    reader.SetReplyTarget(&city, &replies);
    CVekXMLParser::SetDocumentReader(&reader);
    SetXmlDocumentKind(kXmlDocumentKindNone);
    return ParseFile(SampleFolder() / "city" / "sample_city.xml");
  }
  StartView ViewFromStart() {
    const CCityQuad& start = *city.FindQuad(kStartQuad);
    StartView view;
    const CVector3 centre = (start.topLeft + start.bottomRight) * 0.5f;
    view.forward = start.normal;
    view.eye = centre + start.normal * city.Data().distanceOffQuads;
    view.eye.y = 0.32f;
    // Left-handed: right = up x forward.
    view.right = CVector3(view.forward.z, 0, -view.forward.x);
    return view;
  }

  CCity city;
  CReplyDocumentReader replies;
};

TEST_F(SampleDataTest, UniverseNamesTheSampleCityAsAirportWithItsServerAndKeyText) {
  CUniverse& universe = *CUniverse::GetInstance();
  universe.Clear();
  GetCityDocumentReader().SetTargetObject(&universe);
  CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
  SetXmlDocumentKind(kXmlDocumentKindUniverse);
  ASSERT_TRUE(ParseFile(SampleFolder() / "universe.xml"));
  SetXmlDocumentKind(kXmlDocumentKindNone);

  ASSERT_EQ(universe.GetLanguages().size(), 1u);
  const CUniverseLanguageData& language = universe.GetLanguages().front();
  EXPECT_EQ(language.Language, 1) << "the default Language LCID";
  EXPECT_EQ(language.DefaultCityId, kSampleCity);
  EXPECT_TRUE(language.WebViewStartupURL.IsEmpty()) << "no start page";
  ASSERT_EQ(universe.GetCities().count(kSampleCity), 1u);
  const CUniverseCity& city = universe.GetCities().at(kSampleCity);
  EXPECT_EQ(city.URL, CString(L"@SERVICE@/CityFES/"));
  const std::string key = SampleTrimmed(vektest::ReadFile(SampleFolder() / "keys" / "sample_public_spki.hex"));
  EXPECT_EQ(plat::WideToUtf8(city.PublicKey.GetString()), key);
}

TEST_F(SampleDataTest, CourtOfSixtyFourQuadsWithThePagesFacingTheStart) {
  ASSERT_TRUE(ReadCity());
  EXPECT_EQ(city.Data().rootCityId, kSampleCity);
  ASSERT_EQ(city.GetQuads().size(), 64u);
  const CCityQuad* start = city.FindQuad(kStartQuad);
  ASSERT_NE(start, nullptr);
  EXPECT_NE(start->flags & 0x20u, 0u) << "the start quad is the arrival point";
  EXPECT_EQ(city.Data().defaultQuadId, kStartQuad);
  int arrivals = 0;
  for (const auto& [id, quad] : city.GetQuads()) arrivals += (quad->flags & 0x20u) ? 1 : 0;
  EXPECT_EQ(arrivals, 1);

  // Each page's skin and quad, with the placeholder address the service fills in.
  std::map<int, const CCityQuad*> pageQuads;
  for (const auto& [id, quad] : city.GetQuads())
    if (quad->skinId != 0) pageQuads[quad->skinId] = quad.get();
  ASSERT_EQ(pageQuads.size(), 4u);
  for (const auto& [skin, page] : kSamplePages) {
    CSkinInfo* record = nullptr;
    ASSERT_TRUE(CSkinTable::GetInstance()->Find(skin, record)) << skin;
    EXPECT_EQ(record->url, CString(plat::Utf8ToWide("@SERVICE@/pages/" + page).c_str()));
    EXPECT_EQ(record->width, 1024);
    EXPECT_EQ(pageQuads[skin]->url, record->url);
    const CCityQuad& q = *pageQuads[skin];
    EXPECT_TRUE(q.tux == 0 && q.tuy == 0 && q.tvx == 1 && q.tvy == 1) << "the whole page on the quad";
  }

  const StartView view = ViewFromStart();
  const CCityQuad& grid = *pageQuads[1];
  const CCityQuad& split = *pageQuads[2];
  for (const CCityQuad* page : {&grid, &split}) {
    // Squarely across the court: the normal points back at the start, 2.5 away.
    EXPECT_NEAR(page->normal.z, -start->normal.z, 1e-5f);
    EXPECT_NEAR(page->topLeft.z - start->topLeft.z, 2.5f, 1e-4f);
    for (const CVector3& corner : {page->topLeft, page->topRight, page->bottomLeft, page->bottomRight})
      EXPECT_TRUE(view.InView(corner)) << "page quad " << page->quadId;
    // The page's left edge (u 0, TUX) lies at the quad's right corners, as a city names them
    // from behind the wall: on the left of the screen, so the page is not mirrored (and the
    // browser, culling clockwise, draws the quad).
    float pageLeftX = 0, pageRightX = 0, y = 0;
    ASSERT_TRUE(view.Project(page->topRight, pageLeftX, y));
    ASSERT_TRUE(view.Project(page->topLeft, pageRightX, y));
    EXPECT_LT(pageLeftX, pageRightX);
  }
  float gridX = 0, splitX = 0, y = 0;
  ASSERT_TRUE(view.Project(grid.topLeft, gridX, y));
  ASSERT_TRUE(view.Project(split.topRight, splitX, y));
  EXPECT_LT(gridX, splitX) << "grid on the left, split on the right";

  // Magenta and cyan on the side walls: partly in view, on opposite sides.
  for (int skin : {3, 4}) {
    const CCityQuad& side = *pageQuads[skin];
    EXPECT_NEAR(std::fabs(side.normal.x), 1.0f, 1e-5f);
    int inView = 0;
    for (int i = 0; i <= 20; ++i)
      for (int j = 0; j <= 20; ++j) {
        const float u = static_cast<float>(i) / 20, v = static_cast<float>(j) / 20;
        const CVector3 top = side.topLeft + (side.topRight - side.topLeft) * u;
        const CVector3 bottom = side.bottomLeft + (side.bottomRight - side.bottomLeft) * u;
        inView += view.InView(top + (bottom - top) * v) ? 1 : 0;
      }
    EXPECT_GT(inView, 20) << skin;
    EXPECT_LT(inView, 21 * 21) << skin;
  }
  EXPECT_LT(pageQuads[3]->topLeft.x, 0.0f);
  EXPECT_GT(pageQuads[4]->topLeft.x, 0.0f);
}

TEST_F(SampleDataTest, FogAndLightLeaveTheCourtClearAndTheObjectUsesTheShippedEffect) {
  ASSERT_TRUE(ReadCity());
  const CCityData& d = city.Data();
  EXPECT_GT(d.fogStartDistance, d.farClippingPlane) << "no fog inside the court";
  const boost::shared_ptr<C3DLight>& light = CCityDescriptionReader::CityGlobalLight();
  ASSERT_TRUE(light);
  EXPECT_EQ(light->m_ambient.argb, 0xFFFFFFFFu);
  EXPECT_EQ(light->m_diffuse.argb, 0xFFFFFFFFu);

  ASSERT_EQ(replies.objects.size(), 1u);
  const CObject3DInfo& object = replies.objects.begin()->second;
  // Every resource the object names is in the manifest of the city's route, from a file that is
  // there; its shader is the shipped effect.
  const auto entries = vektest::ParseResourceManifest(vektest::ReadFile(SampleFolder() / "resources.txt"));
  std::map<std::pair<LONG, LONG>, std::string> files;
  for (const auto& entry : entries) {
    if (entry.unchanged) continue;
    EXPECT_TRUE(std::filesystem::is_regular_file(SampleFolder() / entry.file)) << entry.file;
    if (entry.route == "/CityFES/server") files[{entry.type, entry.id}] = entry.file;
  }
  const auto file = [&files](LONG type, LONG id) { return files[std::make_pair(type, id)]; };
  EXPECT_EQ(file(10004, object.vertexShaderResourceId), "effects/textured_fog.fx");
  EXPECT_EQ(file(10003, object.objectResourceId), "city/court_box.x");
  EXPECT_EQ(file(10002, object.textureResources[0]), "city/court_box.png");
  EXPECT_EQ(file(10000, kSampleCity), "city/sample_city.xml");
}

// The box's resources as the city's managers take them, on a headless device: the .x mesh loads
// with the vertex colours and texture coordinates the effect reads, and the effect builds.
TEST(SampleObject, MeshAndEffectLoadOnADevice) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 64;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
  pp.Windowed = TRUE;
  IDirect3DDevice8* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pp.hDeviceWindow,
                              D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            D3D_OK);
  const std::string mesh = vektest::ReadFile(SampleFolder() / "city" / "court_box.x");
  C3DOptMesh box;
  ASSERT_EQ(box.SetSource(device, reinterpret_cast<const BYTE*>(mesh.data()), static_cast<DWORD>(mesh.size())), D3D_OK);
  ASSERT_NE(box.GetSystemMesh(), nullptr);
  EXPECT_EQ(box.GetFVF() & (D3DFVF_DIFFUSE | D3DFVF_TEX1), D3DFVF_DIFFUSE | D3DFVF_TEX1);
  EXPECT_NEAR(box.GetBoxMax().y - box.GetBoxMin().y, 0.2f, 1e-4f);
  const std::string effect = vektest::ReadFile(SampleFolder() / "effects" / "textured_fog.fx");
  C3DVertexShader shader;
  EXPECT_EQ(shader.LoadFromMemory(device, effect.data(), static_cast<std::uint32_t>(effect.size())), D3D_OK);
  (void)shader.Delete(device);
  (void)box.Delete(device);
  device->Release();
  d3d->Release();
}

}  // namespace
