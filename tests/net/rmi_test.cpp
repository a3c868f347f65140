/*
 * Tests CRMI, which keeps one CVekResourceMgr per resource type and passes each resource to the
 * manager its type code points to. A type set decides which managers exist; a resource whose type
 * has none is dropped. The tests follow that path from choosing a set, through adding single
 * resources or loading whole files, to clearing and reading back. They also fix who owns a
 * resource, and when held resources may be thrown away by a change of set.
 */
#include "net/rmi.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace {

// GroupsXML and GroupsTexture (set 6), BuddiesXML and BuddiesTexture (set 8).
constexpr ResourceType kGroupsXml = 35, kGroupsTexture = 36, kBuddiesXml = 42, kBuddiesTexture = 43;

std::string RmiDataOf(const ResourceCPS& r) {
  return r.data.data ? std::string(reinterpret_cast<const char*>(r.data.data.get()), r.data.length) : std::string();
}

// Counts its deletions, so a test sees that an interface deleted what it was given.
struct CountedResource : CompleteResourceCPS {
  explicit CountedResource(int& deleted) : m_deleted(deleted) {}
  ~CountedResource() override { ++m_deleted; }
  // A reference to the test's counter, which therefore has to outlive each resource that refers to
  // it.
  int& m_deleted;
};

std::unique_ptr<CompleteResourceCPS> Resource(ResourceType type, LONG id, const std::string& data) {
  auto r = std::make_unique<CompleteResourceCPS>();
  // Resources carry the code, not the table index: kGroupsXml is 35 but is stored as 20003.
  // AddResource looks the manager up by that code.
  r->type = GetResourceTypeCode(type);
  r->id = id;
  r->SetData(data.data(), static_cast<LONG>(data.size()));
  return r;
}

std::set<ResourceType> ManagedTypes(const CRMI& rmi) {
  std::set<ResourceType> types;
  // Asks for each type in turn; GetManager gives null where the current choice of set has created
  // no manager.
  for (ResourceType t = 0; t < ResourceTypeCount; ++t)
    if (rmi.GetManager(t)) types.insert(t);
  return types;
}

class RMITest : public ::testing::Test {
protected:
  std::wstring Path(const std::string& name) const { return plat::Utf8ToWide((dir / name).string()); }

  // A resource-set file written by the program's own writer.
  void WriteSetFile(const std::string& name, LONG contentId, ResourceTypeSet set,
                    const std::vector<std::unique_ptr<CompleteResourceCPS>>& resources) {
    ResUtils writer;
    // Set 0 stands for a file without a header, in which only the content id comes before the
    // resources.
    if (set != 0) {
      ASSERT_TRUE(writer.SetHeader(contentId, set));
    }
    for (const auto& r : resources) ASSERT_TRUE(writer.AddResourceCopy(*r));
    ASSERT_TRUE(writer.Save(Path(name), contentId, false, 0));
  }

  vektest::TempDir dir;
  CRMI rmi;
};

}  // namespace

TEST_F(RMITest, TypeSetsCreateOneManagerPerMemberType) {
  EXPECT_EQ(rmi.GetManagerCount(), 0u);
  EXPECT_EQ(rmi.GetCurrentTypeSet(), 16);
  rmi.InitTypeSet(true, 16);
  // Set 4 (nine types) and the two to four types of each of sets 6 to 15.
  EXPECT_EQ(rmi.GetManagerCount(), 31u);
  EXPECT_EQ(rmi.GetCurrentTypeSet(), 16);
  ASSERT_NE(rmi.GetManager(16), nullptr);
  EXPECT_EQ(rmi.GetManager(16)->GetTypeCode(), 2003);
  EXPECT_EQ(rmi.GetManager(16)->GetDefaultLanguage(), 1);
  EXPECT_EQ(rmi.GetManager(kBuddiesXml)->GetResourceType(), kBuddiesXml);
  EXPECT_EQ(rmi.GetManager(33), nullptr);  // set 5 has neither flag

  rmi.InitTypeSet(true, 7);
  EXPECT_EQ(ManagedTypes(rmi), (std::set<ResourceType>{37, 38, 39, 40}));
  // InitTypeSet changes the managers only: those of set 7 are in place, yet the current set still
  // reads 16. SetResourceTypeSet is the call that makes a set current.
  EXPECT_EQ(rmi.GetCurrentTypeSet(), 16);
  rmi.InitTypeSet(false, 7);
  EXPECT_EQ(rmi.GetManagerCount(), 0u);
}

