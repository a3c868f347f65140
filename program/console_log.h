// The run's log: every line the browser and the programs it starts write to the console (standard
// output and error) also goes to VEK_HOME/logs/vek.log; the previous run's log is kept as
// vek.previous.log. VEK_LOG_LEVEL=debug adds the debug lines (the frame rate once a second).
#pragma once

#include <string>

// The log's path for a home folder.
std::string ConsoleLogPath(const std::string& home);

// Starts copying the console into the log of `home`; false (the console left as it is) when the
// log cannot be opened.
bool StartConsoleLog(const std::string& home);
// Copies what is still on its way and gives the console its own descriptors back; nothing
// without a started log. Runs at exit too.
void StopConsoleLog();
// A last line from a fatal signal's handler: straight to the console and the log
// (async-signal-safe).
void WriteConsoleLogDirect(const char* text, std::size_t length);

// Whether the debug lines are written (VEK_LOG_LEVEL=debug).
bool ConsoleDebugLevel();
