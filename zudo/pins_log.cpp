/*
 * Writes the setup log and, when a registry value names a file for it, a diagnostic dump of the
 * process list and the browser settings. Text is built as wide strings, turned into UTF-8 and
 * passed to pins::AppendText, which opens and closes the file on each call, so no handle is shared
 * between the steps. The dump goes in order: heading, process list, machine settings, user
 * settings. Failures to write are not passed on to the setup steps.
 */
#include <cstdarg>
#include <memory>
#include <cstdio>
#include <string>

#include "core/system_info.h"
#include "core/time_utils.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"
#include "zudo/pins.h"
#include "zudo/pins_internal.h"

namespace {

// The dump shows that these settings exist, never what they hold.
bool PinsLogIsSecretValue(const std::wstring& name) {
  // A name must match in full, in any letter case: "PASSWORD" is redacted, "Password2" is not. A
  // new setting that holds something private has to be added here, or the dump will print it.
  static constexpr const wchar_t* kSecret[] = {L"REmail", L"PasswordHint", L"Password", L"RPassword"};
  for (const wchar_t* secret : kSecret) {
    const std::wstring s = secret;
    if (s.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < s.size() && same; ++i) same = plat::detail::ToLower(s[i]) == plat::detail::ToLower(name[i]);
    if (same) return true;
  }
  return false;
}

// The text begins with a blank because it is set directly behind the key name in the failure
// lines.
const wchar_t* PinsLogHiveName(plat::Hive hive) {
  switch (hive) {
    case plat::Hive::LocalMachine: return L" in HKEY_LOCAL_MACHINE";
    case plat::Hive::CurrentUser: return L" in HKEY_CURRENT_USER";
    default: return L"";
  }
}

std::string PinsLogNarrow(const std::wstring& text) { return plat::WideToUtf8(text); }

// One key's values, written as plain text.
void DumpRegistryKey(const std::wstring& file, plat::Hive hive, const std::wstring& key) {
  if (file.empty() || key.empty()) return;
  plat::RegKey reg;
  if (reg.Open(hive, key) != ERROR_SUCCESS) {
    pins::AppendText(file, PinsLogNarrow(L"Failure: Key " + key + PinsLogHiveName(hive) + L" could not be opened.\n"));
    return;
  }
  std::vector<plat::RegValueInfo> values;
  // A failed enumeration is treated like an empty key, so both end in the "has no values" line.
  if (reg.EnumValues(values) != ERROR_SUCCESS) values.clear();
  if (values.empty()) {
    pins::AppendText(file, PinsLogNarrow(L"Failure: Key " + key + PinsLogHiveName(hive) + L" has no values.\n"));
    reg.Close();
    return;
  }
  constexpr DWORD kDataBytes = 1024;
  for (const plat::RegValueInfo& info : values) {
    // Values with names of 512 characters or more are left out of the dump without a note.
    if (info.name.size() >= 512) continue;
    std::wstring data;
    // Tested before the type, so the redaction holds whatever type the value has, and its data is
    // not even read.
    if (PinsLogIsSecretValue(info.name)) {
      data = L"<redacted>";
    } else if (info.type == REG_DWORD) {
      DWORD number = 0;
      if (reg.QueryDword(info.name, number) != ERROR_SUCCESS) continue;
      data = std::to_wstring(number);
    } else if (info.type == REG_QWORD) {
      ULONGLONG number = 0;
      if (reg.QueryQword(info.name, number) != ERROR_SUCCESS) continue;
      // The eight bytes in stored (little-endian) order.
      for (int i = 0; i < 8; ++i) {
        if (i) data += L' ';
        // Shifting by 8 * i takes the lowest byte first: 258, which is 0x0102, is written as "02
        // 01 00 00 00 00 00 00".
        data += plat::Format(L"%02x", static_cast<unsigned>((number >> (8 * i)) & 0xFF));
      }
    } else if (info.type == REG_SZ || info.type == REG_EXPAND_SZ) {
      if (info.size > kDataBytes) continue;  // the value does not fit the data buffer
      if (reg.QueryString(info.name, data, kDataBytes) != ERROR_SUCCESS) continue;
    } else {
      std::vector<BYTE> bytes;
      if (reg.QueryBinary(info.name, bytes, kDataBytes) != ERROR_SUCCESS) continue;
      // Read as UTF-16 text up to its first zero character.
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The low byte comes first: the bytes 41 00 42 00 00 00 give "AB". The loop condition
        // drops a single odd byte at the end.
        const wchar_t c = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) break;
        data += c;
      }
    }
    pins::AppendText(file, PinsLogNarrow(L"RegValue: " + info.name + L"\tRegData: " + data) + "\n");
  }
  (void)reg.Flush();
  reg.Close();
}

// The counter's share of the base in percent: 25 of 200 gives 12.5. A base of zero is replaced by
// 1 to avoid dividing by zero, so a zero counter then gives 0.
double PinsLogPercent(ULONGLONG counter, ULONGLONG base) {
  return 100.0 * static_cast<double>(counter) / static_cast<double>(base == 0 ? 1 : base);
}

}  // namespace

namespace pins {

// The file is opened in binary append mode, so earlier content stays and the carriage returns come
// from the loop below alone. Pass lines ending in a plain "\n": a text that already holds "\r\n"
// would get a second "\r".
bool AppendText(const std::wstring& path, std::string_view text) {
  std::FILE* file = std::fopen(plat::NativePath(path).c_str(), "ab");
  if (!file) return false;
  std::string out;
  // The extra 16 bytes leave room for the added carriage returns of a few lines; with more lines
  // the string simply grows.
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  std::fwrite(out.data(), 1, out.size(), file);
  std::fclose(file);
  return true;
}

}  // namespace pins

