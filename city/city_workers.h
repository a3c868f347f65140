// The city's three worker threads: type 2 loads cached pages (states 1 and 12), type 3 builds
// page textures (state 6), type 1 writes finished images to the texture cache (state 9). Each
// sleeps on its own condition until woken, and all can be paused together.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "city/page_pool.h"

// Process-wide flags of the workers (and of the generation thread, which shares quitting).
namespace CityWorkers {
inline std::atomic<bool> running{false};
inline std::atomic<bool> paused{false};
inline std::atomic<bool> exited{false};
inline std::atomic<bool> quitting{false};

// The jobs' outside steps, installed by the city: reading a page from the texture cache into
// the item's buffer, and building the item's texture from its buffer. Unset steps fail.
struct Jobs {
  std::function<bool(CGenerateQuadSlot& item)> loadCachedPage;
  std::function<bool(CGenerateQuadSlot& item)> buildQuadTexture;
};
void SetJobs(Jobs jobs);

// The per-type records, shared by the city instances by count.
void AcquireRecords();
void ReleaseRecords();

void Pause(bool pause);
void Resume();
// Wakes each worker that the page records asked for since the last call.
void WakePending();
}  // namespace CityWorkers

class CCityLoaderWorker {
public:
  CCityLoaderWorker();
  ~CCityLoaderWorker();  // a thread still running ends by itself later
  CCityLoaderWorker(const CCityLoaderWorker&) = delete;
  CCityLoaderWorker& operator=(const CCityLoaderWorker&) = delete;

  // Hands `type` to the next worker thread that starts, then starts this worker's thread when
  // it has none.
  void Start(int type);
  // Called each frame: starts the worker again when its thread has ended.
  void Watchdog();
  static void WakeCityWorker(int type);

  // The type the thread took, 0 before it took one.
  int type() const;
  bool IsRunning() const;
  // True while the thread sleeps until woken: it found no job of its type.
  bool Waiting() const;
  // How often the thread has begun a look for work (paused or not).
  int Turns() const;
  // Waits up to `ms` for the thread to end; true when it has.
  bool WaitEnded(unsigned ms) const;

  struct Shared;

private:
  std::shared_ptr<Shared> m_shared;
  int m_startType = 0;
  bool m_restartArmed = false;
};

// Ends the workers: un-pauses, wakes every record, sets quitting and gives each thread up to
// `waitMs` to end.
void StopCityWorkers(CCityLoaderWorker* const* workers, int count, unsigned waitMs);
