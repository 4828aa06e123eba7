#include "window/frm_main.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "common/profile_file.h"
#include "common/register_settings.h"
#include "job/job_setup.h"
#include "job/job_words.h"
#include "job/output_file.h"
#include "job/output_format.h"
#include "job/prefecture_summary.h"
#include "job/run_changes.h"
#include "job/run_finish.h"
#include "job/run_leftovers.h"
#include "job/worker_thread.h"
#include "platform/cp932.h"
#include "platform/utf8_path.h"
#include "window/criteria_settings.h"
#include "window/csv_path.h"
#include "window/job_end_text.h"
#include "window/job_hand_over.h"

namespace qv {

namespace {

// Every text the window shows.
constexpr std::string_view kErrorTitle = "Error";
constexpr std::string_view kWaitingText = "ページ情報を取得中です。しばらくお待ちください。";
constexpr std::string_view kElapsed = "経過 ";
constexpr std::string_view kRowsDone = "、計 ";
constexpr std::string_view kTimeLeft = " 件、残り約 ";
constexpr std::string_view kNoEstimateYet = " 件、残り時間は計算中";
constexpr std::string_view kNoPrefecture = "都道府県は１つ以上を選択してください。";
constexpr std::string_view kPreviousJobEnding =
    "前回の取得処理を終了しています。\nしばらく待ってから再度実行してください。";
constexpr std::string_view kSaveTitle = "取得情報の保存先を指定してください";
constexpr std::string_view kSaveFilterName = "CSVファイル (*.csv)";
constexpr std::string_view kSaveFilterPattern = "*.csv";
constexpr std::string_view kWorkbookFilterName = "Excel ブック (*.xlsx)";
constexpr std::string_view kWorkbookFilterPattern = "*.xlsx";
constexpr std::string_view kProposedNameEnd = "業者一覧.csv";
constexpr std::string_view kKindCaptionMS = "マンション管理";
constexpr std::string_view kKindCaptionCT = "賃貸住宅管理";
constexpr std::string_view kOverwriteTitle = "上書き確認";
constexpr std::string_view kOverwriteEnd = " は既に存在します。\n上書きしますか？";
constexpr std::string_view kFileInUse =
    "選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。";
constexpr std::string_view kCancelQuestion = "取得処理を中断します。\nよろしいですか？";
constexpr std::string_view kCancelTitle = "中断確認";
constexpr std::string_view kCloseQuestion = "取得処理の実行中ですが終了しますか？";
constexpr std::string_view kCloseTitle = "終了確認";
constexpr std::string_view kClearQuestion = "設定した条件を初期化します。\nよろしいですか？";
constexpr std::string_view kClearTitle = "変更確認";
constexpr std::string_view kCompletion =
    "業者情報の取得が完了しました。\n保存したファイルを開きますか？";
constexpr std::string_view kCompletionTitle = "処理確認";
constexpr std::string_view kFileGone = "該当するファイルが見つかりませんでした。";
constexpr std::string_view kNothingFoundTitle = "検索終了";
constexpr std::string_view kSettingsNotWritten = "設定ファイルに書き込めませんでした。";
constexpr std::string_view kNoPageFolder = "一時フォルダを作成できませんでした。";
constexpr std::string_view kSettingsNotKept = "今回の条件は保存されません。";
constexpr std::string_view kSettingsIsFolder =
    "設定ファイルがファイルではなくフォルダになっています。";
constexpr std::string_view kSettingsNotRegular =
    "設定ファイルの場所にあるのは通常のファイルではありません（FIFO、デバイスなど）。\n"
    "設定ファイルを置くか、そこにあるものを削除してください。";
constexpr std::string_view kSettingsHasBom =
    "設定ファイルが UTF-8（BOM 付き）で保存されています。\n"
    "Shift-JIS（メモ帳では「ANSI」）で保存し直してください。";
constexpr std::string_view kSettingsLookUtf8 =
    "設定ファイルが UTF-8 で保存されているようです。\n"
    "Shift-JIS（メモ帳では「ANSI」）で保存し直してください。";
constexpr std::string_view kRegisterTitle = "接続先の設定";
constexpr std::string_view kRegisterHowTo =
    "接続先を https://ホスト名 または https://ホスト名:ポート番号 の形で入力してください。\n"
    "CA ファイル（PEM 形式）は、空欄ならシステムの証明書を使います。";
constexpr std::string_view kRegisterChange =
    "登録簿サイトの接続先と CA ファイルを変更できます。次の取得から使われます。";
constexpr std::string_view kCaFileNotStorable =
    "CA ファイルのパスに Shift-JIS で表せない文字が含まれています。";
constexpr std::string_view kNoCp932Form = "に Shift-JIS で表せない文字「";
constexpr std::string_view kReplaceCharacter =
    "」が含まれています。\n別の文字に置き換えてから再度実行してください。";
constexpr std::string_view kNameCaption = "商号名称";
constexpr std::string_view kLicenseCaption = "登録番号";

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

bool Exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

// Removes a file (or a link), never a folder nor a file another run holds;
// false when it stays.
bool RemoveFile(const std::filesystem::path& path) {
  if (FileHeldElsewhere(path)) return false;
  std::error_code error;
  if (std::filesystem::symlink_status(path, error).type() ==
      std::filesystem::file_type::directory) {
    return false;
  }
  return std::filesystem::remove(path, error) && !error;
}

// The status line's tooltip: elapsed time, rows done and the time left.
std::string StatusToolTip(const StatusSnapshot& status) {
  std::string text = std::string(kElapsed) + FormatDuration(status.elapsed) +
                     std::string(kRowsDone) + std::to_string(status.rowsDone);
  if (!status.timeLeft) return text + std::string(kNoEstimateYet);
  return text + std::string(kTimeLeft) + FormatDuration(*status.timeLeft);
}

}  // namespace

// The window side of one job's callbacks.
class TFrmMain::JobView final : public JobObserver {
 public:
  JobView(TFrmMain& form, int id) : form_(form), id_(id) {}
  void ResetProgress(int prefectureCount) override { form_.ResetProgress(id_, prefectureCount); }
  void StepProgress(const StatusSnapshot&) override { form_.StepProgress(id_); }
  void ShowStatus(const StatusSnapshot& status) override { form_.ShowStatus(id_, status); }
  void JobEnded(const JobReport& report) override { form_.EndSignal(id_, report); }

