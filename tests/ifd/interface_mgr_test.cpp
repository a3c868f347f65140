/*
 * Tests the interface managers and their registry: adding and removing items, finding missing
 * pictures, choosing a resource set, loading from a cache or a file, and marking resources in use.
 * FakeResMan stands in for the cache, so a load runs from listed records through the XML parse to
 * the marks that UsedMark reads back. For a load from the cache the resource set comes first,
 * since it decides which types are asked for; a file brings its own set. Records carry type codes,
 * while managers are looked up by resource type.
 */
#include "ifd/interface_mgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/observer.h"
#include "ifd/interfaces3d.h"
#include "net/res_man.h"
#include "net/res_utils.h"
#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace {

// Resource types of the groups set (6), the welcome set (11) and the object-question set (13).
constexpr ResourceType kGroupsXml = 35, kGroupsTexture = 36;
// Codes as the records carry them, not to be mixed up with the types above: a record with code
// 20003 ends up in the manager of type 35, and one with 20004 in that of type 36.
constexpr LONG kGroupsXmlCode = 20003, kGroupsTextureCode = 20004;
constexpr LONG kWelcomeXmlCode = 20015, kQuestionXmlCode = 20019;
constexpr ResourceType kAvatarCreateXml = 31;

// Gives a test the holder's protected manager creation, for types no flagged set holds.
struct ManagerMaker : CRMI {
  // A protected member may be named only through the derived class, hence ManagerMaker and not
  // CRMI in the address. The pointer still has the base's type, so it can be applied to a plain
  // CRMI that is no ManagerMaker.
  static void Make(CRMI& rmi, ResourceType type) { (rmi.*(&ManagerMaker::CreateManager))(type); }
};

// The size is passed explicitly, so the record holds just the characters of data, without a
// terminating zero.
std::unique_ptr<CompleteResourceCPS> Resource(LONG code, LONG id, const std::string& data) {
  auto r = std::make_unique<CompleteResourceCPS>();
  r->type = code;
  r->id = id;
  r->SetData(data.data(), static_cast<LONG>(data.size()));
  return r;
}

// A resource cache in memory: the listed records of each type code.
class FakeResMan : public ResMan {
public:
  FakeResMan() : ResMan(boost::shared_ptr<ResRequestListener>()) {}
  void Add(LONG code, LONG id, const std::string& data) { entries.emplace_back(code, id, data); }
  // Notes the requested code before filtering, so a type with no records shows up in asked as
  // well. Matches are appended as fresh copies in the order they were added, and the first two
  // arguments play no part.
  void ListCachedResources(LONG, LONG, LONG type, ResCache::ResourceList& list) override {
    asked.push_back(type);
    for (const auto& [code, id, data] : entries) {
      if (code != type) continue;
      auto r = std::make_unique<ResourceCPS>();
      r->type = code;
      r->id = id;
      r->data.Assign(data.data(), static_cast<LONG>(data.size()));
      list.push_back(std::move(r));
    }
  }
  std::vector<std::tuple<LONG, LONG, std::string>> entries;
  std::vector<LONG> asked;
};

// Pictures 7 and 9 of the groups set; the document uses 7.
const std::string kGroupsXmlText =
    "<Interface><ImageResource ResourceId=\"7\" ResourceType=\"20004\"><Image Id=\"1\"/></ImageResource>"
    "<Text Id=\"1\"/></Interface>";
// Breaks at its last line, where Interface is closed while the second Text is still open; by then
// both texts have been read.
const std::string kBrokenXmlText = "<Interface><Text Id=\"1\"/>\n<Text Id=\"2\">\n</Interface>";

// Builds an image without adding it. The id has to be non-zero for AddImage to take it; code is a
// type code such as 20004, not a resource type.
std::unique_ptr<IFD::CImage> Image(unsigned id, unsigned code, unsigned resourceId,
                                   IFD::ImageResourceType type = IFD::ImageResourceNormal) {
  auto image = std::make_unique<IFD::CImage>();
  image->Id = id;
  image->ImgResource.ResourceType = code;
  image->ImgResource.ResourceId = resourceId;
  image->ImgResource.Type = type;
  return image;
}

