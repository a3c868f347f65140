/*
 * Runs ResMan against a test server held by the fixture and checks what the Recorder was told,
 * which files lie in the cache folders and which status the request ended with. A request takes
 * one of two paths: the server answers while the message loop is pumped, or the test parks it on
 * the silent route, feeds reply bytes to its listener and ends it with OnComplete. Resources land
 * in the rtemp folder of their set and move to its r folder once everything announced has come.
 * The server key is set through a free function, not per ResMan, so it must be in place before
 * signed replies can verify.
 */
#include "net/res_man.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/make_shared.hpp>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/request_ids.h"
#include "net/server_key.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/net/res_man_test_util.h"
#include "tests/service/pump.h"
#include "tests/service/resource_server.h"
#include "tests/service/test_service.h"

// The environment block of this process, copied below into the one handed to the spawned child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using restest::DataOf;
using restest::Names;
using restest::Recorder;

constexpr LONG kType = 30;
// The set number is part of the folder names: set 4 is cached in r4 and staged in rtemp4. The
// tests spell those names out, so a change here must be carried into them.
constexpr LONG kSet = 4;
// Names the environment variable that carries the cache folder from the parent test to the child
// test. Its absence is how the child test knows that it is in an ordinary run.
const char* const kChildFolder = "VEK_RESMAN_CHILD_CACHE";

// Members are destroyed in reverse order of declaration, so resMan goes first, while the recorder,
// cache folder, service and loop it works with still exist. The recorder must also stay declared
// before resMan, whose initializer uses it.
class ResManE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SetServerPublicKey(restest::TestKeyText()));
    setup->privateKey = vektest::FixturePath("keys/test_private.pem");
    // The fields are type, id, language, timestamp and data. The three timestamps differ, so a
    // test can tell which one a later request names: after all three are cached it is 300.
    setup->resources = {{kType, 1, 0, 100, "one"}, {kType, 2, 0, 200, "two"}, {kType, 3, 0, 300, "three"}};
    // The server shares this setup object instead of taking a snapshot, so a test that changes
    // setup later changes the replies that follow.
    vektest::AddResourceServer(service, "/res", setup);
    service.RouteSilent("/silent");
    resMan.SetCacheFolder(plat::Utf8ToWide(cache.str()));
  }
  void TearDown() override { SetUrlmonProxy(nullptr); }

  // Sends a request for kType in `set` and pumps until it ends; the request id.
  LONG Request(LONG set = kSet, const std::string& path = "/res", LONGLONG held = 0) {
    const LONG id = NextRequestId();
    LONG status = 0;
    EXPECT_EQ(resMan.RequestResources(id, plat::Utf8ToWide(service.Url(path)), restest::TestKeyText(), 1, set, 0,
                                      {{kType, held}}, -1, 0, 0, 0, 0, nullptr, 0, 0, &status),
              id);
    EXPECT_EQ(status, 0);
    // The count is taken after the request is sent, so the wait relies on the end being reported
    // from the pumped loop and not from inside RequestResources. Counting, rather than testing for
    // a non-empty list, lets one test send several requests.
    const std::size_t before = recorder->ended.size();
    EXPECT_TRUE(vektest::PumpUntil(loop, [&] { return recorder->ended.size() > before; }));
    return id;
  }
  // Gives -1 while no request has ended, so a check for success fails instead of reading an empty
  // list.
  LONG LastStatus() const { return recorder->ended.empty() ? -1 : recorder->ended.back().status; }
  fs::path Folder(const std::string& name) const { return cache.path() / name; }

  plat::MessageLoop loop;
  vektest::TestService service;
  std::shared_ptr<vektest::ResourceServerSetup> setup = std::make_shared<vektest::ResourceServerSetup>();
  vektest::TempDir cache;
  boost::shared_ptr<Recorder> recorder = boost::make_shared<Recorder>();
  ResMan resMan{recorder};
};

// Follows a resource through both stages of the cache: staged in rtemp4 while the reply is still
// coming in, then moved to r4 when the request ends well.
TEST_F(ResManE2E, ThreeResourcesArriveAndMoveToTheCacheFolderOnCommit) {
  const std::vector<std::string> files{"Lang0_Type30_Res1.cr", "Lang0_Type30_Res2.cr", "Lang0_Type30_Res3.cr"};
  std::vector<std::vector<std::string>> temporaryWhenDelivered;
  // Lists the staging folder at the moment of each delivery from the network. Copies served from
  // the cache are left out, as they do not pass through staging.
  recorder->onResource = [&](const ResourceCPS&, bool fromCache) {
    if (!fromCache) temporaryWhenDelivered.push_back(Names(Folder("rtemp4")));
  };
  const LONG id = Request();
  ASSERT_EQ(recorder->ended.size(), 1u);
  EXPECT_EQ(recorder->ended[0].requestId, id);
  EXPECT_EQ(LastStatus(), 0);
  EXPECT_EQ(recorder->ended[0].httpStatus, 200);
  EXPECT_TRUE(recorder->ended[0].cacheHasEntries);
  EXPECT_EQ(recorder->replies.size(), 1u);
  EXPECT_EQ(recorder->Ids(false), (std::vector<LONG>{1, 2, 3}));
  ASSERT_EQ(temporaryWhenDelivered.size(), 3u);
  // The third snapshot already holds all three files, so a resource is on disk before the recorder
  // hears of it.
  EXPECT_EQ(temporaryWhenDelivered[2], files);
  EXPECT_EQ(Names(Folder("r4")), files);
  EXPECT_TRUE(Names(Folder("rtemp4")).empty());
  EXPECT_FALSE(resMan.HasRequest(id));
  EXPECT_EQ(RIdMgr::GetInstance()->GetState(id)->GetState(), CRequestState::kDone);

  // The next request names the newest cached timestamp and is served the copies from the cache.
  Request();
  ASSERT_EQ(setup->RequestCount(), 2u);
  // The caller again passed 0 as its own timestamp, yet 300 is sent, the highest of the cached
  // 100, 200 and 300.
  EXPECT_EQ(setup->requests[1]->timestamps, (std::vector<LONGLONG>{300}));
  EXPECT_EQ(setup->requests[1]->cacheSet, kSet);
  EXPECT_EQ(LastStatus(), 0);
  // The recorder was not cleared between the requests, so an unchanged list means the second reply
  // brought nothing over the network. The same three ids now show up as cache deliveries instead.
  EXPECT_EQ(recorder->Ids(false), (std::vector<LONG>{1, 2, 3}));
  EXPECT_EQ(recorder->Ids(true), (std::vector<LONG>{1, 2, 3}));
}