TEST_F(RMITest, SwitchingAwayFromHeldResourcesNeedsForce) {
  ASSERT_TRUE(rmi.SetResourceTypeSet(6, false));
  EXPECT_EQ(ManagedTypes(rmi), (std::set<ResourceType>{kGroupsXml, kGroupsTexture}));
  // Kept to compare addresses later: a refused switch must leave the very same manager, not an
  // equal new one.
  CVekResourceMgr* groupsXml = rmi.GetManager(kGroupsXml);
  ASSERT_TRUE(rmi.AddResource(Resource(kGroupsXml, 1, "<groups/>"), false, true));

  // Set 8 has no place for the held groups resource, so without force the switch is refused as a
  // whole and nothing is altered.
  EXPECT_FALSE(rmi.SetResourceTypeSet(8, false));
  EXPECT_EQ(rmi.GetCurrentTypeSet(), 6);
  EXPECT_EQ(ManagedTypes(rmi), (std::set<ResourceType>{kGroupsXml, kGroupsTexture}));
  EXPECT_EQ(rmi.GetManager(kGroupsXml), groupsXml);
  EXPECT_EQ(rmi.GetResourceCount(kGroupsXml), 1);

  // Asking for the set already in place succeeds without force, although resources are held.
  EXPECT_TRUE(rmi.SetResourceTypeSet(6, false));  // already current
  ASSERT_TRUE(rmi.SetResourceTypeSet(8, true));
  EXPECT_EQ(rmi.GetCurrentTypeSet(), 8);
  EXPECT_EQ(ManagedTypes(rmi), (std::set<ResourceType>{kBuddiesXml, kBuddiesTexture}));
  // The forced switch removed this manager together with its resource; a type without a manager
  // counts as 0.
  EXPECT_EQ(rmi.GetResourceCount(kGroupsXml), 0);

  // Managers without resources go without force; shared types keep their manager.
  ASSERT_TRUE(rmi.SetResourceTypeSet(16, false));
  CVekResourceMgr* buddiesXml = rmi.GetManager(kBuddiesXml);
  ASSERT_TRUE(rmi.AddResource(Resource(kBuddiesXml, 2, "<b/>"), false, true));
  // Goes through without force although a resource is held, because its type belongs to the new
  // set too. The managers that go, such as those for groups, are empty.
  ASSERT_TRUE(rmi.SetResourceTypeSet(8, false));
  EXPECT_EQ(rmi.GetManager(kBuddiesXml), buddiesXml);
  EXPECT_EQ(rmi.GetResourceCount(kBuddiesXml), 1);
  EXPECT_EQ(ManagedTypes(rmi), (std::set<ResourceType>{kBuddiesXml, kBuddiesTexture}));
}

TEST_F(RMITest, AddResourceDeletesWhatItIsGivenInEveryCase) {
  rmi.InitTypeSet(true, 6);
  int deleted = 0;
  // Takes a raw type code, so that codes without a type or without a manager can be tried as well.
  auto make = [&](LONG code, LONG id) {
    auto r = std::make_unique<CountedResource>(deleted);
    r->type = code;
    r->id = id;
    r->SetData("abc", 3);
    return r;
  };
  EXPECT_FALSE(rmi.AddResource(make(7, 1), false, true));  // no such type code
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(rmi.AddResource(make(20009, 1), false, true));  // a type without a manager
  EXPECT_EQ(deleted, 2);
  // The count rises even on success: the manager keeps a copy, and the object passed in is gone
  // when the call returns. Callers must look the resource up with Find instead of holding on to a
  // raw pointer.
  EXPECT_TRUE(rmi.AddResource(make(20003, 1), false, false));
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(RmiDataOf(*rmi.GetManager(kGroupsXml)->Find(1)), "abc");
  // A second resource with a held id is refused rather than replacing the first.
  EXPECT_FALSE(rmi.AddResource(make(20003, 1), false, true));  // the id is taken
  EXPECT_EQ(deleted, 4);
  EXPECT_FALSE(rmi.AddResource(nullptr, false, true));
}

