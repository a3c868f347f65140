#include <atomic>
#include <map>

#include "platform/com/runtime.h"
#include "platform/thread/message_loop.h"

namespace plat::com::detail {

namespace {

struct ApartmentTable {
  std::mutex lock;
  std::map<DWORD, std::shared_ptr<Apartment>> byThread;
};

// Never destroyed: reader threads may still post work while the process ends.
ApartmentTable& Table() {
  static auto* table = new ApartmentTable;
  return *table;
}

std::shared_ptr<Apartment> ApartmentOf(DWORD threadId) {
  ApartmentTable& table = Table();
  std::scoped_lock lock(table.lock);
  std::shared_ptr<Apartment>& apartment = table.byThread[threadId];
  if (!apartment) {
    apartment = std::make_shared<Apartment>();
    apartment->threadId = threadId;
  }
  return apartment;
}

// Closes the thread's apartment as the thread ends: work still queued, and work posted later, is
// rejected rather than left waiting for a thread that will never run it.
struct ThreadApartment {
  std::shared_ptr<Apartment> apartment;
  ~ThreadApartment() {
    if (!apartment) return;
    std::deque<Apartment::Item> left;
    {
      std::scoped_lock lock(apartment->mutex);
      apartment->closed = true;
      left.swap(apartment->work);
    }
    for (Apartment::Item& item : left)
      if (item.reject) item.reject();
  }
};

thread_local ThreadApartment t_apartment;

}  // namespace

std::shared_ptr<Apartment> CurrentApartment() {
  if (!t_apartment.apartment) t_apartment.apartment = ApartmentOf(plat::GetCurrentThreadId());
  return t_apartment.apartment;
}

void DrainApartment(Apartment& apartment) {
  std::unique_lock lock(apartment.mutex);
  while (!apartment.work.empty()) {
    Apartment::Item item = std::move(apartment.work.front());
    apartment.work.pop_front();
    lock.unlock();
    item.run();
    lock.lock();
  }
}

void PostToApartment(DWORD threadId, std::function<void()> task, std::function<void()> reject) {
  std::shared_ptr<Apartment> apartment = ApartmentOf(threadId);
  {
    std::unique_lock lock(apartment->mutex);
    if (apartment->closed) {
      lock.unlock();
      if (reject) reject();
      return;
    }
    apartment->work.push_back({std::move(task), std::move(reject)});
    apartment->wake.notify_all();
  }
  // A thread with a message loop runs the work in its pump; one without runs it while it waits
  // in a call of its own. Every item posts its own drain: a drain left in a loop that is
  // destroyed before it runs must not keep later items from being drained by the next loop.
  plat::PostTask(threadId, [apartment] { DrainApartment(*apartment); });
}

void WaitInApartment(Apartment& apartment, const std::function<bool()>& done) {
  std::unique_lock lock(apartment.mutex);
  while (!done()) {
    if (!apartment.work.empty()) {
      Apartment::Item item = std::move(apartment.work.front());
      apartment.work.pop_front();
      lock.unlock();
      item.run();
      lock.lock();
      continue;
    }
    apartment.wake.wait(lock);
  }
}

}  // namespace plat::com::detail
