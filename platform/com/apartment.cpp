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

thread_local std::shared_ptr<Apartment> t_apartment;

}  // namespace

std::shared_ptr<Apartment> CurrentApartment() {
  if (!t_apartment) t_apartment = ApartmentOf(plat::GetCurrentThreadId());
  return t_apartment;
}

void DrainApartment(Apartment& apartment) {
  std::unique_lock lock(apartment.mutex);
  apartment.drainPosted = false;
  while (!apartment.work.empty()) {
    std::function<void()> task = std::move(apartment.work.front());
    apartment.work.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void PostToApartment(DWORD threadId, std::function<void()> task) {
  std::shared_ptr<Apartment> apartment = ApartmentOf(threadId);
  bool postDrain = false;
  {
    std::scoped_lock lock(apartment->mutex);
    apartment->work.push_back(std::move(task));
    postDrain = !apartment->drainPosted;
    apartment->drainPosted = true;
    apartment->wake.notify_all();
  }
  // A thread with a message loop runs the work in its pump; one without runs it while it waits
  // in a call of its own.
  if (postDrain && !plat::PostTask(threadId, [apartment] { DrainApartment(*apartment); })) {
    std::scoped_lock lock(apartment->mutex);
    apartment->drainPosted = false;
  }
}

void WaitInApartment(Apartment& apartment, const std::function<bool()>& done) {
  std::unique_lock lock(apartment.mutex);
  while (!done()) {
    if (!apartment.work.empty()) {
      std::function<void()> task = std::move(apartment.work.front());
      apartment.work.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    apartment.wake.wait(lock);
  }
}

}  // namespace plat::com::detail
