// Small media files made by the ffmpeg command line for the video and music suites: a 320 x 240
// clip whose top half is red and bottom half blue, and a 2.0 s MP3 tone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace videotest {

inline bool RunFfmpeg(const std::string& arguments) {
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Each made once per folder (a clip once per length); an empty name when ffmpeg failed.
inline std::wstring MakeClip(const vektest::TempDir& dir, double seconds = 1.0) {
  const std::string d = std::to_string(seconds);
  const std::filesystem::path path = dir / (seconds == 1.0 ? "clip.mp4" : "clip-" + d + ".mp4");
  if (!std::filesystem::exists(path)) {
    if (!RunFfmpeg("-f lavfi -i color=c=red:s=320x120:r=10:d=" + d + " -f lavfi -i color=c=blue:s=320x120:r=10:d=" +
                   d + " -filter_complex \"[0][1]vstack\" -c:v mpeg4 -q:v 2 -pix_fmt yuv420p '" + path.string() + "'"))
      return L"";
  }
  return plat::Utf8ToWide(path.string());
}

inline std::wstring MakeTone(const vektest::TempDir& dir) {
  const std::filesystem::path path = dir / "tone.mp3";
  if (!std::filesystem::exists(path)) {
    if (!RunFfmpeg("-f lavfi -i sine=f=440:d=2 -c:a libmp3lame -b:a 64k '" + path.string() + "'")) return L"";
  }
  return plat::Utf8ToWide(path.string());
}

inline std::wstring WriteBytes(const vektest::TempDir& dir, const std::string& name, const std::string& bytes) {
  vektest::WriteFile(dir / name, bytes);
  return plat::Utf8ToWide((dir / name).string());
}

}  // namespace videotest
