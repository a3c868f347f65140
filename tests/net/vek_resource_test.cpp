/*
 * Drives resource records and their manager through a subclass whose virtual hooks log their calls
 * and answer from plain fields. A test sets those fields, runs an operation, then compares the
 * log, the ids left and the stored bytes. Message boxes go to a scripted answerer, which records
 * each box and supplies the button, so the replace and merge dialogs run unattended. Ids come back
 * in ascending order whatever the order of adding, and the expected lists rely on that.
 */
#include "net/vek_resource.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/text/convert.h"
#include "platform/ui/answerer.h"
#include "tests/support/test_support.h"

namespace {

constexpr LONG kCode = 20003;  // GroupsXML
constexpr ResourceType kType = 35;

// Gives an empty string for a missing buffer as well as for zero length; tests that care about the
// difference ask IsPresent.
std::string DataOf(const ResourceCPS& r) {
  return r.data.data ? std::string(reinterpret_cast<const char*>(r.data.data.get()), r.data.length) : std::string();
}

// Nearly every field gets a value of its own, so a constructor that skips a field or swaps two of
// them fails the comparison.
CompleteResourceCPS Complete(LONG id, const std::string& data) {
  CompleteResourceCPS r;
  r.type = kCode;
  r.id = id;
  r.language = 4;
  r.timestamp = 77;
  r.value5 = 5;
  r.SetData(data.data(), static_cast<LONG>(data.size()));
  r.value7 = 7;
  r.value8 = 8;
  r.name = "server name";
  return r;
}

// A manager whose hooks record their calls and can be told to refuse.
class HookedMgr : public CVekResourceMgr {
public:
  HookedMgr() : CVekResourceMgr(kCode, kType, 1) {}

  // Logs to asked, not to calls, so the logs of the other hooks stay free of removal questions.
  // Ids listed in refuseRemove are refused, the rest allowed.
  bool CanRemove(CVekResource* r) override {
    asked.push_back(r->id);
    return refuseRemove.count(r->id) == 0;
  }
  bool Load(CVekResource* r) override {
    calls.push_back("load " + std::to_string(r->id));
    // Removes a resource while LoadAll is still walking; 0 switches this off. Once the id is gone,
    // further attempts find nothing and do no harm.
    if (loadRemoves) RemoveResource(loadRemoves);
    return true;
  }
  void Refresh(CVekResource* r) override { calls.push_back("refresh " + std::to_string(r->id)); }
  // Reached when the old id of a replacement has no resource; the answer becomes the result of
  // ReplaceResource.
  bool AdoptId(LONG oldId, CVekResource* r) override {
    calls.push_back("adopt " + std::to_string(oldId) + " " + std::to_string(r->id));
    return adopt;
  }
  // Reached when both resources of a replacement exist. False stops the replacement before the old
  // one is removed.
  bool RedirectReferences(CVekResource* from, CVekResource* to) override {
    calls.push_back("redirect " + std::to_string(from->id) + " " + std::to_string(to->id));
    return redirect;
  }
  bool AskBeforeMerge() override { return ask; }

  std::vector<LONG> Ids() {
    std::vector<LONG> ids;
    ForEach([&](CVekResource* r) { ids.push_back(r->id); });
    return ids;
  }
  // ASSERT_NE needs a void function and on failure leaves only Add, so the calling test carries
  // on.
  void Add(LONG id, const std::string& data) {
    ASSERT_NE(AddFromMemory(reinterpret_cast<const BYTE*>(data.data()), static_cast<LONG>(data.size()), id, L"m"),
              nullptr);
  }

  std::set<LONG> refuseRemove;
  std::vector<LONG> asked;
  std::vector<std::string> calls;
  LONG loadRemoves = 0;
  bool adopt = true;
  bool redirect = true;
  bool ask = false;
};

class VekResourceMgrTest : public ::testing::Test {
protected:
  std::vector<plat::ScriptedAnswerer::BoxRecord> Boxes() const { return answerer->Boxes(); }

  // Must stay ahead of scoped, which is initialised from it. Members are destroyed in reverse, so
  // mgr goes first, while the answerer is still installed.
  std::shared_ptr<plat::ScriptedAnswerer> answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answerer};
  HookedMgr mgr;
};

}  // namespace

