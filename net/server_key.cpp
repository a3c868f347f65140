/*
 * Reads and writes one text value under the settings key of the machine hive; each call opens a
 * key object of its own, so nothing is kept between calls.
 */
#include "net/server_key.h"

#include "core/settings.h"
#include "platform/registry/registry.h"

std::wstring GetServerPublicKey() {
  plat::RegKey key;
  std::wstring text;
  if (key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath) != ERROR_SUCCESS ||
      key.QueryString(kServerPublicKeyValue, text) != ERROR_SUCCESS)
    return {};
  return text;
}

bool SetServerPublicKey(const std::wstring& keyText) {
  plat::RegKey key;
  return key.Create(plat::Hive::LocalMachine, CVekSettings::kKeyPath) == ERROR_SUCCESS &&
         key.SetString(kServerPublicKeyValue, keyText) == ERROR_SUCCESS;
}
