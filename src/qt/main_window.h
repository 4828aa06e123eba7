// The program's window drawn with Qt Widgets: the controls at their fixed
// pixel positions, the user's events forwarded to the window logic
// (TFrmMain), and what the logic decides shown on screen.
#pragma once

#include <QWidget>
#include <memory>

#include "qt/qt_services.h"
#include "window/frm_main.h"
#include "window/main_window_view.h"
#include "window/window_services.h"

// Forward declarations are enough because the header holds only pointers to these widgets.
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace qv {

// TMyEdit is the digits-only line edit from myedit.h; only pointers to it appear here.
class TMyEdit;

// Is at once a QWidget and the MainWindowView interface; each override below is one operation of
// that interface.
class QtMainWindow final : public QWidget, public MainWindowView {
  Q_OBJECT
 public:
  // A default-built QtServices leaves all four service pointers empty, and a null parent makes
  // this a top-level window.
  explicit QtMainWindow(WindowServices services, QtServices qtServices = {},
                        QWidget* parent = nullptr);
  // Ends every worker as TFrmMain::ShutdownJobs() does.
  ~QtMainWindow() override;

  // Dereferences logic_ without a check, so neither overload may be called before logic_ is set.
  TFrmMain& Logic() { return *logic_; }
  const TFrmMain& Logic() const { return *logic_; }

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

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BindControls();
  void SetTabOrder();
  void ConnectHandlers();

  // Shared pointers to the message box, save dialog, register dialog and desktop services.
  QtServices qtServices_;

  // Every control pointer starts null, so code that runs before the pointers are set must not use
  // them.
  QGroupBox* grp01 = nullptr;
  QRadioButton* rdSel1 = nullptr;
  QRadioButton* rdSel2 = nullptr;
  QGroupBox* grp02 = nullptr;
  QLabel* lblName = nullptr;
  QLineEdit* edtName = nullptr;
  QRadioButton* rdName1 = nullptr;
  QRadioButton* rdName2 = nullptr;
  QLabel* lblLicense = nullptr;
  // edtLicenseNo1 and edtLicenseNo2 are TMyEdit fields, which take only digits from typing,
  // pasting and dropping, while the program may still set other text.
  TMyEdit* edtLicenseNo1 = nullptr;
  QLabel* lblBar = nullptr;
  TMyEdit* edtLicenseNo2 = nullptr;
  QLabel* lblSort = nullptr;
  QComboBox* cmbSort = nullptr;
  QCheckBox* chkArea = nullptr;
  QListWidget* lstArea = nullptr;
  QPushButton* btnAction = nullptr;
  QPushButton* btnClear = nullptr;
  QPushButton* btnCancel = nullptr;
  QProgressBar* prgBar = nullptr;
  QLabel* lblStatus = nullptr;

  // Being the last member, logic_ is also the first one destroyed.
  std::unique_ptr<TFrmMain> logic_;  // last: made once the controls exist
};

}  // namespace qv
