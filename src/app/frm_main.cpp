/*
 * Builds the fixed-size main window by hand, restores its search criteria from the settings file,
 * and runs at most one search job at a time. A start click checks the prefectures, reads the
 * register origin and the criteria, asks for the output path and starts a TMyThread. The job
 * reports back through JobView, whose calls carry the job's id, so callbacks from any worker other
 * than worker_ are dropped. Every job end passes through btnCancelClick: depending on endReason_
 * and the worker's outcome, it either asks the worker to stop or retires it and calls onJobEnd.
 * Retired jobs wait in retired_ until their end is handed over, and the settings are loaded once
 * after the first show and written once at close.
 */
#include "app/frm_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <algorithm>

#include "app/controls/myedit.h"
#include "app/csv_path.h"
#include "app/job_hand_over.h"
#include "common/profile_file.h"
#include "common/register_settings.h"
#include "job/worker_thread.h"
#include "platform/cp932.h"
#include "register/prefectures.h"

namespace qv {

namespace {

// Client size in pixels; setFixedSize keeps the window at exactly this size.
constexpr int kClientWidth = 406;
constexpr int kClientHeight = 287;
// SetStatusText puts the status label's right side at kStatusRight, at height kStatusTop.
constexpr int kStatusRight = 396;
constexpr int kStatusTop = 259;
constexpr int kProgressHeight = 15;
// Every prefecture row gets this height from FixedRowDelegate, whatever the font.
constexpr int kAreaRowHeight = 16;

const QString kErrorTitle = QStringLiteral("Error");
// Shown from the start click until the job's first status line replaces it.
const QString kWaitingText = QStringLiteral("ページ情報を取得中です。しばらくお待ちください。");

// The entry index is saved as Sort and sent as criteria.sortChoice, so reordering entries changes
// both the stored value and the search order.
const QStringList& SortEntries() {
  static const QStringList entries{
      QStringLiteral("登録番号（昇順）"),   QStringLiteral("登録番号（降順）"),
      QStringLiteral("商号or名称（昇順）"), QStringLiteral("商号or名称（降順）"),
      QStringLiteral("代表者名（昇順）"),   QStringLiteral("代表者名（降順）"),
      QStringLiteral("所在地（昇順）"),     QStringLiteral("所在地（降順）")};
  return entries;
}

// The window's font: the Windows family first, then the same design as
// Debian ships it, then other Japanese sans-serif families.
QFont WindowFont(int pixelSize) {
  // setFamilies is tried in order, so the first installed family is used and sans-serif is the
  // last fallback.
  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                    QStringLiteral("IPAexGothic"), QStringLiteral("VL PGothic"),
                    QStringLiteral("TakaoPGothic"), QStringLiteral("Noto Sans CJK JP"),
                    QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  return font;
}

// Rows of the prefecture list keep a fixed height whatever the font says.
class FixedRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Keeps the style's width and forces only the height.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kAreaRowHeight);
    return size;
  }
};

// Removes characters of code 0x20 and below from both ends; a full-width
// space stays.
QString TrimBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

// CP932 bytes from the settings file or the job become a QString by way of UTF-8.
QString FromCp932(const std::string& bytes) {
  return QString::fromStdString(Cp932ToUtf8(bytes));
}

// CP932 for the settings file; a character without a CP932 form is written
// as "?" so the rest of the value survives.
std::string ToCp932ForFile(const QString& text) {
  // Fast path: the whole text converts at once. Otherwise each code point is converted alone, so
  // only the characters outside CP932 become "?".
  if (auto bytes = Utf8ToCp932(text.toStdString())) return *bytes;
  std::string result;
  for (const uint codePoint : text.toUcs4()) {
    const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1);
    auto bytes = Utf8ToCp932(character.toStdString());
    result += bytes ? *bytes : std::string("?");
  }
  return result;
}

std::filesystem::path ToPath(const QString& path) {
  // encodeName yields the file system's local 8-bit form, and ToQString's decodeName turns it
  // back.
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString ToQString(const std::filesystem::path& path) {
  return QFile::decodeName(path.c_str());
}

// One extra line about data the job could not get; empty when nothing was lost.
QString LostDataLine(const JobReport& report) {
  // With 2 failed pages and 1 truncated prefecture, both clauses are joined by "、" on one line;
  // with neither, the result is empty.
  QStringList parts;
  if (report.failedPages > 0) {
    parts << QStringLiteral("取得できなかったページ: %1 件").arg(report.failedPages);
  }
  if (report.truncatedPrefectures > 0) {
    parts << QStringLiteral("1000件を超えたため一部のみ取得した都道府県: %1 件")
                 .arg(report.truncatedPrefectures);
  }
  return parts.join(QStringLiteral("、"));
}

QString WithLostDataLine(const QString& text, const JobReport& report) {
  const QString line = LostDataLine(report);
  // With nothing lost the message stays as it is; otherwise the lost-data line goes below it.
  return line.isEmpty() ? text : text + QLatin1Char('\n') + line;
}

// The section of every key that LoadSettings and SaveSettings use.
const char* const kConfig = "Config";

}  // namespace

