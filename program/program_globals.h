// The program-wide order in which the singletons are destroyed at exit, registered while the
// program starts, before any instance exists.
//
// Start-up runs in three steps (GCC's init_priority): first the destroyers of the singletons
// that outlive everything (the group session, the high-level event manager, the settings, the
// request-id board), then the global objects of the first modules (the application object comes
// here, at kFirstModulesInitPriority), then the destroyers of every other tabled singleton.
// At exit the steps run backwards. A singleton class not in the table registers at its first
// GetInstance, after the table, and is therefore destroyed before all of them (the interface
// communication layer lives in a library above this one and is one of these).
#pragma once

inline constexpr int kLastOutSingletonsInitPriority = 101;
inline constexpr int kFirstModulesInitPriority = 102;
inline constexpr int kSingletonsInitPriority = 103;

// True once both halves of the table are registered. The program's start references this module
// through it, so the table is linked in.
bool ProgramSingletonExitOrderRegistered();
