#include "renderer_host/capture_jobs.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vekc {
namespace {

struct CaptureJobList {
  std::mutex mutex;
  std::vector<std::thread> running;
  std::vector<std::thread::id> ended;  // threads that may be joined without waiting
};

CaptureJobList& Jobs() {
  static CaptureJobList* jobs = new CaptureJobList;  // jobs may still end during exit
  return *jobs;
}

// Joins the threads whose jobs have ended; the caller holds the lock.
void ReapEndedCaptureJobs(CaptureJobList& jobs) {
  for (const std::thread::id id : jobs.ended) {
    const auto it = std::find_if(jobs.running.begin(), jobs.running.end(),
                                 [id](const std::thread& t) { return t.get_id() == id; });
    if (it == jobs.running.end()) continue;
    it->join();
    jobs.running.erase(it);
  }
  jobs.ended.clear();
}

}  // namespace

bool RunCaptureJob(std::function<void()> job) {
  CaptureJobList& jobs = Jobs();
  std::scoped_lock lock(jobs.mutex);
  ReapEndedCaptureJobs(jobs);
  try {
    // The thread reports its end only once it is listed: the lock is held until then.
    jobs.running.emplace_back([&jobs, job = std::move(job)] {
      job();
      std::scoped_lock ending(jobs.mutex);
      jobs.ended.push_back(std::this_thread::get_id());
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void WaitForCaptureJobs() {
  CaptureJobList& jobs = Jobs();
  std::vector<std::thread> running;
  {
    std::scoped_lock lock(jobs.mutex);
    running.swap(jobs.running);
  }
  std::vector<std::thread::id> joined;
  for (std::thread& t : running) {
    joined.push_back(t.get_id());
    t.join();
  }
  // A joined thread's id may be given to a later job's thread.
  std::scoped_lock lock(jobs.mutex);
  std::erase_if(jobs.ended, [&](std::thread::id id) { return std::count(joined.begin(), joined.end(), id) > 0; });
}

}  // namespace vekc
