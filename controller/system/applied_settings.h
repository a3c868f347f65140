// The loaded settings converted once into the values the engine, the view and the controller read
// every frame: angles in radians, frame rate as seconds per frame, flags as booleans, colours
// packed, sizes in bytes. Converting happens at start-up and whenever Preferences change them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/base.h"

class CVekSettings;

// The movement speed step 0 to 3 (the toolbar's and the speed keys' level).
extern int SpeedLevel;

struct CAppliedSettings {
  float fieldOfView = 0.7853982f;  // radians
  float viewFieldOfView = 0.7853982f;
  float aspectRatio = 0.0f;
  float cameraHeight = 0.0f;
  float distanceOffQuads = 0.0f;
  float urlTimeOut = 0.0f;
  float queueUpdateFrequency = 0.0f;
  float userAutoFocusMovementSpeed = 0.0f;
  float taxiMoveSpeed = 0.0f;
  float texturePoolUpdate = 0.0f;
  float distanceToViewQuads = 0.0f;
  float fogStart = 0.0f;
  float fogEnd = 0.0f;
  int cappingSleep = 0;
  int cappingSleepCount = 0;
  int thumbnailLevel = 0;
  int mhzPerSource = 0;
  int xs = 0;
  float secondsPerFrame = 0.0f;  // 0 when the frame cap is 0
  bool tryMultiSample2 = false;
  bool xa = false;
  bool autoSetCacheSizeLimit = false;
  bool useThreadDXLoad = false;
  bool gradFogBuildingsOnHeight = false;
  bool smallMapStaticRotate = false;
  bool compressedTextures = false;
  float insetMapScaleStart = 0.0f;
  DWORD skyColour = 0;
  DWORD groundColour = 0;
  DWORD fogColour = 0;
  float generateDistanceRadius = 0.0f;
  float generateDistanceRadiusOuter = 0.0f;  // the radius + 2
  float farPlane = 0.0f;
  float farPlaneOuter = 0.0f;  // the far plane + 3
  int speedLevel = 1;
  float moveSpeed = 1.0f;
  float strafeSpeed = 0.0f;
  float turnSpeed = 0.0f;        // radians per second
  float buttonTurnSpeed = 0.0f;  // the on-screen movement buttons: 0.9 of the keys' speeds
  float buttonMoveSpeed = 0.0f;
  std::int16_t smallMapX = 0, smallMapY = 0, smallMapWidth = 0, smallMapHeight = 0;
  std::int16_t smallMapCentreX = 0, smallMapCentreY = 0;
  std::int16_t smallMapClipWidth = 0, smallMapClipHeight = 0;
  std::uint16_t graphicsQuality = 0;
  std::uint16_t networkProcessing = 0;
  ULONGLONG cacheSizeLimitBytes = 0;
  ULONGLONG cacheSizeReductionBytes = 0;
  LONGLONG timestampDiffServerToClient = 0;
};

// The process-wide copy.
CAppliedSettings& AppliedSettings();

// The conversion alone. `physicalMemoryKB` and `processorMHz` decide the automatic network level.
CAppliedSettings ConvertSettings(const CVekSettings& settings, ULONGLONG physicalMemoryKB, float processorMHz);

// The walking speed of a level: the speed table's entry; a level outside 0 to 3 is taken as the
// nearer end.
float MoveSpeedOfLevel(int level);

// The temporary files the engine and the view write in the cache folder.
struct CTempFilePaths {
  std::wstring texture;      // temp.dds
  std::wstring bitmap1;      // tlw1.bmp
  std::wstring bitmap2;      // tlw2.bmp
  std::wstring textureFont;  // temptexturefont
};
CTempFilePaths& TempFilePaths();
// Sets the paths under `cacheFolder` and deletes the two bitmap files; the font path is set by
// the caller that wants it (the settings' application) with `withFont`.
void ResetTempFilePaths(const std::wstring& cacheFolder, bool withFont);
