#include "qt/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include "qt/myedit.h"

namespace qv {

namespace {

constexpr int kClientWidth = 406;
constexpr int kClientHeight = 287;
constexpr int kStatusRight = 396;
constexpr int kStatusTop = 259;
constexpr int kProgressHeight = 15;
constexpr int kAreaRowHeight = 16;
constexpr int kLicenseTypingLimit = 7;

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
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kAreaRowHeight);
    return size;
  }
};

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
  return text.toStdString();
}

void SetTextIfDifferent(QLineEdit* field, const std::string& text) {
  const QString wanted = FromUtf8(text);
  if (field->text() != wanted) field->setText(wanted);
}

}  // namespace

QtMainWindow::QtMainWindow(WindowServices services, QtServices qtServices, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      qtServices_(WithDefaults(std::move(qtServices))) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("Quorvane"));
  setFont(WindowFont(12));
  setFixedSize(kClientWidth, kClientHeight);
  if (QScreen* here = screen()) move(here->availableGeometry().topLeft());

  BuildControls();
  SetTabOrder();
  // Qt draws the keyboard cues itself, so no Alt-key repaint help is needed.
  logic_ = std::make_unique<TFrmMain>(*this, std::move(services));
  ConnectHandlers();
}

QtMainWindow::~QtMainWindow() {
  logic_.reset();  // while the controls still exist
}