 private:
  TFrmMain& form_;
  int id_;
};

// One job: the worker, its hand-over and the window side of its callbacks.
// Members are destroyed in reverse order: the worker is joined first.
struct TFrmMain::Job {
  int id = 0;
  // How the job's file is taken to its end; taken by the window at the end
  // signal, otherwise used once the worker has ended without it.
  std::optional<RunEnd> end;
  std::unique_ptr<JobView> view;
  std::shared_ptr<JobHandOver> handOver;
  std::unique_ptr<TMyThread> thread;

  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() {
    if (handOver) handOver->Release();
  }
};

TFrmMain::TFrmMain(MainWindowView& view, WindowServices services)
    : view_(view), services_(WithDefaults(std::move(services))) {
  // On creation: progress on the taskbar button where the system offers it.
  taskbarFlag_ = view_.InitializeTaskbarProgress();
}

TFrmMain::~TFrmMain() {
  ShutdownJobs();
  RestoreCursor();
}

// ---------------------------------------------------------------------------
// Showing and closing

void TFrmMain::FormShow() {
  if (settingsPosted_) return;
  settingsPosted_ = true;
  // Applied once the queue reaches it, after the window has appeared.
  view_.PostSettingsMessage();
}

void TFrmMain::ApplySettingsMessage() {
  LoadSettings();
}

bool TFrmMain::FormCloseQuery() {
  if (ending_) return true;
  if (!cancelEnabled_) {
    SaveSettingsAtClose();
    return true;
  }
  if (Ask(std::string(kCloseQuestion), std::string(kCloseTitle)) != MessageAnswer::Yes) {
    return false;
  }
  if (ending_) return false;
  if (!cancelEnabled_) {
    // The job ended while the question was open: close as from idle.
    SaveSettingsAtClose();
    EndApplication();
    return false;
  }
  closeAfterJob_ = true;
  endReason_ = endReason_ == EndReason::CloseRequested ? EndReason::CloseConfirmed
                                                       : EndReason::CloseRequested;
  btnCancelClick();
  return false;
}

void TFrmMain::EndApplication() {
  ending_ = true;
  view_.CloseWindow();
}

// ---------------------------------------------------------------------------
// Starting a job

void TFrmMain::btnActionClick() {
  const CriteriaControls controls = view_.ReadCriteria();
  if (std::none_of(controls.area.begin(), controls.area.end(), [](bool on) { return on; })) {
    Tell(std::string(kNoPrefecture), std::string(kErrorTitle));
    return;
  }
  // Jobs never overlap: a worker whose stop was not awaited must end first.
  ReapEndedWorkers();
  if (!retired_.empty()) {
    Tell(std::string(kPreviousJobEnding), std::string(kErrorTitle));
    return;
  }
  JobSetup setup;
  TransportSettings transport;
  if (!PrepareJob(setup, transport)) return;
  if (!PickOutputPath()) return;
  // The job writes its CSV rows into a run's file beside the output, which
  // takes the output's place at the job's end (made into the workbook first
  // when one was asked for).
  RunEnd end = PlanRunEnd(setup.criteria);
  setup.outputPath = end.part;
  // What a killed run on the same output left beside it goes first.
  RemoveRunLeftovers(outputPath_, {ChangesFileOf(outputPath_)});
  std::unique_ptr<HttpTransport> http = services_.makeTransport(transport);

  endReason_ = EndReason::Completed;
  closeAfterJob_ = false;
  lastReport_ = {};
  finished_.reset();
  SetBusyCursor();
  SetCriteriaEnabled(false);
  SetProgress(0, progressMaximum_);
  view_.ResetStatusColour();
  view_.SetStatusText(std::string(kWaitingText));
  view_.SetStatusToolTip(std::string());
  view_.RepaintNow();

  if (!worker_) StartWorker(std::move(setup), std::move(http), std::move(end));
}

// The proposed name, the save dialog and the file at the final path; false
// when no job is to start.
bool TFrmMain::PickOutputPath() {
  const CriteriaControls controls = view_.ReadCriteria();
  const std::string proposed =
      Join({controls.rental ? kKindCaptionCT : kKindCaptionMS, kProposedNameEnd});
  outputPath_ = Utf8Path(proposed);
  const std::optional<SavedFile> picked = view_.AskSaveFile(
      {std::string(kSaveTitle), std::string(kSaveFilterName), std::string(kSaveFilterPattern),
       std::string(kWorkbookFilterName), std::string(kWorkbookFilterPattern), proposed});
  if (!picked) return false;
  const std::filesystem::path finalPath =
      picked->secondType || FormatOfName(picked->path) == OutputFormat::Xlsx
          ? WithXlsxExtension(picked->path)
          : WithCsvExtension(picked->path);
  const bool extended = finalPath != picked->path;
  outputPath_ = finalPath;
  ReadPreviousRun(controls.rental ? RegistryKind::CT : RegistryKind::MS);
  if (!Exists(outputPath_)) return true;
  // The dialog asked about the name the user picked, not about this one.
  if (extended && Ask(Join({PathUtf8(outputPath_.filename()), kOverwriteEnd}),
                      std::string(kOverwriteTitle), true) != MessageAnswer::Yes) {
    return false;
  }
  if (!RemoveFile(outputPath_)) {
    Tell(Join({kFileInUse, "\n", PathUtf8(outputPath_)}), std::string(kErrorTitle));
    return false;
  }
  return true;
}

namespace {

// What is wrong with the connection settings, as the connection dialog says it.
std::string ConnectionFaultText(const SetupError& error) {
  switch (error.fault) {
    case SetupError::Fault::OriginNotSet:
      return std::string(CauseWords(Cause::OriginNotSet).japanese);
    case SetupError::Fault::OriginInvalid:
      return Join({CauseWords(Cause::OriginInvalid).japanese, "\n",
                   OriginProblemWords(error.originProblem).japanese});
    case SetupError::Fault::CaFileInvalid:
      break;
  }
  return Join({CauseWords(Cause::CaFileInvalid).japanese, "\n",
               CaFileProblemWords(error.caFileProblem).japanese});
}

// The same, and for a stored value that looks saved as UTF-8, what to do.
std::string ConnectionProblemText(const SetupError& error) {
  const std::string text = ConnectionFaultText(error);
  return error.storedAsUtf8 ? Join({text, "\n", kSettingsLookUtf8}) : text;
}

}  // namespace

// A file that cannot be read as written would only show up as a missing
// origin; the user is told what is wrong with it instead.
bool TFrmMain::SettingsFileReadable() {
  const std::filesystem::path iniPath = SettingsPath();
  const SettingsFileFault fault = FindSettingsFileFault(iniPath);
  if (fault == SettingsFileFault::None) return true;
  Tell(Join({fault == SettingsFileFault::Folder       ? kSettingsIsFolder
             : fault == SettingsFileFault::NotRegular ? kSettingsNotRegular
                                                      : kSettingsHasBom,
             "\n\n設定ファイル: ", PathUtf8(iniPath)}),
       std::string(kErrorTitle));
  return false;
}

// Asked for by the user, so nothing is wrong: the dialog only says what it
// takes. A job that runs keeps the connection it started with.
void TFrmMain::mnuRegisterClick() {
  if (!SettingsFileReadable()) return;
  AskForRegister(LoadRegisterSettings(SettingsPath()), std::string(kRegisterChange));
}

// The checks that need no dialog, then the job's criteria and connection.
// The settings are read for every job, the CA file with them.
bool TFrmMain::PrepareJob(JobSetup& setup, TransportSettings& transport) {
  const std::filesystem::path iniPath = SettingsPath();
  if (!SettingsFileReadable()) return false;
  const std::optional<std::filesystem::path> pageFile = PageFilePath();
  if (!pageFile) {
    Tell(std::string(kNoPageFolder), std::string(kErrorTitle));
    return false;
  }
  for (;;) {
    std::variant<PreparedJob, SetupError> prepared = PrepareJobSetup(iniPath, {}, *pageFile);
    if (auto* job = std::get_if<PreparedJob>(&prepared)) {
      setup = std::move(job->setup);
      transport = std::move(job->transport);
      break;
    }
    // Told before anything is requested, with the chance to put it right.
    const SetupError& error = std::get<SetupError>(prepared);
    if (!AskForRegister(LoadRegisterSettings(iniPath), ConnectionProblemText(error))) {
      return false;
    }
  }
  return ReadCriteria(setup.criteria);
}

// The job's criteria from the controls; false after telling which text has
// no Shift-JIS form.
bool TFrmMain::ReadCriteria(SearchCriteria& criteria) {
  const CriteriaControls controls = view_.ReadCriteria();
  struct Field {
    std::string_view caption;
    std::string text;
    std::string* target;
  };
  const Field fields[] = {
      {kNameCaption, TrimBlanks(controls.name), &criteria.name},
      {kLicenseCaption, TrimBlanks(controls.licenseFrom), &criteria.licenseNoFrom},
      {kLicenseCaption, TrimBlanks(controls.licenseTo), &criteria.licenseNoTo},
  };
  for (const Field& field : fields) {
    Cp932Failure failure;
    std::optional<std::string> bytes = Utf8ToCp932(field.text, &failure);
    if (!bytes) {
      Tell(Join({field.caption, kNoCp932Form, failure.character, kReplaceCharacter}),
           std::string(kErrorTitle));
      return false;
    }
    *field.target = std::move(*bytes);
  }
  criteria.kind = controls.rental ? RegistryKind::CT : RegistryKind::MS;
  criteria.nameScript = controls.katakana ? NameScript::Katakana : NameScript::Kanji;
  criteria.sortChoice = std::max(0, controls.sort);
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (controls.area[static_cast<std::size_t>(i)]) criteria.prefectures.push_back(i);
  }
  return true;
}

