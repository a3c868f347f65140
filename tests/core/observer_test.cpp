/*
 * Checks how a subject walks its list of observers: in the order of attachment, with one call per
 * entry, both when notifying and when detaching all. The observers append to a shared log, whose
 * exact text proves the number and order of calls. Further tests attach an observer in the middle
 * of a walk and destroy a subject that still has one.
 */
#include "core/observer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Records every call as "<name>:<u|d>" in a shared log.
class ObserverRecorder : public Observer {
public:
  ObserverRecorder(std::string name, std::string& log) : m_name(std::move(name)), m_log(log) {}
  void Update(Subject*) override { m_log += m_name + ":u "; }
  void OnSubjectDetached(Subject*) override { m_log += m_name + ":d "; }

private:
  std::string m_name;
  std::string& m_log;
};

TEST(Observer, NotifyAndDetach) {
  std::string log;
  ObserverRecorder a("a", log), b("b", log);
  Subject subject;
  subject.Notify();  // nobody attached
  EXPECT_EQ(log, "");

  subject.Attach(&a);
  subject.Attach(&b);
  subject.Attach(&a);  // twice: called twice
  subject.Notify();
  EXPECT_EQ(log, "a:u b:u a:u ");

  log.clear();
  ObserverRecorder stranger("x", log);
  // Detaching an observer that was never attached leaves the list as it was.
  subject.Detach(&stranger);
  subject.Detach(&a);  // both entries go
  subject.Notify();
  EXPECT_EQ(log, "b:u ");
}

TEST(Observer, DetachAllTellsEachEntryOnce) {
  std::string log;
  ObserverRecorder a("a", log), b("b", log);
  Subject subject;
  subject.Attach(&a);
  subject.Attach(&b);
  subject.Attach(&a);
  subject.DetachAll();
  EXPECT_EQ(log, "a:d b:d a:d ");
  log.clear();
  subject.Notify();
  EXPECT_EQ(log, "");
}

// Attaches another observer the first time it is called.
class Recruiter : public Observer {
public:
  explicit Recruiter(Observer* recruit) : m_recruit(recruit) {}
  void Update(Subject* subject) override {
    // The exchange empties m_recruit before Attach runs, so a later call attaches nobody.
    if (m_recruit) subject->Attach(std::exchange(m_recruit, nullptr));
  }
  void OnSubjectDetached(Subject* subject) override { Update(subject); }

private:
  Observer* m_recruit;
};

TEST(Observer, ObserverAttachedDuringTheWalkIsCalledInIt) {
  std::string log;
  // Lives outside both blocks, so it outlasts each subject it gets attached to.
  ObserverRecorder late("late", log);
  {
    Recruiter recruiter(&late);
    Subject subject;
    subject.Attach(&recruiter);
    subject.Notify();
    EXPECT_EQ(log, "late:u ");
  }
  log.clear();
  {
    Recruiter recruiter(&late);
    Subject subject;
    subject.Attach(&recruiter);
    subject.DetachAll();
    EXPECT_EQ(log, "late:d ");
    // The log stays the same, so the entry added during DetachAll was removed as well.
    subject.Notify();
    EXPECT_EQ(log, "late:d ");
  }
}

TEST(Observer, DestroyingASubjectCallsNobody) {
  std::string log;
  ObserverRecorder a("a", log);
  {
    Subject subject;
    subject.Attach(&a);
  }
  EXPECT_EQ(log, "");
}

}  // namespace