// Gives -1 when there is no manager for the type or no such record in it, so a 0 means the record
// is loaded but not in use. It takes the resource type, not the code.
LONG UsedMark(const IFD::CInterfaceMgr& mgr, ResourceType type, LONG id) {
  const CVekResourceMgr* manager = mgr.GetRMI()->GetManager(type);
  const CVekResource* resource = manager ? manager->Find(id) : nullptr;
  return resource ? resource->used : -1;
}

// Remembers how many images the manager still had when the first detach call came; later calls
// only raise the counter. That shows whether observers hear of the clearing while the items still
// exist. It holds a reference, so the manager has to outlive it.
struct DetachWatcher : Observer {
  explicit DetachWatcher(IFD::CInterfaceMgr& mgr) : mgr(mgr) {}
  void OnSubjectDetached(Subject*) override {
    if (detached++ == 0) imagesAtFirstDetach = mgr.Images.size();
  }
  IFD::CInterfaceMgr& mgr;
  int detached = 0;
  std::size_t imagesAtFirstDetach = 0;
};

}  // namespace

TEST(InterfaceMgrTest, ItemsNeedAFreeNonZeroId) {
  IFD::CInterfaceMgr mgr(1, IFD::IFGeneric);
  // With no texts the last id is 0, which is free for this meaning because no item may have the id
  // 0.
  EXPECT_EQ(mgr.GetLastTextId(), 0u);
  auto noId = std::make_unique<IFD::CText>();
  EXPECT_FALSE(mgr.AddText(std::move(noId)));
  EXPECT_FALSE(mgr.AddText(nullptr));
  EXPECT_EQ(mgr.GetLastTextId(), 0u);

  ASSERT_TRUE(mgr.AddImage(Image(3, kGroupsTextureCode, 7)));
  ASSERT_TRUE(mgr.AddImage(Image(8, kGroupsTextureCode, 7)));
  EXPECT_FALSE(mgr.AddImage(Image(8, kGroupsTextureCode, 9)));  // id taken: the first stays
  EXPECT_EQ(mgr.GetLastImageId(), 8u);
  // The index counts images, not pictures: 3 and 8 both use picture 7 and make two entries. The
  // refused image must not leave one for picture 9.
  EXPECT_EQ(mgr.ResourceIndex.size(), 2u);
  EXPECT_FALSE(mgr.IsResourceReferenced(kGroupsTextureCode, 9));

  EXPECT_TRUE(mgr.RemoveImage(3));
  EXPECT_FALSE(mgr.RemoveImage(3));
  // Image 8 still uses picture 7, so removing image 3 may take away only its own entry.
  EXPECT_TRUE(mgr.IsResourceReferenced(kGroupsTextureCode, 7));
  EXPECT_TRUE(mgr.RemoveImage(8));
  EXPECT_FALSE(mgr.IsResourceReferenced(kGroupsTextureCode, 7));
  // The last id is taken from the images present, not remembered: with 8 gone and none left it
  // falls back to 0.
  EXPECT_EQ(mgr.GetLastImageId(), 0u);
}

TEST(InterfaceMgrTest, MissingResourcesAreTheNormalPicturesNotHeld) {
  IFD::CInterfaceMgr mgr(1, IFD::IFGeneric);
  ASSERT_TRUE(mgr.AddImage(Image(1, kGroupsTextureCode, 5, IFD::ImageResourceThumbnail)));
  // The 42 is there to prove that the call empties the set first instead of adding to it. A true
  // result means nothing is missing; a picture that serves as a thumbnail is not counted, though
  // it is not held.
  std::set<std::uint64_t> missing{42};
  EXPECT_TRUE(mgr.GetMissingResources(missing));
  EXPECT_TRUE(missing.empty());

  ASSERT_TRUE(mgr.AddImage(Image(2, kGroupsTextureCode, 7)));
  ASSERT_TRUE(mgr.AddImage(Image(3, kGroupsTextureCode, 8)));
  ASSERT_TRUE(mgr.AddImage(Image(4, 12345, 1)));  // no resource type has this code
  ASSERT_TRUE(mgr.AddResource(Resource(kGroupsTextureCode, 7, "png"), false));
  EXPECT_FALSE(mgr.GetMissingResources(missing));
  // A key has the type code in its upper 32 bits and the resource id in the lower ones, so picture
  // 8 of code 20004 is (20004 << 32) + 8. Picture 7 is held and drops out, while the unknown code
  // 12345 is still reported.
  const std::uint64_t groups = static_cast<std::uint64_t>(kGroupsTextureCode) << 32;
  EXPECT_EQ(missing, (std::set<std::uint64_t>{groups + 8, (std::uint64_t{12345} << 32) + 1}));
}

