#include "qt/desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

namespace qv {
namespace {

// About 30 flashes 700 ms apart.
constexpr int kAttentionMilliseconds = 30 * 700;

}  // namespace

void PlayQuestionSound() {
  QApplication::beep();
}

// Qt ends the alert by itself when the window is activated (and does nothing
// for a window that is already active), so only the duration is needed here.
void FlashWindow(QWidget* window) {
  if (window != nullptr) QApplication::alert(window, kAttentionMilliseconds);
}

// A file URL built from the path, so that characters such as "#", "?" or "%"
// in a file name stay part of the name.
void OpenWithAssociatedProgram(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

}  // namespace qv
