/*
 * Checks calls that must end without a transfer: Start refuses three bad argument sets with
 * E_INVALIDARG, Abort returns 0 when idle, and a counting listener shows that neither path reports
 * anything.
 */
#include "net/url_downloader.h"

#include <gtest/gtest.h>

#include "platform/thread/message_loop.h"

namespace {

class SilentListener : public HTTPRequestListener {
public:
  void OnData(const BYTE*, ULONG) override { ++calls; }
  void OnStarted(LONG) override { ++calls; }
  void OnComplete(LONG, HRESULT) override { ++calls; }
  void OnProgress(ULONG, ULONG, ULONG, const wchar_t*) override { ++calls; }
  int calls = 0;
};

TEST(CUrlDownloader, BodyAndContentTypeComeTogether) {
  plat::MessageLoop loop;
  SilentListener listener;
  CUrlDownloader downloader(&listener);
  const BYTE body[] = {1, 2, 3};
  EXPECT_EQ(downloader.Start("http://127.0.0.1:9/", body, 3, nullptr), E_INVALIDARG);
  EXPECT_EQ(downloader.Start("http://127.0.0.1:9/", nullptr, 0, "application/binary"), E_INVALIDARG);
  EXPECT_EQ(downloader.Start(nullptr, nullptr, 0, nullptr), E_INVALIDARG);
  // A callback could be queued instead of made inside Start, so the loop is pumped before the
  // count is read.
  loop.PumpPending();
  EXPECT_EQ(listener.calls, 0);
}

TEST(CUrlDownloader, AbortWithoutTransferReturnsZero) {
  SilentListener listener;
  CUrlDownloader downloader(&listener);
  EXPECT_EQ(downloader.Abort(), 0);
  EXPECT_EQ(downloader.Abort(), 0);
  EXPECT_EQ(listener.calls, 0);
}

}  // namespace