// Splits the reply at many places, first on the real connection and then by hand, since an
// envelope may be cut anywhere, even inside its header.
TEST_F(ResManE2E, OneByteAtATimeAndEveryChunkSizeGiveTheSameResult) {
  setup->oneByteAtATime = true;
  Request();
  EXPECT_EQ(LastStatus(), 0);
  EXPECT_EQ(recorder->Ids(false), (std::vector<LONG>{1, 2, 3}));
  EXPECT_EQ(Names(Folder("r4")).size(), 3u);

  // The same stream handed over in chunks of every size from one byte up.
  RequestedResourceCPS request;
  request.cacheSet = kSet;
  request.types = std::vector<LONG>{kType};
  request.timestamps = std::vector<LONGLONG>{0};
  // Built once from a request like the one sent below, so each round parses identical bytes and
  // only the cuts differ.
  const std::string stream = vektest::BuildResourceReplyStream(request, *setup);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{31}, std::size_t{32}, stream.size()}) {
    // Each round starts from an empty cache; otherwise the files of the round before would satisfy
    // the checks on r4.
    resMan.ClearCache();
    resMan.SetCacheFolder(plat::Utf8ToWide(cache.str()));
    recorder->resources.clear();
    const LONG id = NextRequestId();
    LONG status = 0;
    ASSERT_EQ(resMan.RequestResources(id, plat::Utf8ToWide(service.Url("/silent")), restest::TestKeyText(), 1, kSet,
                                      0, {{kType, 0}}, -1, 0, 0, 0, 0, nullptr, 0, 0, &status),
              id);
    // The last piece is whatever remains. A stream of 70 bytes in chunks of 31 goes out as 31, 31
    // and 8.
    for (std::size_t at = 0; at < stream.size(); at += chunk)
      resMan.GetListener(id)->OnData(reinterpret_cast<const BYTE*>(stream.data()) + at,
                                     static_cast<ULONG>(std::min(chunk, stream.size() - at)));
    // Checked before OnComplete: resources are handed over as their envelopes fill up, not when
    // the request ends.
    EXPECT_EQ(recorder->Ids(false), (std::vector<LONG>{1, 2, 3})) << chunk;
    resMan.GetListener(id)->OnComplete(200, S_OK);
    EXPECT_EQ(LastStatus(), 0) << chunk;
    EXPECT_EQ(Names(Folder("r4")).size(), 3u) << chunk;
  }
}

TEST_F(ResManE2E, ABareReplyIsParsedWhenItsLastByteArrives) {
  // Nothing to send: a bare valid reply to a data request (read without a key), the shortest
  // envelope a reply stream can end with.
  ResourceReplyCPS reply;
  reply.cacheSet = kSet;
  reply.replyFlags = ResourceReplyCPS::kReplyValid;
  const std::string stream = vektest::CompressedRawEnvelope(reply);
  // Guards the premise of the test: if the envelope grew to 64 bytes or more, it would no longer
  // stand for the shortest possible ending.
  ASSERT_LT(stream.size(), 64u);

  const LONG id = NextRequestId();
  LONG status = 0;
  ASSERT_EQ(resMan.SendUncachedRequest(id, plat::Utf8ToWide(service.Url("/silent")), 1, kSet, 0, -1, 0, 0, 0, 0,
                                       nullptr, 0, 0, &status),
            id);
  for (char c : stream) {
    // Runs before each byte is fed, the last one included, so the reply may not appear until the
    // envelope is whole.
    EXPECT_TRUE(recorder->replies.empty());
    resMan.GetListener(id)->OnData(reinterpret_cast<const BYTE*>(&c), 1);
  }
  // The reply must be out before OnComplete is called. A parser that waited for more bytes than
  // the envelope has would fail here.
  EXPECT_EQ(recorder->replies.size(), 1u);
  resMan.GetListener(id)->OnComplete(200, S_OK);
  EXPECT_EQ(LastStatus(), 0);
}

