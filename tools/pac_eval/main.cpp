// vek-pac-eval SCRIPT URL HOST: evaluates FindProxyForURL(URL, HOST) of the proxy-configuration
// script in the file SCRIPT and writes its answer to standard output. Exit code 0 with an answer,
// 1 when the script fails or answers no text, 2 for bad arguments or an unreadable script.
// The script sees plain ECMAScript and the proxy-script functions: no file, network or process
// access. The caller bounds the run time.
#include <duktape.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/pac_eval/pac_runtime.h"

namespace {

constexpr std::size_t kMaxScript = 1u << 20;

void Fatal(void*, const char*) {
  std::_Exit(1);
}

bool ReadScript(const char* path, std::string& script) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && script.size() <= kMaxScript;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string script;
  if (!ReadScript(argv[1], script)) return 2;

  duk_context* ctx = duk_create_heap(nullptr, nullptr, nullptr, nullptr, Fatal);
  if (!ctx || !pac::InstallRuntime(ctx)) return 1;
  int code = 1;
  duk_push_string(ctx, "proxy script");
  if (duk_pcompile_lstring_filename(ctx, 0, script.data(), script.size()) == 0 && duk_pcall(ctx, 0) == 0) {
    duk_pop(ctx);
    if (duk_get_global_string(ctx, "FindProxyForURL") && duk_is_function(ctx, -1)) {
      duk_push_string(ctx, argv[2]);
      duk_push_string(ctx, argv[3]);
      if (duk_pcall(ctx, 2) == 0 && duk_is_string(ctx, -1)) {
        duk_size_t length = 0;
        const char* answer = duk_get_lstring(ctx, -1, &length);
        code = std::fwrite(answer, 1, length, stdout) == length && std::fflush(stdout) == 0 ? 0 : 1;
      }
    }
  }
  duk_destroy_heap(ctx);
  return code;
}
