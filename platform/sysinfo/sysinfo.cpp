/*
 * Answers questions about the machine: memory sizes, a fixed system version and the graphics
 * adapters, with two small text helpers for reading files such as those under /proc. An adapter
 * listing copies the source paths under a lock, finds the numbered card folders in sysfs and
 * describes each from the device's small files, with names looked up in a PCI id list. In that
 * listing, missing files give empty texts or zero rather than an error, so a card with little
 * information still appears.
 */
#include "platform/sysinfo/sysinfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/sysinfo/sysinfo_internal.h"
#include "platform/text/convert.h"

namespace fs = std::filesystem;

namespace plat::sysdetail {

// An empty file gives an empty text; nullopt means that it could not be opened or read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  // Files under /proc report a size of 0, so read until the end rather than by size.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Returns the number after "key:" at the start of a line and ignores a unit behind it:
// "MemAvailable:  2048 kB" gives 2048. The caller scales it.
std::optional<std::uint64_t> FindKeyNumber(const std::string& text, const std::string& key) {
  const std::string needle = key + ":";
  std::size_t pos = 0;
  while ((pos = text.find(needle, pos)) != std::string::npos) {
    // Keeps "Cached" from matching inside "SwapCached:".
    if (pos == 0 || text[pos - 1] == '\n') {
      const char* start = text.c_str() + pos + needle.size();
      while (*start == ' ' || *start == '\t') ++start;
      // Also turns away a minus sign, which strtoull would wrap into a huge value.
      if (*start < '0' || *start > '9') return std::nullopt;
      return std::strtoull(start, nullptr, 10);
    }
    pos += needle.size();
  }
  return std::nullopt;
}

}  // namespace plat::sysdetail

namespace plat {

using sysdetail::ReadSmallFile;

// The answer is 10.0 whatever kernel is running.
void GetSystemVersion(DWORD& major, DWORD& minor) {
  major = 10;
  minor = 0;
}

// ---- memory ----

bool GetMemoryStatus(MemoryStatus& status) {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return false;
  // The counts are in multiples of mem_unit bytes; a unit of 0 is taken as plain bytes.
  const std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  status.totalPhysical = static_cast<std::uint64_t>(info.totalram) * unit;
  status.availablePhysical = static_cast<std::uint64_t>(info.freeram + info.bufferram) * unit;
  // The kernel's own estimate also counts reclaimable caches; older kernels lack it.
  if (auto meminfo = ReadSmallFile("/proc/meminfo"))
    if (auto kb = sysdetail::FindKeyNumber(*meminfo, "MemAvailable")) status.availablePhysical = *kb * 1024;
  return status.totalPhysical > 0;
}

// ---- graphics adapters ----

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Override paths shared between threads; an empty path means the built-in choice.
struct HardwareSources {
  std::mutex lock;
  std::string sysRoot;
  std::string pciIds;
};

HardwareSources& Sources() {
  static HardwareSources sources;
  return sources;
}

std::string Trimmed(std::string text) {
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  return text;
}

// A missing file and a blank one look the same to callers: empty.
std::string ReadTrimmed(const fs::path& path) {
  auto text = ReadSmallFile(path.string());
  return text ? Trimmed(*text) : std::string();
}

// A sysfs number such as "0x1002"; nothing when the file is missing or holds no hex number.
std::optional<unsigned long> ReadHex(const fs::path& path) {
  const std::string text = ReadTrimmed(path);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  // The whole text must be a number: "0x1002" gives 4098, "0x10zz" gives nothing.
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

std::string DriverOf(const fs::path& device) {
  std::istringstream uevent(ReadTrimmed(device / "uevent"));
  for (std::string line; std::getline(uevent, line);)
    if (line.rfind("DRIVER=", 0) == 0) return line.substr(7);
  return {};
}

std::string DriverVersionOf(const std::string& sysRoot, const std::string& driver) {
  if (driver.empty()) return {};
  std::string version = ReadTrimmed(fs::path(sysRoot) / "module" / driver / "version");
  if (!version.empty()) return version;
  // A driver of the kernel's own tree carries the kernel's version.
  struct utsname names {};
  return uname(&names) == 0 ? names.release : std::string();
}

// The card's own count where the driver reports one, else the largest prefetchable memory
// window of the device, which is where a card shows its memory to the processor.
std::uint64_t MemoryOf(const fs::path& device) {
  const std::string vram = ReadTrimmed(device / "mem_info_vram_total");
  if (!vram.empty() && std::all_of(vram.begin(), vram.end(), IsDigit)) return std::strtoull(vram.c_str(), nullptr, 10);
  constexpr unsigned long long kMemory = 0x200, kPrefetch = 0x2000;
  std::uint64_t largest = 0;
  std::istringstream resources(ReadTrimmed(device / "resource"));
  for (std::string line; std::getline(resources, line);) {
    unsigned long long start = 0, end = 0, flags = 0;
    if (std::sscanf(line.c_str(), "%llx %llx %llx", &start, &end, &flags) != 3) continue;
    // Skips unassigned windows and those that are not prefetchable memory, such as I/O port
    // ranges.
    if (start == 0 || end < start || (flags & kMemory) == 0 || (flags & kPrefetch) == 0) continue;
    // The end address is inclusive: e0000000 to efffffff gives 10000000 hex, 268435456 bytes.
    largest = std::max<std::uint64_t>(largest, end - start + 1);
  }
  return largest;
}

// The maker's and the device's names from a PCI id list: vendor lines "vvvv  name", device lines
// "\tdddd  name" below them.
void LookUpPciNames(const std::string& pciIds, unsigned long vendor, unsigned long device, std::string& vendorName,
                    std::string& deviceName) {
  std::ifstream in(pciIds);
  if (!in) return;
  char vendorKey[8], deviceKey[8];
  std::snprintf(vendorKey, sizeof vendorKey, "%04lx", vendor & 0xFFFF);
  std::snprintf(deviceKey, sizeof deviceKey, "%04lx", device & 0xFFFF);
  bool inVendor = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '\t') {
      if (inVendor) return;  // the vendor's block ended without the device
      // Four id digits, two blanks and at least one character of name make 7 characters.
      if (line.compare(0, 4, vendorKey) == 0 && line.size() > 6 && line[4] == ' ') {
        vendorName = Trimmed(line.substr(5));
        inVendor = true;
      }
      continue;
    }
    // A second tab marks a subsystem line, which belongs to the device above it and is passed
    // over.
    if (inVendor && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, deviceKey) == 0 && line[5] == ' ') {
      deviceName = Trimmed(line.substr(6));
      return;
    }
  }
}

