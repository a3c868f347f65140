// The cache-limit check: after the texture cache wrote a file short (its disk is full), a cache
// drive with less than 50 MB free lowers the cache's size limit to four fifths of what it holds.
#pragma once

#include <cstdint>
#include <functional>

// Called by whoever stores texture files when a write came out short.
void ReportTextureCacheShortWrite();
bool IsTextureCacheShortWriteReported();

// Runs the check when a short write was reported (clearing the report); true when the limits
// were changed.
bool DoCacheLimitCheck();

// The texture cache's total size in bytes (tests replace it; empty restores the cache's own).
void SetTextureCacheSizeReader(std::function<std::uint64_t()> reader);