// Asks for the register's connection until the user enters a usable one,
// which is written to the settings file, or cancels. The entry is checked as
// the command line checks its options.
std::optional<RegisterSettings> TFrmMain::AskForRegister(const RegisterSettings& stored,
                                                         std::string problem) {
  const std::filesystem::path iniPath = SettingsPath();
  RegisterEntry entry{Cp932ToUtf8(stored.origin), Cp932ToUtf8(stored.caFile)};
  for (;;) {
    const std::optional<RegisterEntry> answer = view_.AskRegister(
        {std::string(kRegisterTitle),
         Join({problem, "\n", kRegisterHowTo, "\n\n設定ファイル: ", PathUtf8(iniPath)}),
         entry.origin, entry.caFile});
    if (!answer) return std::nullopt;
    entry = *answer;
    entry.caFile = TrimBlanks(entry.caFile);

    const std::optional<std::string> caFile = Utf8ToCp932(entry.caFile);
    if (!caFile) {
      problem = std::string(kCaFileNotStorable);
      continue;
    }
    // Checked as the job will read it back from the settings file.
    const std::variant<CheckedConnection, SetupError> checked =
        CheckConnection(entry.origin, CaFileBesideSettings(*caFile, iniPath));
    if (const auto* error = std::get_if<SetupError>(&checked)) {
      problem = ConnectionProblemText(*error);
      continue;
    }
    const std::string& origin = std::get<CheckedConnection>(checked).origin;
    const RegisterSettings settings{origin, *caFile, stored.retries};
    if (!PrepareSettingsFolder(services_.files) || !StoreRegisterSettings(iniPath, settings)) {
      Tell(Join({kSettingsNotWritten, "\n", PathUtf8(iniPath)}), std::string(kErrorTitle));
      return std::nullopt;
    }
    return settings;
  }
}

