/*
 * Supplies the shipped implementations behind the window's service interfaces: a Qt message box, a
 * Qt save dialog and a desktop adapter that forwards each call to the platform layer. WithDefaults
 * fills in only the members of a WindowServices that are empty, so any scripted implementation
 * already set is kept and everything else falls back to these.
 */
#include "app/window_services.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>

#include "app/controls/w7taskbar.h"
#include "app/platform/desktop.h"
#include "job/retrieval_job.h"
#include "platform/program_folder.h"

namespace qv {

namespace {

class QtMessageBoxes final : public MessageBoxes {
 public:
  MessageAnswer Show(QWidget* owner, const MessageRequest& request) override {
    QMessageBox box(owner);
    box.setWindowTitle(request.title);
    box.setTextFormat(Qt::PlainText);
    QString text = request.text;
    // The request may break lines with either "\r\n" or "\n"; folding the first into the second
    // makes both forms give a single break in the plain-text box.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(text);
    box.setIcon(request.icon == MessageIcon::Question ? QMessageBox::Question
                                                      : QMessageBox::Information);
    if (request.buttons == MessageButtons::YesNo) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      // The standard Yes and No buttons get Japanese captions, with Y and N kept as keyboard
      // accelerators.
      box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
      box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
      box.setDefaultButton(request.noIsDefault ? QMessageBox::No : QMessageBox::Yes);
    } else {
      box.setStandardButtons(QMessageBox::Ok);
      box.setDefaultButton(QMessageBox::Ok);
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int pressed = box.exec();
    // With only an OK button, the pressed value is not consulted. In a Yes/No box, anything other
    // than Yes, including closing the box, is answered as No.
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return pressed == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
  }
};

class QtSaveFileDialog final : public SaveFileDialog {
 public:
  std::optional<QString> Ask(QWidget* owner, const SaveFileRequest& request) override {
    // No folder is given, so the dialog opens where the system chooses; no
    // default suffix, so the name comes back exactly as picked. Overwrite
    // confirmation is Qt's default for a save dialog.
    QFileDialog dialog(owner, request.title, QString(), request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(request.proposedName);
    dialog.setWindowModality(Qt::ApplicationModal);
    // A rejected dialog and an empty selection both come back as nothing, the same result as the
    // user cancelling.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
  }
};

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
  // Clearing sets the taskbar progress state to none, rather than setting a zero value.
  void ClearTaskbarProgress() override { SetTaskbarProgressState(TTaskBarProgressState::tbpsNone); }
};

}  // namespace

WindowServices WithDefaults(WindowServices services) {
  // An empty programFolder means the program's own folder.
  if (services.programFolder.empty()) services.programFolder = ProgramFolder();
  if (!services.messages) services.messages = std::make_shared<QtMessageBoxes>();
  if (!services.saveDialog) services.saveDialog = std::make_shared<QtSaveFileDialog>();
  if (!services.desktop) services.desktop = std::make_shared<PlatformDesktop>();
  if (!services.makeTransport) {
    services.makeTransport = [](const TransportSettings& settings) {
      return MakeHttpsTransport(settings);
    };
  }
  if (!services.pause) services.pause = SleepPause;
  return services;
}

}  // namespace qv
