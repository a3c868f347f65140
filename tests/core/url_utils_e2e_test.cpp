// The payload encoding checked against python3's own URL-safe base64 encoder.
#include "core/url_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Collects the command's whole standard output; the unique_ptr calls pclose on every way out. A
// pipe that cannot be opened gives an empty string, which the caller notices by its line count.
std::string RunAndRead(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::string();
  std::string out;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe.get())) out.append(chunk, n);
  return out;
}

// Takes two digits at a time, so "fbff" becomes 0xfb, 0xff; an odd last digit is dropped.
std::vector<BYTE> FromHex(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(UrlUtilsE2eTest, EncodeUrlPayloadAgreesWithPythonOnRandomBuffers) {
  const std::string script = vektest::FixturePath("core/url_payload_vectors.py").string();
  const std::string output = RunAndRead("python3 '" + script + "' 1000");
  std::istringstream lines(output);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::vector<BYTE> bytes = FromHex(line.substr(0, tab));
    const std::string expected = line.substr(tab + 1);
    // Base64 text is plain ASCII, so widening it character by character is exact.
    ASSERT_EQ(EncodeUrlPayload(bytes.data(), bytes.size()), std::wstring(expected.begin(), expected.end()))
        << "bytes " << line.substr(0, tab);
    ++checked;
  }
  // Without this count the test would pass with no vectors when python3 cannot run.
  EXPECT_EQ(checked, 1000) << "python3 did not produce the vectors";
}

}  // namespace