// One job: the worker, its hand-over and the window side of its callbacks.
// Members are destroyed in reverse order: the worker is joined first.
class TFrmMain::JobView final : public JobObserver {
 public:
  // Each callback forwards id_, so TFrmMain can ignore a job that is no longer worker_.
  JobView(TFrmMain& form, int id) : form_(form), id_(id) {}
  void ResetProgress(int prefectureCount) override { form_.ResetProgress(id_, prefectureCount); }
  void StepProgress(const StatusSnapshot&) override { form_.StepProgress(id_); }
  void ShowStatus(const StatusSnapshot& status) override { form_.ShowStatus(id_, status); }
  void JobEnded(const JobReport& report) override { form_.EndSignal(id_, report); }

 private:
  TFrmMain& form_;
  int id_;
};

struct TFrmMain::Job {
  // Taken from ++lastJobId_ in StartWorker, so each job's id differs from every earlier one's.
  int id = 0;
  std::unique_ptr<JobView> view;
  std::unique_ptr<JobHandOver> handOver;
  std::unique_ptr<TMyThread> thread;
};

// The flags give a title bar, system menu, minimize and close buttons but no maximize button, and
// setFixedSize keeps the size.
TFrmMain::TFrmMain(WindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      services_(WithDefaults(std::move(services))) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("Quorvane"));
  setFont(WindowFont(12));
  setFixedSize(kClientWidth, kClientHeight);
  // Puts the window at the top-left of the current screen's available area.
  if (QScreen* here = screen()) move(here->availableGeometry().topLeft());

  // Controls must exist before SetTabOrder and ConnectHandlers use their pointers.
  BuildControls();
  SetTabOrder();
  ConnectHandlers();

  // FormCreate: Qt draws the keyboard cues itself, so no Alt-key repaint help
  // is needed; the dock progress is used when the session offers it.
  taskbarFlag_ = services_.desktop->InitializeTaskbarProgress();
}

// Jobs are stopped and joined before the application-wide busy cursor is undone, so the cursor
// does not outlive the window.
TFrmMain::~TFrmMain() {
  ShutdownJobs();
  RestoreCursor();
}

void TFrmMain::BuildControls() {
  grp01 = new QGroupBox(QStringLiteral(" 業者選択 "), this);
  grp01->setObjectName(QStringLiteral("grp01"));
  grp01->setGeometry(8, 11, 250, 46);
  rdSel1 = new QRadioButton(QStringLiteral("マンション管理"), grp01);
  rdSel1->setObjectName(QStringLiteral("rdSel1"));
  rdSel1->setGeometry(10, 18, 105, 17);
  rdSel1->setChecked(true);
  rdSel2 = new QRadioButton(QStringLiteral("賃貸住宅管理"), grp01);
  rdSel2->setObjectName(QStringLiteral("rdSel2"));
  rdSel2->setGeometry(132, 18, 100, 17);

  grp02 = new QGroupBox(QStringLiteral(" 条件設定 "), this);
  grp02->setObjectName(QStringLiteral("grp02"));
  grp02->setGeometry(8, 64, 250, 120);
  // Each label is positioned and then sized to its own text.
  auto label = [this](const char* name, const QString& text, int left, int top) {
    auto* result = new QLabel(text, grp02);
    result->setObjectName(QString::fromLatin1(name));
    result->move(left, top);
    result->adjustSize();
    return result;
  };
  lblName = label("lblName", QStringLiteral("商号名称 :  "), 10, 20);
  edtName = new QLineEdit(grp02);
  edtName->setObjectName(QStringLiteral("edtName"));
  edtName->setGeometry(80, 17, 160, 20);
  rdName1 = new QRadioButton(QStringLiteral("漢字"), grp02);
  rdName1->setObjectName(QStringLiteral("rdName1"));
  rdName1->setGeometry(112, 41, 48, 17);
  rdName1->setChecked(true);
  rdName2 = new QRadioButton(QStringLiteral("全角カナ"), grp02);
  rdName2->setObjectName(QStringLiteral("rdName2"));
  rdName2->setGeometry(170, 41, 72, 17);
  lblLicense = label("lblLicense", QStringLiteral("登録番号 : "), 10, 67);
  // Both license fields take at most 7 characters, TMyEdit keeps only digits, and input methods
  // are turned off for them.
  auto numberField = [this](const char* name, int left) {
    auto* field = new TMyEdit(grp02);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(left, 64, 72, 20);
    field->setMaxLength(7);
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    return field;
  };
  edtLicenseNo1 = numberField("edtLicenseNo1", 80);
  lblBar = label("lblBar", QStringLiteral(" - "), 153, 68);
  edtLicenseNo2 = numberField("edtLicenseNo2", 168);
  lblSort = label("lblSort", QStringLiteral("出力順 :"), 8, 91);
  cmbSort = new QComboBox(grp02);
  cmbSort->setObjectName(QStringLiteral("cmbSort"));
  cmbSort->setGeometry(80, 88, 160, 20);
  cmbSort->setEditable(false);
  cmbSort->addItems(SortEntries());
  cmbSort->setMaxVisibleItems(20);
  cmbSort->setCurrentIndex(0);

  chkArea = new QCheckBox(QStringLiteral(" 都道府県の選択 : "), this);
  chkArea->setObjectName(QStringLiteral("chkArea"));
  chkArea->setGeometry(271, 8, 119, 17);

  lstArea = new QListWidget(this);
  lstArea->setObjectName(QStringLiteral("lstArea"));
  lstArea->setGeometry(268, 28, 130, 228);
  lstArea->setFont(WindowFont(13));
  lstArea->setItemDelegate(new FixedRowDelegate(lstArea));
  lstArea->setUniformItemSizes(true);
  lstArea->setAttribute(Qt::WA_InputMethodEnabled, false);
  lstArea->setSelectionMode(QAbstractItemView::SingleSelection);
  // One checkable row per prefecture. The row index is the value sent in criteria.prefectures and
  // the position in the saved Area string.
  for (std::string_view name : PrefectureNamesUtf8()) {
    auto* item = new QListWidgetItem(QString::fromUtf8(name.data(), name.size()), lstArea);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }

  auto button = [this](const char* name, const QString& text, int left, int top, int width) {
    auto* result = new QPushButton(text, this);
    result->setObjectName(QString::fromLatin1(name));
    result->setGeometry(left, top, width, 30);
    result->setAutoDefault(false);
    return result;
  };
  btnAction = button("btnAction", QStringLiteral("取得開始 (&R)"), 8, 194, 124);
  btnClear = button("btnClear", QStringLiteral("クリア (&N)"), 133, 194, 125);
  btnCancel = button("btnCancel", QStringLiteral("キャンセル (&C)"), 8, 225, 250);
  // btnCancel's enabled state doubles as the "job in progress" mark: btnActionClick sets it,
  // closeEvent reads it and onJobEnd clears it.
  btnCancel->setEnabled(false);

  prgBar = new QProgressBar(this);
  prgBar->setObjectName(QStringLiteral("prgBar"));
  // The progress bar spans the full width along the bottom edge.
  prgBar->setGeometry(0, kClientHeight - kProgressHeight, kClientWidth, kProgressHeight);
  prgBar->setTextVisible(false);
  prgBar->setRange(0, 100);
  prgBar->setValue(0);

  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetStatusText(QStringLiteral("　　"));
}