// Two cases carry an error status, and the third carries the success status without the valid
// flag. Each must fail the request and clear out staged entries, even those the request did not
// put there.
TEST_F(ResManE2E, ErrorReplyDiscardsTemporaryEntries) {
  const struct {
    LONG status;
    bool valid;
  } cases[] = {{ResourceReplyCPS::kStatusServerIsDown, true}, {ResourceReplyCPS::kStatusInvalidInput, true},
               {ResourceReplyCPS::kStatusSuccess, false}};
  for (const auto& c : cases) {
    // A temporary entry left from before.
    const std::string stale = vektest::ResourceEnvelope(ResourceCPS(), setup->privateKey);
    // The set must be open before an entry can be staged in it. The entry is put back in each
    // round, because the round before has removed it.
    ASSERT_TRUE(resMan.Cache().OpenSet(kSet));
    ASSERT_TRUE(resMan.Cache().StoreTemporary(ResourceCPS(), reinterpret_cast<const BYTE*>(stale.data()), stale.size()));
    setup->status = c.status;
    setup->valid = c.valid;
    Request();
    EXPECT_EQ(LastStatus(), ResMan::kStatusFailed) << c.status;
    EXPECT_TRUE(recorder->replies.empty());
    // Stricter than an empty listing: the staging folder itself must be gone.
    EXPECT_FALSE(fs::exists(Folder("rtemp4"))) << c.status;
    EXPECT_EQ(resMan.Cache().EntryCount(), 0u);
  }
}

