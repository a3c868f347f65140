/*
 * Turns the raw float settings into the typed values of CAppliedSettings and keeps the
 * process-wide copies of these and of the temporary file paths. ConvertSettings reads only its
 * arguments and returns a new object, so a caller must store the result in AppliedSettings itself
 * for others to see it. Derived values build on fields converted a few lines earlier, which makes
 * the order of the assignments matter.
 */
#include "controller/system/applied_settings.h"

#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "platform/fs/fs.h"

// Separate from CAppliedSettings::speedLevel: the conversion does not write it, so whoever applies
// settings has to keep the two in step.
int SpeedLevel = 1;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr ULONGLONG kMiB = 1048576ULL;
constexpr float kSpeedTable[4] = {0.5f, 1.0f, 1.25f, 1.5f};

// A channel outside 0 to 255 would spill into its neighbours: it is taken as the nearer end.
DWORD Channel(float value) { return static_cast<DWORD>(std::clamp(static_cast<int>(value), 0, 255)); }

// Green and blue are read from the two ids after red, so the three ids of a colour must stay
// consecutive. 255, 128 and 0 give 0xFFFF8000, with the top byte fixed to opaque.
DWORD PackColour(const CVekSettings& s, int red) {
  return 0xFF000000u | Channel(s.GetValue(red)) << 16 | Channel(s.GetValue(red + 1)) << 8 | Channel(s.GetValue(red + 2));
}

// Goes through int, which cuts the fraction towards zero: 10.9 becomes 10.
std::int16_t Short(float value) { return static_cast<std::int16_t>(static_cast<int>(value)); }

}  // namespace

CAppliedSettings& AppliedSettings() {
  static CAppliedSettings values;
  return values;
}

// The clamp keeps the index inside the four entries: level 7 gives 1.5 and level -1 gives 0.5.
float MoveSpeedOfLevel(int level) { return kSpeedTable[std::clamp(level, 0, 3)]; }