void TFrmMain::StartWorker(JobSetup setup, std::unique_ptr<HttpTransport> http, RunEnd end) {
  auto job = std::make_unique<Job>();
  job->id = ++lastJobId_;
  job->end = std::move(end);
  job->view = std::make_unique<JobView>(*this, job->id);
  MainWindowView& view = view_;
  job->handOver = JobHandOver::Create(
      *job->view, [&view](std::function<void()> task) { view.Post(std::move(task)); },
      [this, alive = std::weak_ptr<const bool>(alive_)] {
        if (alive.lock()) ReapEndedWorkers();
      });
  job->thread = std::make_unique<TMyThread>(std::move(setup), std::move(http), *job->handOver,
                                            services_.pause);
  worker_ = std::move(job);
}

// ---------------------------------------------------------------------------
// The job's callbacks, on the window thread while the worker waits

void TFrmMain::ResetProgress(int jobId, int prefectureCount) {
  if (!worker_ || worker_->id != jobId) return;
  SetProgress(0, prefectureCount);
}

void TFrmMain::StepProgress(int jobId) {
  if (!worker_ || worker_->id != jobId) return;
  SetProgress(std::min(progressPosition_ + 1, progressMaximum_), progressMaximum_);
  if (taskbarFlag_) {
    view_.SetTaskbarProgress(static_cast<std::uint64_t>(progressPosition_),
                             static_cast<std::uint64_t>(progressMaximum_));
  }
}

