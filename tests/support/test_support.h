// Small helpers shared by the test suites.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace vektest {

// A fresh folder under the system's temp folder, removed with everything in it on destruction.
class TempDir {
public:
  explicit TempDir(const std::string& prefix = "vek-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::string str() const { return m_path.string(); }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
  std::filesystem::path m_path;
};

// Writes `bytes` to `path`, creating parent folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// Polls `done` every `step` until it holds; false once `limit` has passed without it.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
               std::chrono::milliseconds step = std::chrono::milliseconds(20));

// The exit code (0-255; 1000 for a signal) of a child of this process, or -1 when it did not end
// within `limit` (it is then killed).
int WaitForExitCode(int pid, std::chrono::seconds limit);

// How often `word` occurs in `text`, overlapping occurrences included.
int CountOccurrences(const std::string& text, const std::string& word);

// The repository's tests/fixtures folder.
std::filesystem::path FixturePath(const std::string& relative);

// The repository's top folder and the build folder. Only this library is compiled with them, so
// no test file carries an absolute path and a clone in another folder hits the compiler cache.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

}  // namespace vektest
