// The registry: three hives (current user, local machine, classes), each one SQLite file under
// $VEK_HOME/registry with mode 0600. Keys are backslash paths; values are typed (REG_DWORD,
// REG_QWORD, REG_SZ, REG_EXPAND_SZ, REG_BINARY). Every write is committed before the call returns,
// so other processes (vekc, pins) see it at once; RegTransaction groups many writes into one commit.
// Replaced and deleted values are overwritten in the file, so no old bytes are left behind.
// Key paths and value names compare without regard to ASCII case, as on Windows.
// Not implemented: REG_MULTI_SZ, security descriptors, change notifications.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/base.h"

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD ERROR_BADDB = 1009;           // the hive file is unreadable or damaged
inline constexpr DWORD ERROR_KEY_DELETED = 1018;     // the open key was removed meanwhile
inline constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;  // the value has another type than asked for

// The predefined hive handles of the system's calls; they are never opened or closed.
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));

namespace plat {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine };

// The hive of a predefined handle; empty for any other handle.
std::optional<Hive> HiveOf(HKEY handle);

// The file that holds a hive.
std::filesystem::path HiveFile(Hive hive);

struct RegValueInfo {
  std::wstring name;
  DWORD type = REG_NONE;
  DWORD size = 0;  // bytes as Windows counts them: texts are UTF-16 with their NUL
};

// An open key. Every call returns a Windows error code: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a
// missing key or value, ERROR_MORE_DATA when a value exceeds the size the caller accepts,
// ERROR_UNSUPPORTED_TYPE for a value of another type, ERROR_INVALID_HANDLE on a closed key.
class RegKey {
public:
  RegKey() = default;

  // Opens an existing key.
  [[nodiscard]] DWORD Open(Hive hive, std::wstring_view path);
  // Opens a key, creating it and any missing parent keys.
  [[nodiscard]] DWORD Create(Hive hive, std::wstring_view path);
  void Close() { m_open = false; }
  bool IsOpen() const { return m_open; }
  Hive hive() const { return m_hive; }
  const std::wstring& path() const { return m_path; }

  [[nodiscard]] DWORD QueryInfo(std::wstring_view name, DWORD& type, DWORD& size) const;
  [[nodiscard]] DWORD QueryDword(std::wstring_view name, DWORD& value) const;
  [[nodiscard]] DWORD QueryQword(std::wstring_view name, ULONGLONG& value) const;
  // REG_SZ or REG_EXPAND_SZ (not expanded), at most maxBytes in the Windows count.
  [[nodiscard]] DWORD QueryString(std::wstring_view name, std::wstring& value, DWORD maxBytes = 0xFFFFFFFFu,
                                  DWORD* type = nullptr) const;
  [[nodiscard]] DWORD QueryBinary(std::wstring_view name, std::vector<BYTE>& value,
                                  DWORD maxBytes = 0xFFFFFFFFu) const;

  [[nodiscard]] DWORD SetDword(std::wstring_view name, DWORD value);
  [[nodiscard]] DWORD SetQword(std::wstring_view name, ULONGLONG value);
  [[nodiscard]] DWORD SetString(std::wstring_view name, std::wstring_view value, DWORD type = REG_SZ);
  [[nodiscard]] DWORD SetBinary(std::wstring_view name, std::span<const BYTE> value);
  [[nodiscard]] DWORD DeleteValue(std::wstring_view name);

  // The values of the key, ordered by name.
  [[nodiscard]] DWORD EnumValues(std::vector<RegValueInfo>& values) const;
  // The names of the key's direct subkeys, as they were created, ordered without regard to case.
  [[nodiscard]] DWORD EnumSubkeys(std::vector<std::wstring>& names) const;

  // Writes are durable once their call (or transaction) has returned; this only reports whether the
  // key still exists.
  [[nodiscard]] DWORD Flush() const;

private:
  bool m_open = false;
  Hive m_hive = Hive::CurrentUser;
  std::wstring m_path;
};

// Removes a key with all its subkeys and values. The hive's root cannot be removed.
[[nodiscard]] DWORD RegDeleteTree(Hive hive, std::wstring_view path);
// Removes a key and its values only when it has no subkeys (ERROR_ACCESS_DENIED otherwise).
[[nodiscard]] DWORD RegDeleteKey(Hive hive, std::wstring_view path);

// Groups the writes of one hive into one commit: other processes see all of them or none. While it
// lives, other threads of this process wait for the hive. Transactions opened inside it on the same
// hive join it; if one of them ends without Commit, the whole transaction is rolled back.
class RegTransaction {
public:
  explicit RegTransaction(Hive hive);
  ~RegTransaction();
  RegTransaction(const RegTransaction&) = delete;
  RegTransaction& operator=(const RegTransaction&) = delete;

  // The error of starting the transaction, or ERROR_SUCCESS.
  DWORD status() const { return m_status; }
  [[nodiscard]] DWORD Commit();

private:
  Hive m_hive;
  std::unique_lock<std::recursive_mutex> m_lock;
  DWORD m_status = ERROR_SUCCESS;
  bool m_done = false;
};

// Closes the hive files this process holds open; the next call reopens them (for tests that remove
// the files).
void CloseRegistryHives();

}  // namespace plat
