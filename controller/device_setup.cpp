// Device set-up, capabilities and quality levels of the main controller.
#include <sys/statvfs.h>

#include <filesystem>
#include <system_error>

#include "city/world.h"
#include "controller/controller_host.h"
#include "controller/controller_messages.h"
#include "controller/main_controller.h"
#include "controller/system/applied_settings.h"
#include "controller/system/system_work.h"
#include "core/settings.h"
#include "core/system_info.h"
#include "engine/d3d_app.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "engine/particles.h"
#include "net/texture_cache.h"
#include "platform/text/convert.h"
#include "webview/thread_context.h"

namespace {

constexpr ULONGLONG kMiB = 1048576ULL;

// Indexed by graphics level 0 to 15, so each row needs sixteen entries. At no level does the
// compressed row fall below the plain one: level 6 gives 8 against 6.
constexpr int kXtCompressed[16] = {3, 3, 3, 5, 5, 6, 8, 8, 9, 9, 9, 9, 9, 11, 14, 20};
constexpr int kXtPlain[16] = {3, 3, 3, 3, 3, 5, 6, 6, 7, 7, 7, 8, 8, 9, 12, 16};
// These values fall as the level rises, from 5 to 3. The two rows differ only at levels 1 and 2,
// where compressed textures already get 4 and plain ones still 5.
constexpr int kThumbnailCompressed[16] = {5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3};
constexpr int kThumbnailPlain[16] = {5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3};
// Indexed by network level 0 to 9. The row does not rise to its end: level 7 gives 8, while levels
// 8 and 9 drop back to 7.
constexpr int kXs[10] = {1, 2, 3, 4, 5, 6, 7, 8, 7, 7};

// One step of the automatic cache sizing, all in bytes. A row applies when cached bytes plus free
// disk space exceed its threshold.
struct AutoCacheRow {
  ULONGLONG threshold;
  ULONGLONG sizeLimit;
  ULONGLONG reduction;
};
// Must stay sorted from the largest threshold down, because AutoCacheLimits takes the first row
// below the total. With the smallest row first, a large disk would get that row's 200,000,000 byte
// limit.
constexpr AutoCacheRow kAutoCacheRows[] = {
    {3'200'000'000ULL, 2'400'000'000ULL, 80'000'000ULL}, {2'400'000'000ULL, 1'600'000'000ULL, 64'000'000ULL},
    {1'600'000'000ULL, 800'000'000ULL, 48'000'000ULL},   {800'000'000ULL, 400'000'000ULL, 32'000'000ULL},
    {400'000'000ULL, 200'000'000ULL, 20'000'000ULL},
};

// Keeps an out-of-range level inside the sixteen-entry tables: -1 reads entry 0 and 20 reads entry
// 15.
int ClampLevel(int level) { return level < 0 ? 0 : (level > 15 ? 15 : level); }

// An empty folder stays empty; adding a slash to it would name the root of the file system.
std::wstring WithSlash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder.push_back(L'/');
  return folder;
}

}  // namespace

// Takes kilobytes. The tests work inward from both ends, so 9 is what remains for 64001 to 128000:
// 65536 gives 9, 131072 gives 12, and 0, an unknown size, gives 1.
int CMainController::GraphicsLevelForVideoMemory(ULONGLONG kb) {
  if (kb >= 256001) return 14;
  if (kb >= 196001) return 13;
  if (kb >= 128001) return 12;
  if (kb < 32001) return 1;
  if (kb < 64001) return 5;
  return 9;
}

int CMainController::XtForLevel(int level, bool compressed) {
  return (compressed ? kXtCompressed : kXtPlain)[ClampLevel(level)];
}

int CMainController::ThumbnailLevelForLevel(int level, bool compressed) {
  return (compressed ? kThumbnailCompressed : kThumbnailPlain)[ClampLevel(level)];
}

int CMainController::XsForNetworkLevel(int level) { return kXs[level < 0 ? 0 : (level > 9 ? 9 : level)]; }

