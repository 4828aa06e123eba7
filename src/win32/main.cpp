// quorvane.exe: the Windows window over the retrieval engine.
#include <windows.h>

#include <exception>

#include "platform/https/https_transport.h"
#include "platform/instance_lock.h"
#include "win32/error_box.h"
#include "win32/main_window.h"
#include "win32/w7taskbar.h"
#include "win32/wnd.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int showCommand) {
  // One copy per logon; a second one ends at once, silently.
  const qv::InstanceLock instanceLock;
  if (!instanceLock.Held()) return 1;
  qv::InitializeHttp();  // before any other thread exists

  const qv::win::ComApartment com;
  const qv::win::TaskbarApiScope taskbar;  // let go of before COM ends
  try {
    qv::win::InitializeCommonControls();

    qv::WindowServices services;
    services.makeTransport = [](const qv::TransportSettings& settings) {
      return qv::MakeHttpsTransport(settings);
    };
    qv::win::Win32MainWindow window(std::move(services));
    window.Show(showCommand);
    window.Run();
    // A worker still running (the program was ended during a job) finishes
    // its current business and closes its file before the program ends.
    window.Logic().ShutdownJobs();
  } catch (...) {
    qv::win::ShowErrorBox(nullptr, std::current_exception());
  }
  return 0;
}
