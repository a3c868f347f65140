/*
 * Checks, inside one process, how the singleton bases create, keep, destroy and recreate their
 * object. Each test works on a class of its own, because the stored instance and the static
 * counters outlast the test and would leak into another one. The counters are not reset, so the
 * exact counts hold for one run per process.
 */
#include "core/singleton.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// ---- in-process behaviour ----

struct Counted : CTVekSingleton<Counted> {
  static inline int constructed = 0;
  static inline int destroyed = 0;
  Counted() { ++constructed; }
  ~Counted() override { ++destroyed; }
};

TEST(Singleton, GetInstanceCreatesOneObject) {
  Counted* first = Counted::GetInstance();
  EXPECT_EQ(Counted::GetInstance(), first);
  EXPECT_EQ(Counted::constructed, 1);
  EXPECT_EQ(Counted::destroyed, 0);
}

struct Plain : CTVekSingleton<Plain> {};

// The short-lived object runs the same base destructor as the instance would, so that destructor
// must not clear the stored pointer just because some object of the class dies.
TEST(Singleton, AnotherObjectOfTheClassLeavesTheInstanceAlone) {
  Plain* instance = Plain::GetInstance();
  { Plain other; }
  EXPECT_TRUE(Plain::HasInstance());
  EXPECT_EQ(Plain::GetInstance(), instance);
  Plain::DestroyInstance();
  EXPECT_FALSE(Plain::HasInstance());
}

struct FailsOnce : CTVekSingleton<FailsOnce> {
  static inline int attempts = 0;
  // The count goes up before the throw, so the first call fails with 1 and the retry gets through
  // with 2.
  FailsOnce() {
    if (++attempts == 1) throw std::runtime_error("first construction fails");
  }
};

TEST(Singleton, ThrowingConstructorStoresNothingAndNextCallRetries) {
  EXPECT_THROW(FailsOnce::GetInstance(), std::runtime_error);
  FailsOnce* instance = FailsOnce::GetInstance();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(FailsOnce::attempts, 2);
  EXPECT_EQ(FailsOnce::GetInstance(), instance);
}

// The singleton base sits behind another polymorphic base, so the destroyer must delete the
// whole object through the singleton base's virtual destructor.
struct OtherBase {
  virtual ~OtherBase() = default;
  virtual int Value() const { return 0; }
  // Pushes the singleton base further from the start of the object, so a pointer to that base is
  // not the address of the whole object.
  int padding[4] = {};
};
struct SecondBase : OtherBase, CTVekSingleton<SecondBase> {
  static inline int constructed = 0;
  static inline int destroyed = 0;
  std::string payload = std::string(64, 'x');  // leaks under the sanitizer if not destroyed
  SecondBase() { ++constructed; }
  ~SecondBase() override { ++destroyed; }
};

TEST(Singleton, DestroyInstanceThenGetInstanceMakesAFreshObject) {
  SecondBase::DestroyInstance();  // never created: nothing happens
  EXPECT_EQ(SecondBase::destroyed, 0);

  SecondBase::GetInstance();
  SecondBase::DestroyInstance();
  EXPECT_EQ(SecondBase::destroyed, 1);
  SecondBase::DestroyInstance();  // already gone
  EXPECT_EQ(SecondBase::destroyed, 1);

  SecondBase* second = SecondBase::GetInstance();
  // The count proves the object is new; its address could not, since the allocator may hand out
  // the freed block again.
  EXPECT_EQ(SecondBase::constructed, 2);
  EXPECT_EQ(SecondBase::GetInstance(), second);
}

struct Bridge : LumoSingleton<Bridge> {
  static inline int destroyed = 0;
  ~Bridge() override { ++destroyed; }
};

TEST(Singleton, LumoSingletonDestroyInstance) {
  Bridge* first = Bridge::GetInstance();
  EXPECT_EQ(Bridge::GetInstance(), first);
  Bridge::DestroyInstance();
  EXPECT_EQ(Bridge::destroyed, 1);
  EXPECT_NE(Bridge::GetInstance(), nullptr);
  EXPECT_EQ(Bridge::destroyed, 1);
}

struct Login : CTVekSingletonPtr<Login>, boost::enable_shared_from_this<Login> {
  static inline int constructed = 0;
  Login() { ++constructed; }
};

TEST(Singleton, SingletonPtrSharesOwnershipThroughItsSelfReference) {
  Login* login = Login::GetInstance();
  EXPECT_EQ(Login::GetInstance(), login);
  EXPECT_EQ(Login::constructed, 1);
  // Throws boost::bad_weak_ptr unless a shared_ptr already owns the object, so the singleton must
  // be held by one.
  boost::shared_ptr<Login> shared = login->shared_from_this();
  EXPECT_EQ(shared.get(), login);
  EXPECT_EQ(shared.use_count(), 2);  // the static pointer and this one
  boost::weak_ptr<Login> weak = login->weak_from_this();
  EXPECT_FALSE(weak.expired());
}

}  // namespace