// Sizes the cache by what it could occupy: bytes it already holds count together with the free
// space, so a filling cache does not lower its own limit. With 100,000,000 cached and
// 1,000,000,000 free, the total of 1,100,000,000 passes the 800,000,000 row and the limit becomes
// 400,000,000.
void CMainController::AutoCacheLimits(ULONGLONG cachedBytes, ULONGLONG freeDiskBytes, ULONGLONG* sizeLimit,
                                      ULONGLONG* reduction) {
  const ULONGLONG total = cachedBytes + freeDiskBytes;
  for (const AutoCacheRow& row : kAutoCacheRows) {
    // The comparison is strict: a total of exactly 400,000,000 matches no row and takes the limit
    // computed after the loop.
    if (row.threshold < total) {
      *sizeLimit = row.sizeLimit;
      *reduction = row.reduction;
      return;
    }
  }
  *sizeLimit = cachedBytes + freeDiskBytes / 2;
  *reduction = cachedBytes + freeDiskBytes / 8;
}

HRESULT CMainController::RestoreDeviceObjects(IDirect3DDevice8* device, const wchar_t*) {
  m_device = device;
  C3DWorld* world = C3DWorld::GetInstance();
  world->SetDevice(device);
  if (m_firstDeviceInitPending) {
    // Cleared before the work starts, so the one-time set-up is not repeated on a later restore
    // even if it fails.
    m_firstDeviceInitPending = 0;
    return InitDeviceObjectsOnce(device);
  }
  SetUpTextureCache();
  controller::TheHost().ResetInterfaceLayer();
  world->GetRenderQueue().SortLayers();
  const HRESULT result =
      world->RestoreDeviceObjects(controller::TheHost().GraphNotifyWindow(), device);
  // The particle system holds a plain pointer to its material, so it is looked up again once the
  // world has restored its objects. The old pointer stays when the manager, the particle system or
  // the texture is missing.
  if (InCity) {
    m_deviceFlags |= 2;
    constexpr std::uint32_t kParticleTexture = 18;
    C3DMaterial* texture = nullptr;
    if (C3DMaterialManager* materials = world->GetMaterialManagers().GetManager(0);
        materials && m_particleSystem && materials->Get(kParticleTexture, &texture))
      m_particleSystem->m_material = texture;
    DoCreateUserInterfacePanels();
    controller::TheHost().ShowMovementButtons(true);
  }
  m_deviceObjectsValid = 1;
  return result;
}

// The order matters: the capabilities must be read before the display check and the
// compressed-texture choice use them, and the memory detection must set the levels before
// ApplyGraphicsLevel turns them into settings.
HRESULT CMainController::InitDeviceObjectsOnce(IDirect3DDevice8* device) {
  C3DWorld* world = C3DWorld::GetInstance();
  HWND window = controller::TheHost().GraphNotifyWindow();
  // The machine's description (cache disk, names, processor) for the system dialog and the levels.
  DoCollectSystemInfo(CVekSettings::GetInstance()->GetText(VS_CacheFolder));
  ReadDeviceCaps(device);
  m_pointSizeSupported = m_caps.pointSize;
  // An unsuitable display asks the program to quit but still restores the world's objects and
  // returns that result. Level detection and the cache limits are skipped.
  if (!CheckDisplayRequirements()) {
    SetApplicationExitFlag(true);
    controller::TheHost().SetQuit(true);
    return world->RestoreDeviceObjects(window, device);
  }
  // Runs while the first-run mark is set and stores the answer as a setting. A format index
  // outside 0 to 4 falls back to 0, the DXT1 entry that ReadDeviceCaps fills.
  if (m_levels.firstRunTextureCheckPending) {
    const int format = m_levels.compressedFormatIndex < 0 || m_levels.compressedFormatIndex > 4
                           ? 0
                           : m_levels.compressedFormatIndex;
    const bool compressed = m_caps.compressedFormats[static_cast<std::size_t>(format)] != 0;
    m_levels.compressedTextures = compressed ? 1 : 0;
    CVekSettings::GetInstance()->SetValue(VS_CompressedTextures, compressed ? 1.0f : 0.0f);
    m_levels.firstRunTextureCheckPending = false;
  }
  DetectVideoMemory();
  // With this setting at zero, the stored quality settings are left as they are.
  if (CVekSettings::GetInstance()->GetValue(VS_Xa) != 0.0f) ApplyGraphicsLevel();
  DoResetCityCacheLimits();
  ResetGenerationRadius();
  ResetPageGeneration(true);
  if (FAILED(world->RestoreDeviceObjects(window, device))) return E_FAIL;
  m_deviceFlags |= 1;
  m_deviceObjectsValid = 1;
  world->GetRenderQueue().SortLayers();
  return S_OK;
}

