// The session object in-process: its members, the callback's references and the LoadCompleted
// that a finished load makes.
#include <gtest/gtest.h>

#include "renderer_host/picture_stream.h"
#include "renderer_host/session.h"
#include "tests/renderer_host/host_test_support.h"

namespace {

using hosttest::RecordingCallback;

// Gives each test a fresh session and holds one reference to it. A test that releases the session
// itself must set the pointer to null, or TearDown would release it again.
class Session : public ::testing::Test {
protected:
  void SetUp() override { session = new vekc::CacheVekSession; }
  void TearDown() override {
    if (session) session->Release();
  }
  vekc::CacheVekSession* session = nullptr;
};

TEST_F(Session, ContentTimeoutsStopAtTenAndTheEleventhIsIgnored) {
  BSTR type = SysAllocString(L"text/h\u00e9");
  // Eleven calls use the same content type with timeouts 100 to 110. Equal types are not merged,
  // so the first ten fill the list with 100 to 109, and the last call still returns S_OK.
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(session->SetContentTimeout(type, i == 0 ? VARIANT_TRUE : 1, 100 + i), S_OK);
  SysFreeString(type);
  const auto& entries = session->browser().contentTimeouts();
  ASSERT_EQ(entries.size(), 10u);
  // The wide é comes out as the two UTF-8 bytes c3 a9.
  EXPECT_EQ(entries[0].contentType, "text/h\xc3\xa9");
  EXPECT_TRUE(entries[0].matchPartial);
  EXPECT_FALSE(entries[1].matchPartial);  // only VARIANT_TRUE counts as true
  EXPECT_EQ(entries[9].timeout, 109u);

  // These are the delays of a session on which nothing has been set yet.
  EXPECT_EQ(session->browser().quietDelay(), 600u);
  EXPECT_EQ(session->browser().maxSettleDelay(), 1800u);
  EXPECT_EQ(session->SetPageRenderingTimeouts(50, 70), S_OK);
  EXPECT_EQ(session->browser().quietDelay(), 50u);
  EXPECT_EQ(session->browser().maxSettleDelay(), 70u);
}

TEST_F(Session, WithoutABrowserLoadsAndSnapshotsFailAndStopIsQuiet) {
  auto* callback = new RecordingCallback;
  ASSERT_EQ(session->put_Callback(callback), S_OK);
  BSTR url = SysAllocString(L"http://127.0.0.1/");
  EXPECT_EQ(session->LoadURL(400, 300, url, 0, 7), E_FAIL);
  SysFreeString(url);
  // Starts as true so that the false below must come from the call.
  VARIANT_BOOL loading = VARIANT_TRUE;
  EXPECT_EQ(session->get_IsLoading(&loading), S_OK);
  EXPECT_EQ(loading, VARIANT_FALSE);
  EXPECT_EQ(session->StopLoading(), S_OK);
  // A load refused by LoadURL is reported by its return value alone; neither it nor StopLoading
  // calls back.
  EXPECT_TRUE(callback->calls.empty());

  EXPECT_EQ(session->CopySnapshot(VARIANT_FALSE, VARIANT_FALSE, nullptr), E_INVALIDARG);
  IUnknown* picture = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(session->CopySnapshot(VARIANT_TRUE, VARIANT_TRUE, &picture), E_FAIL);
  EXPECT_EQ(picture, nullptr);
  // Drops the test's own reference; the session still holds one, and the callback deletes itself
  // when TearDown lets that go.
  callback->Release();
}

TEST_F(Session, CallbackPropertyHoldsOneReferenceAndTheSessionLetsGoAtItsEnd) {
  auto* callback = new RecordingCallback;
  ASSERT_EQ(session->put_Callback(callback), S_OK);
  // One reference is the test's own from construction, the other the session's. Reading the
  // property adds a third, which the reader must release.
  EXPECT_EQ(callback->refs, 2u);
  ICacheVekCallback* got = nullptr;
  ASSERT_EQ(session->get_Callback(&got), S_OK);
  EXPECT_EQ(got, callback);
  EXPECT_EQ(callback->refs, 3u);
  got->Release();
  ASSERT_EQ(session->put_Callback(nullptr), S_OK);
  EXPECT_EQ(callback->refs, 1u);
  ASSERT_EQ(session->get_Callback(&got), S_OK);
  EXPECT_EQ(got, nullptr);

  ASSERT_EQ(session->put_Callback(callback), S_OK);
  session->Release();
  // Keeps TearDown from releasing the session a second time.
  session = nullptr;
  EXPECT_EQ(callback->refs, 1u);
  EXPECT_TRUE(callback->calls.empty());
  callback->Release();
}

// Calls OnFinishedRendering directly in place of a real load, so the arguments that reach the
// callback can be compared without an engine.
TEST_F(Session, FinishedLoadReachesTheCallbackWithItsPicture) {
  auto* callback = new RecordingCallback;
  ASSERT_EQ(session->put_Callback(callback), S_OK);
  plat::gecko::Picture picture;
  picture.width = 3;
  picture.height = 2;
  picture.bgra.assign(3 * 2 * 4, 0);
  picture.bgra[0] = 9;  // blue of the top left pixel: the first pixel of the last row in the stream
  IStream* stream = nullptr;
  ASSERT_EQ(vekc::MakePictureStream(picture, &stream), S_OK);
  session->OnFinishedRendering(200, S_OK, 42, stream);
  session->OnFinishedRendering(0, BITMAPBROWSER_E_CANCELLED, 43, nullptr);
  ASSERT_EQ(callback->calls.size(), 2u);
  EXPECT_EQ(callback->calls[0].httpResponse, 200u);
  EXPECT_EQ(callback->calls[0].status, S_OK);
  EXPECT_EQ(callback->calls[0].loadingID, 42u);
  ASSERT_EQ(callback->calls[0].picture.size(), 48u + 3 * 2 * 4);
  // A row is 3 * 4 = 12 bytes and the bottom row comes first, so the top left pixel is at 48 + 12
  // = 60.
  EXPECT_EQ(callback->calls[0].picture[48 + 12], 9);
  EXPECT_EQ(callback->calls[1].status, BITMAPBROWSER_E_CANCELLED);
  // The flag is needed because a null stream and an empty one both leave the recorded bytes empty.
  EXPECT_FALSE(callback->calls[1].hadPicture);

  // Without a callback nothing is called.
  ASSERT_EQ(session->put_Callback(nullptr), S_OK);
  session->OnFinishedRendering(200, S_OK, 44, stream);
  EXPECT_EQ(callback->calls.size(), 2u);
  callback->Release();
  // A count of zero also proves that neither the session nor the callback kept a reference to the
  // stream.
  EXPECT_EQ(stream->Release(), 0u);  // the caller's reference was the last
}

}  // namespace

