// Runs python3 on a script with arguments (and optionally a file of input bytes) and hands back
// what it printed, so that formats are checked against code that shares nothing with ours.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace sertest {

inline std::string ShellQuote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// stdout and stderr of `python3 args...`; a failing exit status is appended to the text.
inline std::string RunPython(const std::vector<std::string>& args) {
  std::string command = "python3";
  for (const auto& arg : args) command += " " + ShellQuote(arg);
  command += " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot start python3";
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  const int status = pclose(pipe);
  if (status != 0) out += "[exit status " + std::to_string(status) + "]";
  return out;
}

inline std::string DecoderScript() { return (vektest::SourceDir() / "tests/serialization/cps_decode.py").string(); }

// The object-format decoder in `mode` over the bytes, given to it as a file.
inline std::string RunDecoder(const std::string& mode, const std::string& bytes) {
  vektest::TempDir dir;
  const auto input = dir / "input.bin";
  vektest::WriteFile(input, bytes);
  return RunPython({DecoderScript(), mode, input.string()});
}

}  // namespace sertest
