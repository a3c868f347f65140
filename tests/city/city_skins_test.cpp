/*
 * Checks how a city's skin records are filled, sized, found, flagged and turned into absolute
 * URLs, and how village content becomes skins on quads. SetSkin writes into the process-wide skin
 * table; the static CCity functions then work on those records by id, by content or by pointer,
 * and the tests read them back through Skin(). The village tests add a universe city and a few
 * quads to the same setup, and ApplyVillageContent brings lookup, URL resolution and size limits
 * together. Since table and universe are singletons, they are emptied around each test.
 */
#include <gtest/gtest.h>

#include "city/city.h"
#include "city/skin_table.h"
#include "city/village.h"
#include "net/universe.h"

namespace {

class CitySkinsTest : public ::testing::Test {
protected:
  // Emptied before as well as after, so ids and the highest skin id do not depend on what an
  // earlier test in the process left behind.
  void SetUp() override {
    CSkinTable::GetInstance()->Clear();
    CUniverse::GetInstance()->Clear();
  }
  void TearDown() override {
    CSkinTable::GetInstance()->Clear();
    CUniverse::GetInstance()->Clear();
  }

  // Returns the table's own record, so a reference taken once shows the effect of later calls. An
  // unknown id fails the expectation but yields a shared dummy, which lets the test run on without
  // a null pointer.
  CSkinInfo& Skin(int id) {
    CSkinInfo* skin = nullptr;
    EXPECT_TRUE(CSkinTable::GetInstance()->Find(id, skin)) << id;
    static CSkinInfo none;
    return skin ? *skin : none;
  }

