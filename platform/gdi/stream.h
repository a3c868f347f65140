// The stream images are read from and saved to is the COM area's IStream; this adds the stream
// over memory that the image code makes.
#pragma once

#include "platform/base/base.h"
#include "platform/com/stream.h"

// A read-write stream over a copy of `data` (which may be null), positioned at its start, with a
// reference count of 1; null when no memory can be had.
IStream* SHCreateMemStream(const BYTE* data, UINT size);
