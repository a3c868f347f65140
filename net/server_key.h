// The public key that verifies the signed resources of the servers: the text value
// "ServerPublicKey" (hexadecimal DER SubjectPublicKeyInfo) of the machine hive, beside the
// settings table under "SOFTWARE\Vek\Vek Browser". No key is built in: without the value nothing
// signed verifies, as with a key that cannot be decoded.
#pragma once

#include <string>

#include "platform/base/base.h"

inline constexpr const wchar_t* kServerPublicKeyValue = L"ServerPublicKey";

// The stored key; empty when the value is missing or not a text.
std::wstring GetServerPublicKey();
[[nodiscard]] bool SetServerPublicKey(const std::wstring& keyText);
