// The high-level event recorder: records the external events the user raises, each with its
// offset from the start of the recording, saves them to a binary and a text storage file, and
// replays the binary file by posting the same events again at the same offsets with origin 1,
// the only origin the pump passes while a replay runs.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/singleton.h"
#include "events/hl_event.h"

namespace Vekra {

class CVekIOStorageBox;

inline constexpr const wchar_t* kHLEventsRecBinFile = L"HLEventsRec.bin";
inline constexpr const wchar_t* kHLEventsRecTextFile = L"HLEventsRec.txt";

// A bare file name lies in the program's data root (VekHome), never in the current directory;
// a name with a folder is taken as it is.
CString ResolveRecorderFileName(const wchar_t* name);

class CHLEventsRecorder : public CTVekSingleton<CHLEventsRecorder> {
public:
  using Store = std::multimap<std::int64_t, std::unique_ptr<CHLEvent>>;

  CHLEventsRecorder() = default;
  ~CHLEventsRecorder() override = default;

  // Starts a fresh recording (the store is emptied, so an earlier recording of the run is not
  // saved again) and listens to all external events; a running recording is left alone.
  void StartRecording();
  // Stores a copy with origin 1 at its offset; the end of a replay (id 50) asks the main view to
  // stop instead.
  void OnEvent(CHLEvent* event);
  // Writes both files and stops listening; nothing while no recording runs.
  void SaveRecording();
  void SaveToFiles(const wchar_t* binFileName, const wchar_t* textFileName);
  bool SerializeTo(CVekIOStorageBox* box) const;
  // Replaces the store; entries that cannot be read are skipped.
  bool LoadFrom(CVekIOStorageBox* box);
  void LoadFile(const wchar_t* fileName);
  // Posts the recorded external events at now + offset, then the end of the replay 10 ms after
  // the last one.
  bool ReplayRecording();
  void Clear();

  std::int64_t GetStartTime() const { return m_startTime; }
  const Store& GetStore() const { return m_store; }

private:
  std::int64_t m_startTime = 0;
  Store m_store;
};

// The listener the recorder registers; forwards to the singleton.
void OnRecorderEvent(CHLEvent* event);

}  // namespace Vekra