void TFrmMain::ShowStatus(int jobId, const StatusSnapshot& status) {
  if (!worker_ || worker_->id != jobId) return;
  view_.SetStatusText(Cp932ToUtf8(FormatStatusLine(status)));
  view_.SetStatusToolTip(StatusToolTip(status));
}

void TFrmMain::EndSignal(int jobId, const JobReport& report) {
  // A late end of a worker whose reference was already cleared never ends
  // the current job.
  if (!worker_ || worker_->id != jobId) return;
  OnJobEnded(report);
}

// ---------------------------------------------------------------------------
// Cancel, the end signal and the end of a job

bool TFrmMain::WorkerRunning() const {
  return worker_ && worker_->thread->Flags().runningFlag.load();
}

// Asks the job to stop; the window keeps its running look until the job's
// end. A further click once a stop was asked for returns to idle at once.
void TFrmMain::btnCancelClick() {
  if (!worker_) return;
  if (endReason_ == EndReason::Completed) {
    AskToStop();
    return;
  }
  if (WorkerRunning() && endReason_ == EndReason::CloseRequested) {
    worker_->thread->RequestStop();
    endReason_ = EndReason::CloseConfirmed;
    return;
  }
  ClearWorkerReference();
  onJobEnd();
}

void TFrmMain::AskToStop() {
  // Without a running job its end signal is already on its way.
  if (!WorkerRunning()) return;
  const int asked = worker_->id;
  if (Ask(std::string(kCancelQuestion), std::string(kCancelTitle)) != MessageAnswer::Yes) return;
  // The job may have ended while the question was open.
  if (!worker_ || worker_->id != asked || endReason_ != EndReason::Completed) return;
  endReason_ = EndReason::Cancelled;
  worker_->thread->RequestStop();
}

