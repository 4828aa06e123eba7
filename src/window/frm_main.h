// TFrmMain: what the program's only window does, whatever toolkit draws it.
// The user sets the criteria, starts one retrieval at a time, watches it,
// cancels it and is told how it ended; the criteria survive between runs in
// "qvn.ini" (where: ProgramFiles). The view forwards the user's events to the
// handlers below and shows what they decide.
//
// Everything here runs on the window thread; a job's worker reaches the
// window only through its synchronous hand-over.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/register_settings.h"
#include "job/retrieval_job.h"
#include "job/run_finish.h"
#include "platform/temp_folder.h"
#include "window/main_window_view.h"
#include "window/window_services.h"

namespace qv {

// The item of the window's menu (the system menu on Windows, the context menu
// on Linux) that opens the connection dialog at any time.
inline constexpr std::string_view kRegisterMenuText = "接続先の設定(&S)...";

// Why the current job ends. One per window.
enum class EndReason {
  Completed,
  NothingFound,
  Cancelled,
  CloseRequested,
  CloseConfirmed,
  AccessFailed
};

class TFrmMain {
 public:
  // Asks the view whether taskbar progress is available; the view must be
  // able to answer by then.
  TFrmMain(MainWindowView& view, WindowServices services);
  // Ends every worker as ShutdownJobs() does.
  ~TFrmMain();
  TFrmMain(const TFrmMain&) = delete;
  TFrmMain& operator=(const TFrmMain&) = delete;

  // The view's events.
  void FormShow();              // each time the window is shown
  void ApplySettingsMessage();  // the private message posted when first shown
  bool FormCloseQuery();        // true: the window may close now
  void btnActionClick();
  void btnClearClick();
  void btnCancelClick();
  void chkAreaClick();       // chkArea changed, by the user or with its reaction attached
  void lstAreaClickCheck();  // the user toggled a check mark of lstArea
  // The menu item kRegisterMenuText: the connection dialog with the stored
  // values, whatever they are; what the user enters there is stored.
  void mnuRegisterClick();

  // Releases every worker from its hand-overs, asks it to stop and waits until
  // it has closed its output file. For the end of the program, once the event
  // loop has ended; never call it from inside a job's callback.
  void ShutdownJobs();

  EndReason CurrentEndReason() const { return endReason_; }
  const std::filesystem::path& OutputPath() const { return outputPath_; }
  // True while a worker whose reference was cleared has not yet ended.
  bool HasEndingWorkers() const { return !retired_.empty(); }

 private:
  struct Job;
  class JobView;
  friend class JobView;

  void onJobEnd();
  void TellJobEnd();
  void LoadSettings();
  bool SaveSettings();
  void SaveSettingsAtClose();
  void EndApplication();

  // Window-side halves of the job's callbacks; `jobId` names the job.
  void ResetProgress(int jobId, int prefectureCount);
  void StepProgress(int jobId);
  void ShowStatus(int jobId, const StatusSnapshot& status);
  void EndSignal(int jobId, const JobReport& report);
  void OnJobEnded(const JobReport& report);
  void AskToStop();

  void ReadPreviousRun(RegistryKind kind);
  RunEnd PlanRunEnd(const SearchCriteria& criteria) const;
  void FinishJobFile(RunEnd end);
  static void FinishLeftJobFile(Job& job);
  std::string CompletionText() const;

  bool PrepareJob(JobSetup& setup, TransportSettings& transport);
  bool ReadCriteria(SearchCriteria& criteria);
  bool SettingsFileReadable();
  std::optional<RegisterSettings> AskForRegister(const RegisterSettings& stored,
                                                 std::string problem);
  bool PickOutputPath();
  void StartWorker(JobSetup setup, std::unique_ptr<HttpTransport> http, RunEnd end);
  void ClearWorkerReference();
  void ReapEndedWorkers();
  bool WorkerRunning() const;

  MessageAnswer Tell(const std::string& text, const std::string& title);
  MessageAnswer Ask(const std::string& text, const std::string& title, bool noIsDefault = false);
  void SetCriteriaEnabled(bool enabled);
  void SetProgress(int position, int maximum);
  void SetBusyCursor();
  void RestoreCursor();
  std::filesystem::path SettingsPath() const;
  std::optional<std::filesystem::path> PageFilePath();

  MainWindowView& view_;
  WindowServices services_;
  // Posted tasks run only while this object lives.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

  std::filesystem::path outputPath_;
  EndReason endReason_ = EndReason::Completed;
  bool taskbarFlag_ = false;
  bool cancelEnabled_ = false;
  bool cursorSaved_ = false;
  bool settingsPosted_ = false;
  bool settingsWritten_ = false;
  bool ending_ = false;         // the program ends; the window closes without asking
  bool closeAfterJob_ = false;  // the user closed the window during the job
  int progressPosition_ = 0;
  int progressMaximum_ = 100;
  JobReport lastReport_;
  // What the job is compared with at its end, read before the file it
  // replaces was removed; and whether a workbook's rows are kept beside it.
  std::optional<RunFile> previousRun_;
  bool keepWorkbookRows_ = false;
  std::optional<FinishedRun> finished_;      // how the last job's file was finished
  std::filesystem::path changesNotWritten_;  // the changes file that could not be written
  int lastJobId_ = 0;
  std::unique_ptr<PrivateTempFolder> pageFolder_;  // the page file's, when not portable
  std::unique_ptr<Job> worker_;                    // the worker reference
  std::vector<std::unique_ptr<Job>> retired_;      // cleared references whose workers may still run
};

}  // namespace qv