// The format follows printf rules and the arguments must match it, so variable text such as a path
// belongs in an argument, not in the format. No line end is added; callers put "\n" into the
// format.
void LogLine(const std::wstring& logPath, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring line = plat::FormatV(format, args);
  va_end(args);
  pins::AppendText(logPath, plat::WideToUtf8(line));
}

std::string BuildProcessListText() {
  std::wstring text = L"------[ Process List - Start ]------\n";
  // This heading goes through Format too, which is why a percent sign is written twice to appear
  // once.
  text += plat::Format(
      L"Process ID, CreatingProcessID, Name, Handles, Threads, VBytes, vBytesPeak, PrivateBytes, PageFile, "
      L"PageFilePeak, %% ProcessorTime, %% PrivilegedTime, %% UserTime WorkingSet, WorkingSetPeak, "
      L"PageFaultsPerSec, PoolNonpagedBytes, PoolPagedBytes, PriorityBase ElapsedTime, IODataBytesPerSec, "
      L"IODataOperationsPerSec, IOOtherBytesPerSec, IOOtherOperationsPerSec, IOReadBytesPerSec, "
      L"IOReadOperationsPerSec, IOWriteBytesPerSec, IOWriteOperationsPerSec Caption, Desc\n");
  auto manager = std::make_unique<CSystemProcessManager>();
  // If the refresh fails, the text still has its start line, column heading and end line, with no
  // processes between them.
  if (manager->RefreshProcesses()) {
    for (const auto& [index, record] : manager->GetRecords()) {
      if (!record) continue;
      const CProcessRecord& r = *record;
      text += plat::Format(L"%u %u %s %u %u %I64i %I64i %I64i %I64i %I64i", r.processId, r.creatingProcessId,
                           r.name.GetString(), r.handleCount, r.threadCount, r.virtualBytes, r.virtualBytesPeak,
                           r.privateBytes, r.pageFileBytes, r.pageFileBytesPeak);
      // The three percentages set a process's counter against the manager's figure for the same
      // counter, not against 100.
      text += plat::Format(L" %0.2f %0.2f %0.2f %I64i %I64i %u %u %u %u",
                           PinsLogPercent(r.percentProcessorTime, manager->GetPercentProcessorTime()),
                           PinsLogPercent(r.percentPrivilegedTime, manager->GetPercentPrivilegedTime()),
                           PinsLogPercent(r.percentUserTime, manager->GetPercentUserTime()), r.workingSet,
                           r.workingSetPeak, r.pageFaultsPerSec, r.poolNonpagedBytes, r.poolPagedBytes,
                           r.priorityBase);
      text += plat::Format(L" %I64i %I64i %I64i %I64i %I64i %I64i %I64i %I64i %I64i", r.elapsedTime,
                           r.ioDataBytesPerSec, r.ioDataOperationsPerSec, r.ioOtherBytesPerSec,
                           r.ioOtherOperationsPerSec, r.ioReadBytesPerSec, r.ioReadOperationsPerSec,
                           r.ioWriteBytesPerSec, r.ioWriteOperationsPerSec);
      // The word "Empty" stands in for a missing caption or description so that the column is not
      // blank.
      text += L" " + (r.caption.IsEmpty() ? std::wstring(L"Empty") : r.caption.str());
      text += L" " + (r.description.IsEmpty() ? std::wstring(L"Empty") : r.description.str()) + L"\n";
    }
  }
  manager.reset();
  text += L"------[ Process List - End ]------\n";
  return plat::WideToUtf8(text);
}

// Does nothing unless the debug key can be opened and its DebugFilePath is readable and not empty.
// That is settled before the process list is built, so a normal run does not pay for it.
void DoDumpVekRegistryIfDebug(bool) {
  plat::RegKey key;
  if (key.Open(plat::Hive::LocalMachine, kDebugKey) != ERROR_SUCCESS) return;
  std::wstring path;
  const DWORD read = key.QueryString(L"DebugFilePath", path, 1024);
  key.Close();
  if (read != ERROR_SUCCESS || path.empty()) return;
  // One open for the whole dump: a file that cannot be opened (a missing folder) gets nothing.
  std::FILE* probe = std::fopen(plat::NativePath(path).c_str(), "ab");
  // The probe may create the file, but append mode leaves an older dump in place, and the new one
  // follows it.
  if (!probe) return;
  std::fclose(probe);

  const std::wstring rule = L"---------------------------------------------------------------------------------\n";
  std::wstring head = rule;
  head += plat::Format(L"  Post installation registry settings - %s\n",
                       FormatTimeMs(static_cast<LONGLONG>(GetTimeMs64())).c_str());
  head += rule + L"\n";
  pins::AppendText(path, plat::WideToUtf8(head));
  pins::AppendText(path, BuildProcessListText());
  pins::AppendText(path, plat::WideToUtf8(plat::Format(
                             L"---------------------- LOCAL_MACHINE - %s -----------------\n\n", kBrowserKey)));
  DumpRegistryKey(path, plat::Hive::LocalMachine, kBrowserKey);
  pins::AppendText(path, plat::WideToUtf8(rule + L"\n"));
  pins::AppendText(path, plat::WideToUtf8(plat::Format(
                             L"---------------------- CURRENT_USER - %s ------------------\n\n", kBrowserKey)));
  DumpRegistryKey(path, plat::Hive::CurrentUser, kBrowserKey);
  // The blank lines set this dump apart from one appended later.
  pins::AppendText(path, "\n\n\n\n");
}
