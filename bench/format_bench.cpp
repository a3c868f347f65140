/*
 * Times CString formatting with three mixed arguments; each pass builds "0000002a.cf 7" in a fresh
 * string.
 */
#include <benchmark/benchmark.h>

#include "platform/text/cstring.h"

static void BM_FormatMixed(benchmark::State& state) {
  for (auto _ : state) {
    CString s;
    s.Format(L"%08I64x%s %d", static_cast<unsigned long long>(42), L".cf", 7);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FormatMixed);
