/*
 * Runs the page pool's queued jobs on detached threads, each serving one job type. A starting
 * thread takes its type from a one-place hand-over, then repeatedly dequeues an item under the
 * item lock and runs the job for its state. When it finds nothing, it sleeps on the record indexed
 * by its type until a wake sets that record's flag. The records should be acquired before a thread
 * starts: it fetches them once, and without them it polls every 200 ms.
 */
#include "city/city_workers.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "city/generator_manager.h"
#include "engine/d3d_app.h"
#include "platform/nspr/lock.h"
#include "platform/time/time.h"

namespace {

constexpr int kRecordCount = 4;

// A wake leaves `signalled` set until the worker consumes it, so one sent while the worker is busy
// is not lost.
struct WorkerRecord {
  RCLock lock;
  RCCondition condition{&lock};
  bool signalled = false;  // under lock
  std::atomic<bool> started{false};
};

std::mutex g_recordsLock;  // the array and its count
std::shared_ptr<WorkerRecord[]> g_records;
int g_recordUsers = 0;

// The returned reference keeps the array alive for its caller even if the last user releases it
// meanwhile.
std::shared_ptr<WorkerRecord[]> Records() {
  std::lock_guard<std::mutex> hold(g_recordsLock);
  return g_records;
}

// The start hand-over: the type the next started thread takes.
std::mutex g_handOverLock;
int g_handOverType = kNoPendingWake;
// True from the moment a start stores its type until the new thread has read it, so a second start
// cannot overwrite it.
bool g_handOverBusy = false;

std::mutex g_jobsLock;
CityWorkers::Jobs g_jobs;

// Returns a copy, so a job keeps its steps while SetJobs installs others, and no lock is held
// while they run.
CityWorkers::Jobs CurrentJobs() {
  std::lock_guard<std::mutex> hold(g_jobsLock);
  return g_jobs;
}

void WorkersWakeFrame() { CFrameRate::GetInstance()->WakeUp(); }

bool RunStep(const std::function<bool(CGenerateQuadSlot&)>& step, CGenerateQuadSlot* item) {
  return item && step && step(*item);
}

CGenerateQuadSlot* FindLocked(CGenerateQuadPool& pool, int id) {
  CSingleLock lock(&ItemLock(), TRUE);
  return pool.Find(id);
}

// `state` is the one the pool gave when the item was taken: 2 and 13 read and then build, 7 only
// builds, 10 finishes, and others do nothing. Reading and building take no item lock here; only
// the pool's bookkeeping does.
void RunJob(int id, int state) {
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  const CityWorkers::Jobs jobs = CurrentJobs();
  switch (state) {
    case 2:
    case 13: {
      CGenerateQuadSlot* item = FindLocked(pool, id);
      const bool read = RunStep(jobs.loadCachedPage, item);
      CSingleLock lock(&ItemLock(), TRUE);
      // The item may have been cancelled during the read, so this is checked before the build. A
      // failed read skips the build but is still recorded, as `built` false.
      if (!pool.ResetIfCancelled(id)) {
        lock.Unlock();
        const bool built = read && RunStep(jobs.buildQuadTexture, item);
        lock.Lock();
        pool.RecordLoadOutcome(id, built);
      }
      lock.Unlock();
      WorkersWakeFrame();
      break;
    }
    case 7: {
      (void)RunStep(jobs.buildQuadTexture, FindLocked(pool, id));
      CSingleLock lock(&ItemLock(), TRUE);
      pool.MarkTextureBuilt(id);
      lock.Unlock();
      WorkersWakeFrame();
      break;
    }
    case 10:
      pool.FinishItemAndWake(id);
      WorkersWakeFrame();
      break;
    default:
      break;
  }
}

}  // namespace

void CGenerateQuadPool::BuildAllStoredImages() {
  CSingleLock lock(&ItemLock(), TRUE);
  std::vector<int> stored;
  m_slots.ForEach([&stored](const CGenerateQuadSlot& slot) {
    if (slot.state == 6) stored.push_back(slot.id);
  });
  // The ids are gathered first because starting and running items changes the slots being walked.
  // The item lock stays held throughout and RunJob takes it again on this thread, so it must be
  // re-entrant.
  for (int id : stored) {
    int state = 0;
    if (StartItem(id, state)) RunJob(id, state);
  }
}

void CGenerateQuadPool::BuildBestStoredImage() {
  int state = 0;
  int id;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    id = DequeueItem(state, kJobBuild);
  }
  if (id != 0) RunJob(id, state);
}

// Owned jointly by the worker object and its detached thread, so either may go first.
struct CCityLoaderWorker::Shared {
  std::atomic<int> type{0};
  std::atomic<bool> running{false};
  std::atomic<bool> waiting{false};
  std::atomic<int> turns{0};
};

