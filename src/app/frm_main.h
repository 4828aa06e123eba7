// TFrmMain: the program's only window. The user sets the criteria, starts one
// retrieval at a time, watches it, cancels it and is told how it ended. The
// criteria survive between runs in "qvn.ini" beside the program.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/window_services.h"
#include "job/retrieval_job.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace qv {

class TMyEdit;

// Why the current job ends. One per window; only the window thread uses it.
enum class EndReason {
  Completed,
  NothingFound,
  Cancelled,
  CloseRequested,
  CloseConfirmed,
  AccessFailed
};

class TFrmMain final : public QWidget {
  Q_OBJECT
 public:
  explicit TFrmMain(WindowServices services = {}, QWidget* parent = nullptr);
  // Ends every worker as ShutdownJobs() does.
  ~TFrmMain() override;

  // Releases every worker from its hand-overs, asks it to stop and waits until
  // it has closed its output file. For the end of the program, once the event
  // loop has ended; never call it from inside a job's callback.
  void ShutdownJobs();

  EndReason CurrentEndReason() const { return endReason_; }
  const QString& OutputPath() const { return outputPath_; }
  // True while a worker whose reference was cleared has not yet ended.
  bool HasEndingWorkers() const { return !retired_.empty(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // FormCloseQuery

 private slots:
  void btnActionClick();
  void btnClearClick();
  void btnCancelClick();
  void chkAreaClick();
  void lstAreaClickCheck();
  void ApplySettingsMessage();  // the message the window posts itself when first shown
  void ReapEndedWorkers();

 private:
  struct Job;
  class JobView;
  friend class JobView;

  void BuildControls();
  void SetTabOrder();
  void ConnectHandlers();

  void onJobEnd();
  void LoadSettings();
  bool SaveSettings();
  void SaveSettingsAtClose();
  void EndApplication();

  // Window-side halves of the job's callbacks; `jobId` names the job.
  void ResetProgress(int jobId, int prefectureCount);
  void StepProgress(int jobId);
  void ShowStatus(int jobId, const StatusSnapshot& status);
  void EndSignal(int jobId, const JobReport& report);

  bool PrepareJob(JobSetup& setup, TransportSettings& transport);
  void StartWorker(JobSetup setup, std::unique_ptr<HttpTransport> http);
  void ClearWorkerReference();
  bool WorkerRunning() const;

  MessageAnswer Tell(const QString& text, const QString& title);
  MessageAnswer Ask(const QString& text, const QString& title, bool noIsDefault = false);
  void SetStatusText(const QString& text);
  void SetCriteriaEnabled(bool enabled);
  void SetBusyCursor();
  void RestoreCursor();
  std::filesystem::path SettingsPath() const;

  WindowServices services_;

  QGroupBox* grp01 = nullptr;
  QRadioButton* rdSel1 = nullptr;
  QRadioButton* rdSel2 = nullptr;
  QGroupBox* grp02 = nullptr;
  QLabel* lblName = nullptr;
  QLineEdit* edtName = nullptr;
  QRadioButton* rdName1 = nullptr;
  QRadioButton* rdName2 = nullptr;
  QLabel* lblLicense = nullptr;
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

  QString outputPath_;
  EndReason endReason_ = EndReason::Completed;
  bool taskbarFlag_ = false;
  bool cursorSaved_ = false;
  bool settingsPosted_ = false;
  bool settingsWritten_ = false;
  bool ending_ = false;  // the program ends; the window closes without asking
  JobReport lastReport_;
  int lastJobId_ = 0;
  std::unique_ptr<Job> worker_;                // the worker reference
  std::vector<std::unique_ptr<Job>> retired_;  // cleared references whose workers may still run
};

}  // namespace qv
