/*
 * Formats trace lines and passes them to a replaceable sink. One mutex guards both the sink and
 * the shared buffer, and it stays locked while the sink runs, so a sink must not call Trace or
 * SetTraceSink itself.
 */
#include "renderer_host/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vekc {
namespace {

void StandardErrorSink(int, const std::string& text) {
  // Read once, at the first line this sink gets; later changes to the environment have no effect.
  static const bool enabled = std::getenv("VEKC_TRACE") != nullptr;
  if (enabled) std::fputs(text.c_str(), stderr);
}

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

TraceSink& Sink() {
  static TraceSink sink = StandardErrorSink;
  return sink;
}

}  // namespace

TraceSink SetTraceSink(TraceSink sink) {
  std::lock_guard lock(SinkLock());
  TraceSink old = std::move(Sink());
  Sink() = sink ? std::move(sink) : TraceSink(StandardErrorSink);
  return old;
}

void Trace(int level, const char* format, ...) {
  std::lock_guard lock(SinkLock());
  static char buffer[16384];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Sink()(level, buffer);
}

}  // namespace vekc