VideoAdapter DescribeCard(const fs::path& device, const std::string& sysRoot, const std::string& pciIds) {
  VideoAdapter adapter;
  const std::string driver = DriverOf(device);
  adapter.infSection = Utf8ToWide(driver);
  adapter.driverVersion = Utf8ToWide(DriverVersionOf(sysRoot, driver));
  adapter.memoryBytes = MemoryOf(device);

  const auto vendor = ReadHex(device / "vendor");
  const auto id = ReadHex(device / "device");
  if (!vendor || !id) return adapter;  // not a PCI device: no id to show, no names to look up
  char text[80];
  std::string pnp;
  // The masks keep each id at four digits: vendor 0x1002 and device 0x73BF give
  // PCI\VEN_1002&DEV_73BF.
  std::snprintf(text, sizeof text, "PCI\\VEN_%04lX&DEV_%04lX", *vendor & 0xFFFF, *id & 0xFFFF);
  pnp = text;
  const auto subVendor = ReadHex(device / "subsystem_vendor");
  const auto subDevice = ReadHex(device / "subsystem_device");
  if (subVendor && subDevice) {
    // The device comes before the vendor here: 0x0511 of vendor 0x1043 gives &SUBSYS_05111043.
    std::snprintf(text, sizeof text, "&SUBSYS_%04lX%04lX", *subDevice & 0xFFFF, *subVendor & 0xFFFF);
    pnp += text;
  }
  if (const auto revision = ReadHex(device / "revision")) {
    std::snprintf(text, sizeof text, "&REV_%02lX", *revision & 0xFF);
    pnp += text;
  }
  adapter.pnpDeviceId = Utf8ToWide(pnp);

  std::string vendorName, deviceName;
  LookUpPciNames(pciIds, *vendor, *id, vendorName, deviceName);
  adapter.adapterCompatibility = Utf8ToWide(vendorName);
  adapter.name = Utf8ToWide(deviceName);
  return adapter;
}

}  // namespace

// Empty strings restore the defaults; the change applies from the next listing on.
void SetHardwareSourcesForTesting(const std::string& sysRoot, const std::string& pciIds) {
  HardwareSources& sources = Sources();
  std::scoped_lock hold(sources.lock);
  sources.sysRoot = sysRoot;
  sources.pciIds = pciIds;
}

std::vector<VideoAdapter> ListVideoAdapters() {
  std::string sysRoot = "/sys", pciIds;
  {
    // The paths are copied so that the slow file reads run without the lock.
    HardwareSources& sources = Sources();
    std::scoped_lock hold(sources.lock);
    if (!sources.sysRoot.empty()) sysRoot = sources.sysRoot;
    pciIds = sources.pciIds;
  }
  // If neither list exists, the path stays empty and the adapters come without names.
  if (pciIds.empty()) {
    for (const char* candidate : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"})
      if (fs::exists(candidate)) {
        pciIds = candidate;
        break;
      }
  }

  // "card<N>" entries only: render nodes and connectors name the same devices again.
  std::vector<std::pair<unsigned long, fs::path>> cards;
  std::error_code error;
  // With the error code, a missing drm folder gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator(fs::path(sysRoot) / "class" / "drm", error)) {
    const std::string name = entry.path().filename().string();
    // A bare "card" must go here, as the digit test below passes on an empty rest.
    if (name.size() <= 4 || name.compare(0, 4, "card") != 0) continue;
    if (!std::all_of(name.begin() + 4, name.end(), IsDigit)) continue;
    // Kept with its number so that card2 sorts before card10; as text the order would be reversed.
    cards.emplace_back(std::strtoul(name.c_str() + 4, nullptr, 10), entry.path() / "device");
  }
  std::sort(cards.begin(), cards.end());

  std::vector<VideoAdapter> adapters;
  // Entries whose device link does not lead to a folder are left out.
  for (const auto& [number, device] : cards)
    if (fs::is_directory(device, error)) adapters.push_back(DescribeCard(device, sysRoot, pciIds));
  return adapters;
}

}  // namespace plat