CAppliedSettings ConvertSettings(const CVekSettings& s, ULONGLONG physicalMemoryKB, float processorMHz) {
  CAppliedSettings a;
  a.fieldOfView = a.viewFieldOfView = s.GetValue(VS_FOV) * kDegreesToRadians;
  a.aspectRatio = s.GetValue(VS_AspectRatio);
  a.cameraHeight = s.GetValue(VS_CameraHeight);
  a.distanceOffQuads = s.GetValue(VS_DistanceOffQuads);
  a.urlTimeOut = s.GetValue(VS_URLTimeOut);
  a.queueUpdateFrequency = s.GetValue(VS_QueueUpdateFrequency);
  a.userAutoFocusMovementSpeed = s.GetValue(VS_UserAutoFocusMovementSpeed);
  a.taxiMoveSpeed = s.GetValue(VS_TaxiMoveSpeed);
  a.texturePoolUpdate = s.GetValue(VS_TexturePoolUpdate);
  a.distanceToViewQuads = s.GetValue(VS_DistanceToViewQuads);
  a.fogStart = s.GetValue(VS_FogStart);
  a.fogEnd = s.GetValue(VS_FogEnd);
  a.cappingSleep = static_cast<int>(s.GetValue(VS_CappingSleep));
  a.cappingSleepCount = static_cast<int>(s.GetValue(VS_CappingSleepCount));
  a.thumbnailLevel = static_cast<int>(s.GetValue(VS_ThumbnailLevel));
  a.mhzPerSource = static_cast<int>(s.GetValue(VS_MhzPerSource));
  a.xs = static_cast<int>(s.GetValue(VS_Xs));
  // A cap of 0 means no cap, not an infinite frame time.
  const float maxFps = s.GetValue(VS_CappingMaxFPS);
  // A cap of 50 frames gives 0.02 seconds.
  a.secondsPerFrame = maxFps > 0.0f ? 1.0f / maxFps : 0.0f;
  // Flags are on only at exactly 1; any other number, such as 2, counts as off.
  a.tryMultiSample2 = s.GetValue(VS_TryMultiSample2) == 1.0f;
  a.xa = s.GetValue(VS_Xa) == 1.0f;
  a.autoSetCacheSizeLimit = s.GetValue(VS_AutoSetCacheSizeLimit) == 1.0f;
  a.useThreadDXLoad = s.GetValue(VS_UseThreadDXLoad) == 1.0f;
  a.gradFogBuildingsOnHeight = s.GetValue(VS_GradFogBuildingsOnHeight) == 1.0f;
  a.smallMapStaticRotate = s.GetValue(VS_SmallMapStaticRotate) == 1.0f;
  a.compressedTextures = s.GetValue(VS_CompressedTextures) == 1.0f;
  a.insetMapScaleStart = s.GetValue(VS_InsetMapScaleStart);
  a.skyColour = PackColour(s, VS_SkyRed);
  a.groundColour = PackColour(s, VS_GroundRed);
  a.fogColour = PackColour(s, VS_FogRed);
  a.generateDistanceRadius = s.GetValue(VS_GenerateDistanceRadius);
  a.generateDistanceRadiusOuter = a.generateDistanceRadius + 2.0f;
  a.farPlane = s.GetValue(VS_FarPlane);
  a.farPlaneOuter = a.farPlane + 3.0f;
  // Clamped here as well, so the stored level is one the table really has and agrees with
  // moveSpeed.
  a.speedLevel = std::clamp(static_cast<int>(s.GetValue(VS_UserMoveSpeed)), 0, 3);
  a.moveSpeed = MoveSpeedOfLevel(a.speedLevel);
  a.strafeSpeed = s.GetValue(VS_UserStrafeSpeed);
  a.turnSpeed = s.GetValue(VS_UserTurnSpeed) * kDegreesToRadians;
  // Takes the turn speed already in radians: 90 degrees give about 1.571, and the button gets
  // about 1.414.
  a.buttonTurnSpeed = a.turnSpeed * 0.9f;
  a.buttonMoveSpeed = a.moveSpeed * 0.9f;
  a.smallMapX = Short(s.GetValue(VS_SmallMapStartX));
  a.smallMapY = Short(s.GetValue(VS_SmallMapStartY));
  a.smallMapWidth = Short(s.GetValue(VS_SmallMapWidth));
  a.smallMapHeight = Short(s.GetValue(VS_SmallMapHeight));
  // Half the width is an integer division: x 10 and width 101 give 60. The sum is an int and is
  // narrowed back.
  a.smallMapCentreX = static_cast<std::int16_t>(a.smallMapX + a.smallMapWidth / 2);
  a.smallMapCentreY = static_cast<std::int16_t>(a.smallMapY + a.smallMapHeight / 2);
  a.smallMapClipWidth = Short(s.GetValue(VS_SmallMapClipWidth));
  a.smallMapClipHeight = Short(s.GetValue(VS_SmallMapClipHeight));
  const int graphics = static_cast<int>(s.GetValue(VS_GFXSetting));
  // 100 is stored as 16; other values pass unchanged.
  a.graphicsQuality = static_cast<std::uint16_t>(graphics == 100 ? 16 : graphics);
  const int network = static_cast<int>(s.GetValue(VS_NetworkProcessing));
  // 100 asks for the automatic level. Up to 500000 KB of memory give 1 whatever the processor;
  // above that, 1700 MHz or more gives 3 and less gives 2. So 1000000 KB at 1600 MHz gives 2.
  if (network == 100)
    a.networkProcessing = physicalMemoryKB <= 500000 ? 1 : processorMHz >= 1700.0f ? 3 : 2;
  else
    a.networkProcessing = static_cast<std::uint16_t>(network);
  // Negative sizes become 0 first, since converting a negative float to an unsigned type is
  // undefined. The fraction is cut before multiplying: 64.5 gives 67108864 bytes.
  a.cacheSizeLimitBytes = static_cast<ULONGLONG>(std::max(0.0f, s.GetValue(VS_CacheSizeLimit))) * kMiB;
  a.cacheSizeReductionBytes = static_cast<ULONGLONG>(std::max(0.0f, s.GetValue(VS_CacheSizeReduction))) * kMiB;
  // Read as 64 bits, because a float cannot hold a large integer exactly.
  a.timestampDiffServerToClient = s.GetValue64(VS_TimestampDiffServerToClient);
  return a;
}

CTempFilePaths& TempFilePaths() {
  static CTempFilePaths paths;
  return paths;
}

void ResetTempFilePaths(const std::wstring& cacheFolder, bool withFont) {
  CTempFilePaths& paths = TempFilePaths();
  // Without the flag an earlier font path stays as it was.
  if (withFont) paths.textureFont = plat::JoinPath(cacheFolder, L"temptexturefont");
  paths.texture = plat::JoinPath(cacheFolder, L"temp.dds");
  paths.bitmap1 = plat::JoinPath(cacheFolder, L"tlw1.bmp");
  paths.bitmap2 = plat::JoinPath(cacheFolder, L"tlw2.bmp");
  // The paths are already set at this point; without a cache folder only the deletion is skipped.
  if (cacheFolder.empty()) return;
  (void)plat::DeleteFile(paths.bitmap1);
  (void)plat::DeleteFile(paths.bitmap2);
}
