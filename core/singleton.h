// The program's singleton templates: one instance per class, created on first use, destroyed at
// exit by a per-class destroyer (or earlier through DestroyInstance).
//
// Exit order: each class's destroyer goes on the runtime's exit list (std::atexit) once, and the
// exit list runs in reverse order of registration. The program registers its whole table up
// front with RegisterSingletonExitOrder<...>() from a static object built before any other
// (GCC's init_priority), so the order is fixed whatever the order of creation. A class the table
// does not name registers itself at its first GetInstance and is still destroyed at exit.
//
// No locks: a class's first GetInstance must not run on two threads at once.
#pragma once

#include <cstdlib>
#include <new>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

namespace vek_singleton_detail {

// Puts `fn` on the runtime's exit list. Failure here would mean an instance never destroyed, so
// it is treated as the allocation failure it is.
inline void AddToExitList(void (*fn)()) {
  if (std::atexit(fn) != 0) throw std::bad_alloc();
}

}  // namespace vek_singleton_detail

// The ordinary singleton base: `class CFoo : public CTVekSingleton<CFoo>`. T may have other bases
// before this one; the destroyer deletes through this base's virtual destructor, which clears
// the instance pointer.
template <class T>
class CTVekSingleton {
public:
  // Only the instance itself clears the pointer: other objects of the class (a stack copy in a
  // caller) may come and go without dropping the program's instance.
  virtual ~CTVekSingleton() {
    if (s_instance && static_cast<CTVekSingleton*>(s_instance) == this) s_instance = nullptr;
  }

  static T* GetInstance() {
    if (s_instance) [[likely]]
      return s_instance;
    return Create();
  }

  // Whether an instance lives now; shut-down code asks before it reaches one it must not create.
  static bool HasInstance() { return s_instance != nullptr; }

  // Destroys the instance now, if there is one; the next GetInstance creates a fresh one.
  static void DestroyInstance() {
    if (!s_instance) return;
    T* instance = s_instance;
    delete static_cast<CTVekSingleton*>(instance);
    s_instance = nullptr;
    s_destroyer = nullptr;
  }

  // Puts the destroyer on the exit list; later calls do nothing.
  static void RegisterForExit() {
    if (s_registered) return;
    vek_singleton_detail::AddToExitList(&RunDestroyer);
    s_registered = true;
  }

protected:
  CTVekSingleton() = default;
  CTVekSingleton(const CTVekSingleton&) = default;
  CTVekSingleton& operator=(const CTVekSingleton&) = default;

private:
  static T* Create() {
    RegisterForExit();
    T* instance = new T();  // a throwing constructor frees the storage and stores nothing
    s_instance = instance;
    s_destroyer = instance;
    return instance;
  }

  static void RunDestroyer() {
    if (T* instance = s_destroyer) {
      delete static_cast<CTVekSingleton*>(instance);
      s_destroyer = nullptr;
    }
  }

  // Constant-initialised, so they are valid before any static constructor runs.
  static constinit inline T* s_instance = nullptr;
  static constinit inline T* s_destroyer = nullptr;
  static constinit inline bool s_registered = false;
};

// The same mechanism for the renderer bridge's classes. The destroyer deletes through T's own
// virtual destructor and this base's destructor leaves the instance pointer as it is: once the
// destroyer has run at exit, nothing may call GetInstance of the class again.
template <class T>
class LumoSingleton {
public:
  virtual ~LumoSingleton() = default;

  static T* GetInstance() {
    if (s_instance) [[likely]]
      return s_instance;
    return Create();
  }

  static void DestroyInstance() {
    if (!s_instance) return;
    delete s_instance;
    s_instance = nullptr;
    s_destroyer = nullptr;
  }

  static void RegisterForExit() {
    if (s_registered) return;
    vek_singleton_detail::AddToExitList(&RunDestroyer);
    s_registered = true;
  }

protected:
  LumoSingleton() = default;
  LumoSingleton(const LumoSingleton&) = default;
  LumoSingleton& operator=(const LumoSingleton&) = default;

private:
  static T* Create() {
    RegisterForExit();
    T* instance = new T();
    s_instance = instance;
    s_destroyer = instance;
    return instance;
  }

  static void RunDestroyer() {
    if (T* instance = s_destroyer) {
      delete instance;
      s_destroyer = nullptr;
    }
  }

  static constinit inline T* s_instance = nullptr;
  static constinit inline T* s_destroyer = nullptr;
  static constinit inline bool s_registered = false;
};

// A singleton owned by a static shared pointer, for a class that hands out shared and weak
// pointers to itself: `class CFoo : public CTVekSingletonPtr<CFoo>, public
// boost::enable_shared_from_this<CFoo>`. At exit the static pointer lets go of its reference;
// the instance dies then only if no other shared pointer still holds it.
template <class T>
class CTVekSingletonPtr {
public:
  virtual ~CTVekSingletonPtr() = default;

  static T* GetInstance() {
    if (s_holder.ptr) [[likely]]
      return s_holder.ptr.get();
    return Create();
  }

  static void RegisterForExit() {
    if (s_registered) return;
    vek_singleton_detail::AddToExitList(&ReleaseAtExit);
    s_registered = true;
  }

protected:
  CTVekSingletonPtr() = default;
  CTVekSingletonPtr(const CTVekSingletonPtr&) = default;
  CTVekSingletonPtr& operator=(const CTVekSingletonPtr&) = default;

private:
  static T* Create() {
    RegisterForExit();
    boost::shared_ptr<T> created(new T());  // arms T's weak self-reference
    s_holder.ptr = created;
    return created.get();
  }

  static void ReleaseAtExit() { s_holder.ptr.reset(); }

  // The shared pointer is released by the exit list, in the table's order, never by its own
  // static destructor; hence the union, whose destructor leaves the member alone.
  union Holder {
    boost::shared_ptr<T> ptr;
    constexpr Holder() : ptr() {}
    ~Holder() {}
  };
  static constinit inline Holder s_holder{};
  static constinit inline bool s_registered = false;
};

namespace vek_singleton_detail {

template <class First, class... Rest>
void RegisterReversed() {
  if constexpr (sizeof...(Rest) > 0) RegisterReversed<Rest...>();
  First::RegisterForExit();
}

}  // namespace vek_singleton_detail

// Registers the exit destroyers of the listed singleton classes, given in the order they are to
// be destroyed at exit (first destroyed first). A class already registered keeps its place.
template <class... Ts>
void RegisterSingletonExitOrder() {
  if constexpr (sizeof...(Ts) > 0) vek_singleton_detail::RegisterReversed<Ts...>();
}
