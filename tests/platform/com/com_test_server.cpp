// The local server of the COM end-to-end suite. Started with -Embedding it serves CLSID_TestSingle
// (single use) and CLSID_TestMulti (multiple use) until its module lock count has stayed at 0 for
// 200 ms, then writes "quit" to $VEK_HOME/server-<pid>.quit.
// With VEK_COM_TEST_NOREGISTER set it writes its pid to $VEK_HOME/silent.pid and never registers.
// "client <clsid-text>" makes it a client instead: it creates the object, writes the server's pid
// to $VEK_HOME/client.pid and waits to be killed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/text/convert.h"
#include "tests/platform/com/test_interfaces.h"

namespace {

std::string Home() {
  const char* home = std::getenv("VEK_HOME");
  return home ? home : ".";
}

void WriteText(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp);
    out << text;
  }
  std::rename(temp.c_str(), path.c_str());
}

int RunClient(const char* clsidText) {
  comtest::RegisterTestInterfaces();
  CoInitialize(nullptr);
  GUID clsid{};
  if (!plat::com::ParseGuid(plat::Utf8ToWide(clsidText), clsid)) return 2;
  ITestServer* server = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestServer,
                              reinterpret_cast<void**>(&server))))
    return 3;
  comtest::Sink* sink = new comtest::Sink;
  server->Advise(sink);  // the server holds a proxy of ours, too
  LONG pid = 0;
  server->GetPid(&pid);
  WriteText(Home() + "/client.pid", std::to_string(pid));
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "client") return RunClient(argv[2]);
  if (!plat::com::StartedForEmbedding(argc, argv)) return 1;
  if (std::getenv("VEK_COM_TEST_NOREGISTER")) {
    WriteText(Home() + "/silent.pid", std::to_string(::getpid()));
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  comtest::RegisterTestInterfaces();
  plat::MessageLoop loop;
  if (FAILED(CoInitialize(nullptr))) return -1;
  DWORD single = 0, multi = 0;
  comtest::Factory* factory = new comtest::Factory;
  if (FAILED(CoRegisterClassObject(CLSID_TestSingle, factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &single)) ||
      FAILED(CoRegisterClassObject(CLSID_TestMulti, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &multi)))
    return 4;
  factory->Release();
  int code = 0;
  {
    plat::com::ShutdownMonitor monitor(loop.ThreadId(), 200);
    code = loop.Run();
  }
  CoRevokeClassObject(single);
  CoRevokeClassObject(multi);
  WriteText(Home() + "/server-" + std::to_string(::getpid()) + ".quit", "quit");
  CoUninitialize();
  return code;
}
