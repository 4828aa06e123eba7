// Job progress on the dock or task manager entry, through the Unity
// LauncherEntry D-Bus interface (honoured by KDE Plasma and the common GNOME
// docks). Every function returns false and does nothing when no session bus
// is reachable.
#pragma once

#include <cstdint>

namespace qv {

enum class TTaskBarProgressState { tbpsNone, tbpsIndeterminate, tbpsNormal, tbpsError, tbpsPaused };

// The desktop entry the launcher signal names ("application://quorvane.desktop").
inline constexpr const char* kDesktopEntryUri = "application://quorvane.desktop";

bool InitializeTaskbarAPI();
bool SetTaskbarProgressState(TTaskBarProgressState state);
bool SetTaskbarProgressValue(std::uint64_t completed, std::uint64_t total);

}  // namespace qv
