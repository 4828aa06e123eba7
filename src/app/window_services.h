// What the main window asks of the world around it: message boxes, the save
// dialog, desktop services and the transport of a job. The shipped versions
// use Qt and the platform layer; tests put scripted ones in their place.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/http_transport.h"
#include "platform/https_transport.h"
#include "register/scan_context.h"

class QWidget;

namespace qv {

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { Information, Question };
enum class MessageAnswer { Ok, Yes, No };

// One modal message box, always on top of other windows.
struct MessageRequest {
  QString text;  // exactly as the program words it ("\r\n" and "\n" both break the line)
  QString title;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::Information;
  bool noIsDefault = false;  // Yes/No only: No is the default button
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual MessageAnswer Show(QWidget* owner, const MessageRequest& request) = 0;
};

// The save dialog of a job's output file.
struct SaveFileRequest {
  QString title;
  QString filter;        // one filter, e.g. "CSVファイル (*.csv)"
  QString proposedName;  // a bare file name; the dialog picks the folder
};

class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  // The full path the user chose (the dialog has already asked before
  // overwriting it), or nothing when the user cancelled.
  virtual std::optional<QString> Ask(QWidget* owner, const SaveFileRequest& request) = 0;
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

// Everything TFrmMain uses besides its controls. Empty members get the
// shipped defaults.
struct WindowServices {
  std::filesystem::path programFolder;  // qvn.ini and tmp.dat live here; empty: ProgramFolder()
  std::shared_ptr<MessageBoxes> messages;
  std::shared_ptr<SaveFileDialog> saveDialog;
  std::shared_ptr<DesktopServices> desktop;
  std::function<std::unique_ptr<HttpTransport>(const TransportSettings&)> makeTransport;
  Pause pause;
};

// Fills the empty members with the shipped implementations.
WindowServices WithDefaults(WindowServices services);

}  // namespace qv