// A reply is taken as a whole. When an announced resource does not come, the deletions and
// replacements the reply asked for are undone along with it.
TEST_F(ResManE2E, MissingAnnouncedResourceRollsBack) {
  Request();
  ASSERT_EQ(Names(Folder("r4")).size(), 3u);
  // Resource 1 is no longer current and 3 has a newer version that never comes.
  setup->resources = {{kType, 2, 0, 200, "two"}, {kType, 3, 0, 400, "three again"}};
  // The server still announces id 3 in its summary but leaves out its envelope.
  setup->withheldIds = {3};
  Request(kSet, "/res", 50);
  EXPECT_EQ(LastStatus(), ResMan::kStatusFailed);
  EXPECT_EQ(Names(Folder("r4")).size(), 3u);
  // Resource 1 was dropped from the announced list, so it is the one the reply would have deleted.
  // Finding it with its data shows that the deletion was rolled back.
  auto first = resMan.FindCachedResource(kSet, 0, kType, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(DataOf(*first), "one");
  // An entry still set aside would be neither current nor deleted, so the rollback must leave
  // none.
  EXPECT_EQ(resMan.Cache().SetAsideCount(), 0u);

  // Once the resource comes, the obsolete one goes.
  setup->withheldIds.clear();
  Request(kSet, "/res", 50);
  EXPECT_EQ(LastStatus(), 0);
  // With id 3 delivered the same change is committed: 1 is deleted, 2 stays as it was and 3 is
  // replaced by the version of timestamp 400.
  EXPECT_EQ(Names(Folder("r4")), (std::vector<std::string>{"Lang0_Type30_Res2.cr", "Lang0_Type30_Res3.cr"}));
  EXPECT_EQ(DataOf(*resMan.FindCachedResource(kSet, 0, kType, 3)), "three again");
}

// Language is part of a resource's identity. Matching an arrival to an announcement by type and id
// alone would accept the language-7 copy and commit a set without the new neutral version.
TEST_F(ResManE2E, ALanguageCopyDoesNotStandInForTheAnnouncedNeutralResource) {
  Request();
  ASSERT_EQ(Names(Folder("r4")).size(), 3u);
  // A newer neutral resource 3 is announced, but only its language-7 copy comes.
  setup->resources = {{kType, 1, 0, 100, "one"},
                      {kType, 2, 0, 200, "two"},
                      {kType, 3, 0, 400, "three again"},
                      {kType, 3, 7, 400, "three in language 7"}};
  setup->withheldIds = {3};
  Request(kSet, "/res", 300);
  EXPECT_EQ(LastStatus(), ResMan::kStatusFailed);
  EXPECT_EQ(Names(Folder("r4")),
            (std::vector<std::string>{"Lang0_Type30_Res1.cr", "Lang0_Type30_Res2.cr", "Lang0_Type30_Res3.cr"}));
  // The language-7 copy did arrive, so this checks that it was thrown away with the failed reply.
  EXPECT_TRUE(Names(Folder("rtemp4")).empty());
  EXPECT_EQ(DataOf(*resMan.FindCachedResource(kSet, 0, kType, 3)), "three");
  EXPECT_EQ(resMan.Cache().SetAsideCount(), 0u);

  // The next request still asks for what is missing, and gets it.
  setup->withheldIds.clear();
  Request(kSet, "/res", 0);
  ASSERT_EQ(setup->RequestCount(), 3u);
  // The failed reply offered timestamp 400, but the request still names 300. Had the failure moved
  // the timestamp on, the server could take resource 3 as already held and it would stay missing.
  EXPECT_EQ(setup->requests[2]->timestamps, (std::vector<LONGLONG>{300}));
  EXPECT_EQ(LastStatus(), 0);
  EXPECT_EQ(DataOf(*resMan.FindCachedResource(kSet, 0, kType, 3)), "three again");
}

// A request made with a key must have its summary signed as well, since the summary alone can
// delete cached resources.
TEST_F(ResManE2E, AnUnsignedSummaryOfAKeyedRequestChangesNothing) {
  Request();
  ASSERT_EQ(Names(Folder("r4")).size(), 3u);
  // The type is named as updated with no resource current: signed, it would delete all three.
  ResourceReplyCPS forged;
  forged.cacheSet = kSet;
  forged.replyFlags = ResourceReplyCPS::kReplyValid;
  forged.checkpointTime = 1'765'000'000'123LL;
  // The three entry lists run in parallel: index 0 of each describes kType, with 0 bytes and the
  // stored flag.
  forged.entryTypes = std::vector<LONG>{kType};
  forged.entryByteCounts = std::vector<LONG>{0};
  forged.entryFlags = std::vector<LONG>{ResourceReplyCPS::kEntryStored};
  for (auto security : {vektest::EnvelopeSecurity::RawOnly, vektest::EnvelopeSecurity::Unsigned,
                        vektest::EnvelopeSecurity::WronglySigned}) {
    service.RouteFixed("/forged", vektest::ResourceEnvelope(forged, setup->privateKey, security),
                       "application/binary");
    // Emptied in each round, so the check for a single reply after the signed request counts that
    // reply alone.
    recorder->replies.clear();
    Request(kSet, "/forged");
    EXPECT_EQ(LastStatus(), ResMan::kStatusFailed);
    EXPECT_TRUE(recorder->replies.empty());
    EXPECT_EQ(Names(Folder("r4")).size(), 3u);
    EXPECT_EQ(resMan.Cache().SetAsideCount(), 0u);
  }

  // Signed, the same summary is the server's word.
  service.RouteFixed("/signed", vektest::ResourceEnvelope(forged, setup->privateKey), "application/binary");
  Request(kSet, "/signed");
  EXPECT_EQ(LastStatus(), 0);
  ASSERT_EQ(recorder->replies.size(), 1u);
  EXPECT_EQ(recorder->replies[0]->checkpointTime, forged.checkpointTime);
  // The same content now deletes all three files. This shows that the forged rounds failed for
  // want of a signature and not because the summary had no effect.
  EXPECT_TRUE(Names(Folder("r4")).empty());
}

// How the network splits a damaged reply must not decide how the request ends. Eight streams are
// each fed in four chunk sizes, 32 runs in all, and a stream must give one outcome for its four
// runs.
TEST_F(ResManE2E, DamagedRepliesEndAlikeWhateverTheChunkSize) {
  const std::string key = setup->privateKey.string();
  auto streamFor = [&](LONG set) {
    RequestedResourceCPS request;
    request.cacheSet = set;
    request.types = std::vector<LONG>{kType};
    request.timestamps = std::vector<LONGLONG>{0};
    return vektest::BuildResourceReplyStream(request, *setup);
  };
  ResourceCPS extra;
  extra.type = kType;
  extra.id = 9;
  extra.timestamp = 900;
  const std::string signedExtra = vektest::ResourceEnvelope(extra, setup->privateKey);
  // Built before the setup is changed below, so it stays an intact reply for the last two cases.
  const std::string good = streamFor(kSet);

  struct Case {
    const char* name;
    LONG set;
    std::string stream;
    bool storesNothing = true;
  };
  std::vector<Case> cases;
  // Set 0 is the universe set, and its reply is incomplete because the setup holds no avatar
  // types. The signed resource appended to it is valid by itself and must still be dropped.
  cases.push_back({"incomplete universe reply, then a resource", 0, streamFor(0) + signedExtra});
  setup->summarySecurity = vektest::EnvelopeSecurity::RawOnly;
  // Streams are built at once from the current setup, so the changes before and after each push
  // shape one case and must keep their order.
  cases.push_back({"unsigned summary", kSet, streamFor(kSet)});
  setup->summarySecurity.reset();
  setup->status = ResourceReplyCPS::kStatusServerIsDown;
  cases.push_back({"error reply, then a resource", kSet, streamFor(kSet) + signedExtra});
  setup->status = ResourceReplyCPS::kStatusSuccess;
  setup->withheldIds = {2};
  cases.push_back({"announced resource missing", kSet, streamFor(kSet)});
  // Id 2 is still withheld here, so the copy in language 7 is the one sent. It is popped again
  // below to leave the later cases with the three plain resources.
  setup->resources.push_back({kType, 2, 7, 200, "two in language 7"});
  cases.push_back({"only a language copy of an announced resource", kSet, streamFor(kSet)});
  setup->withheldIds.clear();
  setup->resources.pop_back();
  setup->security = vektest::EnvelopeSecurity::Unsigned;
  cases.push_back({"unsigned resources", kSet, streamFor(kSet)});
  setup->security = vektest::EnvelopeSecurity::SignedAndEncrypted;
  // The earlier resources arrive whole, but the last one lacks its final 10 bytes. As it was
  // announced, the others may not be stored without it.
  cases.push_back({"cut inside the last envelope", kSet, good.substr(0, good.size() - 10)});
  // Every announced resource came: they are kept, and the request still reports the bad bytes.
  cases.push_back({"bytes after the last envelope", kSet, good + std::string(40, 'x'), false});

  struct Outcome {
    LONG status = -1;
    std::vector<std::string> stored, temporary;
    std::vector<LONG> delivered;
    // Compares all four fields, so the chunk sizes must agree on the status, both folders and the
    // ids delivered.
    bool operator==(const Outcome&) const = default;
  };
  for (const Case& c : cases) {
    const std::string set = std::to_string(c.set);
    std::optional<Outcome> whole;
    // The whole stream goes first because its outcome is the reference for the three smaller chunk
    // sizes.
    for (std::size_t chunk : {c.stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{31}}) {
      resMan.ClearCache();
      resMan.SetCacheFolder(plat::Utf8ToWide(cache.str()));
      recorder->resources.clear();
      const LONG id = NextRequestId();
      LONG status = 0;
      ASSERT_EQ(resMan.RequestResources(id, plat::Utf8ToWide(service.Url("/silent")), restest::TestKeyText(), 1,
                                        c.set, 0, {{kType, 0}}, -1, 0, 0, 0, 0, nullptr, 0, 0, &status),
                id);
      for (std::size_t at = 0; at < c.stream.size(); at += chunk)
        resMan.GetListener(id)->OnData(reinterpret_cast<const BYTE*>(c.stream.data()) + at,
                                       static_cast<ULONG>(std::min(chunk, c.stream.size() - at)));
      resMan.GetListener(id)->OnComplete(200, S_OK);
      Outcome outcome{LastStatus(), Names(Folder("r" + set)), Names(Folder("rtemp" + set)), recorder->Ids(false)};
      // The first run is held against the fixed expectations. Later runs are compared with it
      // alone, which also covers the delivered ids, for which no fixed value is given.
      if (!whole) {
        whole = outcome;
        EXPECT_EQ(outcome.status, ResMan::kStatusFailed) << c.name;
        EXPECT_EQ(outcome.stored.empty(), c.storesNothing) << c.name;
        EXPECT_TRUE(outcome.temporary.empty()) << c.name;
      } else {
        EXPECT_EQ(outcome, *whole) << c.name << ", chunks of " << chunk;
      }
    }
  }
}

// A resource that does not verify is neither delivered nor written to either folder, so a later
// request cannot pick it up from the cache.
TEST_F(ResManE2E, UnverifiedResourcesAreRefusedAndNeverStored) {
  for (auto security : {vektest::EnvelopeSecurity::Unsigned, vektest::EnvelopeSecurity::WronglySigned,
                        vektest::EnvelopeSecurity::RawOnly}) {
    setup->security = security;
    recorder->resources.clear();
    Request();
    EXPECT_EQ(LastStatus(), ResMan::kStatusFailed);
    EXPECT_TRUE(recorder->resources.empty());
    EXPECT_TRUE(Names(Folder("rtemp4")).empty());
    EXPECT_TRUE(Names(Folder("r4")).empty());
  }
}

// The summary itself is sound and is handed over, but without the avatar types the universe set
// does not count as complete, so the request fails and no resource is taken.
TEST_F(ResManE2E, UniverseReplyWithoutTheAvatarTypesIsIncomplete) {
  Request(0);
  EXPECT_EQ(LastStatus(), ResMan::kStatusFailed);
  EXPECT_EQ(recorder->replies.size(), 1u);
  EXPECT_TRUE(recorder->Ids(false).empty());
  EXPECT_TRUE(Names(Folder("r0")).empty());
}

TEST_F(ResManE2E, CancelDoesNotMarkTheServerFailed) {
  const LONG id = NextRequestId();
  LONG status = 0;
  ASSERT_EQ(resMan.RequestResources(id, plat::Utf8ToWide(service.Url("/silent")), restest::TestKeyText(), 1, kSet, 0,
                                    {{kType, 0}}, -1, 0, 0, 0, 0, nullptr, 0, 0, &status),
            id);
  // Waits until the server has the request, so the cancel hits one that is truly under way and not
  // one still to be sent.
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return service.Requests().size() == 1; }));
  resMan.CancelRequest(id, false);
  EXPECT_FALSE(resMan.HasRequest(id));
  EXPECT_FALSE(resMan.RoundRobin().HasEntry(L"127.0.0.1"));
  // A cancelled request is not reported as ended. Code that waits for the end of a request must
  // not wait for one it has cancelled.
  EXPECT_TRUE(recorder->ended.empty());

  Request();
  // The counterpart of the check above: a request that runs to its end does leave an entry for the
  // host, so its absence after the cancel means something.
  EXPECT_TRUE(resMan.RoundRobin().HasEntry(L"127.0.0.1"));
}

