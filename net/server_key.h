// The public key that verifies the signed resources of the servers: the text value
// "ServerPublicKey" (hexadecimal DER SubjectPublicKeyInfo) of the machine hive, beside the
// settings table under "SOFTWARE\Vek\Vek Browser". Without the value the key of the sample
// service's pair (data/sample/keys) is used. No other key is built in.
#pragma once

#include <string>

#include "platform/base/base.h"

inline constexpr const wchar_t* kServerPublicKeyValue = L"ServerPublicKey";

// The key of the sample service's pair.
const std::wstring& DefaultServerPublicKey();
// The stored key, or the default when the value is missing, empty or not a text.
std::wstring GetServerPublicKey();
[[nodiscard]] bool SetServerPublicKey(const std::wstring& keyText);