void TFrmMain::SetTabOrder() {
  // setTabOrder links each pair of neighbours, so focus moves through the controls in this order.
  const QWidget* order[] = {rdSel1,        rdSel2,        edtName,  rdName1, rdName2,
                            edtLicenseNo1, edtLicenseNo2, cmbSort,  chkArea, lstArea,
                            btnAction,     btnClear,      btnCancel};
  for (std::size_t i = 1; i < std::size(order); ++i) {
    QWidget::setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
  }
}

void TFrmMain::ConnectHandlers() {
  connect(btnAction, &QPushButton::clicked, this, &TFrmMain::btnActionClick);
  connect(btnClear, &QPushButton::clicked, this, &TFrmMain::btnClearClick);
  connect(btnCancel, &QPushButton::clicked, this, &TFrmMain::btnCancelClick);
  // toggled: also when the program sets the box while the reaction is attached.
  connect(chkArea, &QCheckBox::toggled, this, &TFrmMain::chkAreaClick);
  // itemChanged also fires for the program's own changes; those are made
  // with the list's signals blocked, so this runs for the user's toggles only.
  connect(lstArea, &QListWidget::itemChanged, this, &TFrmMain::lstAreaClickCheck);
}

// ---------------------------------------------------------------------------
// Showing and closing

void TFrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // settingsPosted_ makes only the first show queue the load; later shows do nothing.
  if (settingsPosted_) return;
  settingsPosted_ = true;
  // Applied once the queue reaches it, after the window has appeared.
  QMetaObject::invokeMethod(this, &TFrmMain::ApplySettingsMessage, Qt::QueuedConnection);
}

void TFrmMain::ApplySettingsMessage() {
  LoadSettings();
}

// Three paths: while ending, accept at once; while idle, save and accept; while a job runs, refuse
// the close, ask, and then route through btnCancelClick with a close reason, so the window closes
// once the worker has ended.
void TFrmMain::closeEvent(QCloseEvent* event) {
  if (ending_) {
    event->accept();
    return;
  }
  if (!btnCancel->isEnabled()) {
    SaveSettingsAtClose();
    event->accept();
    return;
  }
  event->ignore();
  if (Ask(QStringLiteral("取得処理の実行中ですが終了しますか？"), QStringLiteral("終了確認")) !=
      MessageAnswer::Yes) {
    return;
  }
  // While the question was open, the window may have started ending or the job may have ended, so
  // both states are checked again.
  if (ending_) return;
  if (!btnCancel->isEnabled()) {
    // The job ended while the question was open: close as from idle.
    SaveSettingsAtClose();
    EndApplication();
    return;
  }
  // The first close request sets CloseRequested (from Completed or Cancelled), and a second one
  // while it is pending gives CloseConfirmed.
  endReason_ = endReason_ == EndReason::CloseRequested ? EndReason::CloseConfirmed
                                                       : EndReason::CloseRequested;
  // With endReason_ no longer Completed, btnCancelClick either stops the running worker or ends
  // the job, and onJobEnd's close branch then closes the window.
  btnCancelClick();
}

