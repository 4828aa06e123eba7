// Progress on the program's taskbar button through the shell's taskbar list
// (ITaskbarList3). Where the interface is missing every call returns false
// and does nothing. Window thread only; COM must be initialised on it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qv::win {

enum class TTaskBarProgressState { tbpsNone, tbpsIndeterminate, tbpsNormal, tbpsError, tbpsPaused };

// The taskbar's flag for a state (TBPF_*); 0 for anything unknown.
int TaskbarFlagOf(TTaskBarProgressState state);

// The taskbar list exists from Windows 6.1 (Windows 7) on; Windows 10 and 11
// report 10.0.
bool TaskbarVersionOffersProgress(unsigned major, unsigned minor);

// The window whose taskbar button shows the progress.
void SetTaskbarWindow(HWND window);

// Creates the taskbar list once; true when it is ready. A second call after
// a success creates nothing.
bool InitializeTaskbarAPI();
bool SetTaskbarProgressState(TTaskBarProgressState state);
bool SetTaskbarProgressValue(std::uint64_t completed, std::uint64_t total);

// Lets go of the taskbar list; before COM ends on this thread.
void FinalizeTaskbarAPI();

// Calls FinalizeTaskbarAPI() when it goes out of scope.
class TaskbarApiScope {
 public:
  TaskbarApiScope() = default;
  ~TaskbarApiScope() { FinalizeTaskbarAPI(); }
  TaskbarApiScope(const TaskbarApiScope&) = delete;
  TaskbarApiScope& operator=(const TaskbarApiScope&) = delete;
};

}  // namespace qv::win
