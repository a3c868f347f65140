/*
 * Checks which URLs may receive credentials, how the request endpoint is made from the configured
 * server, and how a URL is shortened for display. The endpoint is worked out anew from the current
 * server setting.
 */
#include "net/reg_endpoint.h"

#include <gtest/gtest.h>

namespace {

TEST(RegEndpoint, CredentialsGoOnlyToHttpsOrLoopbackWrittenAsSuch) {
  const struct {
    const wchar_t* url;
    bool allowed;
  } cases[] = {
      {L"https://register.vek.example/register", true},
      {L"https://10.0.0.1:8443/register", true},
      {L"http://127.0.0.1:4000/register", true},
      {L"http://127.255.0.9/register", true},
      {L"http://[::1]:4000/register", true},
      {L"http://localhost:4000/register", true},
      {L"http://LocalHost/register", true},
      {L"http://register.vek.example/register", false},
      {L"http://localhost.vek.example/register", false},
      {L"http://127.0.0.1.vek.example/register", false},
      {L"http://127.0.0.1@evil.example/register", false},
      {L"http://128.0.0.1/register", false},
      {L"http://[::2]/register", false},
      {L"http://0x7f000001/register", false},
      {L"ftp://127.0.0.1/register", false},
      {L"not a url", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCredentialEndpointAllowed(c.url), c.allowed) << c.url;
}

TEST(RegEndpoint, TheEndpointIsTheSettingsServerWithRegister) {
  ASSERT_TRUE(SetRegistrationServer(L""));
  EXPECT_EQ(GetRegistrationServer(), kDefaultRegistrationServer);
  EXPECT_EQ(RegistrationEndpoint(), L"https://register.vek.example/register");
  // Only scheme, host and port are kept; the path and query give way to /register.
  ASSERT_TRUE(SetRegistrationServer(L"http://127.0.0.1:4321/some/path?x=1"));
  EXPECT_EQ(RegistrationEndpoint(), L"http://127.0.0.1:4321/register");
  // The setter accepts text that is no URL, and the endpoint then comes out empty, a value the
  // credential check refuses.
  ASSERT_TRUE(SetRegistrationServer(L"no url"));
  EXPECT_EQ(RegistrationEndpoint(), L"");
  ASSERT_TRUE(SetRegistrationServer(L""));
  EXPECT_EQ(RegistrationEndpoint(), L"https://register.vek.example/register");
}

TEST(RegEndpoint, MessagesShowTheUrlWithoutItsQuery) {
  EXPECT_EQ(UrlWithoutQuery(L"http://h/register?action=login&pass=%73"), L"http://h/register");
  EXPECT_EQ(UrlWithoutQuery(L"http://h/register#pass"), L"http://h/register");
  EXPECT_EQ(UrlWithoutQuery(L"http://h/register"), L"http://h/register");
}

}  // namespace