void TFrmMain::EndApplication() {
  // ending_ makes the queued closeEvent accept at once, without asking or saving again.
  ending_ = true;
  // Queued: this may run inside a close event or a job's end signal.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Starting a job

void TFrmMain::btnActionClick() {
  bool anyChecked = false;
  for (int i = 0; i < lstArea->count(); ++i) {
    anyChecked = anyChecked || lstArea->item(i)->checkState() == Qt::Checked;
  }
  if (!anyChecked) {
    Tell(QStringLiteral("都道府県は１つ以上を選択してください。"), kErrorTitle);
    return;
  }
  // Jobs never overlap: a worker whose stop was not awaited must end first.
  ReapEndedWorkers();
  // A job still in retired_ has not handed over its end yet, so no second worker starts beside it.
  if (!retired_.empty()) {
    Tell(QStringLiteral(
             "前回の取得処理を終了しています。\nしばらく待ってから再度実行してください。"),
         kErrorTitle);
    return;
  }
  JobSetup setup;
  TransportSettings transport;
  if (!PrepareJob(setup, transport)) return;

  // The trimmed radio caption names the default file, such as "マンション管理業者一覧.csv".
  const QString kindCaption = TrimBlanks(rdSel2->isChecked() ? rdSel2->text() : rdSel1->text());
  outputPath_ = kindCaption + QStringLiteral("業者一覧.csv");
  const std::optional<QString> picked =
      services_.saveDialog->Ask(this, {QStringLiteral("取得情報の保存先を指定してください"),
                                       QStringLiteral("CSVファイル (*.csv)"), outputPath_});
  // A cancelled dialog changes nothing but outputPath_, which then holds the default name.
  if (!picked) return;
  outputPath_ = *picked;

  // A picked "list" becomes "list.csv" and extended is true. The dialog never asked about that
  // name, so the question below is asked instead.
  const QString finalPath = WithCsvExtension(outputPath_);
  const bool extended = finalPath != outputPath_;
  outputPath_ = finalPath;
  // A symlink counts even when it is dangling, which exists() alone would miss.
  if (QFileInfo::exists(outputPath_) || QFileInfo(outputPath_).isSymLink()) {
    // The dialog asked about the name the user picked, not about this one.
    if (extended && Ask(QStringLiteral("%1 は既に存在します。\n上書きしますか？")
                            .arg(QFileInfo(outputPath_).fileName()),
                        QStringLiteral("上書き確認"), true) != MessageAnswer::Yes) {
      return;
    }
    // An existing file is always removed before the job starts. If removal fails, the file is
    // taken as in use and no job starts.
    if (!QFile::remove(outputPath_)) {
      Tell(QStringLiteral("選択されたファイルが他のアプリケーションで使用中の為\n開くことができませ"
                          "んでした。"),
           kErrorTitle);
      return;
    }
  }
  setup.outputPath = ToPath(outputPath_);
  // The transport is made before any window state changes, so every earlier return leaves the
  // window as it was.
  std::unique_ptr<HttpTransport> http = services_.makeTransport(transport);

  // endReason_ and lastReport_ are reset for each job, so an earlier job's end cannot shape this
  // job's messages.
  endReason_ = EndReason::Completed;
  lastReport_ = {};
  SetBusyCursor();
  SetCriteriaEnabled(false);
  btnCancel->setEnabled(true);
  prgBar->setValue(0);
  prgBar->setVisible(true);
  // The status text colour goes back to the application palette's colour.
  QPalette palette = lblStatus->palette();
  palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
  lblStatus->setPalette(palette);
  SetStatusText(kWaitingText);
  // Paints the busy state now, before the worker begins.
  repaint();

  // A worker starts only when worker_ is empty.
  if (!worker_) StartWorker(std::move(setup), std::move(http));
}

// The checks that need no dialog, then the job's criteria and connection.
bool TFrmMain::PrepareJob(JobSetup& setup, TransportSettings& transport) {
  // The settings file is read again on every start, so edits to it apply without a restart.
  const std::filesystem::path iniPath = SettingsPath();
  const RegisterSettings reg = LoadRegisterSettings(iniPath);
  std::string why;
  // why receives the reason for a rejected origin. An empty origin gets its own message instead.
  const std::optional<std::string> origin = NormalizeOrigin(reg.origin, &why);
  if (!origin) {
    const QString problem =
        reg.origin.empty() ? QStringLiteral("登録簿サイトの接続先が設定されていません。")
                           : QStringLiteral("登録簿サイトの接続先の設定が正しくありません（%1）。")
                                 .arg(QString::fromStdString(why));
    Tell(problem +
             QStringLiteral("\n\n設定ファイル: %1\nセクション [%2] のキー \"%3\" に、接続先を\n"
                            "https://ホスト名 または https://ホスト名:ポート番号 の形で指定し"
                            "てください。")
                 .arg(ToQString(iniPath),
                      QString::fromUtf8(kRegisterSection.data(), kRegisterSection.size()),
                      QString::fromUtf8(kOriginKey.data(), kOriginKey.size())),
         kErrorTitle);
    return false;
  }

  SearchCriteria& criteria = setup.criteria;
  // The caption names the field in the error message, and target is the criteria member that
  // receives the bytes.
  struct Field {
    QString caption;
    QString text;
    std::string* target;
  };
  const Field fields[] = {
      {QStringLiteral("商号名称"), TrimBlanks(edtName->text()), &criteria.name},
      {QStringLiteral("登録番号"), TrimBlanks(edtLicenseNo1->text()), &criteria.licenseNoFrom},
      {QStringLiteral("登録番号"), TrimBlanks(edtLicenseNo2->text()), &criteria.licenseNoTo},
  };
  for (const Field& field : fields) {
    Cp932Failure failure;
    // Every field must convert to CP932 completely. failure.character is the character reported,
    // and the job does not start.
    std::optional<std::string> bytes = Utf8ToCp932(field.text.toStdString(), &failure);
    if (!bytes) {
      Tell(QStringLiteral("%1に Shift-JIS で表せない文字「%2」が含まれています。\n"
                          "別の文字に置き換えてから再度実行してください。")
               .arg(field.caption, QString::fromStdString(failure.character)),
           kErrorTitle);
      return false;
    }
    *field.target = std::move(*bytes);
  }
  // The second radio means CT; anything else means MS.
  criteria.kind = rdSel2->isChecked() ? RegistryKind::CT : RegistryKind::MS;
  criteria.nameScript = rdName2->isChecked() ? NameScript::Katakana : NameScript::Kanji;
  // currentIndex is -1 when no entry is selected, which can happen after LoadSettings reads an
  // out-of-range Sort; max turns that into 0.
  criteria.sortChoice = std::max(0, cmbSort->currentIndex());
  // Prefecture indices are added in ascending row order.
  for (int i = 0; i < lstArea->count(); ++i) {
    if (lstArea->item(i)->checkState() == Qt::Checked) criteria.prefectures.push_back(i);
  }

  setup.pageFile = services_.programFolder / "tmp.dat";
  setup.origin = *origin;
  transport.origin = *origin;
  if (!reg.caFile.empty()) {
    // A relative CA file lives beside the program, like the settings file.
    const std::filesystem::path caFile(reg.caFile);
    // "ca.pem" becomes programFolder/"ca.pem", while an absolute path is used as it is.
    transport.caFile = (caFile.is_absolute() ? caFile : services_.programFolder / caFile).string();
  }
  return true;
}

// view is created before handOver, which takes it by reference. The queued endReturned connection
// runs ReapEndedWorkers from the window's event loop, which empties retired_ of jobs that have
// finished.
void TFrmMain::StartWorker(JobSetup setup, std::unique_ptr<HttpTransport> http) {
  auto job = std::make_unique<Job>();
  job->id = ++lastJobId_;
  job->view = std::make_unique<JobView>(*this, job->id);
  job->handOver = std::make_unique<JobHandOver>(*job->view);
  connect(job->handOver.get(), &JobHandOver::endReturned, this, &TFrmMain::ReapEndedWorkers,
          Qt::QueuedConnection);
  job->thread = std::make_unique<TMyThread>(std::move(setup), std::move(http), *job->handOver,
                                            services_.pause);
  worker_ = std::move(job);
}

// ---------------------------------------------------------------------------
// The job's callbacks, on the window thread while the worker waits

void TFrmMain::ResetProgress(int jobId, int prefectureCount) {
  // A call from any job other than worker_ is dropped; the same check guards each callback below.
  if (!worker_ || worker_->id != jobId) return;
  prgBar->setValue(0);
  prgBar->setRange(0, prefectureCount);
  prgBar->setValue(0);
}

void TFrmMain::StepProgress(int jobId) {
  if (!worker_ || worker_->id != jobId) return;
  // One step per prefecture, toward the maximum that ResetProgress set from the prefecture count.
  prgBar->setValue(prgBar->value() + 1);
  prgBar->repaint();
  // taskbarFlag_ comes from InitializeTaskbarProgress in the constructor.
  if (taskbarFlag_) {
    services_.desktop->SetTaskbarProgress(static_cast<std::uint64_t>(prgBar->value()),
                                          static_cast<std::uint64_t>(prgBar->maximum()));
  }
}

void TFrmMain::ShowStatus(int jobId, const StatusSnapshot& status) {
  if (!worker_ || worker_->id != jobId) return;
  // The status line is formatted in CP932 and converted for display.
  SetStatusText(FromCp932(FormatStatusLine(status)));
}

void TFrmMain::EndSignal(int jobId, const JobReport& report) {
  // A late end of a worker whose reference was already cleared never ends
  // the current job.
  if (!worker_ || worker_->id != jobId) return;
  // The report is kept for onJobEnd's messages, and then the end goes through the same path as
  // Cancel.
  lastReport_ = report;
  btnCancelClick();
}

// ---------------------------------------------------------------------------
// Cancel, the end signal and the end of a job

bool TFrmMain::WorkerRunning() const {
  // False when there is no current worker; otherwise the worker's runningFlag decides.
  return worker_ && worker_->thread->Flags().runningFlag.load();
}

void TFrmMain::btnCancelClick() {
  // Completed means no cancel or close is pending. A running worker is asked to stop after
  // confirmation; a stopped worker is retired, and its outcome picks the end reason.
  if (endReason_ == EndReason::Completed) {
    if (WorkerRunning()) {
      // Records which job the question is about, for the check after the answer.
      const int asked = worker_->id;
      if (Ask(QStringLiteral("取得処理を中断します。\nよろしいですか？"),
              QStringLiteral("中断確認")) != MessageAnswer::Yes) {
        return;
      }
      // The job may have ended while the question was open.
      if (!worker_ || worker_->id != asked || endReason_ != EndReason::Completed) return;
      endReason_ = EndReason::Cancelled;
      // Only a request: when the worker's end arrives, EndSignal calls here again, and because
      // endReason_ is Cancelled the last branch retires the job.
      worker_->thread->RequestStop();
      return;
    }
    // Read before ClearWorkerReference moves worker_ away. NoRecords and SiteFailure replace
    // Completed, and any other outcome keeps it.
    const JobOutcome outcome =
        worker_ ? worker_->thread->Flags().jobOutcome.load() : JobOutcome::NoRecords;
    ClearWorkerReference();
    if (outcome == JobOutcome::NoRecords) endReason_ = EndReason::NothingFound;
    if (outcome == JobOutcome::SiteFailure) endReason_ = EndReason::AccessFailed;
    onJobEnd();
    return;
  }
  // A first close request while the worker runs: stop it and mark CloseConfirmed, so its later end
  // reaches onJobEnd's close branch.
  if (WorkerRunning() && endReason_ == EndReason::CloseRequested) {
    worker_->thread->RequestStop();
    endReason_ = EndReason::CloseConfirmed;
    return;
  }
  // Every other reason: retire the worker and finish the job.
  ClearWorkerReference();
  onJobEnd();
}

void TFrmMain::ClearWorkerReference() {
  if (!worker_) return;
  // Unless this is the worker's own end signal, it may still run: from now on
  // it goes on without the window, which only waits for it at program end.
  if (!worker_->handOver->Delivering()) worker_->handOver->Release();
  // The Job stays in retired_, so its thread, hand-over and view outlive the worker until
  // ReapEndedWorkers or ShutdownJobs drops them.
  retired_.push_back(std::move(worker_));
}

void TFrmMain::ReapEndedWorkers() {
  // A job is destroyed only once its end has been handed over and no delivery is under way.
  std::erase_if(retired_, [](const std::unique_ptr<Job>& job) {
    return job->handOver->EndHandedOver() && !job->handOver->Delivering();
  });
}

void TFrmMain::ShutdownJobs() {
  if (worker_) retired_.push_back(std::move(worker_));
  // Every job, the current one included, is released and asked to stop before any of them is
  // destroyed.
  for (const auto& job : retired_) {
    job->handOver->Release();
    job->thread->RequestStop();
  }
  retired_.clear();  // joins each worker once it has closed its file
}

void TFrmMain::onJobEnd() {
  RestoreCursor();
  // The report's error text is decoded from the local 8-bit encoding.
  const QString error = QString::fromLocal8Bit(lastReport_.error.c_str());
  switch (endReason_) {
    case EndReason::Completed:
    case EndReason::NothingFound:
      if (!error.isEmpty()) {
        // outputOpened tells a failure partway through the run apart from a failure to create the
        // output file, and only the latter shows the path.
        Tell(lastReport_.outputOpened
                 ? QStringLiteral("取得処理を続けられませんでした。\n%1").arg(error)
                 : QStringLiteral("出力ファイルを作成できませんでした。\n%1\n%2")
                       .arg(outputPath_, error),
             kErrorTitle);
      } else if (endReason_ == EndReason::Completed) {
        // A clean completion plays a sound, flashes the window and offers to open the file, with
        // No as the default.
        services_.desktop->PlayQuestionSound();
        services_.desktop->FlashWindow(this);
        if (Ask(WithLostDataLine(QStringLiteral("業者情報の取得が完了しました。\n保存したファイル"
                                                "を開きますか？"),
                                 lastReport_),
                QStringLiteral("処理確認"), true) == MessageAnswer::Yes) {
          // The file is checked again before opening, and the user is told if it is missing.
          if (QFileInfo::exists(outputPath_)) {
            services_.desktop->OpenWithAssociatedProgram(outputPath_);
          } else {
            Tell(QStringLiteral("該当するファイルが見つかりませんでした。"), kErrorTitle);
          }
        }
      } else {
        Tell(WithLostDataLine(QStringLiteral("該当する業者情報は見つかりませんでした。"),
                              lastReport_),
             QStringLiteral("検索終了"));
      }
      break;
    case EndReason::AccessFailed:
      Tell(QStringLiteral("サイトへのアクセスができませんでした。\r\nしばらく時間を置いてから再度実"
                          "行してください。"),
           kErrorTitle);
      break;
    // Nothing is shown, but the controls are still reset below.
    case EndReason::Cancelled:
      break;
    case EndReason::CloseRequested:
    case EndReason::CloseConfirmed:
      // Close reasons save and queue the close, then return without re-enabling the criteria.
      btnCancel->setEnabled(false);
      SaveSettingsAtClose();
      EndApplication();
      return;
  }
  // After every other reason, the taskbar, progress bar, status and controls all go back to idle.
  if (taskbarFlag_) services_.desktop->ClearTaskbarProgress();
  prgBar->setValue(0);
  SetStatusText(QString());
  SetCriteriaEnabled(true);
  btnCancel->setEnabled(false);
}

// ---------------------------------------------------------------------------
// Clear and the prefecture list

void TFrmMain::btnClearClick() {
  if (Ask(QStringLiteral("設定した条件を初期化します。\nよろしいですか？"),
          QStringLiteral("変更確認")) != MessageAnswer::Yes) {
    return;
  }
  QPalette palette = lblStatus->palette();
  palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
  lblStatus->setPalette(palette);
  SetStatusText(QString());
  edtName->clear();
  rdSel1->setChecked(true);
  rdName1->setChecked(true);
  edtLicenseNo1->clear();
  edtLicenseNo2->clear();
  cmbSort->setCurrentIndex(0);
  {
    // The items change with signals blocked, so lstAreaClickCheck does not run for each one. If
    // chkArea was checked, unchecking it runs chkAreaClick, which moves focus to the list before
    // edtName takes focus back.
    const QSignalBlocker quiet(lstArea);
    for (int i = 0; i < lstArea->count(); ++i) lstArea->item(i)->setCheckState(Qt::Unchecked);
    lstArea->setCurrentRow(0);
  }
  chkArea->setChecked(false);
  edtName->setFocus();
}

void TFrmMain::chkAreaClick() {
  {
    const QSignalBlocker quiet(lstArea);
    // Blocking keeps lstAreaClickCheck from flipping the box back while only part of the list has
    // changed.
    const Qt::CheckState state = chkArea->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < lstArea->count(); ++i) lstArea->item(i)->setCheckState(state);
  }
  if (lstArea->count() > 0) lstArea->setFocus();
}

