#include "core/observer.h"

void Observer::Update(Subject*) {}
void Observer::OnSubjectDetached(Subject*) {}

void Subject::Attach(Observer* observer) { m_observers.push_back(observer); }

void Subject::Detach(Observer* observer) { m_observers.remove(observer); }

// The successor is read only after the call returns, so an observer appended meanwhile is reached.
void Subject::Notify() {
  for (auto it = m_observers.begin(); it != m_observers.end(); ++it) (*it)->Update(this);
}

void Subject::DetachAll() {
  for (auto it = m_observers.begin(); it != m_observers.end(); ++it) (*it)->OnSubjectDetached(this);
  m_observers.clear();
}