TEST(InterfaceMgrTest, ClearAllTellsObserversBeforeDeleting) {
  IFD::CSplashMgr splash(1);
  splash.Version = 5;
  splash.InitialDisplayPoint = 3;
  ASSERT_TRUE(splash.AddImage(Image(1, kGroupsTextureCode, 7)));
  // Attached after the image was added, so a count of 1 at the first call proves that nothing had
  // been deleted by then.
  DetachWatcher watcher(splash);
  splash.Attach(&watcher);
  splash.ClearAll();
  EXPECT_GE(watcher.detached, 1);
  EXPECT_EQ(watcher.imagesAtFirstDetach, 1u);
  EXPECT_TRUE(splash.Images.empty());
  EXPECT_TRUE(splash.ResourceIndex.empty());
  // Clearing also puts plain fields back to their defaults, including InitialDisplayPoint, which
  // belongs to the splash manager.
  EXPECT_EQ(splash.Version, 1);
  EXPECT_EQ(splash.InitialDisplayPoint, 0u);
}

TEST(InterfaceMgrTest, TypedManagersFixTheirSetAndXmlType) {
  struct Case {
    std::unique_ptr<IFD::CInterfaceMgr> mgr;
    IFD::IFInterfaceType type;
    // A resource set and a resource type are different kinds of number, even where both columns
    // show 16.
    ResourceTypeSet set;
    ResourceType xml;
    const wchar_t* name;
  };
  // A plain array is built in place from these temporaries. A std::vector given the same list
  // would have to copy its elements, which unique_ptr does not allow.
  Case cases[] = {
      {std::make_unique<IFD::CSplashMgr>(1), IFD::IFSplashPage, 4, 16, L"SplashPage"},
      {std::make_unique<IFD::CGroupChatMgr>(1), IFD::IFGroupChat, 4, 16, L"GroupChat"},
      {std::make_unique<IFD::CTemplateMgr>(1), IFD::IFTemplates, 16, 16, L"Templates"},
      {std::make_unique<IFD::CAvatarCreateMgr>(1), IFD::IFAvatarCreate, 9, 46, L"AvatarCreate"},
      {std::make_unique<IFD::CAvatarSelectionMgr>(1), IFD::IFAvatarSelection, 10, 44, L"AvatarSelection"},
      {std::make_unique<IFD::CInterfaceMgr>(1, IFD::IFBuddies), IFD::IFBuddies, 16, 16, L"Buddies"},
      {std::make_unique<IFD::CInterfaceMgr>(1, IFD::IFGeneric), IFD::IFGeneric, 16, 16, L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mgr->GetType(), c.type);
    EXPECT_EQ(c.mgr->GetRMI()->GetCurrentTypeSet(), c.set) << c.type;
    EXPECT_EQ(c.mgr->GetXmlResourceType(), c.xml) << c.type;
    EXPECT_EQ(c.mgr->Name, c.name);
  }
  EXPECT_EQ(IFD::GetInterfaceTypeByName(L"buddies"), IFD::IFBuddies);
  EXPECT_EQ(IFD::GetInterfaceTypeByName(L"Generic"), IFD::IFGeneric);
  // A number without a name gives null, so the result has to be checked before a string is made
  // from it.
  EXPECT_EQ(IFD::GetInterfaceTypeName(6), nullptr);
}