TEST_F(RMITest, AValidatedResourceThatDoesNotLoadIsRemoved) {
  struct Refusing : CVekResourceMgr {
    Refusing() : CVekResourceMgr(20003, kGroupsXml, 1) {}
    // Refuses id 2 alone, so that one manager shows both outcomes.
    bool Load(CVekResource* r) override { return r->id != 2; }
  };
  struct RefusingRMI : CRMI {
    // Puts the refusing manager straight into the table, bypassing InitTypeSet, which would create
    // an ordinary one.
    RefusingRMI() { m_managers[kGroupsXml] = std::make_unique<Refusing>(); }
  } refusing;
  EXPECT_TRUE(refusing.AddResource(Resource(kGroupsXml, 1, "x"), true, true));
  // With the second argument true, the manager's Load has to accept the new resource. On refusal
  // the entry is taken out again, so a failed add leaves no half-loaded resource behind.
  EXPECT_FALSE(refusing.AddResource(Resource(kGroupsXml, 2, "x"), true, true));
  EXPECT_EQ(refusing.GetResourceCount(kGroupsXml), 1);
  EXPECT_EQ(refusing.GetManager(kGroupsXml)->Find(2), nullptr);
}

TEST_F(RMITest, ResourceSetFileRoutesEachResourceToItsManager) {
  std::vector<std::unique_ptr<CompleteResourceCPS>> resources;
  resources.push_back(Resource(kGroupsXml, 1, "<groups/>"));
  resources.push_back(Resource(kGroupsTexture, 1, "texture one"));
  resources.push_back(Resource(kGroupsTexture, 2, "texture two"));
  // Set 6 has no manager for this type. The resource is skipped, and the load below still reports
  // success.
  resources.push_back(Resource(kBuddiesXml, 9, "not of this set"));
  WriteSetFile("groups.vrs", 4711, 6, resources);

  // The file's set replaces the one in place, even over held resources.
  ASSERT_TRUE(rmi.SetResourceTypeSet(8, false));
  ASSERT_TRUE(rmi.AddResource(Resource(kBuddiesXml, 3, "held"), false, true));
  LONG contentId = 0;
  // Unlike SetResourceTypeSet without force, loading a file with a header drops the held buddies
  // resource to make room for set 6.
  EXPECT_TRUE(rmi.LoadResourceSetFile(contentId, Path("groups.vrs"), false, false));
  EXPECT_EQ(contentId, 4711);
  EXPECT_EQ(rmi.GetCurrentTypeSet(), 6);
  EXPECT_EQ(ManagedTypes(rmi), (std::set<ResourceType>{kGroupsXml, kGroupsTexture}));
  EXPECT_EQ(RmiDataOf(*rmi.GetManager(kGroupsXml)->Find(1)), "<groups/>");
  EXPECT_EQ(RmiDataOf(*rmi.GetManager(kGroupsTexture)->Find(1)), "texture one");
  EXPECT_EQ(RmiDataOf(*rmi.GetManager(kGroupsTexture)->Find(2)), "texture two");

  // Loading again keeps the resources in place unless replacing is asked for.
  rmi.GetManager(kGroupsXml)->Find(1)->data.Assign("changed", 7);
  EXPECT_TRUE(rmi.LoadResourceSetFile(contentId, Path("groups.vrs"), false, false));
  EXPECT_EQ(RmiDataOf(*rmi.GetManager(kGroupsXml)->Find(1)), "changed");
  // The third argument asks for replacing; the text from the file comes back in place of
  // "changed".
  EXPECT_TRUE(rmi.LoadResourceSetFile(contentId, Path("groups.vrs"), true, false));
  EXPECT_EQ(RmiDataOf(*rmi.GetManager(kGroupsXml)->Find(1)), "<groups/>");

  // A file without a header keeps the set, even after a file that had one.
  std::vector<std::unique_ptr<CompleteResourceCPS>> buddies;
  buddies.push_back(Resource(kGroupsTexture, 5, "five"));
  buddies.push_back(Resource(kBuddiesXml, 1, "kept"));
  WriteSetFile("plain.vrs", 12, 0, buddies);
  ASSERT_TRUE(rmi.SetResourceTypeSet(16, false));
  // The switch to 16 kept the groups resources loaded above. Clearing them makes the counts below
  // show only what comes from the plain file; the managers stay, as the load needs them.
  rmi.ClearAll();
  EXPECT_TRUE(rmi.LoadResourceSetFile(contentId, Path("plain.vrs"), false, false));
  EXPECT_EQ(contentId, 12);
  // The earlier file had set 6. Its header must not linger and turn this load into a switch back
  // to 6.
  EXPECT_EQ(rmi.GetCurrentTypeSet(), 16);
  EXPECT_EQ(rmi.GetResourceCount(kGroupsTexture), 1);
  // The same resource type was skipped under set 6, but here its manager exists.
  EXPECT_EQ(rmi.GetResourceCount(kBuddiesXml), 1);

  EXPECT_FALSE(rmi.LoadResourceSetFile(contentId, Path("missing.vrs"), false, false));
}

