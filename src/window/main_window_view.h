// What the window logic asks of a toolkit: one object that owns the widgets
// of the main window and the system's dialogs. A view holds no decisions; it
// shows what it is told and forwards the user's events to TFrmMain.
//
// Every method is called on the window thread, except Post(). Texts are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "register/prefectures.h"

namespace qv {

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { Information, Question };
enum class MessageAnswer { Ok, Yes, No };

// One modal message box, on top of every other window.
struct MessageRequest {
  std::string text;  // "\r\n" and "\n" both break the line
  std::string title;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::Information;
  bool noIsDefault = false;  // Yes/No only: No is the default button
};

// The save dialog of a job's output file: it asks before overwriting the
// file the user picked, hides the read-only option and adds no extension.
struct SaveFileRequest {
  std::string title;
  std::string filterName;     // "CSVファイル (*.csv)"
  std::string filterPattern;  // "*.csv"
  // A second file type offered after the first; empty: none.
  std::string secondFilterName;     // "Excel ブック (*.xlsx)"
  std::string secondFilterPattern;  // "*.xlsx"
  std::string proposedName;         // a bare file name; the dialog picks the folder
};

// The save dialog's answer.
struct SavedFile {
  std::filesystem::path path;
  bool secondType = false;  // the file type chosen was the second one
};

// The register's connection, asked for when the settings file names no
// usable origin. The fields start with the given values.
struct RegisterRequest {
  std::string title;
  std::string explanation;  // why it is asked, naming the settings file
  std::string origin;
  std::string caFile;
};

struct RegisterEntry {
  std::string origin;
  std::string caFile;  // empty: the system's store
};

// The values of the criteria controls.
struct CriteriaControls {
  bool rental = false;                        // rdSel2 checked (else rdSel1)
  std::string name;                           // edtName
  bool katakana = false;                      // rdName2 checked (else rdName1)
  std::string licenseFrom;                    // edtLicenseNo1
  std::string licenseTo;                      // edtLicenseNo2
  int sort = 0;                               // the selected entry of cmbSort; -1: none
  std::array<bool, kPrefectureCount> area{};  // the check marks of lstArea
  bool selectAll = false;                     // chkArea

  bool operator==(const CriteriaControls&) const = default;
};

enum class FocusTarget { Name, PrefectureList };

class MainWindowView {
 public:
  virtual ~MainWindowView() = default;

  // The criteria controls. ShowCriteria changes the controls whose value
  // differs and runs none of their reactions; text is taken as given, not as
  // typed (a registration number longer than the typing limit stays whole).
  virtual CriteriaControls ReadCriteria() const = 0;
  virtual void ShowCriteria(const CriteriaControls& criteria) = 0;
  // Makes an entry of lstArea the current one (not a check mark) and brings
  // it into view.
  virtual void HighlightPrefecture(int index) = 0;
  virtual void Focus(FocusTarget target) = 0;
  // The criteria controls with their labels, btnAction and btnClear.
  virtual void EnableCriteria(bool enabled) = 0;
  virtual void EnableCancel(bool enabled) = 0;

  // lblStatus, right-aligned at its fixed right edge.
  virtual void SetStatusText(const std::string& text) = 0;
  // The status line's tooltip; empty: none.
  virtual void SetStatusToolTip(const std::string& text) = 0;
  virtual void ResetStatusColour() = 0;  // the system's window-text colour
  // prgBar, shown at once (not at the next paint).
  virtual void SetProgress(int position, int maximum) = 0;
  virtual void RepaintNow() = 0;  // the whole window, before returning
  // The application-wide busy-in-background cursor, or the saved one again.
  virtual void SetBusyCursor(bool busy) = 0;

  // Progress on the program's taskbar button or dock entry.
  virtual bool InitializeTaskbarProgress() = 0;
  virtual void SetTaskbarProgress(std::uint64_t completed, std::uint64_t total) = 0;
  virtual void ClearTaskbarProgress() = 0;

  // Modal: they return once the user has answered.
  virtual MessageAnswer ShowMessage(const MessageRequest& request) = 0;
  // The full path the user chose, or nothing when the dialog was cancelled.
  virtual std::optional<SavedFile> AskSaveFile(const SaveFileRequest& request) = 0;
  // What the user entered, or nothing when the dialog was cancelled.
  virtual std::optional<RegisterEntry> AskRegister(const RegisterRequest& request) = 0;

  virtual void OpenFile(const std::filesystem::path& path) = 0;  // with its associated program
  virtual void PlayQuestionSound() = 0;
  virtual void FlashWindow() = 0;  // window and taskbar button, until it is active

  // Posts the window its private settings message; handling it calls
  // TFrmMain::ApplySettingsMessage.
  virtual void PostSettingsMessage() = 0;
  // From any thread: runs `task` on the window thread once the queue reaches
  // it, in the order posted. Tasks still queued when the window is destroyed
  // are dropped.
  virtual void Post(std::function<void()> task) = 0;
  // Ends the application: the window closes without another question once
  // the current handler has returned.
  virtual void CloseWindow() = 0;
};

}  // namespace qv
