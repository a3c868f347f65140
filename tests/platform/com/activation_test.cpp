/*
 * Checks how COM objects are found and created, and how a server decides to quit. Creation is
 * tried against a class object registered in this process, against an unknown class, and against
 * unusable LocalServer32 values. The lock tests run a message loop that ends only when
 * ShutdownMonitor posts a quit. The module lock count is shared by the whole process, so a test
 * that takes locks has to bring it back to 0 for the ones after it.
 */
#include <gtest/gtest.h>

#include "platform/com/runtime.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/test_interfaces.h"

namespace {

using namespace comtest;

constexpr CLSID kUnknownClass{0x6A1D3C10, 0x00FF, 0x4B7E, {0x9C, 0x11, 0, 0, 0, 0, 0, 0xFF}};

TEST(Apartment, SingleThreadedOnly) {
  // The refused call does not count as an initialisation, so it has no matching CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // S_FALSE means the thread was already initialised, but the call still counts; hence two
  // CoUninitialize calls.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
}

TEST(CreateInstance, ClassObjectsOfThisProcess) {
  RegisterTestInterfaces();
  Factory* factory = new Factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestSingle, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  // The registration keeps its own reference, so the factory lives on until it is revoked.
  factory->Release();
  struct Case {
    DWORD context;
    HRESULT expected;
  };
  const Case cases[] = {
      {CLSCTX_INPROC_SERVER, S_OK},
      {CLSCTX_ALL, S_OK},
      {CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},  // registered for in-process use only, no server key
  };
  for (const Case& c : cases) {
    ITestServer* server = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestSingle, nullptr, c.context, IID_ITestServer, reinterpret_cast<void**>(&server)),
              c.expected)
        << c.context;
    if (!server) continue;
    void* core = nullptr;
    EXPECT_EQ(server->QueryInterface(plat::com::IID_IVekProxyCore, &core), E_NOINTERFACE);  // the object itself
    server->Release();
  }
  IUnknown* object = nullptr;
  Sink* outer = new Sink;
  EXPECT_EQ(CoCreateInstance(CLSID_TestSingle, outer, CLSCTX_ALL, IID_ITestServer, reinterpret_cast<void**>(&object)),
            CLASS_E_NOAGGREGATION);
  outer->Release();
  // The class is found and the failure comes from asking for an interface the object lacks, so the
  // error differs from that of an unregistered class.
  EXPECT_EQ(CoCreateInstance(CLSID_TestSingle, nullptr, CLSCTX_ALL, IID_IStream, reinterpret_cast<void**>(&object)),
            E_NOINTERFACE);
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  // The first revoke used up the cookie, so a second one is an invalid argument.
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstance(CLSID_TestSingle, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServer,
                             reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(plat::com::ModuleLockCount(), 0u);
}

TEST(CreateInstance, NoServerKeyMeansClassNotRegistered) {
  // A non-null start value proves that a failing call clears the output pointer.
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  // The missing output pointer is reported ahead of the unknown class.
  EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, nullptr), E_POINTER);
}

TEST(CreateInstance, ServerKeyMustNameOneProgram) {
  // Quotes inside, or a relative path: nothing is started.
  const std::wstring values[] = {L"\"/bin/true\" \"-x\"", L"bin/true", L"\"\""};
  for (const std::wstring& value : values) {
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::Hive::ClassesRoot, L"CLSID\\" + plat::com::GuidToString(kUnknownClass) +
                                                      L"\\LocalServer32"),
              ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"", value), ERROR_SUCCESS);
    IUnknown* object = nullptr;
    // The key exists this time, so the answer is a failed start and not an unregistered class.
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_SERVER_EXEC_FAILURE);
  }
}

TEST(ModuleLock, MonitorPostsQuitOnceTheCountStaysAtZero) {
  plat::MessageLoop loop;
  plat::com::LockModule();
  EXPECT_EQ(plat::com::ModuleLockCount(), 1u);
  const auto start = std::chrono::steady_clock::now();
  // The lock is taken before the monitor exists, and the count must then stay at 0 for 300 ms
  // before the quit is posted.
  plat::com::ShutdownMonitor monitor(loop.ThreadId(), 300);
  std::chrono::steady_clock::time_point released;
  // All of it may come before the monitor's thread first looks: the lock still counts.
  std::thread([&released] {
    plat::com::UnlockModule();  // at zero the delay starts;
    plat::com::LockModule();    // a new lock within it puts the quit off
    released = std::chrono::steady_clock::now();  // before the unlock: the quit cannot precede it
    plat::com::UnlockModule();
  }).join();
  // An ordinary task must not end the loop; Run returns only on the quit.
  loop.PostTask([] {});
  EXPECT_EQ(loop.Run(), 0);
  const auto ended = std::chrono::steady_clock::now();
  // The wait restarts at the last unlock, so about 300 ms must pass after released. The bound of
  // 250 leaves 50 ms for timer tolerance.
  EXPECT_GE(ended - released, std::chrono::milliseconds(250));
  EXPECT_LT(ended - start, std::chrono::seconds(3));
  EXPECT_EQ(plat::com::ModuleLockCount(), 0u);
}

TEST(ModuleLock, AServerNoClientEverLockedQuitsAfterItsGrace) {
  plat::MessageLoop loop;
  ASSERT_EQ(plat::com::ModuleLockCount(), 0u);
  const auto start = std::chrono::steady_clock::now();
  // With no lock ever taken, the third argument, 400 ms, applies in place of the 50 ms delay. A
  // quit after only 50 ms would fail the lower bound below.
  plat::com::ShutdownMonitor monitor(loop.ThreadId(), 50, 400);
  EXPECT_EQ(loop.Run(), 0);
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_GE(ended - start, std::chrono::milliseconds(400));
  EXPECT_LT(ended - start, std::chrono::seconds(5));
}

TEST(ModuleLock, EmbeddingSwitch) {
  const char* a[] = {"prog", "/embedding"};
  const char* b[] = {"prog", "-Embedding"};
  const char* c[] = {"prog", "Embedding"};
  const char* d[] = {"prog", "-RegServer"};
  // Either a slash or a dash introduces the switch and its case is ignored, but the bare word does
  // not count.
  EXPECT_TRUE(plat::com::StartedForEmbedding(2, const_cast<char**>(a)));
  EXPECT_TRUE(plat::com::StartedForEmbedding(2, const_cast<char**>(b)));
  EXPECT_FALSE(plat::com::StartedForEmbedding(2, const_cast<char**>(c)));
  EXPECT_FALSE(plat::com::StartedForEmbedding(2, const_cast<char**>(d)));
}

}  // namespace