TEST(VekResourceTest, ConstructorsCopyOrTakeWhatTheyShould) {
  CompleteResourceCPS source = Complete(9, "bytes");
  CVekResource copy(source);
  EXPECT_EQ(copy.Tag(), CompleteResourceCPS::kTag);
  EXPECT_EQ((std::vector<LONG>{copy.type, copy.id, copy.language, copy.value5, copy.value7, copy.value8}),
            (std::vector<LONG>{kCode, 9, 4, 5, 7, 8}));
  EXPECT_EQ(copy.timestamp, 77);
  EXPECT_EQ(copy.name, "server name");
  EXPECT_EQ(DataOf(copy), "bytes");
  // Different addresses show that the bytes were duplicated, so either object can free its buffer
  // without touching the other.
  EXPECT_NE(copy.data.data.get(), source.data.data.get());
  EXPECT_EQ(copy.engineObjectId, 0);

  // A copy of another CVekResource keeps engineObjectId and used, whereas the copy made from a
  // CompleteResourceCPS above started with engineObjectId 0.
  copy.engineObjectId = 12;
  copy.used = 1;
  CVekResource again(copy);
  EXPECT_EQ(again.engineObjectId, 12);
  EXPECT_EQ(again.used, 1);
  EXPECT_EQ(DataOf(again), "bytes");

  // The flag chooses between copying the bytes (true) and taking them (false). Unlike the
  // one-argument constructor, this one leaves the name empty and value8 at 0, but still carries
  // the timestamp over.
  CVekResource copied(source, true);
  EXPECT_EQ(DataOf(copied), "bytes");
  EXPECT_EQ(DataOf(source), "bytes");
  EXPECT_EQ(copied.name, "");
  EXPECT_EQ(copied.value8, 0);
  EXPECT_EQ(copied.timestamp, 77);
  CVekResource taken(source, false);
  EXPECT_EQ(DataOf(taken), "bytes");
  // Taking empties the source completely: the pointer goes and the length drops to 0, so no stale
  // length can be read against a missing buffer.
  EXPECT_FALSE(source.data.IsPresent());
  EXPECT_EQ(source.data.length, 0);

  const BYTE bytes[] = {1, 2, 3};
  // A language of 0 is stored as 1, while the 3 given to the file constructor below is kept. The
  // wide name is stored as UTF-8, so the single character U+00FC becomes the two bytes C3 BC.
  CVekResource memory(bytes, 3, L"Stadt \u00fc", 4, kCode, 0);
  EXPECT_EQ(memory.name, "Stadt \xc3\xbc");
  EXPECT_EQ(memory.language, 1);
  EXPECT_EQ(memory.value7, 0);
  EXPECT_EQ(memory.value8, 99'999'999);
  EXPECT_EQ(memory.data.length, 3);

  vektest::TempDir dir;
  vektest::WriteFile(dir / "r.bin", "file bytes");
  const std::wstring path = plat::Utf8ToWide((dir / "r.bin").string());
  CVekResource file(path, 6, kCode, 3);
  EXPECT_EQ(DataOf(file), "file bytes");
  EXPECT_EQ(file.name, (dir / "r.bin").string());
  EXPECT_EQ(file.language, 3);
  EXPECT_EQ(file.value8, 99'999'999);
}

