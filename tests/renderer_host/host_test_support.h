// Helpers of the host's suites: stream bytes, a recording callback, and an independent reading of
// the picture stream's header with python3's struct module.
#pragma once

#include <chrono>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "renderer_host/interface/interfaces.h"

namespace hosttest {

// The whole content of a stream from its start.
inline std::vector<BYTE> StreamBytes(IUnknown* unknown) {
  std::vector<BYTE> out;
  IStream* stream = nullptr;
  if (!unknown || FAILED(unknown->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)))) return out;
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  out.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (!out.empty()) stream->Read(out.data(), static_cast<ULONG>(out.size()), &read);
  out.resize(read);
  stream->Release();
  return out;
}

// The standard output of a shell-free python3 run of `script` with `file` as its argument.
inline std::string RunPython(const std::string& script, const std::filesystem::path& file) {
  const std::filesystem::path scriptFile = file.string() + ".py";
  std::ofstream(scriptFile) << script;
  const std::string command = "python3 '" + scriptFile.string() + "' '" + file.string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// "size biSize width height planes bits compression zeros n" of a picture stream file.
inline std::string PythonHeader(const std::vector<BYTE>& bytes, const std::filesystem::path& file) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return RunPython(
      "import struct, sys\n"
      "b = open(sys.argv[1], 'rb').read()\n"
      "size, w, h, planes, bits, comp = struct.unpack_from('<IiiHHI', b, 0)\n"
      "rest = struct.unpack_from('<5I', b, 20) + struct.unpack_from('<I', b, 40)\n"
      "n, = struct.unpack_from('<i', b, 44)\n"
      "print(len(b), size, w, h, planes, bits, comp, sum(rest), n)\n",
      file);
}

class RecordingCallback final : public plat::com::DispatchImpl<ICacheVekCallback> {
public:
  struct Call {
    ULONG httpResponse;
    HRESULT status;
    ULONG loadingID;
    std::vector<BYTE> picture;
    bool hadPicture;
    std::chrono::steady_clock::time_point at;
  };
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ICacheVekCallback) {
      *object = static_cast<ICacheVekCallback*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT LoadCompleted(ULONG httpResponse, HRESULT status, ULONG loadingID, IUnknown* pictureStream) override {
    calls.push_back({httpResponse, status, loadingID, StreamBytes(pictureStream), pictureStream != nullptr,
                     std::chrono::steady_clock::now()});
    if (during) during(status);
    return S_OK;
  }
  // Called from inside LoadCompleted, as a client that calls the session back.
  std::function<void(HRESULT status)> during;
  ULONG refs = 1;
  std::vector<Call> calls;
};

}  // namespace hosttest