// The values are reset first, so a null device or a failed query leaves the defaults instead of
// those of an earlier device.
void CMainController::ReadDeviceCaps(IDirect3DDevice8* device) {
  m_caps = CDeviceCapsValues();
  if (device == nullptr) return;
  D3DCAPS8 caps;
  if (FAILED(device->GetDeviceCaps(&caps))) return;
  D3DDISPLAYMODE mode{};
  (void)device->GetDisplayMode(&mode);
  // The position in this list is the index into textureFilters; reordering it changes what a
  // reader of that array sees.
  const DWORD filterBits[10] = {0x1000000, 0x2000000, 0x4000000, 0x8000000, 0x10000000,
                                0x100,     0x200,     0x400,     0x10000,   0x20000};
  for (std::size_t i = 0; i < 10; ++i) m_caps.textureFilters[i] = (caps.TextureFilterCaps & filterBits[i]) ? 1 : 0;
  IDirect3D8* d3d = nullptr;
  // GetDirect3D adds a reference to the interface, which the Release after the loop gives back.
  // Each format is tested as a texture under the current display mode.
  if (SUCCEEDED(device->GetDirect3D(&d3d)) && d3d != nullptr) {
    const D3DFORMAT formats[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    for (std::size_t i = 0; i < 5; ++i)
      m_caps.compressedFormats[i] = SUCCEEDED(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format,
                                                                     0, D3DRTYPE_TEXTURE, formats[i]))
                                        ? 1
                                        : 0;
    d3d->Release();
  }
  m_caps.maxTextureWidth = static_cast<int>(caps.MaxTextureWidth);
  m_caps.maxTextureHeight = static_cast<int>(caps.MaxTextureHeight);
  m_caps.canManageResources = (caps.Caps2 & D3DCAPS2_CANMANAGERESOURCE) ? 1 : 0;
  m_caps.textureMemory[0] = (caps.DevCaps & 0x1000) ? 1 : 0;
  m_caps.textureMemory[1] = (caps.DevCaps & 0x200) ? 1 : 0;
  m_caps.textureMemory[2] = (caps.DevCaps & 0x100) ? 1 : 0;
  m_caps.vertexShaderVersion = caps.VertexShaderVersion;
  m_caps.pixelShaderVersion = caps.PixelShaderVersion;
  m_caps.srcBlendCaps = caps.SrcBlendCaps;
  m_caps.destBlendCaps = caps.DestBlendCaps;
  m_caps.pointSize = (caps.FVFCaps & D3DFVFCAPS_PSIZE) ? 1 : 0;
}

// Runs once per set of levels, and a call without a device does not use up that one run. If the
// adapter query cannot connect, the size stays 0 and the level becomes 1.
void CMainController::DetectVideoMemory() {
  if (m_levels.detectionDone || m_device == nullptr) return;
  m_levels.detectionDone = true;
  CWMIVideoInfo video;
  ULONGLONG bytes = 0;
  if (video.Connect()) bytes = video.GetAdapterRAM();
  video.Release();
  m_levels.videoMemoryKB = bytes / 1024;
  CSystemInfoValues& info = GetSystemInfoValues();
  info.videoMemoryKB = m_levels.videoMemoryKB;
  int level = GraphicsLevelForVideoMemory(m_levels.videoMemoryKB);
  if (info.totalPhysicalKB == 0) DoUpdateMemoryStatus();
  // In kilobytes, so a machine with 262144 (256 MB) passes. Below the mark fewer generator slots
  // are set and the level is held to 5: 14 or 9 becomes 5, while 1 stays 1.
  if (info.totalPhysicalKB > 259999) {
    controller::TheHost().SetGeneratorSlots(5, 8);
  } else {
    controller::TheHost().SetGeneratorSlots(3, 3);
    if (level != 1) level = 5;
  }
  m_levels.detectedLevel = level;
  // The applied levels, where "automatic" (100) has become "detect" (16) and the machine's
  // network level.
  const CAppliedSettings& applied = AppliedSettings();
  m_levels.graphicsLevel = applied.graphicsQuality;
  // A level chosen in the settings wins over the detected one, which remains available in
  // detectedLevel.
  if (m_levels.graphicsLevel == CGraphicsLevels::kDetect) m_levels.graphicsLevel = level;
  m_levels.networkLevel = applied.networkProcessing;
  if (m_levels.networkLevel == 8) m_levels.networkLevel = 2;
}