TEST_F(ResManE2E, ReplyForAnotherCacheSetIsHandedOverAndTheRestDropped) {
  const LONG id = NextRequestId();
  LONG status = 0;
  ASSERT_EQ(resMan.RequestResources(id, plat::Utf8ToWide(service.Url("/res")), restest::TestKeyText(), 1, kSet, 0,
                                    {{kType, 0}}, -1, 0, 0, 0, 0, nullptr, 0, 0, &status),
            id);
  // Another set is opened while the reply for kSet is on its way.
  ASSERT_TRUE(resMan.Cache().OpenSet(kSet + 1));
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return !recorder->ended.empty(); }));
  ASSERT_EQ(recorder->replies.size(), 1u);
  EXPECT_EQ(recorder->replies[0]->cacheSet, kSet);
  EXPECT_TRUE(recorder->resources.empty());
  // Both staging folders are checked, as a resource for set 4 must not slip into the set that is
  // open now.
  EXPECT_TRUE(Names(Folder("rtemp4")).empty());
  EXPECT_TRUE(Names(Folder("rtemp5")).empty());
}

TEST_F(ResManE2E, AnEmptyCacheCannotAnswer) {
  LONG status = 0;
  // The return value is 0 instead of the request id when the cache cannot answer. The failure is
  // told by this value and the status alone, with no end reported to the recorder.
  EXPECT_EQ(resMan.ServeFromCache(NextRequestId(), restest::TestKeyText(), kSet, 0, {{kType, 0}}, &status), 0);
  EXPECT_EQ(status, ResMan::kStatusFailed);
  EXPECT_TRUE(recorder->ended.empty());
}