// The job's end signal: the job's file taken to its end, then the window
// tells how the job ended, or closes when that was asked for.
void TFrmMain::OnJobEnded(const JobReport& report) {
  lastReport_ = report;
  std::optional<RunEnd> end = std::exchange(worker_->end, std::nullopt);
  ClearWorkerReference();
  if (endReason_ == EndReason::Completed) {
    if (report.outcome == JobOutcome::NoRecords) endReason_ = EndReason::NothingFound;
    if (report.outcome == JobOutcome::SiteFailure) endReason_ = EndReason::AccessFailed;
  }
  if (end) FinishJobFile(std::move(*end));
  onJobEnd();
}

void TFrmMain::ClearWorkerReference() {
  if (!worker_) return;
  // Unless this is the worker's own end signal, it may still run: from now on
  // it goes on without the window, which only waits for it at program end.
  if (!worker_->handOver->Delivering()) worker_->handOver->Release();
  retired_.push_back(std::move(worker_));
}

void TFrmMain::ReapEndedWorkers() {
  std::erase_if(retired_, [](const std::unique_ptr<Job>& job) {
    if (!job->handOver->EndHandedOver() || job->handOver->Delivering()) return false;
    FinishLeftJobFile(*job);
    return true;
  });
}

void TFrmMain::ShutdownJobs() {
  if (worker_) retired_.push_back(std::move(worker_));
  for (const auto& job : retired_) {
    job->handOver->Release();
    job->thread->RequestStop();
  }
  for (const auto& job : retired_) {
    job->thread.reset();  // joins the worker once it has closed its file
    FinishLeftJobFile(*job);
  }
  retired_.clear();
}

void TFrmMain::onJobEnd() {
  RestoreCursor();
  if (closeAfterJob_) {
    cancelEnabled_ = false;
    view_.EnableCancel(false);
    SaveSettingsAtClose();
    EndApplication();
    return;
  }
  // Shown while the window still has the job's last progress and status.
  TellJobEnd();
  if (taskbarFlag_) view_.ClearTaskbarProgress();
  SetProgress(0, progressMaximum_);
  view_.SetStatusText(std::string());
  view_.SetStatusToolTip(std::string());
  SetCriteriaEnabled(true);
}

void TFrmMain::TellJobEnd() {
  // A fault of the job's own is told whatever else happened, also after a
  // cancel: rows may be missing from the file.
  if (const std::optional<std::string> error = JobErrorText(lastReport_, outputPath_)) {
    Tell(*error, std::string(kErrorTitle));
    return;
  }
  switch (endReason_) {
    case EndReason::Completed:
      view_.PlayQuestionSound();
      view_.FlashWindow();
      // What the job could not retrieve is told in the question itself.
      if (Ask(WithLosses(CompletionText(), lastReport_), std::string(kCompletionTitle), true) ==
          MessageAnswer::Yes) {
        if (Exists(outputPath_)) {
          view_.OpenFile(outputPath_);
        } else {
          Tell(std::string(kFileGone), std::string(kErrorTitle));
        }
      }
      break;
    case EndReason::NothingFound:
      Tell(NothingFoundText(lastReport_), std::string(kNothingFoundTitle));
      break;
    case EndReason::AccessFailed:
      Tell(AccessFailedText(lastReport_), std::string(kErrorTitle));
      break;
    case EndReason::Cancelled:
    case EndReason::CloseRequested:
    case EndReason::CloseConfirmed:
      break;
  }
}

// ---------------------------------------------------------------------------
// The job's file and the previous one

