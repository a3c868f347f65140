// The host's trace lines: formatted printf-style into one buffer of 16384 characters (longer text
// is cut) and handed to the sink with their level (0 progress, 1 notable, 2 error, 3 serious).
// The sink writes to standard error, and only when VEKC_TRACE is set in the environment.
#pragma once

#include <functional>
#include <string>

namespace vekc {

using TraceSink = std::function<void(int level, const std::string& text)>;

// Replaces the sink (null: the standard-error sink); returns the previous one. Tests record lines.
TraceSink SetTraceSink(TraceSink sink);

void Trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vekc