TEST_F(VekResourceMgrTest, AddsKeepAnExistingIdUnlessReplacingIsAllowed) {
  mgr.Add(1, "one");
  // Three refusals that store nothing: an id already taken, a null pointer with a length of 1, and
  // a length of 0.
  EXPECT_EQ(mgr.AddFromMemory(reinterpret_cast<const BYTE*>("x"), 1, 1, L"again"), nullptr);
  EXPECT_EQ(mgr.AddFromMemory(nullptr, 1, 2, L"none"), nullptr);
  EXPECT_EQ(mgr.AddFromMemory(reinterpret_cast<const BYTE*>("x"), 0, 2, L"empty"), nullptr);

  CVekResource other(reinterpret_cast<const BYTE*>("two"), 3, L"t", 99, kCode, 1);
  EXPECT_EQ(mgr.AddCopy(other, 1, false), nullptr);
  // Replacing asks CanRemove about the resource in place. A refusal makes the whole add fail and
  // "one" stays stored.
  mgr.refuseRemove = {1};
  EXPECT_EQ(mgr.AddCopy(other, 1, true), nullptr);
  EXPECT_EQ(DataOf(*mgr.Find(1)), "one");
  mgr.refuseRemove.clear();
  CVekResource* replaced = mgr.AddCopy(other, 1, true);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->id, 1);
  EXPECT_EQ(DataOf(*mgr.Find(1)), "two");
  // The source carried id 99, but AddCopy files the copy under the id it is given, so only id 1
  // changes.
  EXPECT_EQ(mgr.Find(99), nullptr);

  CompleteResourceCPS complete = Complete(1, "three");
  EXPECT_EQ(mgr.AddComplete(&complete), nullptr);
  // A refused AddTakingData must leave the bytes with the caller: the same record is used again
  // below and still holds "three".
  EXPECT_EQ(mgr.AddTakingData(&complete), nullptr);
  EXPECT_EQ(mgr.AddOrReplace(&complete, false), nullptr);
  CVekResource* full = mgr.AddOrReplace(&complete, true);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->name, "server name");
  EXPECT_EQ(full->value7, 7);

  complete.id = 2;
  CVekResource* copiedData = mgr.AddComplete(&complete);
  ASSERT_NE(copiedData, nullptr);
  EXPECT_EQ(DataOf(complete), "three");
  complete.id = 3;
  CVekResource* takenData = mgr.AddTakingData(&complete);
  ASSERT_NE(takenData, nullptr);
  EXPECT_EQ(DataOf(*takenData), "three");
  EXPECT_FALSE(complete.data.IsPresent());
  EXPECT_EQ(mgr.Ids(), (std::vector<LONG>{1, 2, 3}));
}

TEST_F(VekResourceMgrTest, AddFromFileNeedsAPathAndAReadableFile) {
  vektest::TempDir dir;
  vektest::WriteFile(dir / "a.xml", "<a/>");
  const std::wstring path = plat::Utf8ToWide((dir / "a.xml").string());
  // An empty path is refused even though replacing is allowed.
  EXPECT_EQ(mgr.AddFromFile(L"", 1, true), nullptr);
  EXPECT_EQ(mgr.GetCount(), 0u);

  // A manager built with language 0 gives its resources language 1, the same mapping as in the
  // constructors.
  CVekResourceMgr neutral(kCode, kType, 0);
  CVekResource* added = neutral.AddFromFile(path, 1, false);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->language, 1);
  EXPECT_EQ(added->type, kCode);
  EXPECT_EQ(DataOf(*added), "<a/>");
  EXPECT_EQ(added->name, (dir / "a.xml").string());

  // A missing file neither stores anything nor pushes out the resource in place.
  EXPECT_EQ(neutral.AddFromFile(plat::Utf8ToWide((dir / "gone.xml").string()), 1, true), nullptr);
  EXPECT_EQ(DataOf(*neutral.Find(1)), "<a/>");
  EXPECT_EQ(neutral.AddFromFile(path, 1, false), nullptr);
  // The file is rewritten first, so "<b/>" can only come from a fresh read and not from the
  // resource stored earlier.
  vektest::WriteFile(dir / "a.xml", "<b/>");
  EXPECT_NE(neutral.AddFromFile(path, 1, true), nullptr);
  EXPECT_EQ(DataOf(*neutral.Find(1)), "<b/>");
}

TEST_F(VekResourceMgrTest, RemovalsAskCanRemoveAsEachOperationSays) {
  for (LONG id : {1, 2, 3, 4}) mgr.Add(id, "d" + std::to_string(id));
  mgr.Find(2)->used = 1;
  mgr.refuseRemove = {3};
  EXPECT_FALSE(mgr.RemoveResource(3));
  EXPECT_FALSE(mgr.RemoveResource(42));
  // With true, used resources are spared: 1 and 4 go, 2 stays because it is used, and 3 stays
  // because CanRemove refuses it.
  mgr.RemoveAll(true);
  EXPECT_EQ(mgr.Ids(), (std::vector<LONG>{2, 3}));
  // With false the used mark no longer protects 2, but CanRemove is still obeyed, so 3 remains.
  mgr.RemoveAll(false);
  EXPECT_EQ(mgr.Ids(), (std::vector<LONG>{3}));

  // RemoveIf tells CanRemove but deletes whatever it answers.
  mgr.Add(5, "five");
  // Cleared so that the list holds only what RemoveIf asks. Id 5 does not appear in it: the
  // predicate is tried first, and CanRemove hears only about matches.
  mgr.asked.clear();
  mgr.RemoveIf([](CVekResource* r) { return r->id == 3; });
  EXPECT_EQ(mgr.asked, std::vector<LONG>{3});
  EXPECT_EQ(mgr.Ids(), std::vector<LONG>{5});
}