void TFrmMain::lstAreaClickCheck() {
  // Starts true, so an empty list counts as all checked.
  bool allChecked = true;
  for (int i = 0; i < lstArea->count(); ++i) {
    allChecked = allChecked && lstArea->item(i)->checkState() == Qt::Checked;
  }
  // The box changes without its reaction, so the other entries keep their marks.
  const QSignalBlocker detached(chkArea);
  // If the box is checked and the user unchecks one prefecture, the box is cleared.
  if (chkArea->isChecked() && !allChecked) chkArea->setChecked(false);
  if (!chkArea->isChecked() && allChecked) chkArea->setChecked(true);
}

// ---------------------------------------------------------------------------
// Settings file

std::filesystem::path TFrmMain::SettingsPath() const {
  return services_.programFolder / std::string(kSettingsFileName);
}

void TFrmMain::LoadSettings() {
  const std::filesystem::path path = SettingsPath();
  std::error_code error;
  // With no settings file, only the first row is highlighted.
  if (!std::filesystem::exists(path, error)) {
    lstArea->setCurrentRow(0);
    return;
  }
  const ProfileFile ini(path);
  edtName->setText(FromCp932(ini.ReadString(kConfig, "Name", "")));
  // These key names are the ones SaveSettings writes, so both must change together.
  edtLicenseNo1->setText(FromCp932(ini.ReadString(kConfig, "LicneseNo1", "")));
  edtLicenseNo2->setText(FromCp932(ini.ReadString(kConfig, "LicneseNo2", "")));
  const int sort = ini.ReadInteger(kConfig, "Sort", 0);
  // An out-of-range Sort leaves no entry selected, and PrepareJob then uses entry 0.
  cmbSort->setCurrentIndex(sort >= 0 && sort < cmbSort->count() ? sort : -1);
  // Only non-zero values switch the radios; zero keeps the defaults.
  if (ini.ReadInteger(kConfig, "SelCheck", 0) != 0) rdSel2->setChecked(true);
  if (ini.ReadInteger(kConfig, "NameCheck", 0) != 0) rdName2->setChecked(true);

  const std::string area = ini.ReadString(kConfig, "Area", "");
  int count = 0;
  int highlight = 0;
  {
    const QSignalBlocker quiet(lstArea);
    // Area holds one character per row, and '1' checks that row. "101" checks rows 0 and 2,
    // missing characters leave rows unchecked, and extra characters are ignored.
    for (int i = 0; i < lstArea->count() && static_cast<std::size_t>(i) < area.size(); ++i) {
      if (area[static_cast<std::size_t>(i)] != '1') continue;
      lstArea->item(i)->setCheckState(Qt::Checked);
      ++count;
    }
  }
  if (count == lstArea->count()) {
    // highlight stays 0 here, so the first row is shown.
    chkArea->setChecked(true);  // runs chkAreaClick as a click would
  } else {
    // Otherwise the first checked row is highlighted, or row 0 if none is checked.
    for (int i = 0; i < lstArea->count(); ++i) {
      if (lstArea->item(i)->checkState() == Qt::Checked) {
        highlight = i;
        break;
      }
    }
  }
  const QSignalBlocker quiet(lstArea);
  lstArea->setCurrentRow(highlight);
  lstArea->scrollToItem(lstArea->item(highlight));
}