void QtMainWindow::BuildControls() {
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
  auto numberField = [this](const char* name, int left) {
    auto* field = new TMyEdit(grp02);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(left, 64, 72, 20);
    field->setMaxLength(kLicenseTypingLimit);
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
  for (std::string_view name : PrefectureNamesUtf8()) {
    auto* item = new QListWidgetItem(
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), lstArea);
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
  btnCancel->setEnabled(false);

  prgBar = new QProgressBar(this);
  prgBar->setObjectName(QStringLiteral("prgBar"));
  prgBar->setGeometry(0, kClientHeight - kProgressHeight, kClientWidth, kProgressHeight);
  prgBar->setTextVisible(false);
  prgBar->setRange(0, 100);
  prgBar->setValue(0);

  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetStatusText("　　");
}

void QtMainWindow::SetTabOrder() {
  QWidget* const order[] = {rdSel1,        rdSel2,        edtName,  rdName1, rdName2,
                            edtLicenseNo1, edtLicenseNo2, cmbSort,  chkArea, lstArea,
                            btnAction,     btnClear,      btnCancel};
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void QtMainWindow::ConnectHandlers() {
  TFrmMain* logic = logic_.get();
  connect(btnAction, &QPushButton::clicked, this, [logic] { logic->btnActionClick(); });
  connect(btnClear, &QPushButton::clicked, this, [logic] { logic->btnClearClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [logic] { logic->btnCancelClick(); });
  // toggled: also when the program sets the box while the reaction is attached.
  connect(chkArea, &QCheckBox::toggled, this, [logic] { logic->chkAreaClick(); });
  // itemChanged also fires for the program's own changes; those are made
  // with the list's signals blocked, so this runs for the user's toggles only.
  connect(lstArea, &QListWidget::itemChanged, this, [logic] { logic->lstAreaClickCheck(); });
}

void QtMainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  logic_->FormShow();
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
  if (logic_->FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

// ---------------------------------------------------------------------------
// The criteria controls

CriteriaControls QtMainWindow::ReadCriteria() const {
  CriteriaControls criteria;
  criteria.rental = rdSel2->isChecked();
  criteria.name = ToUtf8(edtName->text());
  criteria.katakana = rdName2->isChecked();
  criteria.licenseFrom = ToUtf8(edtLicenseNo1->text());
  criteria.licenseTo = ToUtf8(edtLicenseNo2->text());
  criteria.sort = cmbSort->currentIndex();
  for (int i = 0; i < lstArea->count() && i < kPrefectureCount; ++i) {
    criteria.area[static_cast<std::size_t>(i)] = lstArea->item(i)->checkState() == Qt::Checked;
  }
  criteria.selectAll = chkArea->isChecked();
  return criteria;
}

void QtMainWindow::ShowCriteria(const CriteriaControls& criteria) {
  (criteria.rental ? rdSel2 : rdSel1)->setChecked(true);
  SetTextIfDifferent(edtName, criteria.name);
  (criteria.katakana ? rdName2 : rdName1)->setChecked(true);
  edtLicenseNo1->SetTextAsStored(FromUtf8(criteria.licenseFrom));
  edtLicenseNo2->SetTextAsStored(FromUtf8(criteria.licenseTo));
  if (cmbSort->currentIndex() != criteria.sort) cmbSort->setCurrentIndex(criteria.sort);
  {
    const QSignalBlocker quiet(lstArea);
    for (int i = 0; i < lstArea->count() && i < kPrefectureCount; ++i) {
      const Qt::CheckState state =
          criteria.area[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked;
      if (lstArea->item(i)->checkState() != state) lstArea->item(i)->setCheckState(state);
    }
  }
  const QSignalBlocker detached(chkArea);
  chkArea->setChecked(criteria.selectAll);
}

void QtMainWindow::HighlightPrefecture(int index) {
  const QSignalBlocker quiet(lstArea);
  lstArea->setCurrentRow(index);
  if (QListWidgetItem* item = lstArea->item(index)) lstArea->scrollToItem(item);
}

void QtMainWindow::Focus(FocusTarget target) {
  if (target == FocusTarget::Name) {
    edtName->setFocus();
  } else if (lstArea->count() > 0) {
    lstArea->setFocus();
  }
}

void QtMainWindow::EnableCriteria(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           lblName, lblLicense, lblBar, lblSort, rdSel1, rdSel2, rdName1, rdName2, edtName,
           edtLicenseNo1, edtLicenseNo2, cmbSort, chkArea, lstArea, btnAction, btnClear}) {
    control->setEnabled(enabled);
  }
}

void QtMainWindow::EnableCancel(bool enabled) {
  btnCancel->setEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Status, progress, cursor

// Right-aligned at a fixed right edge: a longer text grows to the left.
void QtMainWindow::SetStatusToolTip(const std::string& text) {
  lblStatus->setToolTip(FromUtf8(text));
}

void QtMainWindow::SetStatusText(const std::string& text) {
  lblStatus->setText(FromUtf8(text));
  lblStatus->adjustSize();
  lblStatus->move(kStatusRight - lblStatus->width(), kStatusTop);
}

void QtMainWindow::ResetStatusColour() {
  QPalette palette = lblStatus->palette();
  palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
  lblStatus->setPalette(palette);
}

void QtMainWindow::SetProgress(int position, int maximum) {
  if (prgBar->maximum() != maximum) {
    prgBar->setValue(0);
    prgBar->setRange(0, maximum);
  }
  prgBar->setValue(position);
  prgBar->setVisible(true);
  prgBar->repaint();
}

void QtMainWindow::RepaintNow() {
  repaint();
}

void QtMainWindow::SetBusyCursor(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  } else {
    QApplication::restoreOverrideCursor();
  }
}

bool QtMainWindow::InitializeTaskbarProgress() {
  return qtServices_.desktop->InitializeTaskbarProgress();
}

void QtMainWindow::SetTaskbarProgress(std::uint64_t completed, std::uint64_t total) {
  qtServices_.desktop->SetTaskbarProgress(completed, total);
}

void QtMainWindow::ClearTaskbarProgress() {
  qtServices_.desktop->ClearTaskbarProgress();
}

// ---------------------------------------------------------------------------
// Dialogs and the desktop

MessageAnswer QtMainWindow::ShowMessage(const MessageRequest& request) {
  return qtServices_.messages->Show(this, request);
}

std::optional<std::filesystem::path> QtMainWindow::AskSaveFile(const SaveFileRequest& request) {
  const std::optional<QString> picked = qtServices_.saveDialog->Ask(this, request);
  if (!picked) return std::nullopt;
  return std::filesystem::path(QFile::encodeName(*picked).toStdString());
}

std::optional<RegisterEntry> QtMainWindow::AskRegister(const RegisterRequest& request) {
  return qtServices_.registerDialog->Ask(this, request);
}

void QtMainWindow::OpenFile(const std::filesystem::path& path) {
  qtServices_.desktop->OpenWithAssociatedProgram(QFile::decodeName(path.c_str()));
}

void QtMainWindow::PlayQuestionSound() {
  qtServices_.desktop->PlayQuestionSound();
}

void QtMainWindow::FlashWindow() {
  qtServices_.desktop->FlashWindow(this);
}

// ---------------------------------------------------------------------------
// The window thread's queue

void QtMainWindow::PostSettingsMessage() {
  QMetaObject::invokeMethod(
      this, [this] { logic_->ApplySettingsMessage(); }, Qt::QueuedConnection);
}

void QtMainWindow::Post(std::function<void()> task) {
  // Queued to this object: dropped with it.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void QtMainWindow::CloseWindow() {
  // Queued: this may run inside a close event or a job's end signal.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

}  // namespace qv
