/*
 * Holds one process-wide ITaskbarList3 and its target window in a function-local static.
 * InitializeTaskbarAPI creates the list, the setters forward to it for that window, and
 * FinalizeTaskbarAPI releases it.
 */
#include "win32/w7taskbar.h"

#include <shobjidl.h>
#include <wrl/client.h>

#include <utility>

namespace qv::win {
namespace {

struct TaskbarModule {
  Microsoft::WRL::ComPtr<ITaskbarList3> list;
  HWND window = nullptr;
};

TaskbarModule& Module() {
  static TaskbarModule module;
  return module;
}

}  // namespace

int TaskbarFlagOf(TTaskBarProgressState state) {
  switch (state) {
    case TTaskBarProgressState::tbpsNone:
      return TBPF_NOPROGRESS;
    case TTaskBarProgressState::tbpsIndeterminate:
      return TBPF_INDETERMINATE;
    case TTaskBarProgressState::tbpsNormal:
      return TBPF_NORMAL;
    case TTaskBarProgressState::tbpsError:
      return TBPF_ERROR;
    case TTaskBarProgressState::tbpsPaused:
      return TBPF_PAUSED;
  }
  // Reached only for a value outside the enum; 0 is the value of TBPF_NOPROGRESS.
  return 0;
}

bool TaskbarVersionOffersProgress(unsigned major, unsigned minor) {
  // For example, 6.0 gives false, while 6.1 and 10.0 give true.
  return major > 6 || (major == 6 && minor >= 1);
}

void SetTaskbarWindow(HWND window) {
  Module().window = window;
}

bool InitializeTaskbarAPI() {
  TaskbarModule& module = Module();
  if (module.list) return true;
  Microsoft::WRL::ComPtr<ITaskbarList3> list;
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&list)))) {
    return false;
  }
  // HrInit must succeed before the list is used. On any failure module.list stays empty, so a
  // later call tries again.
  if (list->HrInit() != S_OK) return false;
  module.list = std::move(list);
  return true;
}

bool SetTaskbarProgressState(TTaskBarProgressState state) {
  TaskbarModule& module = Module();
  if (!module.list) return false;
  return module.list->SetProgressState(module.window, static_cast<TBPFLAG>(TaskbarFlagOf(state))) ==
         S_OK;
}

bool SetTaskbarProgressValue(std::uint64_t completed, std::uint64_t total) {
  TaskbarModule& module = Module();
  if (!module.list) return false;
  return module.list->SetProgressValue(module.window, completed, total) == S_OK;
}

void FinalizeTaskbarAPI() {
  Module().list.Reset();
}

}  // namespace qv::win