// Runs only inside the child process of the test below.
TEST(ResManChild, ServesTheCacheWithoutAServer) {
  const char* folder = std::getenv(kChildFolder);
  if (!folder) GTEST_SKIP() << "run by ResManE2E.ANewProcessServesTheCachedResources";
  // The child is a new process and has nothing of the parent's state but the folder, so it must
  // set the key before cached entries can be verified.
  ASSERT_TRUE(SetServerPublicKey(restest::TestKeyText()));
  auto recorder = boost::make_shared<Recorder>();
  ResMan resMan(recorder);
  resMan.SetCacheFolder(plat::Utf8ToWide(folder));
  LONG status = -1;
  const LONG id = NextRequestId();
  // There is no message loop here, so the reply, the resources and the end must all have been
  // reported by the time this call returns.
  ASSERT_EQ(resMan.ServeVerifiedFromCache(id, 0, {{kType, 0}}, &status), id);
  EXPECT_EQ(recorder->replies.size(), 1u);
  EXPECT_EQ(recorder->Ids(true), (std::vector<LONG>{1, 2, 3}));
  ASSERT_EQ(recorder->ended.size(), 1u);
  EXPECT_EQ(recorder->ended[0].status, 0);
  auto second = resMan.FindCachedResource(0, 0, kType, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(DataOf(*second), "two");
}

// Fills the cache here, stops the server, then runs this same test program again with a filter for
// the child test, so the cached files are read by a process that did not write them.
TEST_F(ResManE2E, ANewProcessServesTheCachedResources) {
  // The universe set, with the avatar types current so the reply is complete.
  for (LONG type : {20005, 20006, 20008, 20011, 20012, 20013, 20014}) setup->resources.push_back({type, 1, 0, 1, "a"});
  const LONG id = NextRequestId();
  LONG status = 0;
  ASSERT_EQ(resMan.RequestVerifiedResources(id, plat::Utf8ToWide(service.Url("/res")), 1, 0,
                                            {{kType, 0}, {20005, 0}, {20006, 0}, {20008, 0}, {20011, 0}, {20012, 0},
                                             {20013, 0}, {20014, 0}},
                                            -1, 0, 0, 0, 0, nullptr, 0, 0, &status),
            id);
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return !recorder->ended.empty(); }));
  ASSERT_EQ(LastStatus(), 0);
  // Stopped before the child starts, so what the child gets can come only from the files.
  service.Stop();

  // On Linux this link leads to the running executable, which works whatever the current directory
  // or the name it was started by.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=ResManChild.ServesTheCacheWithoutAServer";
  // The variable must reach the child: without it the child test skips itself, and a skipped test
  // also exits with 0.
  std::vector<std::string> env{std::string(kChildFolder) + "=" + cache.str()};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(kChildFolder, 0) != 0) env.emplace_back(*e);
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  std::vector<char*> envp;
  // These pointers lead into the strings of env, so env must not change or go away until the child
  // has been spawned.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int result = 0;
  ASSERT_EQ(waitpid(child, &result, 0), child);
  // Fails if a signal ended the child, in which case there is no exit code to read.
  ASSERT_TRUE(WIFEXITED(result));
  EXPECT_EQ(WEXITSTATUS(result), 0);
}

}  // namespace

namespace {

// The universe request carries no key: its resources are still verified, with the server key.
TEST_F(ResManE2E, KeylessUniverseResourcesAreVerifiedWithTheServerKey) {
  std::vector<ResRequestItem> items{{kType, 0}};
  for (LONG type : {20005, 20006, 20008, 20011, 20012, 20013, 20014}) {
    setup->resources.push_back({type, 1, 0, 1, "a"});
    items.push_back({type, 0});
  }
  // Clears the recorded resources before sending, so each check after it sees one request's
  // deliveries.
  const auto send = [&] {
    recorder->resources.clear();
    const LONG id = NextRequestId();
    LONG status = 0;
    EXPECT_EQ(resMan.RequestResources(id, plat::Utf8ToWide(service.Url("/res")), L"", 1, 0, 0, items, -1, 0, 0, 0, 0,
                                      nullptr, 0, 0, &status),
              id);
    const std::size_t before = recorder->ended.size();
    EXPECT_TRUE(vektest::PumpUntil(loop, [&] { return recorder->ended.size() > before; }));
  };
  // Another server key first (nothing is cached from it): the envelopes do not verify and
  // nothing of them is used.
  const std::string other = vektest::ReadFile(vektest::SourceDir() / "data" / "sample" / "keys" / "sample_public_spki.hex");
  // Drops the line ending of the key file. For "ab\r\n" the last other character is at index 1, so
  // two characters are kept.
  ASSERT_TRUE(SetServerPublicKey(plat::Utf8ToWide(other.substr(0, other.find_last_not_of("\r\n") + 1))));
  send();
  EXPECT_TRUE(recorder->resources.empty());

  ASSERT_TRUE(SetServerPublicKey(restest::TestKeyText()));
  send();
  // Three resources of kType and one for each of the seven avatar types make 10.
  EXPECT_EQ(recorder->resources.size(), 10u) << "signed with the server key";
}

}  // namespace

