// The sample data of `make run` read by the browser's own readers: the universe document gives the
// airport city with its server base and key text, and two street cities in two languages; the
// sample city is a court of 64 quads whose grid and split pages face the start squarely and lie
// wholly in the start view, with magenta and cyan partly in view; its 3D object draws through the
// shipped effect; fog and light leave the court clear. The street cities have streets, categories,
// a path network that joins every quad, a tour, media areas and a village. Every resource of the
// manifest is a file the project's reader for its type takes, and every interface file loads with
// all the pictures it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "city/city.h"
#include "city/city3d.h"
#include "city/city_description_reader.h"
#include "city/reply_documents.h"
#include "city/route_search.h"
#include "city/skin_table.h"
#include "city/village.h"
#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"
#include "avatars/av_xml_parser.h"
#include "avatars/avatar_definitions.h"
#include "engine/light.h"
#include "engine/raw3d_model.h"
#include "engine/mesh_opt.h"
#include "engine/vertex_shader.h"
#include "events/demo_player.h"
#include "platform/d3d8/d3d8.h"
#include "events/vek_event_mgr.h"
#include "ifd/ifd_xml_parser.h"
#include "ifd/interface_mgr.h"
#include "ifd/interfaces3d.h"
#include "net/universe.h"
#include "platform/image/image.h"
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
  static bool ReadUniverse() {
    CUniverse& universe = *CUniverse::GetInstance();
    universe.Clear();
    GetCityDocumentReader().SetTargetObject(&universe);
    CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
    SetXmlDocumentKind(kXmlDocumentKindUniverse);
    const bool read = ParseFile(SampleFolder() / "universe.xml");
    SetXmlDocumentKind(kXmlDocumentKindNone);
    return read;
  }
  bool ReadCity(CCity& target, const std::filesystem::path& file) {
    CCityDocumentReader& reader = GetCityDocumentReader();
    reader.SetTargetObject(&target);
    reader.SetReplyTarget(&target, &replies);
    CVekXMLParser::SetDocumentReader(&reader);
    SetXmlDocumentKind(kXmlDocumentKindNone);
    return ParseFile(file);
  }
  bool ReadCity() { return ReadCity(city, SampleFolder() / "city" / "sample_city.xml"); }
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
  ASSERT_TRUE(ReadUniverse());
  CUniverse& universe = *CUniverse::GetInstance();

  ASSERT_EQ(universe.GetLanguages().size(), 2u) << "two language entries";
  for (const CUniverseLanguageData& language : universe.GetLanguages()) {
    EXPECT_EQ(language.DefaultCityId, kSampleCity) << language.Language;
    EXPECT_TRUE(language.WebViewStartupURL.IsEmpty()) << "no start page";
  }
  EXPECT_EQ(universe.GetLanguages().front().Language, 1) << "the default Language LCID first";
  const std::string key = SampleTrimmed(vektest::ReadFile(SampleFolder() / "keys" / "sample_public_spki.hex"));
  const std::map<int, std::wstring> servers = {
      {kSampleCity, L"@SERVICE@/CityFES/"}, {2000, L"@SERVICE@/harbour/CityFES/"}, {3000, L"@SERVICE@/hilltop/CityFES/"}};
  ASSERT_EQ(universe.GetCities().size(), servers.size());
  for (const auto& [id, server] : servers) {
    ASSERT_EQ(universe.GetCities().count(id), 1u) << id;
    const CUniverseCity& city = universe.GetCities().at(id);
    EXPECT_EQ(city.URL, CString(server.c_str()));
    EXPECT_EQ(plat::WideToUtf8(city.PublicKey.GetString()), key);
  }
  // The group server: this machine, at the port the service fills in.
  const std::string text = vektest::ReadFile(SampleFolder() / "universe.xml");
  EXPECT_NE(text.find(R"(<Param Name="ServerPort" Value="@GROUPS_PORT@"/>)"), std::string::npos);
  EXPECT_NE(text.find(R"(<Param Name="ServerAddress" Value="127.0.0.1"/>)"), std::string::npos);
}

