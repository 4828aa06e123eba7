/*
 * A fixed-size form whose controls are built from a layout table (FormControls) and then wired to
 * a TFrmMain that holds the form's logic. The window owns that logic. Signals from the buttons,
 * the check box, the prefecture list and a shortcut action go to its handlers. The logic calls
 * back through this class to read and show the criteria, set status and progress, open dialogs and
 * use desktop services, all taken from qtServices_. The construction order matters: controls
 * first, then tab order, then the logic, then the connections, because each step needs the one
 * before it. Work posted from elsewhere goes through queued invocations on this object.
 */
#include "qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QKeySequence>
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
#include <stdexcept>
#include <string>
#include <type_traits>

#include "qt/myedit.h"
#include "window/form_layout.h"

namespace qv {

namespace {

// The window's font: the Windows family first, then the same design as
// Debian ships it, then other Japanese sans-serif families.
QFont WindowFont(int pixelSize) {
  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                    QStringLiteral("IPAexGothic"), QStringLiteral("VL PGothic"),
                    QStringLiteral("TakaoPGothic"), QStringLiteral("Noto Sans CJK JP"),
                    QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  // Pixel size rather than point size, so the text keeps the fixed pixel measures of the layout
  // table.
  font.setPixelSize(pixelSize);
  return font;
}

// Rows of the prefecture list keep a fixed height whatever the font says.
class FixedRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Only the height is replaced; the width still comes from the base delegate.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kAreaRowHeight);
    return size;
  }
};

QString FromUtf8(const std::string& text) {
  // The explicit length means the conversion reads exactly the string's bytes and does not depend
  // on a terminating null.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
  return text.toStdString();
}

void SetTextIfDifferent(QLineEdit* field, const std::string& text) {
  const QString wanted = FromUtf8(text);
  // setText clears the selection and the undo history and moves the cursor to the end, so it is
  // skipped when the text already matches.
  if (field->text() != wanted) field->setText(wanted);
}

}  // namespace

// CustomizeWindowHint turns off the default decorations, so only the listed hints apply: a title,
// a system menu, minimize and close, and no maximize button.
QtMainWindow::QtMainWindow(WindowServices services, QtServices qtServices, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      qtServices_(WithDefaults(std::move(qtServices))) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("Quorvane"));
  setFont(WindowFont(kFormFontPixels));
  setFixedSize(kFormClientWidth, kFormClientHeight);
  // The window opens at the top-left corner of its screen's available area, clear of any taskbar.
  if (QScreen* here = screen()) move(here->availableGeometry().topLeft());

  // The controls must exist before the logic is made, because the logic receives the window and
  // may call back into it at once.
  BuildControls();
  SetTabOrder();
  // Qt draws the keyboard cues itself, so no Alt-key repaint help is needed.
  logic_ = std::make_unique<TFrmMain>(*this, std::move(services));
  // This comes after the logic is made, because the handlers capture the raw pointer that logic_
  // owns.
  ConnectHandlers();
}

QtMainWindow::~QtMainWindow() {
  logic_.reset();  // while the controls still exist
}