TEST_F(VekResourceMgrTest, WalksSurviveHooksThatRemoveResources) {
  for (LONG id : {1, 2, 3}) mgr.Add(id, "d");
  mgr.loadRemoves = 2;
  mgr.LoadAll();
  // Loading 1 removes 2, the very next resource, so the walk has to notice that and go on to 3
  // instead of following a deleted entry.
  EXPECT_EQ(mgr.calls, (std::vector<std::string>{"load 1", "load 3"}));
  mgr.calls.clear();
  mgr.LoadAll();
  mgr.RefreshAll();
  EXPECT_EQ(mgr.calls, (std::vector<std::string>{"load 1", "load 3", "refresh 1", "refresh 3"}));
}

TEST_F(VekResourceMgrTest, LookupsAndWholeManagerOperations) {
  EXPECT_EQ(mgr.GetFirst(), nullptr);
  EXPECT_EQ(mgr.GetHighestId(), 0);
  mgr.Add(7, "same");
  mgr.Add(3, "other");
  mgr.Add(9, "same");
  // The first resource is the one with the lowest id, 3, although 7 was added before it.
  EXPECT_EQ(mgr.GetFirst()->id, 3);
  EXPECT_EQ(mgr.GetHighestId(), 9);
  // The result is the id of another resource with equal bytes, never the one asked about. 0 means
  // no match, and also that the id asked about does not exist.
  EXPECT_EQ(mgr.FindSameData(7), 9);
  EXPECT_EQ(mgr.FindSameData(9), 7);
  EXPECT_EQ(mgr.FindSameData(3), 0);
  EXPECT_EQ(mgr.FindSameData(4), 0);
  EXPECT_TRUE(mgr.ActivateById(3));
  EXPECT_FALSE(mgr.ActivateById(4));

  LONGLONG total = 10;
  mgr.DoLogInMemory(L"test", total);
  // The sizes are added to the caller's total, which is not reset: 10 plus 4, 5 and 4 bytes makes
  // 23.
  EXPECT_EQ(total, 10 + 4 + 5 + 4);

  struct Collect : CVekResourceVisitor {
    void Visit(CVekResource* r) override { ids.push_back(r->id); }
    std::vector<LONG> ids;
  };
  mgr.SetUsedAll(1);
  mgr.Find(7)->used = 0;
  Collect used, all;
  mgr.VisitUsed(&used);
  mgr.VisitAll(&all);
  EXPECT_EQ(used.ids, (std::vector<LONG>{3, 9}));
  EXPECT_EQ(all.ids, (std::vector<LONG>{3, 7, 9}));

  // Only the bytes are dropped. The records stay, so Find(7) still returns a resource, now with
  // length 0.
  mgr.FreeAllData();
  EXPECT_EQ(mgr.Find(7)->data.length, 0);
  EXPECT_FALSE(mgr.Find(7)->data.IsPresent());
  // Resources without data are not the same data.
  EXPECT_EQ(mgr.FindSameData(7), 0);
}

