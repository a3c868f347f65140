/*
 * Checks the reference counting and interface lookup that CountedUnknown supplies, using an object
 * with a second base class to show that the interface pointer stays the same for each id answered.
 */
#include "platform/com/counted_unknown.h"

#include <gtest/gtest.h>

#include "platform/com/com.h"

namespace {

// {6F1C2B3A-0000-4000-8000-000000000001}
inline constexpr IID IID_ITestShown{0x6F1C2B3A, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
// {6F1C2B3A-0000-4000-8000-000000000002}
inline constexpr IID IID_ITestOther{0x6F1C2B3A, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

struct ITestShown : IUnknown {
  virtual int Value() = 0;
};

// Global because it is read after the object is gone.
int g_destroyed = 0;

// A second base first in memory would move the shown interface off the object's start.
struct Listener {
  virtual ~Listener() = default;
  int heard = 0;
};

class TestObject final : public Listener,
                         public plat::com::CountedUnknown<TestObject, ITestShown, IID_ITestShown, IID_IClassFactory> {
public:
  int Value() override { return 7; }

private:
  // The destructor is private so that only Release can end the object; the base template needs
  // this friendship to reach it.
  template <class, class, const IID&...>
  friend class plat::com::CountedUnknown;
  ~TestObject() override { ++g_destroyed; }
};

TEST(CountedUnknown, AnswersItsInterfacesWithOnePointerAndEndsAtTheLastRelease) {
  g_destroyed = 0;
  auto* object = new TestObject;
  ITestShown* shown = object;
  const struct {
    const IID* iid;
    bool answered;
  } rows[] = {{&IID_IUnknown, true}, {&IID_ITestShown, true}, {&IID_IClassFactory, true}, {&IID_ITestOther, false}};
  // Creation gives 1 and each answered query adds one, so three answers make 4 and the later
  // AddRef returns 5.
  ULONG expected = 1;
  for (const auto& row : rows) {
    void* answer = reinterpret_cast<void*>(1);
    EXPECT_EQ(shown->QueryInterface(*row.iid, &answer), row.answered ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(answer, row.answered ? static_cast<void*>(shown) : nullptr);
    if (row.answered) ++expected;
  }
  EXPECT_EQ(shown->QueryInterface(IID_ITestShown, nullptr), E_POINTER);
  EXPECT_EQ(shown->AddRef(), expected + 1);
  // Counts down from 5 and stops with one reference left, so the final Release is checked
  // separately.
  for (ULONG left = expected + 1; left > 1; --left) EXPECT_EQ(shown->Release(), left - 1);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(shown->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
}

}  // namespace