TEST(InterfaceMgrTest, WithoutAnXmlTypeTheOlderTextsAreTried) {
  IFD::CInterfaceMgr mgr(1, IFD::IFGeneric);
  CString error;
  EXPECT_FALSE(mgr.DoParseXml(&error));
  // Several lookups fail in turn and each may set the error, so the caller sees that of the last
  // one.
  EXPECT_EQ(error, L"xml manager doesn't exist!");  // the last lookup, AvatarSelectionXML

  // Once a manager of this type holds a text, the same call succeeds, and the manager moves over
  // to the set and XML type where the text was found: set 1 and type 31.
  ManagerMaker::Make(*mgr.GetRMI(), kAvatarCreateXml);
  ASSERT_TRUE(mgr.AddResource(Resource(10007, 1, "<Interface><Text Id=\"4\"/></Interface>"), false));
  ASSERT_TRUE(mgr.DoParseXml(&error)) << error.GetString();
  EXPECT_EQ(mgr.GetRMI()->GetCurrentTypeSet(), 1);
  EXPECT_EQ(mgr.GetXmlResourceType(), kAvatarCreateXml);
  EXPECT_TRUE(mgr.HasText(4));
  EXPECT_EQ(UsedMark(mgr, kAvatarCreateXml, 1), 1);
}

TEST(InterfaceMgrTest, LoadFromResourcesMarksThePicturesInUse) {
  FakeResMan resMan;
  resMan.Add(kGroupsXmlCode, 1, kGroupsXmlText);
  resMan.Add(kGroupsTextureCode, 7, "seven");
  resMan.Add(kGroupsTextureCode, 9, "nine");
  IFD::CInterfaceMgr mgr(1, IFD::IFGeneric);
  // Without this the load would not know which types to ask for; set 6 covers the XML and the
  // textures of the groups.
  ASSERT_TRUE(mgr.GetRMI()->SetResourceTypeSet(6, true));

  CString error;
  EXPECT_FALSE(mgr.LoadFromResources(nullptr, 0, 0, &error));
  EXPECT_EQ(error, L"Resource manager pointer is NULL!");

  ASSERT_TRUE(mgr.LoadFromResources(&resMan, 0, 0, &error)) << error.GetString();
  EXPECT_EQ(mgr.Images.size(), 1u);
  EXPECT_EQ(UsedMark(mgr, kGroupsXml, 1), 1);
  EXPECT_EQ(UsedMark(mgr, kGroupsTexture, 7), 1);
  // Picture 9 was loaded along with 7, but no image in the document names it, so its mark is 0 and
  // not -1.
  EXPECT_EQ(UsedMark(mgr, kGroupsTexture, 9), 0);

  // Keeping the XML: it is neither dropped nor asked for again.
  resMan.asked.clear();
  ASSERT_TRUE(mgr.LoadResources(true, &resMan, 0, 0, &error));
  // The textures are asked for again, the XML is not, and its mark from the first load is still
  // there.
  EXPECT_EQ(resMan.asked, (std::vector<LONG>{kGroupsTextureCode}));
  EXPECT_EQ(UsedMark(mgr, kGroupsXml, 1), 1);

  IFD::CInterfaceMgr invalid(2, IFD::IFGeneric);
  ASSERT_TRUE(invalid.GetRMI()->SetResourceTypeSet(0, true));
  EXPECT_FALSE(invalid.LoadResources(false, &resMan, 0, 0, &error));
  EXPECT_EQ(error, L"There is no xml type defined for Invalid");
}

// Once the text is found the load succeeds; a parse error keeps what was read before it, tells
// no error text and marks nothing in use.
TEST(InterfaceMgrTest, ParseErrorKeepsWhatWasReadAndMarksNothing) {
  FakeResMan resMan;
  resMan.Add(kGroupsXmlCode, 1, kBrokenXmlText);
  resMan.Add(kGroupsTextureCode, 7, "seven");
  IFD::CInterfaceMgr mgr(1, IFD::IFGeneric);
  ASSERT_TRUE(mgr.GetRMI()->SetResourceTypeSet(6, true));
  CString error;
  EXPECT_TRUE(mgr.LoadFromResources(&resMan, 0, 0, &error));
  EXPECT_TRUE(error.IsEmpty()) << error.GetString();
  EXPECT_EQ(mgr.Texts.size(), 2u);
  // The mark is 0, not -1: the XML record is held, but the failed parse stopped it from being
  // marked.
  EXPECT_EQ(UsedMark(mgr, kGroupsXml, 1), 0);
}

