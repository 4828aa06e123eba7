/*
 * Supplies the shipped Qt implementations of the view's services: message boxes, the save-file
 * dialog and desktop calls, with the register dialog coming from MakeQtRegisterDialog.
 * WithDefaults fills only the empty members of a QtServices, so scripted ones put there by tests
 * stay in place. Message boxes pass their text through WrappedText, which breaks lines between
 * phrases to a width the box leaves as it is. The desktop class forwards each call to free
 * functions of the desktop and taskbar code.
 */
#include "qt/qt_services.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "qt/desktop.h"
#include "qt/register_dialog.h"
#include "qt/w7taskbar.h"
#include "window/phrase_breaks.h"

namespace qv {

namespace {

// Passes an explicit length, so bytes after an embedded NUL are kept too.
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A message box wraps a line itself, between any two kana, once its text is
// wider than half the screen (at most 500 pixels) with its icon and margins.
// Lines kept narrower than that, broken between phrases, are shown as they are.
QString WrappedText(std::string text, const QFontMetrics& metrics, const QScreen* screen) {
  // Turns each CRLF into LF by erasing the CR; searching again from the same index works because
  // the LF now sits there, so "a\r\nb" becomes "a\nb".
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  constexpr int kIconAndMargins = 120;
  // Without a screen, 1024 pixels is assumed, which gives min(512, 500) - 120 = 380.
  const int screenWidth = screen != nullptr ? screen->availableGeometry().width() : 1024;
  // On a screen 1920 pixels wide: min(960, 500) - 120 = 380, then capped by the width of thirty
  // characters 0x3042 in the box's font.
  const int widest = std::min({std::min(screenWidth / 2, 500) - kIconAndMargins,
                               metrics.horizontalAdvance(QString(30, QChar(0x3042)))});
  // WrapAtPhrases gets a predicate that reports whether a candidate line fits within widest in the
  // box's font.
  return FromUtf8(WrapAtPhrases(text, [&metrics, widest](std::string_view line) {
    return metrics.horizontalAdvance(
               QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))) <= widest;
  }));
}

class QtMessageBoxes final : public MessageBoxes {
 public:
  MessageAnswer Show(QWidget* owner, const MessageRequest& request) override {
    QMessageBox box(owner);
    box.setWindowTitle(FromUtf8(request.title));
    // Plain text, so the request's text is shown literally and never read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(WrappedText(request.text, QFontMetrics(box.font()), box.screen()));
    box.setIcon(request.icon == MessageIcon::Question ? QMessageBox::Question
                                                      : QMessageBox::Information);
    if (request.buttons == MessageButtons::YesNo) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      // Relabels the standard buttons in Japanese, with Alt+Y and Alt+N as their shortcuts.
      box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
      box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
      // noIsDefault picks which button Enter presses.
      box.setDefaultButton(request.noIsDefault ? QMessageBox::No : QMessageBox::Yes);
    } else {
      box.setStandardButtons(QMessageBox::Ok);
      box.setDefaultButton(QMessageBox::Ok);
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int pressed = box.exec();
    // An Ok box reports Ok whatever exec returned; in a Yes/No box, anything other than Yes counts
    // as No.
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return pressed == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
  }
};

class QtSaveFileDialog final : public SaveFileDialog {
 public:
  std::optional<Answer> Ask(QWidget* owner, const SaveFileRequest& request) override {
    // No folder is given, so the dialog opens where the system chooses; no
    // default suffix, so the name comes back exactly as picked. Overwrite
    // confirmation is Qt's default for a save dialog. Qt reads the pattern
    // from the parentheses of the filter's name.
    QFileDialog dialog(owner, FromUtf8(request.title), QString(), FromUtf8(request.filterName));
    // With a second filter name, both filters are listed; otherwise the constructor's single
    // filter stands.
    if (!request.secondFilterName.empty())
      dialog.setNameFilters({FromUtf8(request.filterName), FromUtf8(request.secondFilterName)});
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(FromUtf8(request.proposedName));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog with no selected file is treated the same as a cancel.
    if (files.isEmpty()) return std::nullopt;
    // secondType is true only when a second filter exists and was the one selected when the user
    // accepted.
    return Answer{files.front(),
                  !request.secondFilterName.empty() &&
                      dialog.selectedNameFilter() == FromUtf8(request.secondFilterName)};
  }
};

// ClearTaskbarProgress hides the bar by sending the tbpsNone state rather than a value.
class PlatformDesktop final : public DesktopServices {
 public:
  void PlayQuestionSound() override { qv::PlayQuestionSound(); }
  void FlashWindow(QWidget* window) override { qv::FlashWindow(window); }
  void OpenWithAssociatedProgram(const QString& path) override {
    qv::OpenWithAssociatedProgram(path);
  }
  bool InitializeTaskbarProgress() override { return InitializeTaskbarAPI(); }
  void SetTaskbarProgress(std::uint64_t completed, std::uint64_t total) override {
    SetTaskbarProgressValue(completed, total);
  }
  void ClearTaskbarProgress() override { SetTaskbarProgressState(TTaskBarProgressState::tbpsNone); }
};

}  // namespace

// Takes the services by value and returns the filled copy; pointers the caller set are shared, not
// replaced.
QtServices WithDefaults(QtServices services) {
  if (!services.messages) services.messages = std::make_shared<QtMessageBoxes>();
  if (!services.saveDialog) services.saveDialog = std::make_shared<QtSaveFileDialog>();
  if (!services.registerDialog) services.registerDialog = MakeQtRegisterDialog();
  if (!services.desktop) services.desktop = std::make_shared<PlatformDesktop>();
  return services;
}

}  // namespace qv