namespace {

// A request for the universe set as the controller sends it: keyless, every avatar type.
class UniverseResManE2E : public ResManE2E {
protected:
  void SetUp() override {
    // Must run first: the base assigns the resource list afresh and would wipe out avatar entries
    // added before it.
    ResManE2E::SetUp();
    for (LONG type : kAvatarTypes) {
      setup->resources.push_back({type, 1, 0, 1, "a"});
      items.push_back({type, 0});
    }
  }
  LONG RequestUniverse(const std::string& path) {
    // Replies and resources are emptied so that a test sees this request's alone. The ended list
    // is left to grow, since the wait below compares its length.
    recorder->replies.clear();
    recorder->resources.clear();
    const LONG id = NextRequestId();
    LONG status = 0;
    EXPECT_EQ(resMan.RequestResources(id, plat::Utf8ToWide(service.Url(path)), L"", 1, 0, 0, items, -1, 0, 0, 0, 0,
                                      nullptr, 0, 0, &status),
              id);
    const std::size_t before = recorder->ended.size();
    EXPECT_TRUE(vektest::PumpUntil(loop, [&] { return recorder->ended.size() > before; }));
    return LastStatus();
  }
  // A summary that names every requested type as updated with nothing current: taken, it would
  // set every cached universe resource aside and commit their deletion.
  ResourceReplyCPS Emptying(LONGLONG checkpointTime) const {
    ResourceReplyCPS reply;
    reply.cacheSet = 0;
    reply.replyFlags = ResourceReplyCPS::kReplyValid;
    reply.checkpointTime = checkpointTime;
    // Makes the list present but empty. The loop below then appends to all three lists together,
    // one entry for each of the eight requested types.
    reply.entryTypes.emplace();
    reply.entryByteCounts.emplace();
    reply.entryFlags.emplace();
    for (const ResRequestItem& item : items) {
      reply.entryTypes->push_back(item.type);
      reply.entryByteCounts->push_back(0);
      reply.entryFlags->push_back(ResourceReplyCPS::kEntryStored);
    }
    // The avatar types must be named somewhere for the universe reply to be complete.
    reply.announcedTypes.emplace();
    // Both announced lists are present and empty, so the summary declares no resource current.
    reply.announcedIds.emplace();
    return reply;
  }
  void Route(const std::string& path, const ResourceReplyCPS& reply,
             vektest::EnvelopeSecurity security = vektest::EnvelopeSecurity::SignedAndEncrypted) {
    service.RouteFixed(path, vektest::ResourceEnvelope(reply, setup->privateKey, security), "application/binary");
  }

  static constexpr LONG kAvatarTypes[] = {20005, 20006, 20008, 20011, 20012, 20013, 20014};
  std::vector<ResRequestItem> items{{kType, 0}};
};

// The keyless universe request demands the server key's signature of its summary as of its
// resources: a summary anyone could have written reaches neither the cache nor the requester
// (whose clock it would set).
TEST_F(UniverseResManE2E, AnUnsignedSummaryChangesNothing) {
  // A real reply comes first, so that there are 10 cached files for the forged summaries to
  // endanger.
  ASSERT_EQ(RequestUniverse("/res"), 0);
  const std::vector<std::string> cached = Names(Folder("r0"));
  ASSERT_EQ(cached.size(), 10u);
  const ResourceReplyCPS forged = Emptying(4'102'444'800'000LL);  // the year 2100
  for (auto security : {vektest::EnvelopeSecurity::RawOnly, vektest::EnvelopeSecurity::Unsigned,
                        vektest::EnvelopeSecurity::WronglySigned}) {
    Route("/forged", forged, security);
    EXPECT_EQ(RequestUniverse("/forged"), ResMan::kStatusFailed);
    EXPECT_TRUE(recorder->replies.empty()) << "the requester sets its server time from the summary";
    EXPECT_EQ(Names(Folder("r0")), cached);
    EXPECT_EQ(resMan.Cache().SetAsideCount(), 0u);
  }
}

// A signed summary played again after a newer one was taken is refused by its checkpoint time,
// by this resource manager and by a later one on the same cache.
TEST_F(UniverseResManE2E, AnOlderSignedSummaryIsRefused) {
  ASSERT_EQ(RequestUniverse("/res"), 0);
  const std::vector<std::string> cached = Names(Folder("r0"));
  Route("/old", Emptying(1'700'000'000'000LL));
  ResourceReplyCPS newer = Emptying(1'800'000'000'000LL);
  newer.entryTypes->clear();  // changes nothing in the cache
  newer.entryByteCounts->clear();
  newer.entryFlags->clear();
  // The seven avatar types are named as not updated, which keeps the reply complete. Its
  // checkpoint time is what it contributes, and it becomes the mark that the older summary is
  // measured against.
  for (LONG type : kAvatarTypes) {
    newer.entryTypes->push_back(type);
    newer.entryByteCounts->push_back(0);
    newer.entryFlags->push_back(ResourceReplyCPS::kEntryNotUpdated);
  }
  Route("/new", newer);
  ASSERT_EQ(RequestUniverse("/new"), 0);
  ASSERT_EQ(recorder->replies.size(), 1u);
  EXPECT_EQ(Names(Folder("r0")), cached);

  // The summary is properly signed, so its time is what rules it out: 1,700,000,000,000 lies
  // before the 1,800,000,000,000 already taken.
  EXPECT_EQ(RequestUniverse("/old"), ResMan::kStatusFailed);
  EXPECT_TRUE(recorder->replies.empty());
  EXPECT_EQ(Names(Folder("r0")), cached);

  // Shares the cache folder and the recorder with resMan and is told nothing of the newer summary,
  // so the refusal must not depend on the first manager.
  ResMan later{recorder};
  later.SetCacheFolder(plat::Utf8ToWide(cache.str()));
  const LONG id = NextRequestId();
  LONG status = 0;
  ASSERT_EQ(later.RequestResources(id, plat::Utf8ToWide(service.Url("/old")), L"", 1, 0, 0, items, -1, 0, 0, 0, 0,
                                   nullptr, 0, 0, &status),
            id);
  // Both managers report to one recorder, so the wait looks for this id. Reading the last entry is
  // valid because earlier requests in this test have already ended.
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return recorder->ended.back().requestId == id; }));
  EXPECT_EQ(LastStatus(), ResMan::kStatusFailed);
  EXPECT_TRUE(recorder->replies.empty());
  EXPECT_EQ(Names(Folder("r0")), cached);

  // The same summary again, or a cleared cache, are no replay.
  EXPECT_EQ(RequestUniverse("/new"), 0);
  // Clearing the cache also forgets the last checkpoint time, so the summary refused above is now
  // accepted. An equal time was accepted just before, so only an older one is refused.
  resMan.ClearCache();
  resMan.SetCacheFolder(plat::Utf8ToWide(cache.str()));
  EXPECT_EQ(RequestUniverse("/old"), 0);
}