bool TFrmMain::SaveSettings() {
  std::error_code error;
  // Without the program folder nothing is written, and this counts as success, so closing shows no
  // error.
  if (!std::filesystem::is_directory(services_.programFolder, error)) return true;
  ProfileFile ini(SettingsPath());
  std::string area;
  // One '0' or '1' per row, the format that LoadSettings reads.
  for (int i = 0; i < lstArea->count(); ++i) {
    area += lstArea->item(i)->checkState() == Qt::Checked ? '1' : '0';
  }
  // && stops at the first failed write, so later keys are not attempted.
  return ini.WriteString(kConfig, "Name", ToCp932ForFile(TrimBlanks(edtName->text()))) &&
         ini.WriteString(kConfig, "LicneseNo1",
                         ToCp932ForFile(TrimBlanks(edtLicenseNo1->text()))) &&
         ini.WriteString(kConfig, "LicneseNo2",
                         ToCp932ForFile(TrimBlanks(edtLicenseNo2->text()))) &&
         ini.WriteInteger(kConfig, "Sort", cmbSort->currentIndex()) &&
         ini.WriteInteger(kConfig, "SelCheck", rdSel2->isChecked() ? 1 : 0) &&
         ini.WriteInteger(kConfig, "NameCheck", rdName2->isChecked() ? 1 : 0) &&
         ini.WriteString(kConfig, "Area", area);
}

