// The browser's entry point: the application object runs the program.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/app.h"
#include "city/video_codecs.h"
#include "controller/startup_work.h"
#include "controller/system/system_work.h"
#include "core/text_utils.h"
#include "platform/d3d8/device_gl.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/ui/screen.h"
#include "program/console_log.h"
#include "program/controller_wiring.h"
#include "program/program_globals.h"
#include "program/program_hooks.h"
#include "program/shell_services.h"
#include "program/video_services.h"

namespace {

// Built between the two halves of the singletons' exit table (program_globals.h).
CApp theApp __attribute__((init_priority(kFirstModulesInitPriority)));

// Nothing is saved from a crashed state: one line, and the process ends.
void OnFatalSignal(int signal) {
  static const char kLine[] = "vek: fatal signal, the program ends\n";
  WriteConsoleLogDirect(kLine, sizeof kLine - 1);
  ::_exit(128 + signal);
}

void OnUncaughtException() {
  static const char kLine[] = "vek: uncaught exception, the program ends\n";
  WriteConsoleLogDirect(kLine, sizeof kLine - 1);
  ::_exit(3);
}

void InstallFatalErrorReporting() {
  std::set_terminate(OnUncaughtException);
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  InstallFatalErrorReporting();
  // Everything written to the console from here on is in the home's log too.
  (void)StartConsoleLog(plat::WideToUtf8(plat::VekHome()));
  ProgramSingletonExitOrderRegistered();  // links the singletons' exit order into the program
  plat::SetCommandLine(argc - 1, argv + 1);
  // The program's own files (the standard textures) are found under its folder.
  DoSetProgramFolder();
  InstallProgramHooks();
  // The controller's system work on the machine (registry records, settings, textures list, the
  // default sound, the cache folder's marker) runs in the program, never in a test process.
  controller::TheProgramSystemWorkHost().workAtConstruction = true;
  RegisterVideoCodecs(GetModuleFolder());
  // Without a display the windows stay in the model and the device renders off-screen.
  const bool onScreen = plat::screen::Open();
  plat::d3d8::SetBackendFactory(
      plat::d3d8::GlBackendFactory(onScreen ? plat::d3d8::GlSurface::Window : plat::d3d8::GlSurface::Headless));
  const int code = theApp.RunApplication();
  StopShellServices();
  StopVideoQuadServices();
  plat::screen::Close();
  return code;
}
