// A second process for the registry tests: reads and writes hive values through the same layer,
// so a test can see what another process of ours sees.
//   registry_probe get  <cu|lm|cr> <key> <name>            prints "<type> <value>"
//   registry_probe set  <cu|lm|cr> <key> <name> <dword|qword|sz> <value>
//   registry_probe fill <cu|lm|cr> <key> <prefix> <count>  one commit per value: <prefix><i> = i
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/registry/registry.h"
#include "platform/text/convert.h"

namespace {

// Returns false for an unknown name and leaves the hive untouched; main turns that into exit code
// 2.
bool ParseHive(const char* s, plat::Hive& hive) {
  if (!std::strcmp(s, "cu")) hive = plat::Hive::CurrentUser;
  else if (!std::strcmp(s, "lm")) hive = plat::Hive::LocalMachine;
  else if (!std::strcmp(s, "cr")) hive = plat::Hive::ClassesRoot;
  else return false;
  return true;
}

// Prints to stdout, where the parent test collects it, and returns the exit code 1 for the caller
// to pass on. A missing value reads "error query 2".
int Fail(const char* what, DWORD e) {
  std::printf("error %s %u\n", what, static_cast<unsigned>(e));
  return 1;
}

// Opens the key without creating it, so a read of a missing key fails and adds nothing to the
// hive. The type is asked for first because the typed queries refuse a value of another type.
int Get(plat::Hive hive, const std::wstring& path, const std::wstring& name) {
  plat::RegKey key;
  if (const DWORD e = key.Open(hive, path)) return Fail("open", e);
  DWORD type = 0, size = 0;
  if (const DWORD e = key.QueryInfo(name, type, size)) return Fail("query", e);
  if (type == REG_DWORD) {
    DWORD v = 0;
    if (const DWORD e = key.QueryDword(name, v)) return Fail("query", e);
    std::printf("%u %u\n", static_cast<unsigned>(type), static_cast<unsigned>(v));
  } else if (type == REG_QWORD) {
    ULONGLONG v = 0;
    if (const DWORD e = key.QueryQword(name, v)) return Fail("query", e);
    std::printf("%u %llu\n", static_cast<unsigned>(type), static_cast<unsigned long long>(v));
  } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // The text comes back unexpanded for REG_EXPAND_SZ too, so a stored %TEMP% is printed as it
    // stands.
    std::wstring v;
    if (const DWORD e = key.QueryString(name, v)) return Fail("query", e);
    std::printf("%u %s\n", static_cast<unsigned>(type), plat::WideToUtf8(v).c_str());
  } else {
    // Other types are read as bytes and printed as two hex digits each: the bytes de ad in a
    // REG_BINARY value give "3 dead".
    std::vector<BYTE> v;
    if (const DWORD e = key.QueryBinary(name, v)) return Fail("query", e);
    std::printf("%u ", static_cast<unsigned>(type));
    for (BYTE b : v) std::printf("%02x", b);
    std::printf("\n");
  }
  return 0;
}

int Set(plat::Hive hive, const std::wstring& path, const std::wstring& name, const char* kind, const char* value) {
  plat::RegKey key;
  if (const DWORD e = key.Create(hive, path)) return Fail("create", e);
  // An unknown kind leaves this error standing and is reported as a failed set; the key has been
  // created by then.
  DWORD e = ERROR_INVALID_PARAMETER;
  // Base 0 takes the notation from the prefix: "12" is 12, "0x10" is 16 and "010" is 8.
  if (!std::strcmp(kind, "dword")) e = key.SetDword(name, static_cast<DWORD>(std::strtoul(value, nullptr, 0)));
  else if (!std::strcmp(kind, "qword")) e = key.SetQword(name, std::strtoull(value, nullptr, 0));
  else if (!std::strcmp(kind, "sz")) e = key.SetString(name, plat::Utf8ToWide(value));
  return e ? Fail("set", e) : 0;
}

// No RegTransaction surrounds the loop, so other processes can write between two values. An error
// ends the loop and keeps what was written before it; a count of zero just creates the key.
int Fill(plat::Hive hive, const std::wstring& path, const std::wstring& prefix, int count) {
  plat::RegKey key;
  if (const DWORD e = key.Create(hive, path)) return Fail("create", e);
  for (int i = 0; i < count; ++i)
    if (const DWORD e = key.SetDword(prefix + std::to_wstring(i), static_cast<DWORD>(i))) return Fail("set", e);
  return 0;
}

}  // namespace

// Exit code 0 means success, 1 a registry error and 2 wrong usage, which prints nothing.
int main(int argc, char** argv) {
  plat::Hive hive{};
  // The count is tested first, so ParseHive and the conversions below do not read past the
  // arguments given.
  if (argc < 5 || !ParseHive(argv[2], hive)) return 2;
  const std::string command = argv[1];
  const std::wstring path = plat::Utf8ToWide(argv[3]);
  const std::wstring name = plat::Utf8ToWide(argv[4]);
  // The counts include the program name, and each command wants its exact number: 5 for get, 7 for
  // set, 6 for fill.
  if (command == "get" && argc == 5) return Get(hive, path, name);
  if (command == "set" && argc == 7) return Set(hive, path, name, argv[5], argv[6]);
  if (command == "fill" && argc == 6) return Fill(hive, path, name, std::atoi(argv[5]));
  return 2;
}
