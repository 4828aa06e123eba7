// The system dialogs and desktop services of the Qt view. The shipped
// versions use Qt and the desktop; tests put scripted ones in their place.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "window/main_window_view.h"

class QWidget;

namespace qv {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual MessageAnswer Show(QWidget* owner, const MessageRequest& request) = 0;
};

class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  // The full path the user chose (the dialog has already asked before
  // overwriting it) and whether the second file type was chosen, or nothing
  // when the user cancelled.
  struct Answer {
    QString path;
    bool secondType = false;
  };
  virtual std::optional<Answer> Ask(QWidget* owner, const SaveFileRequest& request) = 0;
};

// The register's connection: the origin and the CA file.
class RegisterDialog {
 public:
  virtual ~RegisterDialog() = default;
  // What the user entered, or nothing when the user cancelled.
  virtual std::optional<RegisterEntry> Ask(QWidget* owner, const RegisterRequest& request) = 0;
};

// Sound, attention, opening a file and the dock's progress display.
class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  virtual void PlayQuestionSound() = 0;
  virtual void FlashWindow(QWidget* window) = 0;
  virtual void OpenWithAssociatedProgram(const QString& path) = 0;
  virtual bool InitializeTaskbarProgress() = 0;
  virtual void SetTaskbarProgress(std::uint64_t completed, std::uint64_t total) = 0;
  virtual void ClearTaskbarProgress() = 0;
};

// Empty members get the shipped implementations.
struct QtServices {
  std::shared_ptr<MessageBoxes> messages;
  std::shared_ptr<SaveFileDialog> saveDialog;
  std::shared_ptr<DesktopServices> desktop;
  std::shared_ptr<RegisterDialog> registerDialog;
};

QtServices WithDefaults(QtServices services);

}  // namespace qv
