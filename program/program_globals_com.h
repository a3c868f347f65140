// Exit-table entries for the singletons whose headers bring the COM stream types, which clash
// with the GDI+ ones several other tabled classes bring: each registers its class's destroyer
// from a file of its own and stands in the table in the class's place.
#pragma once

struct MainControllerExitEntry {
  static void RegisterForExit();
};

struct BitmapSourceProxyExitEntry {
  static void RegisterForExit();
};
