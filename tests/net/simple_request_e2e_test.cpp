/*
 * Runs simple requests against a local HTTP service and checks what their owner is told. Send
 * starts a transfer under an id chosen by the caller, and the started, progress and completed
 * callbacks arrive while the test pumps the message loop. The owner records them, and the tests
 * compare those records with the requests the service received. A request stays known after
 * completion until it is cancelled or removed, and it does not keep its owner alive.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <functional>
#include <string>
#include <vector>

#include "net/request_ids.h"
#include "net/simple_request.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/service/pump.h"
#include "tests/service/test_service.h"

namespace {

using vektest::PumpUntil;
using vektest::TestService;

// What one completion callback delivered. hasBody is kept apart from body, because an empty string
// could not show whether the pointer was null.
struct Completion {
  LONG id = 0;
  LONG code = 0;
  HRESULT result = S_OK;
  bool hasBody = false;
  std::string body;
  ULONG length = 0;
};

// Records the callbacks in order of arrival and can run a hook at the end of a completion.
class Owner : public CSimpleRequestListenerFeedBack {
public:
  void OnSimpleConnectionStarted(LONG id, LONG code) override { started.emplace_back(id, code); }
  void OnSimpleConnectionCompleted(LONG id, LONG code, HRESULT result, std::unique_ptr<BYTE[]> body,
                                   ULONG length) override {
    Completion c{id, code, result, body != nullptr, std::string(), length};
    // The callback owns the buffer and frees it on return, so the bytes are copied. The length is
    // passed along because the data may contain zeros.
    if (body) c.body.assign(reinterpret_cast<const char*>(body.get()), length);
    completions.push_back(c);
    // Runs last, so a hook that cancels or sends requests finds this completion already recorded.
    if (onComplete) onComplete(id);
  }
  void OnSimpleConnectionProgress(LONG id, ULONG, ULONG, ULONG, const wchar_t*) override { progressIds.push_back(id); }

  std::vector<std::pair<LONG, LONG>> started;
  std::vector<Completion> completions;
  std::vector<LONG> progressIds;
  std::function<void(LONG)> onComplete;
};

class SimpleRequestE2E : public ::testing::Test {
protected:
  // Sets the proxy back to none after each test, so that the choice made by the proxy test does
  // not carry over to later ones.
  void TearDown() override { SetUrlmonProxy(nullptr); }
  std::wstring Url(const std::string& path) const { return plat::Utf8ToWide(service.Url(path)); }
  // The count is the total since the start of the test, since completions are never cleared.
  bool RunUntilCompleted(std::size_t count) {
    return PumpUntil(loop, [&] { return owner->completions.size() >= count; });
  }

  // Members are built in this order, and requests needs owner to exist already. They are destroyed
  // in reverse, so the loop and the service outlive the requests that use them.
  plat::MessageLoop loop;
  TestService service;
  boost::shared_ptr<Owner> owner = boost::make_shared<Owner>();
  CSimpleRequest requests{owner};
};

TEST_F(SimpleRequestE2E, BodyWithoutContentTypeIsPostedAsBinaryAndNoBodyIsAGet) {
  service.RouteFixed("/res", "reply bytes");
  // The explicit length keeps the zero in the middle, where a plain C string would end.
  const std::string body("\x01\x00\x02", 3);
  const LONG postId = NextRequestId();
  const LONG getId = NextRequestId();
  ASSERT_EQ(requests.Send(postId, Url("/res").c_str(), reinterpret_cast<const BYTE*>(body.data()), 3, nullptr), postId);
  // Waiting here before the second Send fixes the order in which the service records the two
  // requests.
  ASSERT_TRUE(RunUntilCompleted(1));
  ASSERT_EQ(requests.Send(getId, Url("/res?q=1").c_str(), nullptr, 0, nullptr), getId);
  ASSERT_TRUE(RunUntilCompleted(2));

  const auto received = service.Requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].Header("Content-Type"), "application/binary");
  EXPECT_EQ(received[0].body, body);
  EXPECT_EQ(received[1].method, "GET");
  EXPECT_EQ(received[1].target, "/res?q=1");
  EXPECT_EQ(received[1].Header("Content-Type"), "");

  for (const Completion& c : owner->completions) {
    EXPECT_EQ(c.code, 200);
    EXPECT_EQ(c.result, S_OK);
    EXPECT_EQ(c.body, "reply bytes");
    EXPECT_EQ(c.length, 11u);
  }
  EXPECT_EQ(owner->completions[0].id, postId);
  EXPECT_EQ(owner->completions[1].id, getId);
  EXPECT_EQ(owner->started, (std::vector<std::pair<LONG, LONG>>{{postId, 200}, {getId, 200}}));
  // How many progress calls arrive depends on the transfer, so the test only asks that there were
  // some.
  EXPECT_FALSE(owner->progressIds.empty());
  // Completion does not forget a request: the owner does.
  EXPECT_TRUE(requests.HasRequest(postId));
  EXPECT_TRUE(requests.HasRequest(getId));
}

TEST_F(SimpleRequestE2E, AGivenContentTypeIsSent) {
  service.RouteFixed("/form", "ok");
  const char text[] = "a=1";
  const LONG id = NextRequestId();
  ASSERT_EQ(requests.Send(id, Url("/form").c_str(), reinterpret_cast<const BYTE*>(text), 3, "text/plain"), id);
  ASSERT_TRUE(RunUntilCompleted(1));
  EXPECT_EQ(service.Requests().at(0).Header("Content-Type"), "text/plain");
  EXPECT_EQ(service.Requests().at(0).body, "a=1");
}

// The owner gets the HTTP status together with the transfer result. A transfer broken midway still
// has status 200, and the page sent with a 404 is not handed over. In all three cases the body
// pointer is null, even where the transfer succeeded with nothing to deliver.
TEST_F(SimpleRequestE2E, EmptySuccessAndEveryFailureReachTheOwnerWithoutABody) {
  service.RouteFixed("/empty", "");
  // Announces 5,000 bytes, sends 1,000, closes: bytes arrived, then the transfer failed.
  service.RouteBroken("/broken", 5000, std::string(1000, 'x'));
  service.RouteStatus("/missing", 404, "<html>not here</html>");
  struct Case {
    const char* path;
    LONG code;
    HRESULT result;
  };
  const Case cases[] = {
      {"/empty", 200, S_OK},
      {"/broken", 200, INET_E_DOWNLOAD_FAILURE},
      {"/missing", 404, INET_E_DOWNLOAD_FAILURE},
  };
  std::size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const LONG id = NextRequestId();
    ASSERT_EQ(requests.Send(id, Url(c.path).c_str(), nullptr, 0, nullptr), id);
    // The expected total grows by one for each case: 1, 2, 3.
    ASSERT_TRUE(RunUntilCompleted(++count));
    const Completion& done = owner->completions.back();
    EXPECT_EQ(done.id, id);
    EXPECT_EQ(done.code, c.code);
    EXPECT_EQ(done.result, c.result);
    EXPECT_FALSE(done.hasBody);
    EXPECT_EQ(done.length, 0u);
  }
}

// Send returns 0 for a text that is no URL, for a scheme it does not take and for a null pointer.
// The id is unknown afterwards, so the caller has nothing to cancel.
TEST_F(SimpleRequestE2E, ATransferThatCannotStartIsForgottenAndNeverReported) {
  const wchar_t* const urls[] = {L"not a url", L"ftp://127.0.0.1/file", nullptr};
  for (const wchar_t* url : urls) {
    const LONG id = NextRequestId();
    EXPECT_EQ(requests.Send(id, url, nullptr, 0, nullptr), 0);
    EXPECT_FALSE(requests.HasRequest(id));
  }
  // Processes whatever is queued, so that a late callback would show up in the checks below.
  loop.PumpPending();
  EXPECT_TRUE(owner->completions.empty());
  EXPECT_TRUE(owner->started.empty());
}

TEST_F(SimpleRequestE2E, CancelEndsARunningRequestAndForgetsACompletedOne) {
  // The service sends the first part and holds back the second until the gate opens, which keeps
  // the transfer running for as long as the test needs.
  auto gate = service.RouteSlow("/slow", std::string(100, 'a'), std::string(100, 'b'));
  service.RouteFixed("/quick", "quick");
  const LONG slow = NextRequestId();
  const LONG quick = NextRequestId();
  ASSERT_EQ(requests.Send(slow, Url("/slow").c_str(), nullptr, 0, nullptr), slow);
  // Waits for the started callback, so that Cancel meets a transfer under way and not one still
  // connecting.
  ASSERT_TRUE(PumpUntil(loop, [&] { return !owner->started.empty(); }));
  requests.Cancel(slow);
  EXPECT_FALSE(requests.HasRequest(slow));
  // Opened only after the cancel. The quick request that follows gives a stray completion of the
  // slow one time to arrive, and the count of one below rules it out.
  gate->Open();

  ASSERT_EQ(requests.Send(quick, Url("/quick").c_str(), nullptr, 0, nullptr), quick);
  ASSERT_TRUE(RunUntilCompleted(1));
  EXPECT_EQ(owner->completions.size(), 1u);
  EXPECT_EQ(owner->completions[0].id, quick);
  requests.Cancel(quick);
  EXPECT_FALSE(requests.HasRequest(quick));
  // Cancel accepts an id it no longer knows and, in the next line, one that was never sent.
  requests.Cancel(quick);
  requests.Cancel(NextRequestId());
}

// The request is cancelled while its own completion callback is still running, so the code that
// made the call must not depend on the entry still being there afterwards.
TEST_F(SimpleRequestE2E, OwnerMayRemoveTheRequestFromItsOwnCompletion) {
  service.RouteFixed("/a", std::string(20000, 'a'));
  service.RouteFixed("/b", "b");
  const LONG first = NextRequestId();
  const LONG second = NextRequestId();
  owner->onComplete = [&](LONG id) {
    // As the login manager does: drop the finished request and send the next one.
    requests.Cancel(id);
    // The comparison ends the chain: the second completion cancels itself and sends nothing more.
    if (id == first) requests.Send(second, Url("/b").c_str(), nullptr, 0, nullptr);
  };
  ASSERT_EQ(requests.Send(first, Url("/a").c_str(), nullptr, 0, nullptr), first);
  ASSERT_TRUE(RunUntilCompleted(2));
  EXPECT_EQ(owner->completions[0].length, 20000u);
  EXPECT_EQ(owner->completions[1].body, "b");
  EXPECT_FALSE(requests.HasRequest(first));
  EXPECT_FALSE(requests.HasRequest(second));
}

TEST_F(SimpleRequestE2E, AnOwnerThatIsGoneHearsNothing) {
  auto gate = service.RouteSlow("/slow", "first", "rest");
  const LONG id = NextRequestId();
  ASSERT_EQ(requests.Send(id, Url("/slow").c_str(), nullptr, 0, nullptr), id);
  // The weak pointer does not keep the owner alive, so it shows whether anything else does.
  const boost::weak_ptr<Owner> watch = owner;
  // Lets the wait look at the owner without adding a reference. It must not be used after the
  // reset below.
  Owner* const raw = owner.get();
  ASSERT_TRUE(PumpUntil(loop, [&] { return !raw->started.empty(); }));
  owner.reset();
  // The fixture held the last strong reference, although the request is still running;
  // CSimpleRequest therefore holds none.
  ASSERT_TRUE(watch.expired());
  gate->Open();
  // The transfer ends unheard while another owner's request runs to its end.
  service.RouteFixed("/after", "after");
  auto other = boost::make_shared<Owner>();
  CSimpleRequest otherRequests(other);
  const LONG after = NextRequestId();
  ASSERT_EQ(otherRequests.Send(after, Url("/after").c_str(), nullptr, 0, nullptr), after);
  // Pumping until this completion also processes notifications of the first transfer, whose owner
  // no longer exists.
  ASSERT_TRUE(PumpUntil(loop, [&] { return !other->completions.empty(); }));
  EXPECT_EQ(other->completions[0].body, "after");
  // The request stays until it is removed.
  EXPECT_TRUE(requests.HasRequest(id));
  requests.Remove(id);
  EXPECT_FALSE(requests.HasRequest(id));
}

// The proxy set last applies to the next Send. The requests go to the same service either way, and
// the proxy's own records show which of them passed through it.
TEST_F(SimpleRequestE2E, TheProxySettingsChooseTheProxyOfEachSend) {
  TestService proxy;
  proxy.SetProxyMode(true);
  service.RouteFixed("/res", "resource");
  // The case table keeps pointers into this string, so it must live as long as the loop runs.
  const std::wstring fixed = L"127.0.0.1:" + std::to_wstring(proxy.Port());
  struct Case {
    const wchar_t* text;
    bool automatic;
    // Proxied requests counted from the start of the test: 1 after the first send, still 1 after
    // the direct one, 2 after the third.
    std::size_t proxiedAfter;
  };
  // A fixed proxy; the automatic mode without a script address (direct); the fixed proxy again.
  const Case cases[] = {{fixed.c_str(), false, 1}, {nullptr, true, 1}, {fixed.c_str(), false, 2}};
  std::size_t count = 0;
  for (const Case& c : cases) {
    requests.SetProxy(c.text, c.automatic);
    const LONG id = NextRequestId();
    ASSERT_EQ(requests.Send(id, Url("/res").c_str(), nullptr, 0, nullptr), id);
    ASSERT_TRUE(RunUntilCompleted(++count));
    EXPECT_EQ(owner->completions.back().body, "resource");
    EXPECT_EQ(proxy.ProxyRecords().size(), c.proxiedAfter);
  }
  // A proxy receives the absolute URL as the request target, where a server contacted directly
  // gets only the path.
  EXPECT_EQ(proxy.ProxyRecords().back().target, service.Url("/res"));
}

}  // namespace
