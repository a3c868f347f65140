/*
 * Checks the parts of ResMan that need no server: how the request URL is put together, when stored
 * round-robin addresses are dropped, and which cache folder is handed on. The ResMan objects get a
 * restest::Recorder as listener. The URL and folder tests steer the code through the CVekSettings
 * singleton, so what they set there outlives the ResMan under test.
 */
#include "net/res_man.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "core/settings.h"
#include "net/request_ids.h"
#include "tests/net/res_man_test_util.h"

namespace {

TEST(ResMan, RequestUrlAndTheTestingHostPrefix) {
  auto recorder = boost::make_shared<restest::Recorder>();
  ResMan resMan(recorder);
  CVekSettings* settings = CVekSettings::GetInstance();
  const struct {
    const wchar_t* testing;
    const wchar_t* server;
    const wchar_t* url;
  } cases[] = {
      {L"", L"http://res.example/get", L"http://res.example/get?req=QUJD"},
      {L"qa", L"http://res.example/get", L"http://qa-res.example/get?req=QUJD"},
      {L"qa", L"https://res.example:81/x", L"https://qa-res.example:81/x?req=QUJD"},
      {L"qa", L"http:\\res.example", L"http:\\qa-res.example?req=QUJD"},
      // The first occurrence of each form, and only that one.
      {L"qa", L"http://a/http://b/https://c/https://d", L"http://qa-a/http://b/https://qa-c/https://d?req=QUJD"},
      {L"qa", L"ftp://res.example/", L"ftp://res.example/?req=QUJD"},
  };
  for (const auto& c : cases) {
    settings->SetText(VS_TestingVek, CString(c.testing));
    EXPECT_EQ(resMan.BuildRequestUrl(c.server, L"QUJD"), c.url) << c.server;
  }
  // The settings object is shared, so a prefix left in it would turn up in URLs built later.
  settings->ClearText(VS_TestingVek);
}

TEST(ResMan, EveryEleventhRequestPurgesTheRoundRobin) {
  auto recorder = boost::make_shared<restest::Recorder>();
  ResMan resMan(recorder);
  auto markOld = [&] { resMan.RoundRobin().SetAddressState({L"10.0.0.1", 80, RRobinAddress::kSuccess, 1}); };
  markOld();
  // 33 requests cover three purges, at 11, 22 and 33.
  for (int request = 1; request <= 33; ++request) {
    LONG status = 0;
    // A URL that cannot start still counts as a request.
    EXPECT_EQ(resMan.RequestResources(NextRequestId(), L"not a url", restest::TestKeyText(), 1, 0, 0, {}, -1, 0, 0,
                                      0, 0, nullptr, 0, 0, &status),
              0);
    EXPECT_LT(status, 0);
    const bool purged = request % 11 == 0;
    EXPECT_EQ(resMan.RoundRobin().HasEntry(L"10.0.0.1"), !purged) << request;
    // The entry has to return after a purge, or the next ten checks would fail.
    if (purged) markOld();
  }
}

}  // namespace

namespace {

class FolderRecordingResMan : public ResMan {
public:
  using ResMan::ResMan;
  void SetCacheFolder(const std::wstring& path) override { folders.push_back(path); }
  std::vector<std::wstring> folders;
};

TEST(ResMan, TheBasePathIsTheSettingsCacheFolder) {
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetText(VS_CacheFolder, L"/tmp/vek-cache");
  FolderRecordingResMan resMan(boost::make_shared<restest::Recorder>());
  UpdateResManBasePath(&resMan);
  EXPECT_EQ(resMan.folders, std::vector<std::wstring>{L"/tmp/vek-cache"});
  UpdateResManBasePath(nullptr);  // no resource manager: nothing
}

}  // namespace
