// RegisterVideoCodecs: the codec set-up the application runs once at start-up. FFmpeg decodes
// every format the shipped codec filters served, so no filter is registered; the codec settings
// that keep their tray icons hidden are still written.
#pragma once

#include "platform/text/cstring.h"

// `installFolder` ends with a path separator. Gives up silently on a key it cannot open.
void RegisterVideoCodecs(const CString& installFolder);