  CCity city;
};

// The indentation adds 8 to the content width: 500 + 8 = 508, rounded up to 512. A second SetSkin
// on the same id updates the record in place, which is why `skin` stays usable throughout.
TEST_F(CitySkinsTest, SetSkinFillsNewRecordsAndUpdatesKnownOnes) {
  // Width and height 0: the content width with the indentation, rounded up to 16, by 512.
  city.SetSkin(3, L"http://a/", 5, 0, 0, true, 80, 1.5f, 2.5f, 1, 500, 300, 7, 9);
  CSkinInfo& skin = Skin(3);
  EXPECT_EQ(skin.width, 512);
  EXPECT_EQ(skin.height, 512);
  EXPECT_EQ(skin.url, L"http://a/");
  EXPECT_EQ(skin.timestamp, 5);
  EXPECT_EQ(skin.selectionState, 4);
  EXPECT_EQ(skin.layoutTimeout, 7);
  EXPECT_FLOAT_EQ(skin.minPixelVariationThumb, 2.5f);
  EXPECT_EQ(city.GetHighestSkinId(), 3);

  // Both are changed by hand to tell apart what the second call resets (the selection state, back
  // to 4) from what it leaves alone (the flags).
  skin.flags = kSkinFlagImageArrived;
  skin.selectionState = 2;
  city.SetSkin(3, L"http://b/", 6, 640, 480, false, 0, 0, 0, 0, 0, 0, -1, -1);
  EXPECT_EQ(skin.url, L"http://b/");
  EXPECT_EQ(skin.width, 640);
  EXPECT_EQ(skin.selectionState, 4);
  EXPECT_EQ(skin.flags, kSkinFlagImageArrived);  // flags stay
  // An id below the highest must not lower it: it is a maximum, not the last id set.
  city.SetSkin(1, L"http://c/", 0, 100, 100, false, 0, 0, 0, 0, 0, 0, -1, -1);
  EXPECT_EQ(city.GetHighestSkinId(), 3);
}

// At two bytes a pixel the cut cases end at 524288 pixels. The width is kept and the height gives
// way: 524288 / 4096 = 128 rows. A width that passes the limit by itself is cut to 524288, leaving
// one row.
TEST_F(CitySkinsTest, APageImageAlwaysFitsTheItemBuffer) {
  const struct {
    int width, height, expectedWidth, expectedHeight;
  } cases[] = {
      {800, 512, 800, 512}, {1024, 512, 1024, 512}, {1024, 1024, 1024, 512}, {4096, 4096, 4096, 128},
      {2000000, 10, 524288, 1},
  };
  for (const auto& c : cases) {
    city.SetSkin(1, L"http://a/", 0, c.width, c.height, false, 0, 0, 0, 0, 0, 0, -1, -1);
    EXPECT_EQ(Skin(1).width, c.expectedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(Skin(1).height, c.expectedHeight) << c.width << "x" << c.height;
    EXPECT_LE(static_cast<long long>(Skin(1).width) * Skin(1).height * 2, kSkinImageBytes);
  }
}

// Skins 2 and 3 differ just in their indentation, so the last argument decides between them. A
// height one pixel off matches nothing and gives 0.
TEST_F(CitySkinsTest, FindSkinByContentComparesUrlsWithCase) {
  city.SetSkin(1, L"http://h/A.html", 0, 0, 0, false, 0, 0, 0, 0, 300, 200, -1, -1);
  city.SetSkin(2, L"http://h/a.html", 0, 0, 0, false, 0, 0, 0, 0, 300, 200, -1, -1);
  city.SetSkin(3, L"http://h/a.html", 0, 0, 0, false, 0, 0, 0, 1, 300, 200, -1, -1);
  EXPECT_EQ(CCity::FindSkinByContent(L"http://h/A.html", 300, 200, 0), 1);
  EXPECT_EQ(CCity::FindSkinByContent(L"http://h/a.html", 300, 200, 0), 2);
  EXPECT_EQ(CCity::FindSkinByContent(L"http://h/a.html", 300, 200, 1), 3);
  EXPECT_EQ(CCity::FindSkinByContent(L"http://h/a.html", 300, 201, 0), 0);
}

TEST_F(CitySkinsTest, FlagOperations) {
  city.SetSkin(1, L"page.html", 10, 100, 100, false, 0, 0, 0, 0, 0, 0, -1, -1);
  CSkinInfo& skin = Skin(1);
  // Taken as a baseline, so that the check measures the one skin added rather than an absolute
  // count.
  const int marked = GetMarkedSkinsWithoutImage();
  CCity::MarkSkin(1);
  EXPECT_EQ(skin.flags, kSkinFlagMarked);
  EXPECT_EQ(GetMarkedSkinsWithoutImage(), marked + 1);

  // Starts from marked and in texture to show that a change drops both, leaving the refresh flag
  // alone, and forgets the cached modification time.
  skin.flags |= kSkinFlagInTexture;
  skin.cache.modificationTime = 77;
  CCity::MarkSkinChanged(1);
  EXPECT_EQ(skin.flags, kSkinFlagRefresh);
  EXPECT_EQ(skin.cache.modificationTime, 0);

  skin.flags = 0;
  CCity::SetSkinTimestamp(1, 10);  // the same non-zero stamp: nothing
  EXPECT_EQ(skin.flags, 0u);
  CCity::SetSkinTimestamp(1, 11);
  EXPECT_EQ(skin.flags, kSkinFlagForcedRefresh | kSkinFlagRefresh);
  EXPECT_EQ(skin.timestamp, 11);

  // The URL is still page.html, which has no http scheme, so the flag is raised; the http URL set
  // next takes it away again.
  CCity::UpdateSkinHttpFlag(1);
  EXPECT_TRUE(skin.flags & kSkinFlagNotHttp);
  skin.url = L"http://x/a%20b%20c";
  CCity::UpdateSkinHttpFlag(1);
  EXPECT_FALSE(skin.flags & kSkinFlagNotHttp);
  CCity::DecodeSkinUrls();
  EXPECT_EQ(skin.url, L"http://x/a b c");
  skin.jobId = 12;
  EXPECT_EQ(CCity::GetSkinJobId(1), 12);
  EXPECT_EQ(CCity::GetSkinJobId(99), 0);
}

// Each side goes up to a power of two and an exact power stays: 800 becomes 1024, 512 stays 512.
// Without content the skin's width and height are used (500 by 300 gives 512 by 512), and 5000
// stops at 4096.
TEST_F(CitySkinsTest, TextureSizeIsThePowerOfTwoAbove) {
  const struct {
    int contentWidth, contentHeight, width, height, textureWidth, textureHeight;
  } cases[] = {
      {800, 600, 0, 0, 1024, 1024}, {1024, 512, 0, 0, 1024, 512}, {3, 1, 0, 0, 4, 1},
      {0, 0, 500, 300, 512, 512},   {5000, 16, 0, 0, 4096, 16},
  };
  for (const auto& c : cases) {
    CSkinInfo skin;
    skin.contentWidth = c.contentWidth;
    skin.contentHeight = c.contentHeight;
    skin.width = c.width;
    skin.height = c.height;
    CCity::ComputeSkinTextureSize(&skin);
    EXPECT_EQ(skin.textureWidth, c.textureWidth) << c.contentWidth;
    EXPECT_EQ(skin.textureHeight, c.textureHeight) << c.contentHeight;
  }
}

TEST_F(CitySkinsTest, TextureWindowOfPlainAndIndentedSkins) {
  CSkinInfo skin;
  skin.contentWidth = 800;
  skin.contentHeight = 600;
  skin.indented = 1;
  CCity::ComputeSkinTextureSize(&skin);
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  ASSERT_TRUE(CCity::GetSkinTextureWindow(&skin, u0, v0, u1, v1, 4.0f, 3.0f));
  EXPECT_FLOAT_EQ(v0, 8.0f / 1024.0f);
  // W = 808, H = 608; the target is wider, so the visible width is 608 * 4 / 3 = 810. Q = 816.
  EXPECT_FLOAT_EQ(v1, 608.0f / 1024.0f);
  // In texels of the 1024 wide texture, a is 4 and b is 107. So u0 is 107 - 4 + 8 = 111 and u1 is
  // 1024 - 107 - 4 = 913.
  const float a = (816.0f - 808.0f) * 0.5f / 1024.0f;
  const float b = (1024.0f - 810.0f) / 1024.0f * 0.5f;
  EXPECT_FLOAT_EQ(u0, b - a + 8.0f / 1024.0f);
  EXPECT_FLOAT_EQ(u1, 1.0f - b - a);

  // Outputs not zero on entry, no skin, no content and no indentation: false.
  EXPECT_FALSE(CCity::GetSkinTextureWindow(&skin, u0, v0, u1, v1, 4.0f, 3.0f));
  // Fresh zeros, because u0 to v1 now hold results and would be refused for that alone. The
  // refused calls must leave these at zero too, as the plain skin below reuses them.
  float z0 = 0, z1 = 0, z2 = 0, z3 = 0;
  EXPECT_FALSE(CCity::GetSkinTextureWindow(nullptr, z0, z1, z2, z3, 4.0f, 3.0f));
  CSkinInfo empty;
  EXPECT_FALSE(CCity::GetSkinTextureWindow(&empty, z0, z1, z2, z3, 4.0f, 3.0f));

  // A wide target on a plain skin: the visible width follows the target's aspect.
  CSkinInfo plain;
  plain.contentWidth = 256;
  plain.contentHeight = 256;
  CCity::ComputeSkinTextureSize(&plain);
  ASSERT_TRUE(CCity::GetSkinTextureWindow(&plain, z0, z1, z2, z3, 2.0f, 1.0f));
  // With no indentation the 256 rows of content fill the 256 high texture, so v runs from 0 to 1.
  EXPECT_FLOAT_EQ(z1, 0.0f);
  EXPECT_FLOAT_EQ(z3, 1.0f);
}

TEST_F(CitySkinsTest, ServerAndLocalUrlParts) {
  city.SetServerUrl(L"http", L"shop.example", L"/dir/sub/page.html", 8080);
  EXPECT_EQ(city.GetUrlHostWithPort(), L"shop.example:8080");
  EXPECT_EQ(city.GetUrlHost(), L"shop.example");
  EXPECT_EQ(city.GetUrlPort(), L":8080");
  EXPECT_EQ(city.GetUrlDirectory(), L"/dir/sub");
  // Port 0 adds no port to the host, and a path without a slash is returned whole as the
  // directory.
  city.SetServerUrl(L"http", L"h", L"page.html", 0);
  EXPECT_EQ(city.GetUrlHostWithPort(), L"h");
  EXPECT_EQ(city.GetUrlDirectory(), L"page.html");

  city.SetLocalBase(L"/home/u/rooms/room.vkx", L"/home/u");
  EXPECT_EQ(city.GetLocalBase(), L"/home/u/rooms");
  // A relative room path is joined to the second argument; its backslash becomes a slash and the
  // base's trailing slash is not doubled.
  city.SetLocalBase(L"rooms\\room.vkx", L"/home/u/");
  EXPECT_EQ(city.GetLocalBase(), L"/home/u/rooms");
}

// Relative URLs go under the server's directory, or under the room's folder when local. Absolute
// http and https pass unchanged in either mode, whatever their case, as does VekCity:. An empty
// result means refused: another scheme, http without its slashes, or a path that climbs out, as
// ../../x does from /home/u/rooms.
TEST_F(CitySkinsTest, MakeAbsoluteUrl) {
  city.SetServerUrl(L"http", L"shop.example", L"/dir/page.html", 8080);
  city.SetLocalBase(L"/home/u/rooms/room.vkx", L"/home/u");
  const struct {
    const wchar_t* in;
    bool local;
    const wchar_t* out;
  } cases[] = {
      {L"a.html", false, L"http://shop.example:8080/dir/a.html"},
      {L"/a.html", false, L"http://shop.example:8080/a.html"},
      {L"a.html", true, L"/home/u/rooms/a.html"},
      {L"\\pages\\a.html", true, L"/home/u/rooms/pages/a.html"},
      {L"sub/../a.html", true, L"/home/u/rooms/a.html"},
      {L"./x//y/.", true, L"/home/u/rooms/x/y"},
      {L"a\xD800b.html", true, L"/home/u/rooms/a\xD800b.html"},  // no file-system encoding takes it
      {L"VekCity:12/RefreshCity:0", false, L"VekCity:12/RefreshCity:0"},
      {L"http://other.example/x", false, L"http://other.example/x"},
      {L"HTTPS://other.example/x", true, L"HTTPS://other.example/x"},
      {L"file:///etc/passwd", false, L""},
      {L"file:///etc/passwd", true, L""},
      {L"javascript:alert(1)", false, L""},
      {L"ftp://files.example/x", false, L""},
      {L"http:relative", false, L""},
      {L"../../x", true, L""},
      {L"..\\..\\x", true, L""},
      {L"", false, L""},
  };
  for (const auto& c : cases) {
    CString url = c.in;
    city.MakeAbsoluteUrl(url, c.local);
    EXPECT_EQ(url.str(), std::wstring(c.out)) << (c.local ? " local" : " web");
  }
}

class VillageContentTest : public CitySkinsTest {
protected:
  // The base must run first: it empties the universe to which city 5 is then added. The city id
  // has to match that entry, or the content is not applied.
  void SetUp() override {
    CitySkinsTest::SetUp();
    CUniverseCity u;
    u.CityId = 5;
    u.MinSkinWidth = 100;
    u.MaxSkinWidth = 800;
    u.MinSkinHeight = 50;
    u.MaxSkinHeight = 400;
    CUniverse::GetInstance()->AddCity(u);
    city.SetCityId(5);
    city.SetDefaultQuadId(1);
    for (int id = 1; id <= 6; ++id) city.GetOrCreateQuad(id);
    // Selects the quad that the following setters change, as they take no id themselves; the order
    // of these calls therefore matters.
    city.GetOrCreateQuad(4);
    city.SetQuadType(102);  // a gateway takes no content
    city.GetOrCreateQuad(5);
    city.SetQuadOverrideFlags(0x4);  // an override that the host's mask does not name
    city.FinishQuad();
    // Skins already in the city: one the village content matches, one that quad 2 shows.
    city.SetSkin(7, L"http://pages.example/same.html", 0, 0, 0, false, 0, 0, 0, 0, 300, 200, -1, -1);
    // The highest id here, so new skins start at 10. Its 640 by 480 is what the new skin of quad 2
    // takes over.
    city.SetSkin(9, L"http://old/", 0, 640, 480, false, 0, 0, 0, 0, 0, 0, -1, -1);
    city.SetQuadSkin(2, 9);
  }

  // Each returned reference is filled in before the next content is added, so the tests do not
  // rely on it staying valid afterwards.
  CVillageContent& Content(std::uint32_t quadId, const wchar_t* url) {
    CVillageContent& c = village.AddContent(quadId);
    c.url = url;
    return c;
  }

  void Apply() {
    city.ApplyVillageContent(village, false, L"", L"Market", L"", L"", L"http", L"pages.example", L"/v/room.xml", 0);
  }

  CVillage village;
};

TEST_F(VillageContentTest, ContentBecomesSkinsOnTheQuads) {
  CVillageContent& reused = Content(1, L"http://pages.example/same.html");
  reused.contentWidth = 300;
  reused.contentHeight = 200;
  reused.displayName = L"Same";
  Content(2, L"http://www.shop.example/a b.html").clickThroughUrl = L"buy.html";
  CVillageContent& sized = Content(3, L"big.html");
  sized.contentWidth = 2000;
  sized.contentHeight = 10;
  sized.areaManagerId = 33;
  Content(4, L"http://pages.example/gate.html");
  Content(5, L"http://pages.example/override.html");
  Content(6, L"javascript:alert(1)");
  Content(77, L"http://pages.example/no-quad.html");
  // Quad 6 becomes the city's default even though its own content is refused.
  village.m_defaultQuadId = 6;
  Apply();

  EXPECT_EQ(city.GetCurrentPlaceName(), L"Market");
  const auto& quads = city.GetQuads();
  // Matched by content: the existing skin.
  EXPECT_EQ(quads.at(1)->skinId, 7);
  EXPECT_EQ(quads.at(1)->displayName, L"Same");
  EXPECT_FLOAT_EQ(quads.at(1)->tvx, 0.0f);  // the texture window is cleared for sized content
  EXPECT_TRUE(Skin(7).flags & kSkinFlagVillage);

  // New skins above the highest id; the render size of the quad's previous skin.
  EXPECT_EQ(quads.at(2)->skinId, 10);
  EXPECT_EQ(Skin(10).width, 640);
  EXPECT_EQ(Skin(10).height, 480);
  EXPECT_EQ(quads.at(2)->displayName, L"shop.example/ab.html");
  EXPECT_EQ(quads.at(2)->url, L"http://pages.example/v/buy.html");
  EXPECT_FLOAT_EQ(quads.at(2)->tvx, 1.0f);
  EXPECT_TRUE(Skin(10).flags & kSkinFlagVillage);
  EXPECT_FALSE(Skin(10).flags & kSkinFlagNotHttp);

  // Content limited to 800 by 512, then into the universe's skin limits.
  EXPECT_EQ(quads.at(3)->skinId, 11);
  // The width comes down from 2000 to 800; the height of 10 is within 512 but is raised to the
  // universe's minimum of 50.
  EXPECT_EQ(Skin(11).contentWidth, 800);
  EXPECT_EQ(Skin(11).contentHeight, 50);
  EXPECT_EQ(Skin(11).url, L"http://pages.example/v/big.html");
  EXPECT_EQ(quads.at(3)->quadAreaId, 33);
  EXPECT_EQ(quads.at(3)->displayName, L"pages.example/v/big.html");

  // Skipped: a gateway, an override the host does not allow, a refused scheme, an unknown quad.
  EXPECT_EQ(quads.at(4)->skinId, 0);
  EXPECT_EQ(quads.at(5)->skinId, 0);
  EXPECT_EQ(quads.at(6)->skinId, 0);
  // Skipped content uses up no id: the new skins are 10 and 11.
  EXPECT_EQ(city.GetHighestSkinId(), 11);
  EXPECT_EQ(city.Data().defaultQuadId, 6);
}

// No universe city 8 exists, so quads and default quad stay as they were, yet the place name is
// still set.
TEST_F(VillageContentTest, NothingHappensWithoutTheUniverseCity) {
  Content(1, L"http://pages.example/a.html");
  city.SetCityId(8);
  Apply();
  EXPECT_EQ(city.GetCurrentPlaceName(), L"Market");
  EXPECT_EQ(city.GetQuads().at(1)->skinId, 0);
  EXPECT_EQ(city.Data().defaultQuadId, 1);
}

// Quad 5 has the override that keeps web content off it in the test above; marked with
// kQuadFlagQuad, it takes local content.
TEST_F(VillageContentTest, LocalContentTakesQuadsMarkedAsQuadElements) {
  city.GetOrCreateQuad(5);
  city.SetQuadFlags(kQuadFlagQuad);
  city.FinishQuad();
  Content(5, L"page.html");
  // From /home/u/rooms this path climbs to /etc/passwd, and quad 1 lacks the mark; it must end
  // without a skin.
  Content(1, L"../../../etc/passwd");
  city.ApplyVillageContent(village, true, L"Home", L"", L"/home/u/rooms/r.vkx", L"/home/u", L"", L"", L"", 0);
  EXPECT_EQ(city.GetCurrentPlaceName(), L"Home");
  const int skin = city.GetQuads().at(5)->skinId;
  // 0 means that the quad shows no skin, so looking up its record would be pointless.
  ASSERT_NE(skin, 0);
  EXPECT_EQ(Skin(skin).url, L"/home/u/rooms/page.html");
  EXPECT_TRUE(Skin(skin).flags & kSkinFlagNotHttp);
  EXPECT_EQ(city.GetQuads().at(1)->skinId, 0);
}

}  // namespace