// No key is built in: with none set, nothing signed verifies, as with a key that cannot be read.
TEST_F(UniverseResManE2E, WithoutAServerKeyNothingSignedIsTaken) {
  // Signed with the sample pair, whose private key anyone can read.
  setup->privateKey = vektest::SourceDir() / "data" / "sample" / "keys" / "sample_private.pem";
  for (const std::wstring key : {L"", L"not a key"}) {
    // Setting the key succeeds even for text that is no key, so the result says nothing about
    // whether signatures can be checked. That shows when the request fails.
    ASSERT_TRUE(SetServerPublicKey(key));
    EXPECT_EQ(RequestUniverse("/res"), ResMan::kStatusFailed);
    EXPECT_TRUE(recorder->replies.empty());
    EXPECT_TRUE(recorder->resources.empty());
    EXPECT_TRUE(Names(Folder("r0")).empty());
  }
}

// An envelope that has all arrived and still does not open is judged at once: what follows is
// dropped as it comes instead of being kept to try the whole envelope again with every chunk.
TEST_F(ResManE2E, AnEnvelopeThatCannotBeOpenedIsJudgedOnce) {
  ResourceReplyCPS summary;
  summary.cacheSet = kSet;
  summary.replyFlags = ResourceReplyCPS::kReplyValid;
  ResourceCPS bulky;
  bulky.type = kType;
  bulky.id = 1;
  // Bytes that do not compress, so the envelope stays as large.
  std::string filler(256 * 1024, '\0');
  std::uint32_t noise = 1;
  // A fixed seed gives the same bytes in each run. The product wraps at 32 bits by design, and the
  // top byte is used because the low bits of such a generator repeat after short periods.
  for (char& c : filler) c = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
  bulky.data.Assign(filler.data(), static_cast<LONG>(filler.size()));
  // A summary whose payload is damaged: its size still reads, the payload does not open.
  std::string damaged = vektest::ResourceEnvelope(summary, setup->privateKey, vektest::EnvelopeSecurity::RawOnly);
  // The first 17 bytes stay as they were and the rest is overwritten, so the envelope keeps its
  // length while its content is ruined.
  for (std::size_t at = 17; at < damaged.size(); ++at) damaged[at] = static_cast<char>(0xA5);
  const std::string stream = damaged + vektest::ResourceEnvelope(bulky, setup->privateKey);
  const LONG id = NextRequestId();
  LONG status = 0;
  ASSERT_EQ(resMan.RequestResources(id, plat::Utf8ToWide(service.Url("/silent")), restest::TestKeyText(), 1, kSet, 0,
                                    {{kType, 0}}, -1, 0, 0, 0, 0, nullptr, 0, 0, &status),
            id);
  constexpr std::size_t kChunk = 1400;
  // The filler alone is 262,144 bytes, which makes more than 187 chunks. The listener must outlive
  // the failure, as it is looked up again for each of them until OnComplete.
  for (std::size_t at = 0; at < stream.size(); at += kChunk) {
    resMan.GetListener(id)->OnData(reinterpret_cast<const BYTE*>(stream.data()) + at,
                                   static_cast<ULONG>(std::min(kChunk, stream.size() - at)));
    // The first few chunks are left out so that the small damaged summary has fully arrived. The
    // first check comes at byte 7000, the sixth chunk, and from there on nothing may be held back.
    if (at > 4 * kChunk) {
      ASSERT_TRUE(resMan.GetListener(id)->buffer.empty()) << "kept to be parsed again, at byte " << at;
    }
  }
  resMan.GetListener(id)->OnComplete(200, S_OK);
  EXPECT_EQ(LastStatus(), ResMan::kStatusFailed);
  EXPECT_TRUE(recorder->replies.empty());
  EXPECT_TRUE(Names(Folder("r4")).empty());
}

}  // namespace
