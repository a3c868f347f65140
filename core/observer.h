// The change-notification pair: a Subject keeps its observers in attach order (one observer may be
// attached more than once) and calls them when it changes or drops them all.
//
// An observer attached during Notify or DetachAll is called in the same walk. No observer may
// detach from, or destroy, the subject that is calling it. An observer does not know its
// subjects: its owner detaches it from each before destroying it. No lock: one thread at a time.
#pragma once

#include <list>

class Subject;

class Observer {
public:
  // Does not detach the observer from anything.
  virtual ~Observer() = default;
  virtual void Update(Subject* subject);
  // The subject is dropping all its observers.
  virtual void OnSubjectDetached(Subject* subject);
};

class Subject {
public:
  Subject() = default;
  // Frees the list without calling any observer.
  virtual ~Subject() = default;

  // Appends, without looking for duplicates.
  virtual void Attach(Observer* observer);
  // Removes every entry of the observer; nothing when it is not attached.
  virtual void Detach(Observer* observer);
  // Calls Update on each attached observer, first attached first.
  virtual void Notify();
  // Calls OnSubjectDetached on each attached observer in the same order, then empties the list.
  virtual void DetachAll();

private:
  std::list<Observer*> m_observers;
};