namespace {

// The dual interface's IDispatch side reaches the same members by the published names and ids.
TEST(SessionDispatch, NamesAndIdsReachTheMembers) {
  vekc::RegisterInterfaces();
  auto* session = new vekc::CacheVekSession;
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(session->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  // A client may store the number and skip the lookup by name, so these ids must stay as they are.
  const std::pair<const wchar_t*, DISPID> names[] = {
      {L"LoadURL", 1},  {L"StopLoading", 2},  {L"IsLoading", 3}, {L"SetPageRenderingTimeouts", 4},
      {L"SetContentTimeout", 5}, {L"CopySnapshot", 6}, {L"Callback", 7},
  };
  for (const auto& [name, id] : names) {
    LPOLESTR text = const_cast<LPOLESTR>(name);
    DISPID got = DISPID_UNKNOWN;
    EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, &text, 1, 0x0409, &got), S_OK) << name;
    EXPECT_EQ(got, id) << name;
  }

  // SetPageRenderingTimeouts(250, 900): arguments travel last first.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_UI4;
  args[0].ulVal = 900;
  args[1].vt = VT_UI4;
  args[1].ulVal = 250;
  // Two arguments, none of them named. Were they read in the wrong order, the quiet delay would be
  // 900 and the settle delay 250.
  DISPPARAMS params{args, nullptr, 2, 0};
  EXPECT_EQ(dispatch->Invoke(4, GUID_NULL, 0x0409, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(session->browser().quietDelay(), 250u);
  EXPECT_EQ(session->browser().maxSettleDelay(), 900u);

  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A property read takes no arguments and delivers its value through the result variant, here
  // false as no load was started.
  EXPECT_EQ(dispatch->Invoke(3, GUID_NULL, 0x0409, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_FALSE);
  dispatch->Release();
  // The session began with one reference and QueryInterface added one, hence the two releases.
  session->Release();
}

}  // namespace
