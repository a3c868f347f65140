// Running a proxy-configuration script. The script is outside code: it never runs in this
// process. A separate program of ours (vek-pac-eval) evaluates it with an embedded ECMAScript
// engine that offers the standard proxy-script functions and nothing else, is started with an
// argument vector, and is killed when it has not answered in time.
#pragma once

#include <chrono>
#include <string>

namespace plat {

// The evaluator program. By default "vek-pac-eval" beside the running program; the program or a
// test may name another.
void SetProxyScriptEvaluator(const std::string& path);
std::string ProxyScriptEvaluator();

// How long a script may run before its evaluator is killed: one second unless changed (a test on
// a loaded machine may allow more).
void SetProxyScriptTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds ProxyScriptTimeLimit();

// Runs FindProxyForURL(url, host) of the script in `scriptPath`. True with the script's answer
// when the evaluator ended normally within `limit` (the process's time limit when not given) with
// a text; false when it failed, answered nothing, or was killed. At most 64 KiB of answer are kept.
[[nodiscard]] bool RunProxyScript(const std::string& scriptPath, const std::string& url, const std::string& host,
                                  std::string& answer,
                                  std::chrono::milliseconds limit = std::chrono::milliseconds::zero());

}  // namespace plat