// The controls of the layout table; a control inside a group box is its child.
void QtMainWindow::BuildControls() {
  // The table is walked in order, so a group box must come before the controls it contains;
  // otherwise the name lookup for the parent finds nothing.
  for (const ControlSpec& spec : FormControls()) {
    QWidget* parent =
        spec.parent.empty() ? this : findChild<QWidget*>(FromUtf8(std::string(spec.parent)));
    const QString caption = FromUtf8(std::string(spec.caption));
    const QRect bounds(spec.left, spec.top, spec.width, spec.height);
    QWidget* control = nullptr;
    switch (spec.kind) {
      case ControlKind::GroupBox:
        control = new QGroupBox(caption, parent);
        break;
      case ControlKind::RadioButton: {
        auto* radio = new QRadioButton(caption, parent);
        radio->setChecked(spec.checked);
        control = radio;
        break;
      }
      case ControlKind::CheckBox: {
        auto* box = new QCheckBox(caption, parent);
        box->setChecked(spec.checked);
        control = box;
        break;
      }
      case ControlKind::Label:
        control = new QLabel(caption, parent);
        break;
      case ControlKind::StatusLabel: {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        control = label;
        break;
      }
      case ControlKind::Edit:
        control = new QLineEdit(parent);
        break;
      case ControlKind::NumberEdit: {
        auto* field = new TMyEdit(parent);
        field->setMaxLength(kLicenseTypingLimit);
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
        control = field;
        break;
      }
      case ControlKind::ComboList: {
        auto* list = new QComboBox(parent);
        list->setEditable(false);
        list->setMaxVisibleItems(kSortRowsShown);
        control = list;
        break;
      }
      case ControlKind::CheckList:
        control = new QListWidget(parent);
        break;
      case ControlKind::Button: {
        auto* button = new QPushButton(caption, parent);
        button->setAutoDefault(false);
        control = button;
        break;
      }
      case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setTextVisible(false);
        control = bar;
        break;
      }
    }
    control->setObjectName(FromUtf8(std::string(spec.name)));
    // A label is placed at its top-left and sized to its text. A status label is positioned by
    // SetStatusText. Every other control takes the table's bounds.
    if (spec.kind == ControlKind::Label) {
      control->move(bounds.topLeft());
      control->adjustSize();
    } else if (spec.kind != ControlKind::StatusLabel) {
      control->setGeometry(bounds);
    }
    control->setEnabled(spec.enabled);
  }
  // Runs once every control exists. It throws if any expected name is missing or belongs to a
  // widget of another class.
  BindControls();

  for (const std::string_view entry : SortEntryTexts()) {
    cmbSort->addItem(FromUtf8(std::string(entry)));
  }
  // Index 0 is the first entry of SortEntryTexts; ReadCriteria reports this index as the sort.
  cmbSort->setCurrentIndex(0);

  lstArea->setFont(WindowFont(kAreaFontPixels));
  // The delegate fixes the row height, and uniform sizes let the list use the first row's size for
  // all rows.
  lstArea->setItemDelegate(new FixedRowDelegate(lstArea));
  lstArea->setUniformItemSizes(true);
  lstArea->setAttribute(Qt::WA_InputMethodEnabled, false);
  lstArea->setSelectionMode(QAbstractItemView::SingleSelection);
  for (std::string_view name : PrefectureNamesUtf8()) {
    auto* item = new QListWidgetItem(
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), lstArea);
    // Each prefecture row is checkable and starts unchecked; ReadCriteria reads these check states
    // by row index.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }

  prgBar->setRange(0, 100);
  prgBar->setValue(0);
  // The initial status text is the table caption, placed through the same right-edge rule used for
  // every later status.
  SetStatusText(std::string(FormControl("lblStatus").caption));
}

void QtMainWindow::BindControls() {
  auto bind = [this](auto*& member, const char* name) {
    using Widget = std::remove_pointer_t<std::remove_reference_t<decltype(member)>>;
    member = findChild<Widget*>(QString::fromLatin1(name));
    if (member == nullptr) throw std::logic_error(std::string("no control ") + name);
  };
  bind(grp01, "grp01");
  bind(rdSel1, "rdSel1");
  bind(rdSel2, "rdSel2");
  bind(grp02, "grp02");
  bind(lblName, "lblName");
  bind(edtName, "edtName");
  bind(rdName1, "rdName1");
  bind(rdName2, "rdName2");
  bind(lblLicense, "lblLicense");
  bind(edtLicenseNo1, "edtLicenseNo1");
  bind(lblBar, "lblBar");
  bind(edtLicenseNo2, "edtLicenseNo2");
  bind(lblSort, "lblSort");
  bind(cmbSort, "cmbSort");
  bind(chkArea, "chkArea");
  bind(lstArea, "lstArea");
  bind(btnAction, "btnAction");
  bind(btnClear, "btnClear");
  bind(btnCancel, "btnCancel");
  bind(prgBar, "prgBar");
  bind(lblStatus, "lblStatus");
}

