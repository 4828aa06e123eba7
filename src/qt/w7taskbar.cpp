// Progress on the launcher entry: each call sends one Update signal
//   com.canonical.Unity.LauncherEntry.Update(s app_uri, a{sv} properties)
// on the session bus, where app_uri is "application://quorvane.desktop".
#include "qt/w7taskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>
#include <algorithm>
#include <string_view>

namespace qv {
namespace {

constexpr auto kInterface = "com.canonical.Unity.LauncherEntry";
constexpr auto kPathPrefix = "/com/canonical/unity/launcherentry/";

// Set once the session bus has been reached. Only the window thread calls in.
bool busReachable = false;

// A stable object path for this application: FNV-1a of the entry URI.
QString ObjectPath() {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char c : std::string_view(kDesktopEntryUri)) {
    hash = (hash ^ c) * 16777619u;
  }
  return QString::fromLatin1(kPathPrefix) + QString::number(hash);
}

bool SendUpdate(const QVariantMap& properties) {
  if (!busReachable) return false;
  QDBusMessage update = QDBusMessage::createSignal(ObjectPath(), kInterface, "Update");
  update << QString::fromLatin1(kDesktopEntryUri) << properties;
  return QDBusConnection::sessionBus().send(update);
}

}  // namespace

bool InitializeTaskbarAPI() {
  if (!busReachable) busReachable = QDBusConnection::sessionBus().isConnected();
  return busReachable;
}

// The launcher entry knows a progress bar and an "urgent" mark, nothing else:
// an error shows the bar with the urgent mark; indeterminate and paused show
// the bar at its last value; none (and any unknown value) hides it.
bool SetTaskbarProgressState(TTaskBarProgressState state) {
  bool visible = false;
  bool urgent = false;
  switch (state) {
    case TTaskBarProgressState::tbpsIndeterminate:
    case TTaskBarProgressState::tbpsNormal:
    case TTaskBarProgressState::tbpsPaused:
      visible = true;
      break;
    case TTaskBarProgressState::tbpsError:
      visible = true;
      urgent = true;
      break;
    case TTaskBarProgressState::tbpsNone:
      break;
  }
  return SendUpdate({{"progress-visible", visible}, {"urgent", urgent}});
}

// Setting a value also shows the bar. A total of 0 shows 0; a completed count
// above the total shows a full bar.
bool SetTaskbarProgressValue(std::uint64_t completed, std::uint64_t total) {
  const double progress =
      total == 0 ? 0.0 : std::min(1.0, static_cast<double>(completed) / static_cast<double>(total));
  return SendUpdate({{"progress", progress}, {"progress-visible", true}});
}

}  // namespace qv