TEST(InterfaceMgrTest, InterfaceFilesAreResourceSetFiles) {
  vektest::TempDir dir;
  const std::wstring path = plat::Utf8ToWide((dir / "if_groups.ife").string());
  ResUtils writer;
  // The header value 77 and the set 6 travel in the file; the manager below reads both back
  // without having had a set chosen for it.
  ASSERT_TRUE(writer.SetHeader(77, 6));
  ASSERT_TRUE(writer.AddResourceCopy(*Resource(kGroupsXmlCode, 1, kGroupsXmlText)));
  ASSERT_TRUE(writer.AddResourceCopy(*Resource(kGroupsTextureCode, 7, "seven")));
  ASSERT_TRUE(writer.Save(path, 77, false, 0));

  IFD::CInterfaceMgr mgr(1, IFD::IFGeneric);
  ASSERT_TRUE(mgr.LoadFromFile(CString(path.c_str()), nullptr));
  EXPECT_EQ(mgr.GetResourceSetHeader(), 77);
  EXPECT_EQ(mgr.GetRMI()->GetCurrentTypeSet(), 6);
  EXPECT_EQ(mgr.Images.size(), 1u);
  std::set<std::uint64_t> missing;
  EXPECT_TRUE(mgr.GetMissingResources(missing));

  // Through the registry: an empty path or a file that does not load leaves nothing behind.
  IFD::CInterfaces3D registry;
  EXPECT_EQ(registry.CreateFromFile(IFD::IFGeneric, CString(L"")), nullptr);
  EXPECT_EQ(registry.CreateFromFile(IFD::IFGeneric, CString((path + L".missing").c_str())), nullptr);
  // A manager made for a failed load is not kept, and it uses up no id either: the next one that
  // loads gets id 1.
  EXPECT_EQ(registry.GetCount(), 0u);
  IFD::CInterfaceMgr* loaded = registry.CreateFromFile(IFD::IFGeneric, CString(path.c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetId(), 1u);
  EXPECT_TRUE(loaded->HasText(1));
}

TEST(Interfaces3DTest, IdsGrowFromTheHighest) {
  IFD::CInterfaces3D registry;
  for (unsigned expected = 1; expected <= 3; ++expected)
    EXPECT_EQ(registry.CreateInterfaceMgr(IFD::IFGeneric)->GetId(), expected);
  EXPECT_TRUE(registry.RemoveInterface(2));
  EXPECT_FALSE(registry.RemoveInterface(2));
  // The new id is one above the highest present, so the gap at 2 stays open. Once 4 is removed the
  // highest is 3 and 4 is given out again, so an id kept after removal may come to mean another
  // interface.
  EXPECT_EQ(registry.CreateInterfaceMgr(IFD::IFGeneric)->GetId(), 4u);
  EXPECT_TRUE(registry.RemoveInterface(4));
  EXPECT_EQ(registry.CreateInterfaceMgr(IFD::IFGeneric)->GetId(), 4u);

  // A type without a class of its own gets the plain manager, which still reports the number it
  // was given. It takes id 5, which is why the templates below get 6.
  IFD::CInterfaceMgr* plain = registry.CreateInterfaceMgr(7);
  EXPECT_EQ(plain->GetType(), 7);
  EXPECT_EQ(dynamic_cast<IFD::CSplashMgr*>(plain), nullptr);
  IFD::CInterfaceMgr* templates = registry.CreateInterfaceMgr(IFD::IFTemplates);
  ASSERT_NE(dynamic_cast<IFD::CTemplateMgr*>(templates), nullptr);
  EXPECT_EQ(templates->GetId(), 6u);
  EXPECT_EQ(registry.GetInterfaceMgr(6), templates);
  EXPECT_NE(dynamic_cast<IFD::CAvatarSelectionMgr*>(registry.CreateInterfaceMgr(IFD::IFAvatarSelection)), nullptr);
}

TEST(Interfaces3DTest, FindByResourceTypeSetTakesTheLowestId) {
  IFD::CInterfaces3D registry;
  registry.CreateInterfaceMgr(IFD::IFGeneric);
  IFD::CInterfaceMgr* second = registry.CreateInterfaceMgr(IFD::IFGeneric);
  IFD::CInterfaceMgr* third = registry.CreateInterfaceMgr(IFD::IFGeneric);
  EXPECT_EQ(registry.FindByResourceTypeSet(11), nullptr);
  // The third gets the set before the second, so the lookup cannot pass by returning whichever was
  // set first.
  ASSERT_TRUE(third->GetRMI()->SetResourceTypeSet(11, true));
  ASSERT_TRUE(second->GetRMI()->SetResourceTypeSet(11, true));
  EXPECT_EQ(registry.FindByResourceTypeSet(11), second);
}

TEST(Interfaces3DTest, DoLoadInterfaceKeepsOnlyLoadedDefinitions) {
  FakeResMan resMan;
  resMan.Add(kWelcomeXmlCode, 1, "<Interface><Text Id=\"3\"/></Interface>");
  resMan.Add(kQuestionXmlCode, 1, kBrokenXmlText);
  IFD::CInterfaces3D registry;
  CString error;
  EXPECT_EQ(registry.DoLoadInterface(0, &resMan, 0, 0, &error), nullptr);
  EXPECT_EQ(registry.DoLoadInterface(16, &resMan, 0, 0, &error), nullptr);
  EXPECT_EQ(registry.GetCount(), 0u);

  // A text that breaks off still gives a definition, with what was read.
  IFD::CInterfaceMgr* question = registry.DoLoadInterface(13, &resMan, 0, 0, &error);
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(question->HasText(1));
  EXPECT_EQ(registry.GetCount(), 1u);
  // A set whose text is not there gives none.
  EXPECT_EQ(registry.DoLoadInterface(12, &resMan, 0, 0, &error), nullptr);
  EXPECT_EQ(registry.GetCount(), 1u);

  // The error pointer may be null.
  IFD::CInterfaceMgr* welcome = registry.DoLoadInterface(11, &resMan, 0, 0, nullptr);
  ASSERT_NE(welcome, nullptr);
  EXPECT_EQ(welcome->GetType(), IFD::IFGeneric);
  EXPECT_EQ(welcome->GetRMI()->GetCurrentTypeSet(), 11);
  EXPECT_TRUE(welcome->HasText(3));
  EXPECT_EQ(registry.FindByResourceTypeSet(11), welcome);
}

TEST(InterfaceMgrTest, SplashDefinitionKeepsTheCitySplashInUse) {
  constexpr ResourceType kCitySplash = 10;
  IFD::CSplashMgr splash(1);
  CIF3DRMI& rmi = *splash.GetRMI();
  EXPECT_FALSE(rmi.MarkCitySplashInUse(true));  // no flagged set holds the type
  ManagerMaker::Make(rmi, kCitySplash);
  ASSERT_TRUE(splash.AddResource(Resource(2001, 3, "city"), false));
  // Type 16 needs no ManagerMaker here: the splash manager already takes records with code 2003.
  ASSERT_TRUE(splash.AddResource(Resource(2003, 1, "<Interface Type=\"SplashPage\"/>"), false));
  ASSERT_TRUE(splash.DoParseXml(nullptr));
  // The document names no picture at all; the city splash is marked because a splash definition
  // was parsed, and the call below takes the mark off again.
  EXPECT_EQ(UsedMark(splash, kCitySplash, 3), 1);
  EXPECT_EQ(UsedMark(splash, 16, 1), 1);
  ASSERT_TRUE(rmi.MarkCitySplashInUse(false));
  EXPECT_EQ(UsedMark(splash, kCitySplash, 3), 0);

  LONGLONG bytes = 0;
  const CString label(L"report");
  rmi.DoLogInMemory(&label, &bytes);
  EXPECT_GT(bytes, 0);
}