// The focus visits the table's focusable controls in its order.
void QtMainWindow::SetTabOrder() {
  QWidget* previous = nullptr;
  for (const ControlSpec& spec : FormControls()) {
    // Table order, not the tabOrder value, decides the sequence; a negative value or a group box
    // only removes the control from it.
    if (spec.tabOrder < 0 || spec.kind == ControlKind::GroupBox) continue;
    QWidget* control = findChild<QWidget*>(FromUtf8(std::string(spec.name)));
    // Consecutive pairs form the chain: for A, B, C the calls are (A, B) and then (B, C).
    if (previous != nullptr) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

void QtMainWindow::ConnectHandlers() {
  TFrmMain* logic = logic_.get();
  // The connection dialog at any time, from the window's context menu (a
  // right click beside the controls) or Ctrl+Shift+S: the form keeps its
  // layout.
  auto* registerAction = new QAction(FromUtf8(std::string(kRegisterMenuText)), this);
  registerAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  // With WindowShortcut the key works whichever control in the window has focus.
  registerAction->setShortcutContext(Qt::WindowShortcut);
  addAction(registerAction);
  // With ActionsContextMenu, a right click on the window shows its actions, here only the register
  // action, as the menu.
  setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(registerAction, &QAction::triggered, this, [logic] { logic->mnuRegisterClick(); });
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
  // Ignoring the event leaves the window open when the logic refuses to close.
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
  // Each pair of radio buttons is read from its second button only: rental is rdSel2 and katakana
  // is rdName2.
  criteria.rental = rdSel2->isChecked();
  criteria.name = ToUtf8(edtName->text());
  criteria.katakana = rdName2->isChecked();
  criteria.licenseFrom = ToUtf8(edtLicenseNo1->text());
  criteria.licenseTo = ToUtf8(edtLicenseNo2->text());
  criteria.sort = cmbSort->currentIndex();
  // The loop stops at whichever is smaller, the list's rows or kPrefectureCount, so the fixed area
  // array is never overrun.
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
    // Blocked until the end of this block, so these program changes never reach lstAreaClickCheck;
    // only rows whose state differs are touched.
    const QSignalBlocker quiet(lstArea);
    for (int i = 0; i < lstArea->count() && i < kPrefectureCount; ++i) {
      const Qt::CheckState state =
          criteria.area[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked;
      if (lstArea->item(i)->checkState() != state) lstArea->item(i)->setCheckState(state);
    }
  }
  const QSignalBlocker detached(chkArea);
  // chkArea's signals stay blocked until the function returns, so setting the box here does not
  // run chkAreaClick.
  chkArea->setChecked(criteria.selectAll);
}

void QtMainWindow::HighlightPrefecture(int index) {
  const QSignalBlocker quiet(lstArea);
  lstArea->setCurrentRow(index);
  // item returns null for an index outside the list, and in that case no scrolling is done.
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
  for (const ControlSpec& spec : FormControls()) {
    // Only the table's idleOnly controls change; the others, such as the Cancel button, keep their
    // state.
    if (spec.idleOnly) findChild<QWidget*>(FromUtf8(std::string(spec.name)))->setEnabled(enabled);
  }
}

void QtMainWindow::EnableCancel(bool enabled) {
  btnCancel->setEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Status, progress, cursor

void QtMainWindow::SetStatusToolTip(const std::string& text) {
  lblStatus->setToolTip(FromUtf8(text));
}

// Right-aligned at a fixed right edge: a longer text grows to the left.
void QtMainWindow::SetStatusText(const std::string& text) {
  lblStatus->setText(FromUtf8(text));
  lblStatus->adjustSize();
  const ControlSpec& status = FormControl("lblStatus");
  // The table's left value is used as the right edge. For example, with left at 600 and a text 150
  // pixels wide, the label lands at x 450.
  lblStatus->move(status.left - lblStatus->width(), status.top);
}

void QtMainWindow::ResetStatusColour() {
  QPalette palette = lblStatus->palette();
  // Restores the application's default text colour, undoing any colour set on the label since.
  palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
  lblStatus->setPalette(palette);
}

void QtMainWindow::SetProgress(int position, int maximum) {
  if (prgBar->maximum() != maximum) {
    // The value is set to 0 before the range changes, so the old position is neither carried over
    // nor clamped into the new range before the new position is set.
    prgBar->setValue(0);
    prgBar->setRange(0, maximum);
  }
  prgBar->setValue(position);
  prgBar->setVisible(true);
  // repaint draws at once instead of waiting for the event loop, so progress shows even while the
  // window thread is busy.
  prgBar->repaint();
}

void QtMainWindow::RepaintNow() {
  repaint();
}

void QtMainWindow::SetBusyCursor(bool busy) {
  if (busy) {
    // Override cursors stack: each busy call pushes one cursor, and each non-busy call removes
    // one.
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

std::optional<SavedFile> QtMainWindow::AskSaveFile(const SaveFileRequest& request) {
  const std::optional<SaveFileDialog::Answer> picked = qtServices_.saveDialog->Ask(this, request);
  if (!picked) return std::nullopt;
  // encodeName turns the chosen name into the file system's byte encoding; OpenFile converts the
  // other way with decodeName.
  return SavedFile{std::filesystem::path(QFile::encodeName(picked->path).toStdString()),
                   picked->secondType};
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
