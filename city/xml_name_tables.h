// The element vocabulary of the city's documents: the seven name tables of the main document
// handler (universe, village reply, URL command, user group, content change, city description,
// saved language definitions).
#pragma once

#include <atomic>

// Registers the seven tables with their hashes. Start-up calls it before the first parse.
void RegisterCityXmlNameTables();

// While set, the start elements of a content-change document are skipped; the rejected root of a
// change sets it and each content-change parse clears it first.
inline std::atomic<bool> SkipContentChanges{false};