// The settings are written once per run; a failure is told once and the
// window still closes.
void TFrmMain::SaveSettingsAtClose() {
  // closeEvent and onJobEnd's close branch can both reach here, and the flag makes only the first
  // one write.
  if (settingsWritten_) return;
  settingsWritten_ = true;
  if (SaveSettings()) return;
  Tell(QStringLiteral("設定ファイルに書き込めませんでした。\n%1\n今回の条件は保存されません。")
           .arg(ToQString(SettingsPath())),
       kErrorTitle);
}

// ---------------------------------------------------------------------------
// Small helpers

MessageAnswer TFrmMain::Tell(const QString& text, const QString& title) {
  // An information box with only OK. Ask shows Yes and No, and noIsDefault makes No the default.
  return services_.messages->Show(
      this, {text, title, MessageButtons::Ok, MessageIcon::Information, false});
}

MessageAnswer TFrmMain::Ask(const QString& text, const QString& title, bool noIsDefault) {
  return services_.messages->Show(
      this, {text, title, MessageButtons::YesNo, MessageIcon::Question, noIsDefault});
}

// Right-aligned at a fixed right edge: a longer text grows to the left.
void TFrmMain::SetStatusText(const QString& text) {
  lblStatus->setText(text);
  lblStatus->adjustSize();
  // A label 150 pixels wide is placed with its left edge at 246.
  lblStatus->move(kStatusRight - lblStatus->width(), kStatusTop);
}

void TFrmMain::SetCriteriaEnabled(bool enabled) {
  // btnCancel is not in this list; callers enable and disable it separately.
  for (QWidget* control : std::initializer_list<QWidget*>{
           lblName, lblLicense, lblBar, lblSort, rdSel1, rdSel2, rdName1, rdName2, edtName,
           edtLicenseNo1, edtLicenseNo2, cmbSort, chkArea, lstArea, btnAction, btnClear}) {
    control->setEnabled(enabled);
  }
}

void TFrmMain::SetBusyCursor() {
  // cursorSaved_ pairs each override with exactly one restore, because Qt stacks override cursors.
  if (cursorSaved_) return;
  QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  cursorSaved_ = true;
}

void TFrmMain::RestoreCursor() {
  if (!cursorSaved_) return;
  QApplication::restoreOverrideCursor();
  cursorSaved_ = false;
}

}  // namespace qv