// What the job will be compared with: the file it replaces (for a workbook,
// the CSV rows kept beside it) when that is a finished file of this program
// of the job's kind, unless the settings switch the comparison off.
void TFrmMain::ReadPreviousRun(RegistryKind kind) {
  previousRun_.reset();
  keepWorkbookRows_ = false;
  if (!ComparesWithPrevious(ProfileFile(SettingsPath()))) return;
  const bool workbook = FormatOfName(outputPath_) == OutputFormat::Xlsx;
  const std::filesystem::path record = workbook ? RowsBesideWorkbook(outputPath_) : outputPath_;
  RunFileProblem problem = RunFileProblem::None;
  std::optional<RunFile> previous = ReadRunFile(record, problem);
  // A workbook's rows are kept beside it for the next job, but never over a
  // file that is not this program's.
  keepWorkbookRows_ = workbook && (previous || problem == RunFileProblem::Missing);
  if (previous && previous->kind == kind) previousRun_ = std::move(previous);
}

RunEnd TFrmMain::PlanRunEnd(const SearchCriteria& criteria) const {
  RunEnd end;
  end.output = outputPath_;
  end.part = PartFileOf(outputPath_);
  end.format = FormatOfName(outputPath_);
  if (keepWorkbookRows_) end.rowsKept = RowsBesideWorkbook(outputPath_);
  end.searched = criteria.prefectures;
  return end;
}

// The job's rows take the output's place, also after a cancel, so that what
// was retrieved opens like any other file. Only a job that completed with
// rows is compared with the previous file. A workbook that cannot be made is
// told as a fault of the job's; its rows stay in the run's file.
void TFrmMain::FinishJobFile(RunEnd end) {
  const std::optional<RunFile> previous = std::exchange(previousRun_, std::nullopt);
  changesNotWritten_.clear();
  if (!lastReport_.outputOpened) return;
  if (end.format == OutputFormat::Xlsx && lastReport_.errorKind != JobError::None) return;
  if (previous && endReason_ == EndReason::Completed && lastReport_.errorKind == JobError::None) {
    end.previous = &*previous;
    end.compare = CompareOptionsAfter(lastReport_);
  }
  end.notRetrieved = NotRetrievedByPrefecture(lastReport_.tallies);
  const PrivateTempFolder scratch;
  end.scratchFolder = scratch.Path();
  FinishedRun done = FinishRun(end);
  if (done.fault == FinishFault::ChangesNotWritten) {
    // The previous file went when the job started, so nothing is kept by
    // holding the rows back: they take its place, and the question says
    // that the changes are missing.
    changesNotWritten_ = done.changesFile;
    end.previous = nullptr;
    done = FinishRun(end);
  }
  lastReport_.losses.Add(done.notInWorkbook);
  if (done.fault != FinishFault::None) {
    lastReport_.errorKind = JobError::OutputWriteFailed;
    lastReport_.error = done.error;
    lastReport_.errorCode = done.code;
  }
  finished_ = std::move(done);
}

// The rows of a job the window stopped waiting for take the output's place
// once its worker has ended, uncompared.
void TFrmMain::FinishLeftJobFile(Job& job) {
  if (!job.end || !Exists(job.end->part)) return;
  RunEnd end = *std::exchange(job.end, std::nullopt);
  const PrivateTempFolder scratch;
  end.scratchFolder = scratch.Path();
  FinishRun(end);
}

// The completion question, with what changed since the previous file above
// its closing question.
std::string TFrmMain::CompletionText() const {
  if (finished_ && finished_->changes) {
    return WithLineAboveQuestion(
        kCompletion, ChangesLine(finished_->changes->totals, finished_->changesFile.filename()));
  }
  if (!changesNotWritten_.empty()) {
    return WithLineAboveQuestion(kCompletion, ChangesNotWrittenLine(changesNotWritten_));
  }
  return std::string(kCompletion);
}

// ---------------------------------------------------------------------------
// Clear and the prefecture list

void TFrmMain::btnClearClick() {
  if (Ask(std::string(kClearQuestion), std::string(kClearTitle)) != MessageAnswer::Yes) return;
  view_.ResetStatusColour();
  view_.SetStatusText(std::string());
  view_.ShowCriteria(CriteriaControls{});
  view_.HighlightPrefecture(0);
  view_.Focus(FocusTarget::Name);
}

