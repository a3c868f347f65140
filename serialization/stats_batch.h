// A batch of statistics records and its packing for the wire: the records stand back to back in
// one CpsByteArray, with no count or separator, and that array travels in a compressed raw
// envelope. The receiver knows where the batch ends only from the array's length.
#pragma once

#include <memory>
#include <vector>

#include "serialization/stats_events.h"

// Owned records in the order made; the collector puts an InitStats record first.
using StatsBatch = std::vector<std::unique_ptr<Event>>;

// Appends the envelope's bytes to `out`; null entries are skipped. False, with `out` untouched,
// when a record cannot be written or the batch holds nothing to send.
[[nodiscard]] bool PackStatsBatch(const StatsBatch& batch, std::vector<BYTE>& out);