// Reads the levels DetectVideoMemory has set. Graphics level 9 with compressed textures and
// network level 2 store 9, thumbnail level 4 and 3.
void CMainController::ApplyGraphicsLevel() {
  const bool compressed = m_levels.compressedTextures != 0;
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_Xt, static_cast<float>(XtForLevel(m_levels.graphicsLevel, compressed)));
  m_levels.thumbnailLevel = ThumbnailLevelForLevel(m_levels.graphicsLevel, compressed);
  settings->SetValue(VS_ThumbnailLevel, static_cast<float>(m_levels.thumbnailLevel));
  const float xs = static_cast<float>(XsForNetworkLevel(m_levels.networkLevel));
  settings->SetValue(VS_Xs, xs);
  controller::TheHost().SetCityXs(xs);
}

// The free space has to be measured before the limits are set, since AutoSizeTextureCache reads it
// from the system values.
void CMainController::SetUpTextureCache() {
  CVekSettings* settings = CVekSettings::GetInstance();
  const CString cacheFolder = settings->GetText(VS_CacheFolder);
  TextureCache* cache = TextureCache::GetInstance();
  bool created = false;
  if (!cacheFolder.IsEmpty() && cache->Open(cacheFolder, created) && created)
    (void)cache->ImportOrClear(controller::TheHost().MainWindow());
  SetTextureTempFolder(cacheFolder.GetString());
  Context<ThreadContext>* folders = Context<ThreadContext>::GetInstance();
  folders->rootPath = cacheFolder.str();
  folders->webviewPath = settings->GetText(VS_ProgramFolder).str();

  // The free space of the cache's disk, which the automatic limits read.
  struct statvfs disk {};
  // Blocks times block size, shifted to kilobytes: 1,000,000 blocks of 4096 bytes give 4,000,000.
  // If the call fails, the earlier figure stays.
  if (!cacheFolder.IsEmpty() && ::statvfs(plat::WideToUtf8(cacheFolder.str()).c_str(), &disk) == 0)
    GetSystemInfoValues().freeDiskKB =
        (static_cast<ULONGLONG>(disk.f_bavail) * static_cast<ULONGLONG>(disk.f_frsize)) >> 10;

  if (settings->GetValue(VS_AutoSetCacheSizeLimit) != 0.0f) {
    AutoSizeTextureCache();
  } else {
    // The manual limits are stored in mebibytes and the cache takes bytes.
    cache->SetSizeBound(static_cast<ULONGLONG>(settings->GetValue(VS_CacheSizeLimit)) * kMiB);
    cache->SetReduction(static_cast<ULONGLONG>(settings->GetValue(VS_CacheSizeReduction)) * kMiB);
  }

  if (!cacheFolder.IsEmpty()) {
    const std::wstring folder = WithSlash(cacheFolder.str());
    // Passing an error code keeps a missing or locked file from throwing.
    std::error_code error;
    std::filesystem::remove(plat::WideToUtf8(folder + L"tlw1.bmp"), error);
    std::filesystem::remove(plat::WideToUtf8(folder + L"tlw2.bmp"), error);
  }
}

void CMainController::AutoSizeTextureCache() {
  TextureCache* cache = TextureCache::GetInstance();
  ULONGLONG limit = 0, reduction = 0;
  AutoCacheLimits(cache->GetTotalSize(false), GetSystemInfoValues().freeDiskKB * 1024ULL, &limit, &reduction);
  cache->SetSizeBound(limit);
  cache->SetReduction(reduction);
}