// Each city keeps within what the universe allows it, and the limits leave its skins as they are.
TEST_F(SampleDataTest, EveryCityKeepsWithinItsUniverseLimits) {
  ASSERT_TRUE(ReadUniverse());
  for (const char* file : {"city/sample_city.xml", "harbour/city.xml", "hilltop/city.xml"}) {
    SCOPED_TRACE(file);
    CSkinTable::GetInstance()->Clear();
    CCity read;
    ASSERT_TRUE(ReadCity(read, SampleFolder() / file));
    std::map<int, std::pair<int, int>> sizes;
    CSkinTable::GetInstance()->ForEach([&](CSkinInfo& skin) { sizes[skin.skinId] = {skin.width, skin.height}; });
    ASSERT_FALSE(sizes.empty());
    EXPECT_TRUE(read.ValidateAgainstUniverse());
    CSkinTable::GetInstance()->ForEach([&](CSkinInfo& skin) {
      EXPECT_EQ(sizes[skin.skinId], std::make_pair(skin.width, skin.height)) << skin.skinId;
    });
  }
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

// The street cities as the city reader takes them: streets whose quads carry their street and
// one of the five legend categories, each quad's page on the service, one arrival point, a path
// network over which route search reaches every quad's node from the arrival's, a tour of quads
// that exist, and the harbour's video and music areas.
struct StreetCityCase {
  int cityId;
  const char* folder;
  std::size_t streets;
  std::size_t quads;
};

class SampleStreetCityTest : public SampleDataTest, public ::testing::WithParamInterface<StreetCityCase> {};

TEST_P(SampleStreetCityTest, StreetsCategoriesPathsAndTourHangTogether) {
  const StreetCityCase& c = GetParam();
  CCityDocumentReader& reader = GetCityDocumentReader();
  reader.SetTargetObject(&city);
  reader.SetReplyTarget(&city, &replies);
  CVekXMLParser::SetDocumentReader(&reader);
  SetXmlDocumentKind(kXmlDocumentKindNone);
  ASSERT_TRUE(ParseFile(SampleFolder() / c.folder / "city.xml"));
  EXPECT_EQ(city.Data().rootCityId, c.cityId);
  EXPECT_EQ(city.GetStreets().size(), c.streets);
  ASSERT_EQ(city.GetQuads().size(), c.quads);
  ASSERT_EQ(city.GetWindowCategories().size(), 5u);
  for (const auto& [id, category] : city.GetWindowCategories()) EXPECT_FALSE(category.shortName.IsEmpty()) << id;
  int arrivals = 0;
  for (const auto& [id, quad] : city.GetQuads()) {
    arrivals += (quad->flags & 0x20u) ? 1 : 0;
    EXPECT_TRUE(city.GetStreets().count(quad->streetId)) << id;
    EXPECT_TRUE(city.GetWindowCategories().count(quad->categories[0])) << id;
    EXPECT_EQ(std::wstring(quad->url.GetString()).rfind(L"@SERVICE@/", 0), 0u) << id;
    EXPECT_NE(quad->skinId, 0) << id;
  }
  EXPECT_EQ(arrivals, 1);
  EXPECT_EQ(city.Data().defaultQuadId, 1);

  // Every quad belongs to a path node, and every node is reached from the arrival's node.
  std::set<int> linked;
  for (const auto& [id, node] : city.GetPathNodes())
    for (int member : node.links) linked.insert(member);
  for (const auto& [id, quad] : city.GetQuads()) EXPECT_TRUE(linked.count(id)) << "quad " << id << " is on no node";
  CCityRouteSearch search;
  search.Build(city);
  for (const auto& [id, node] : city.GetPathNodes()) {
    std::vector<CVector3> positions;
    std::vector<std::uint32_t> ids;
    EXPECT_TRUE(search.FindRoute(1, static_cast<std::uint32_t>(id), positions, ids)) << "node " << id;
  }
  ASSERT_GE(city.GetTourQuads().size(), 3u);
  int expected = 1;
  for (const auto& [order, quadId] : city.GetTourQuads()) {
    EXPECT_EQ(order, expected++) << "the tour's stops are 1, 2, 3 ...";
    EXPECT_NE(city.FindQuad(quadId), nullptr) << quadId;
  }
  EXPECT_FALSE(city.GetTourName().IsEmpty());
  EXPECT_GE(replies.objects.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cities, SampleStreetCityTest,
                         ::testing::Values(StreetCityCase{2000, "harbour", 3, 85}, StreetCityCase{3000, "hilltop", 2, 73}));

TEST_F(SampleDataTest, TheHarbourCarriesAVideoAndAMusicArea) {
  CCityDocumentReader& reader = GetCityDocumentReader();
  reader.SetTargetObject(&city);
  reader.SetReplyTarget(&city, &replies);
  CVekXMLParser::SetDocumentReader(&reader);
  ASSERT_TRUE(ParseFile(SampleFolder() / "harbour" / "city.xml"));
  const std::filesystem::path media = SampleFolder() / "media";
  for (const auto& [quadId, file] : std::map<int, const char*>{{4, "harbour_clip.mp4"}, {5, "sample_tune.mp3"}}) {
    const CCityQuad* quad = city.FindQuad(quadId);
    ASSERT_NE(quad, nullptr);
    EXPECT_NE(quad->quadAreaId, 0) << quadId;
    EXPECT_TRUE(std::filesystem::is_regular_file(media / file)) << file;
  }
}

// The hill village's room file, as the browser reads a room reply: its template city and the
// room pages on High Street's first quads.
TEST_F(SampleDataTest, TheVillageRoomFileNamesItsTemplateCityAndRooms) {
  const std::string text = vektest::ReadFile(SampleFolder() / "rooms" / "hill_village.vkx");
  EXPECT_EQ(ClassifyVillageReply(text), EVillageReply::Village);
  CVillage& village = *CVillage::GetInstance();
  village.Clear();
  GetCityDocumentReader().SetTargetObject(&city);
  GetCityDocumentReader().SetReplyTarget(&city, &replies);
  CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
  SetXmlDocumentKind(kXmlDocumentKindVillage);
  ASSERT_TRUE(CVekXMLParser::GetInstance()->ParseBuffer(text));
  SetXmlDocumentKind(kXmlDocumentKindNone);
  EXPECT_EQ(village.m_templateCityId, 3000u);
  ASSERT_EQ(village.GetContents().size(), 6u);
  for (const auto& [quadId, content] : village.GetContents())
    EXPECT_EQ(std::wstring(content->url.GetString()).rfind(L"@SERVICE@/pages/village/", 0), 0u) << quadId;
  village.Clear();
}

bool DecodesAsPicture(const std::string& bytes) {
  plat::image::Picture picture;
  return plat::image::Decode(bytes.data(), bytes.size(), &picture) == plat::image::Error{} && picture.width > 0;
}

// Every resource the manifest names is a file that the project's reader of its type takes: the
// city descriptions and the universe, the interface documents, the pictures; the meshes and the
// effect load in SampleObject below.
TEST_F(SampleDataTest, EveryManifestResourceIsAFileItsReaderTakes) {
  const auto entries = vektest::ParseResourceManifest(vektest::ReadFile(SampleFolder() / "resources.txt"));
  std::set<std::string> routes;
  for (const auto& entry : entries) {
    routes.insert(entry.route);
    if (entry.unchanged) continue;
    const std::filesystem::path file = SampleFolder() / entry.file;
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << entry.file;
    const std::string bytes = vektest::ReadFile(file);
    switch (entry.type) {
      case 10000: {
        CCity described;
        CReplyDocumentReader documents;
        GetCityDocumentReader().SetTargetObject(&described);
        GetCityDocumentReader().SetReplyTarget(&described, &documents);
        CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
        SetXmlDocumentKind(kXmlDocumentKindNone);
        EXPECT_TRUE(ParseFile(file)) << entry.file;
        EXPECT_EQ(described.Data().rootCityId, entry.id) << entry.file;
        GetCityDocumentReader().SetTargetObject(nullptr);
        GetCityDocumentReader().SetReplyTarget(nullptr, nullptr);
        CSkinTable::GetInstance()->Clear();
        break;
      }
      case 10002: case 20008: case 20012: case 20014: case 20016: case 20020:
        EXPECT_TRUE(DecodesAsPicture(bytes)) << entry.file;
        break;
      case 20011: case 20013: case 20015: case 20019: {
        const IFD::IFInterfaceType kind = entry.type == 20011   ? IFD::IFAvatarSelection
                                          : entry.type == 20013 ? IFD::IFAvatarCreate
                                                                : IFD::IFGeneric;
        IFD::CInterfaceMgr definition(1, kind);
        CString error;
        EXPECT_TRUE(CIFDXMLParser::GetInstance()->Parse(bytes, &definition, &error, nullptr, nullptr))
            << entry.file << ": " << plat::WideToUtf8(error.GetString());
        // Every picture an image names is served on the same route.
        for (const auto& [id, named] : definition.Images) {
          const auto& image = named;
          if (image->ImgResource.ResourceId == 0) continue;
          const bool served = std::any_of(entries.begin(), entries.end(), [&](const vektest::ManifestEntry& other) {
            return other.route == entry.route && static_cast<uint32_t>(other.type) == image->ImgResource.ResourceType &&
                   static_cast<uint32_t>(other.id) == image->ImgResource.ResourceId && !other.unchanged;
          });
          EXPECT_TRUE(served) << entry.file << " image " << id;
        }
        break;
      }
      case 20005: {
        // Two bodies, each with its model, skin and dressing served on the same route.
        auto registry = boost::make_shared<AVD::CAvatarMgr>();
        CString error;
        ASSERT_TRUE(CAVXMLParser::GetInstance()->Parse(bytes, registry, &error, nullptr, nullptr))
            << plat::WideToUtf8(error.GetString());
        EXPECT_GE(registry->avatars.size(), 2u);
        const auto served = [&](LONG type, LONG id) {
          return std::any_of(entries.begin(), entries.end(), [&](const vektest::ManifestEntry& other) {
            return other.route == entry.route && other.type == type && other.id == id && !other.unchanged;
          });
        };
        for (const auto& [id, avatar] : registry->avatars) {
          EXPECT_TRUE(served(20006, avatar->ObjectId)) << "avatar " << id;
          EXPECT_TRUE(served(20008, avatar->BaseTextureResourceId)) << "avatar " << id;
        }
        break;
      }
      case 20006: {
        auto model = boost::make_shared<RAW3D::CModel3D>();
        EXPECT_TRUE(model->Load(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) << entry.file;
        EXPECT_FALSE(model->meshes.empty()) << entry.file;
        if (entry.file.find("body_") != std::string::npos) {
          EXPECT_NE(model->FindAnimation(L"stand_001"), nullptr) << entry.file;
          EXPECT_NE(model->FindAnimation(L"wave"), nullptr) << entry.file;
        }
        break;
      }
      case 10003: case 10004: case 6:
        EXPECT_FALSE(bytes.empty()) << entry.file;
        break;
      case 10005: {
        // A demo the player takes: its records up to one end record.
        CPlayBack player;
        EXPECT_TRUE(player.LoadRecordingFromText(bytes)) << entry.file;
        EXPECT_GT(DemoRecords.size(), 2u) << entry.file;
        DemoRecords.clear();
        DemoRecordIndex = DemoFrameCounter = 0;
        break;
      }
      default:
        ADD_FAILURE() << "no reader checked for type " << entry.type << " (" << entry.file << ")";
    }
  }
  EXPECT_EQ(routes, (std::set<std::string>{"/UniverseFES/server", "/CityFES/server", "/harbour/CityFES/server",
                                           "/hilltop/CityFES/server"}));
}

// The interface files of the program folder: each loads with its resource set, parses, and holds
// every picture its images name; the loading page's bar is a progress trigger.
TEST(SampleInterfaces, EveryInterfaceFileLoadsWithThePicturesItNames) {
  const std::filesystem::path folder = vektest::SourceDir() / "data" / "interface";
  const std::map<std::string, IFD::IFInterfaceType> files = {{"if_groups.ife", IFD::IFGroupChat},
                                                              {"if_buddies.ife", IFD::IFBuddies},
                                                              {"if_loadingprogress.ife", IFD::IFGeneric}};
  for (const auto& [name, type] : files) {
    IFD::CInterfaceMgr* definition = IFD::CInterfaces3D::GetInstance()->CreateFromFile(
        type, CString(plat::Utf8ToWide((folder / name).string()).c_str()));
    if (definition == nullptr) {
      // Say why: the file's XML as the interface reader takes it.
      IFD::CInterfaceMgr holder(1, type);
      CString error;
      (void)holder.LoadFromFile(CString(plat::Utf8ToWide((folder / name).string()).c_str()), &error);
      ADD_FAILURE() << name << ": " << plat::WideToUtf8(error.GetString());
      continue;
    }
    EXPECT_FALSE(definition->Images.empty()) << name;
    std::set<std::uint64_t> missing;
    EXPECT_TRUE(definition->GetMissingResources(missing)) << name << ": " << missing.size() << " pictures missing";
    if (name == "if_loadingprogress.ife") {
      bool progress = false;
      for (const auto& [id, area] : definition->TriggerAreas)
        for (const auto& [kind, trigger] : area->Triggers)
          for (const auto& link : trigger->Links)
            progress = progress || (kind == IFD::TriggerProgress && link && link->Name == L"loading_progress");
      EXPECT_TRUE(progress);
    }
    IFD::CInterfaces3D::GetInstance()->RemoveInterface(definition->GetId());
  }
}

}  // namespace