TEST_F(VekResourceMgrTest, ReplaceResourcePaths) {
  mgr.Add(1, "one");
  mgr.Add(2, "two");
  // Fails before any hook runs, which is why the log checked below starts with the adoption of 8.
  EXPECT_FALSE(mgr.ReplaceResource(1, 5));  // no new resource
  EXPECT_TRUE(mgr.ReplaceResource(8, 2));   // an empty old id is adopted
  mgr.adopt = false;
  EXPECT_FALSE(mgr.ReplaceResource(8, 2));
  mgr.redirect = false;
  // Id 1 exists, so the references are redirected and no adoption is tried. The refusal leaves
  // both resources in place.
  EXPECT_FALSE(mgr.ReplaceResource(1, 2));
  EXPECT_EQ(mgr.Ids(), (std::vector<LONG>{1, 2}));
  EXPECT_EQ(mgr.calls, (std::vector<std::string>{"adopt 8 2", "adopt 8 2", "redirect 1 2"}));
  EXPECT_TRUE(Boxes().empty());

  // Redirected but not removable: a warning, and still done.
  mgr.redirect = true;
  mgr.refuseRemove = {1};
  EXPECT_TRUE(mgr.ReplaceResource(1, 2));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].box.caption, L"Warning");
  EXPECT_EQ(Boxes()[0].box.text,
            L"Failed to remove resource after replacing. You should run 'Resources->Remove Unused'");
  EXPECT_EQ(Boxes()[0].box.type & MB_TASKMODAL, MB_TASKMODAL);
  mgr.refuseRemove.clear();
  // The refused removal left 1 stored, so the same replacement can be repeated; this time it
  // removes 1 without another warning.
  EXPECT_TRUE(mgr.ReplaceResource(1, 2));
  EXPECT_EQ(mgr.Ids(), std::vector<LONG>{2});
}

TEST_F(VekResourceMgrTest, MatchingResourcesWarnOncePerOrderedPair) {
  mgr.Add(1, "same");
  mgr.Add(2, "different");
  mgr.Add(3, "same");
  mgr.MergeMatching();
  const auto boxes = Boxes();
  // The pair 1 and 3 is reported once from each side, hence two boxes. Id 2 matches nothing and
  // adds none.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].box.text, L"Warning, Two resources have the same data GroupsXML Resource ID 3 and 1.");
  EXPECT_EQ(boxes[1].box.text, L"Warning, Two resources have the same data GroupsXML Resource ID 1 and 3.");
  for (const auto& record : boxes) {
    EXPECT_EQ(record.box.caption, L"Matching Resources");
    // Masking leaves the button set, the icon and the modality, so other style bits cannot fail
    // the comparison.
    EXPECT_EQ(record.box.type & (MB_TYPEMASK | MB_ICONMASK | MB_TASKMODAL),
              MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
  }
  EXPECT_EQ(mgr.Ids(), (std::vector<LONG>{1, 2, 3}));
}

TEST_F(VekResourceMgrTest, MergingAsksAndReplacesOnYes) {
  mgr.ask = true;
  mgr.Add(1, "same");
  mgr.Add(3, "same");
  // Answers are used in the order queued: No to removing 3 in favour of 1, then Yes to removing 1
  // in favour of 3. That is why 3 is the survivor.
  answerer->QueueBoxAnswer(IDNO);
  answerer->QueueBoxAnswer(IDYES);
  mgr.MergeMatching();
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].box.text,
            L"Two resources have the same data GroupsXML Resource ID 3 and 1. Press YES to remove 3 and replace it "
            L"with 1.");
  EXPECT_EQ(boxes[1].box.text,
            L"Two resources have the same data GroupsXML Resource ID 1 and 3. Press YES to remove 1 and replace it "
            L"with 3.");
  EXPECT_EQ(boxes[0].box.type & (MB_TYPEMASK | MB_TASKMODAL), MB_YESNO | MB_TASKMODAL);
  EXPECT_EQ(mgr.Ids(), std::vector<LONG>{3});
  EXPECT_EQ(answerer->UnusedAnswers(), 0u);
}

TEST_F(VekResourceMgrTest, AFailedMergeIsReportedAndNotAskedForEver) {
  mgr.ask = true;
  mgr.redirect = false;
  mgr.Add(1, "same");
  mgr.Add(2, "same");
  // Unscripted questions take the default button, Yes.
  mgr.MergeMatching();
  const auto boxes = Boxes();
  // Each Yes fails because redirecting is refused, so every question is followed by an error box.
  // Two ordered pairs give four boxes, and a failed pair is not asked about again.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[1].box.caption, L"Error, Merge Matching Resources");
  EXPECT_EQ(boxes[1].box.text, L"Failed to merge matching resources");
  EXPECT_EQ(boxes[3].box.caption, L"Error, Merge Matching Resources");
  EXPECT_EQ(mgr.Ids(), (std::vector<LONG>{1, 2}));
}