void TFrmMain::chkAreaClick() {
  CriteriaControls controls = view_.ReadCriteria();
  controls.area.fill(controls.selectAll);
  view_.ShowCriteria(controls);
  view_.Focus(FocusTarget::PrefectureList);
}

void TFrmMain::lstAreaClickCheck() {
  CriteriaControls controls = view_.ReadCriteria();
  const bool allChecked =
      std::all_of(controls.area.begin(), controls.area.end(), [](bool on) { return on; });
  // The box changes without its reaction, so the other entries keep their marks.
  if (controls.selectAll != allChecked) {
    controls.selectAll = allChecked;
    view_.ShowCriteria(controls);
  }
}

// ---------------------------------------------------------------------------
// Settings file

std::filesystem::path TFrmMain::SettingsPath() const {
  return services_.files.settingsFile;
}

// Beside the program in portable use; otherwise in a private folder that the
// window makes once and removes when it goes.
std::optional<std::filesystem::path> TFrmMain::PageFilePath() {
  if (services_.files.portable) return services_.files.programFolder / "tmp.dat";
  if (!pageFolder_) pageFolder_ = std::make_unique<PrivateTempFolder>();
  if (pageFolder_->Path().empty()) {
    pageFolder_.reset();
    return std::nullopt;
  }
  return pageFolder_->Path() / "tmp.dat";
}

void TFrmMain::LoadSettings() {
  const std::filesystem::path path = SettingsPath();
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    view_.HighlightPrefecture(0);
    return;
  }
  CriteriaControls controls = ApplyStoredCriteria(ProfileFile(path), view_.ReadCriteria());
  const bool all =
      std::all_of(controls.area.begin(), controls.area.end(), [](bool on) { return on; });
  view_.ShowCriteria(controls);
  int highlight = 0;
  if (all) {
    // Checking the box runs its click reaction, as a click would.
    controls.selectAll = true;
    view_.ShowCriteria(controls);
    chkAreaClick();
  } else {
    const auto first = std::find(controls.area.begin(), controls.area.end(), true);
    if (first != controls.area.end()) highlight = static_cast<int>(first - controls.area.begin());
  }
  view_.HighlightPrefecture(highlight);
}

bool TFrmMain::SaveSettings() {
  // A program folder that has gone is left alone; a per-user folder is made.
  if (!PrepareSettingsFolder(services_.files)) return services_.files.portable;
  ProfileFile file(SettingsPath());
  return StoreCriteria(file, view_.ReadCriteria());
}

// The settings are written once per run; a failure is told once and the
// window still closes.
void TFrmMain::SaveSettingsAtClose() {
  if (settingsWritten_) return;
  settingsWritten_ = true;
  if (SaveSettings()) return;
  Tell(Join({kSettingsNotWritten, "\n", PathUtf8(SettingsPath()), "\n", kSettingsNotKept}),
       std::string(kErrorTitle));
}

// ---------------------------------------------------------------------------
// Small helpers

MessageAnswer TFrmMain::Tell(const std::string& text, const std::string& title) {
  return view_.ShowMessage({text, title, MessageButtons::Ok, MessageIcon::Information, false});
}

MessageAnswer TFrmMain::Ask(const std::string& text, const std::string& title, bool noIsDefault) {
  return view_.ShowMessage(
      {text, title, MessageButtons::YesNo, MessageIcon::Question, noIsDefault});
}

void TFrmMain::SetCriteriaEnabled(bool enabled) {
  view_.EnableCriteria(enabled);
  cancelEnabled_ = !enabled;
  view_.EnableCancel(!enabled);
}

void TFrmMain::SetProgress(int position, int maximum) {
  progressPosition_ = position;
  progressMaximum_ = maximum;
  view_.SetProgress(position, maximum);
}

void TFrmMain::SetBusyCursor() {
  if (cursorSaved_) return;
  view_.SetBusyCursor(true);
  cursorSaved_ = true;
}

void TFrmMain::RestoreCursor() {
  if (!cursorSaved_) return;
  view_.SetBusyCursor(false);
  cursorSaved_ = false;
}

}  // namespace qv