namespace CityWorkers {

void SetJobs(Jobs jobs) {
  std::lock_guard<std::mutex> hold(g_jobsLock);
  g_jobs = std::move(jobs);
}

void AcquireRecords() {
  std::lock_guard<std::mutex> hold(g_recordsLock);
  if (g_recordUsers++ > 0) return;
  g_records = std::shared_ptr<WorkerRecord[]>(new WorkerRecord[kRecordCount]);
  std::lock_guard<std::mutex> handOver(g_handOverLock);
  g_handOverType = kNoPendingWake;
  g_handOverBusy = false;
}

void ReleaseRecords() {
  std::lock_guard<std::mutex> hold(g_recordsLock);
  // A surplus release at zero is ignored; with two users, the first release leaves 1 and the
  // second frees the array.
  if (g_recordUsers == 0 || --g_recordUsers > 0) return;
  // A worker still waking keeps its own reference to the records.
  g_records.reset();
}

void Pause(bool pause) { paused = pause; }
void Resume() { paused = false; }

void WakePending() {
  const unsigned wakes = CGenerateQuadPool::GetInstance()->TakeWakes();
  for (int type : {kJobFinish, kJobLoad, kJobBuild})
    if (wakes & WakeBit(type)) CCityLoaderWorker::WakeCityWorker(type);
}

}  // namespace CityWorkers

namespace {

void WorkerBody(std::shared_ptr<CCityLoaderWorker::Shared> shared) {
  using namespace CityWorkers;
  int type;
  {
    std::lock_guard<std::mutex> hold(g_handOverLock);
    type = g_handOverType;
    g_handOverBusy = false;
  }
  shared->type = type;
  std::shared_ptr<WorkerRecord[]> records = Records();
  if (records && type >= 0 && type < kRecordCount) records[type].started = true;
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  while (running && !quitting) {
    ++shared->turns;
    if (paused) {
      plat::Sleep(200);
      continue;
    }
    int state = 0;
    int id;
    {
      CSingleLock lock(&ItemLock(), TRUE);
      id = pool.DequeueItem(state, type);
    }
    if (id != 0) {
      try {
        RunJob(id, state);
      } catch (...) {
        // One bad page must not stop the pipeline: the item fails, the worker goes on.
        CSingleLock lock(&ItemLock(), TRUE);
        if (CGenerateQuadSlot* item = pool.Find(id)) item->state = 20;
        lock.Unlock();
        // Wakes a page-ready handler waiting for this record, which would otherwise sit out its
        // time limit.
        PageGeneration::PreparedStateChanged();
      }
      continue;
    }
    if (!records || type < 0 || type >= kRecordCount) {
      plat::Sleep(200);
      continue;
    }
    WorkerRecord& record = records[type];
    // A wake that came after the empty dequeue has already set `signalled`, so the wait below is
    // skipped and the queue is looked at again.
    RCEnter hold(&record.lock);
    shared->waiting = true;
    while (!record.signalled && running && !quitting) record.condition.Wait();
    shared->waiting = false;
    record.signalled = false;
  }
  exited = true;
  shared->running = false;
}

}  // namespace

CCityLoaderWorker::CCityLoaderWorker() : m_shared(std::make_shared<Shared>()) {}

CCityLoaderWorker::~CCityLoaderWorker() = default;

void CCityLoaderWorker::Start(int type) {
  m_startType = type;
  // A running thread has its type; handing over another would wait for a taker forever.
  if (m_shared->running) return;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(g_handOverLock);
      if (!g_handOverBusy) {
        g_handOverBusy = true;
        g_handOverType = type;
        break;
      }
    }
    plat::Sleep(50);
  }
  CityWorkers::running = true;
  m_shared->type = 0;
  // Set before the thread exists, so that a further Start or a WaitEnded right after this one
  // already counts it as running.
  m_shared->running = true;
  std::thread(WorkerBody, m_shared).detach();
}

void CCityLoaderWorker::Watchdog() {
  std::shared_ptr<WorkerRecord[]> records = Records();
  if (!records || m_startType <= 0 || m_startType >= kRecordCount || !records[m_startType].started) return;
  // The first call that finds the type started only arms the restart; a later call may act on it.
  if (!m_restartArmed) {
    m_restartArmed = true;
    return;
  }
  if (m_shared->running || CityWorkers::quitting || !CityWorkers::running) return;
  Start(m_startType);
}

void CCityLoaderWorker::WakeCityWorker(int type) {
  std::shared_ptr<WorkerRecord[]> records = Records();
  if (!records || type < 0 || type >= kRecordCount) return;
  RCEnter hold(&records[type].lock);
  records[type].signalled = true;
  records[type].condition.Notify();
}

int CCityLoaderWorker::type() const { return m_shared->type; }

bool CCityLoaderWorker::IsRunning() const { return m_shared->running; }

bool CCityLoaderWorker::Waiting() const { return m_shared->waiting; }

int CCityLoaderWorker::Turns() const { return m_shared->turns; }

bool CCityLoaderWorker::WaitEnded(unsigned ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (m_shared->running) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void StopCityWorkers(CCityLoaderWorker* const* workers, int count, unsigned waitMs) {
  CityWorkers::paused = false;
  for (int type : {1, 2, 3, 0}) CCityLoaderWorker::WakeCityWorker(type);
  CityWorkers::quitting = true;
  // The second round is needed because a worker woken by the first may have gone back to sleep
  // before `quitting` was set.
  for (int type : {1, 2, 3, 0}) CCityLoaderWorker::WakeCityWorker(type);
  // The waits run one after another, so three stuck workers at 500 ms each hold the caller for
  // about 1500 ms.
  for (int i = 0; i < count; ++i)
    if (workers[i]) (void)workers[i]->WaitEnded(waitMs);
}
