// Where the login sends the user's credentials: the registration server named by the text value
// "RegistrationServer" ("scheme://host[:port]") of the machine hive, beside the settings table
// under "SOFTWARE\Vek\Vek Browser"; the endpoint is its "/register". Credentials go only to an
// https endpoint or to this machine written as such (127.0.0.0/8, ::1, localhost).
#pragma once

#include <string>

#include "platform/text/cstring.h"

inline constexpr const wchar_t* kRegistrationServerValue = L"RegistrationServer";
inline constexpr const wchar_t* kDefaultRegistrationServer = L"https://register.vek.example";

// The stored server, or the default when the value is missing, empty or not a text.
std::wstring GetRegistrationServer();
[[nodiscard]] bool SetRegistrationServer(const std::wstring& server);

// The server's scheme and authority followed by "/register"; any path, query or user name of the
// setting is dropped. Empty when the setting is not a URL.
CString RegistrationEndpoint();

// Whether credentials may be sent to the URL: https, or http to a loopback address written as an
// IP literal in 127.0.0.0/8, as ::1, or as the name localhost.
bool IsCredentialEndpointAllowed(const CString& url);

// The URL without its query and fragment, for messages and logs.
CString UrlWithoutQuery(const CString& url);
