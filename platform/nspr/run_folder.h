// The private folder that named semaphores and shared memory live in, and the names allowed in it.
#pragma once

#include <prerror.h>

#include <string>

namespace plat::detail {

// The NSPR error for an errno of the file calls.
PRErrorCode NsprErrorFromErrno(int error);
// 1..200 of [A-Za-z0-9._-], not starting with a dot: a name can never leave the folder.
bool IsValidRunName(const std::string& name);
// $VEK_HOME/run, made with mode 0700 and refused unless it is ours and private; empty (with the
// NSPR error set) when it cannot be had.
std::string RunFolder();

}  // namespace plat::detail