TEST_F(RMITest, ClearingKeepsWhatEachOperationKeeps) {
  ASSERT_TRUE(rmi.SetResourceTypeSet(6, false));
  ASSERT_TRUE(rmi.AddResource(Resource(kGroupsXml, 1, "<g/>"), false, true));
  ASSERT_TRUE(rmi.AddResource(Resource(kGroupsTexture, 1, "tex"), false, true));
  LONGLONG total = 0;
  rmi.DoLogInMemory(L"groups", total);
  // The total counts data bytes: 4 for "<g/>" and 3 for "tex".
  EXPECT_EQ(total, 7);

  rmi.ClearAllExceptXml();
  EXPECT_EQ(rmi.GetResourceCount(kGroupsXml), 1);
  EXPECT_EQ(rmi.GetResourceCount(kGroupsTexture), 0);
  // Set 6 has no manager for this type, so there is nothing to clear and the call reports false.
  EXPECT_FALSE(rmi.ClearType(kBuddiesXml));
  EXPECT_TRUE(rmi.ClearType(kGroupsXml));
  EXPECT_EQ(rmi.GetResourceCount(kGroupsXml), 0);

  // Without an XML type in the current set everything goes.
  rmi.InitTypeSet(true, 16);
  ASSERT_TRUE(rmi.AddResource(Resource(kGroupsXml, 1, "<g/>"), false, true));
  rmi.ClearAllExceptXml();
  EXPECT_EQ(rmi.GetResourceCount(kGroupsXml), 0);

  ASSERT_TRUE(rmi.AddResource(Resource(kGroupsXml, 1, "<g/>"), false, true));
  rmi.FreeAllData();
  // Only the data goes; the resource itself can still be found. ClearAll below removes the entries
  // as well.
  EXPECT_EQ(rmi.GetManager(kGroupsXml)->Find(1)->data.length, 0);
  rmi.ClearAll();
  EXPECT_EQ(rmi.GetResourceCount(kGroupsXml), 0);
  // Goes further than ClearAll: the managers are removed too, so a set has to be chosen before
  // resources can be added again.
  rmi.Reset();
  EXPECT_EQ(rmi.GetManagerCount(), 0u);
}

TEST_F(RMITest, InterfaceXmlComesFromTheFirstResource) {
  std::string xml = "untouched";
  CString error;
  EXPECT_FALSE(rmi.GetInterfaceXml(kGroupsXml, xml, &error));
  // The two error texts tell a type without a manager from a manager without resources.
  EXPECT_EQ(error, L"xml manager doesn't exist!");
  ASSERT_TRUE(rmi.SetResourceTypeSet(6, false));
  EXPECT_FALSE(rmi.GetInterfaceXml(kGroupsXml, xml, &error));
  EXPECT_EQ(error, L"Interface XML resource doesn't exist!");
  // The error text is optional: null is accepted and the result stays the same.
  EXPECT_FALSE(rmi.GetInterfaceXml(kGroupsXml, xml, nullptr));
  // A failed call leaves the output string alone, so a caller must go by the return value and not
  // by the text.
  EXPECT_EQ(xml, "untouched");

  ASSERT_TRUE(rmi.AddResource(Resource(kGroupsXml, 5, "<second/>"), false, true));
  ASSERT_TRUE(rmi.AddResource(Resource(kGroupsXml, 2, "<first/>"), false, true));
  EXPECT_TRUE(rmi.GetInterfaceXml(kGroupsXml, xml, &error));
  // First means the lowest id, not the earliest added: id 2 wins although id 5 went in before it.
  EXPECT_EQ(xml, "<first/>");
}
