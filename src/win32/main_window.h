// The program's window drawn with native Win32 controls: the controls at
// their fixed positions (scaled from 96 DPI to the system's DPI), the user's
// events forwarded to the window logic (TFrmMain), and what the logic decides
// shown on screen. The window thread runs the message loop in Run().
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "win32/check_list.h"
#include "win32/myedit.h"
#include "win32/vista_alt_fix.h"
#include "win32/wnd.h"
#include "window/frm_main.h"
#include "window/main_window_view.h"
#include "window/window_services.h"

namespace qv::win {

// The private message the window posts itself once it is shown; handling it
// applies the settings file.
inline constexpr UINT kSettingsMessage = WM_USER + 100;

class Win32MainWindow final : public MainWindowView, public Wnd {
 public:
  explicit Win32MainWindow(WindowServices services);
  // Ends every worker as TFrmMain::ShutdownJobs() does, then the window.
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  TFrmMain& Logic() { return *logic_; }

  void Show(int showCommand);
  // The message loop: runs until the window is gone. Idle moments go to the
  // Alt-key repaint fix.
  void Run();

  // MainWindowView
  CriteriaControls ReadCriteria() const override;
  void ShowCriteria(const CriteriaControls& criteria) override;
  void HighlightPrefecture(int index) override;
  void Focus(FocusTarget target) override;
  void EnableCriteria(bool enabled) override;
  void EnableCancel(bool enabled) override;
  void SetStatusText(const std::string& text) override;
  void SetStatusToolTip(const std::string& text) override;
  void ResetStatusColour() override;
  void SetProgress(int position, int maximum) override;
  void RepaintNow() override;
  void SetBusyCursor(bool busy) override;
  bool InitializeTaskbarProgress() override;
  void SetTaskbarProgress(std::uint64_t completed, std::uint64_t total) override;
  void ClearTaskbarProgress() override;
  MessageAnswer ShowMessage(const MessageRequest& request) override;
  std::optional<SavedFile> AskSaveFile(const SaveFileRequest& request) override;
  std::optional<RegisterEntry> AskRegister(const RegisterRequest& request) override;
  void OpenFile(const std::filesystem::path& path) override;
  void PlayQuestionSound() override;
  void FlashWindow() override;
  void PostSettingsMessage() override;
  void Post(std::function<void()> task) override;
  void CloseWindow() override;

 private:
  LRESULT HandleMessage(UINT message, WPARAM w, LPARAM l) override;
  void CreateMainWindow();
  void AddSystemMenuItems();
  void BuildControls();
  void ConnectHandlers();
  Control* ControlNamed(std::string_view name);
  void RunOnePostedTask();

  int dpi_ = 96;
  UniqueFont font_;
  UniqueFont listFont_;
  COLORREF statusColour_ = 0;
  bool busy_ = false;
  HWND lastFocus_ = nullptr;
  std::filesystem::path lastOutput_;  // the save dialog's last answer

  GroupBox grp01;
  CheckButton rdSel1;
  CheckButton rdSel2;
  GroupBox grp02;
  Label lblName;
  Edit edtName;
  CheckButton rdName1;
  CheckButton rdName2;
  Label lblLicense;
  TMyEdit edtLicenseNo1;
  Label lblBar;
  TMyEdit edtLicenseNo2;
  Label lblSort;
  ComboList cmbSort;
  CheckButton chkArea;
  CheckList lstArea;
  Button btnAction;
  Button btnClear;
  Button btnCancel;
  ProgressBar prgBar;
  Label lblStatus;
  ToolTip statusToolTip;

  // Tasks posted from any thread, run in order on the window thread.
  std::mutex tasksMutex_;
  std::deque<std::function<void()>> tasks_;  // guarded by tasksMutex_
  std::atomic<HWND> postTarget_{nullptr};

  std::unique_ptr<TVistaAltFix> altFix_;
  std::unique_ptr<TFrmMain> logic_;  // last: made once the controls exist
};

}  // namespace qv::win
