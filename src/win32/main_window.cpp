/*
 * Builds the main window from the shared layout table and serves as the MainWindowView that
 * TFrmMain drives. The constructor registers the class and creates the window, then creates each
 * control from FormControls() in table order, then makes the Alt fix and TFrmMain, and only then
 * wires control events to the logic, because the handlers capture logic_. Worker threads reach the
 * window thread through Post, which queues a task under tasksMutex_ and posts kTaskMessage.
 * HandleMessage runs one task per message and drops the queue on WM_DESTROY, after which
 * postTarget_ is null and later posts are discarded.
 */
#include "win32/main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <imm.h>
#include <shellapi.h>

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/windows/wide_text.h"
#include "register/prefectures.h"
#include "win32/register_dialog.h"
#include "win32/save_folder.h"
#include "win32/system_version.h"
#include "win32/w7taskbar.h"
#include "window/form_layout.h"

namespace qv::win {

namespace {

constexpr wchar_t kWindowClass[] = L"TFrmMain";
// One of these is posted per queued task, and RunOnePostedTask takes one task per message, so
// tasks run in the order they were posted.
constexpr UINT kTaskMessage = WM_APP + 1;
// The system menu's item of the connection dialog. Commands the program adds
// there keep the low four bits clear and stay below the system's (0xF000).
constexpr UINT kRegisterMenuCommand = 0x0010;

// FlashWindow blinks the caption and taskbar button this many times, 700 ms apart;
// FLASHW_TIMERNOFG lets it stop once the window comes to the front.
constexpr int kFlashCount = 30;
constexpr DWORD kFlashMilliseconds = 700;
// Control ids are kFirstControlId plus the control's place in the layout
// table; 1 and 2 are left out, the dialog keys send them.
constexpr int kFirstControlId = 100;

// Where a control sits in the client area: inside a group box the table's
// positions are relative to the box.
Bounds ClientBounds(const ControlSpec& spec) {
  Bounds bounds{spec.left, spec.top, spec.width, spec.height};
  // The box's own left and top are taken as client coordinates, so a radio at 8,16 inside a box at
  // 10,20 lands at 18,36.
  if (!spec.parent.empty()) {
    const ControlSpec& group = FormControl(spec.parent);
    bounds.left += group.left;
    bounds.top += group.top;
  }
  return bounds;
}

// WS_GROUP starts each group of controls the arrow keys move within: a pair
// of radio buttons is one group, every other control one of its own.
DWORD GroupStyle(const ControlSpec& spec, const ControlSpec* previous) {
  // Two radios in a row: the first gets WS_GROUP | WS_TABSTOP and the second 0, so Tab stops on
  // the pair once and the arrow keys move between them; a third radio in a row would also get 0.
  const bool radioAfterRadio = spec.kind == ControlKind::RadioButton && previous != nullptr &&
                               previous->kind == ControlKind::RadioButton;
  if (radioAfterRadio) return 0;
  // Only radio buttons get WS_TABSTOP from this function.
  return spec.kind == ControlKind::RadioButton ? WS_GROUP | WS_TABSTOP : WS_GROUP;
}

// Checks that the control the name maps to is of the class the table's kind expects; a mismatch
// between the table and ControlNamed throws std::logic_error instead of calling into the wrong
// class.
template <class T>
T& As(Control& control) {
  auto* typed = dynamic_cast<T*>(&control);
  if (typed == nullptr) throw std::logic_error("a control of another kind in the layout");
  return *typed;
}

std::filesystem::path PathOfWide(const std::wstring& text) {
  return std::filesystem::path(text);
}

// The input method opens in hiragana mode when the field gets the focus.
void OpenHiraganaInput(HWND field) {
  // With no input context there is nothing to set.
  const HIMC context = ::ImmGetContext(field);
  if (context == nullptr) return;
  ::ImmSetOpenStatus(context, TRUE);
  // The status is read only to keep the current sentence mode; the conversion mode is replaced
  // outright with native, full-width input.
  DWORD conversion = 0;
  DWORD sentence = 0;
  ::ImmGetConversionStatus(context, &conversion, &sentence);
  ::ImmSetConversionStatus(context, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE, sentence);
  ::ImmReleaseContext(field, context);
}

// With no input context associated, the input method cannot be switched on in that control.
void DisableInputMethod(HWND control) {
  ::ImmAssociateContextEx(control, nullptr, 0);
}

// False when the version cannot be read, so the taskbar progress is not set up.
bool VersionOffersTaskbarProgress() {
  const std::optional<SystemVersion> version = QuerySystemVersion();
  return version && TaskbarVersionOffersProgress(version->major, version->minor);
}

}  // namespace

Win32MainWindow::Win32MainWindow(WindowServices services) : dpi_(SystemDpi()) {
  // Both fonts are made for dpi_ from their pixel sizes at 96 DPI; the area list gets its own
  // size.
  font_ = MakeFont(L"ＭＳ Ｐゴシック", kFormFontPixels, dpi_);
  listFont_ = MakeFont(L"ＭＳ Ｐゴシック", kAreaFontPixels, dpi_);
  statusColour_ = ::GetSysColor(COLOR_WINDOWTEXT);
  CreateMainWindow();
  BuildControls();
  // Once the controls exist: the Alt-key repaint fix for this window, then
  // the logic, which asks for the taskbar progress.
  altFix_ = std::make_unique<TVistaAltFix>([this] { return std::vector<HWND>{Handle()}; });
  logic_ = std::make_unique<TFrmMain>(*this, std::move(services));
  // Handlers are attached last: they capture logic_.get(), which must already be set, so no click
  // reaches a null logic.
  ConnectHandlers();
}

Win32MainWindow::~Win32MainWindow() {
  logic_.reset();  // while the controls still exist
  altFix_.reset();
  // From here Post drops tasks instead of posting them to a window that is being destroyed.
  postTarget_.store(nullptr);
  DestroyWnd();
}

void Win32MainWindow::CreateMainWindow() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.hInstance = instance;
  // The program's icon in the sizes the system asks for, each drawn for it.
  windowClass.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                      ::GetSystemMetrics(SM_CXICON),
                                                      ::GetSystemMetrics(SM_CYICON), LR_SHARED));
  windowClass.hIconSm = static_cast<HICON>(
      ::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                   ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index plus one is how Win32 names a system colour as a class brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  RegisterWndClass(windowClass);

  // Fixed size: a caption with the system menu and a minimise button only.
  constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  // The client size is scaled to dpi_, then AdjustWindowRectEx grows it to the outer frame for
  // this style, caption included.
  RECT frame{0, 0, Scale(kFormClientWidth, dpi_), Scale(kFormClientHeight, dpi_)};
  ::AdjustWindowRectEx(&frame, style, FALSE, 0);
  // The window opens at the work area's top-left corner, clear of the taskbar, with the frame's
  // width and height.
  RECT workArea{0, 0, 0, 0};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
  CreateWnd(0, kWindowClass, L"Quorvane", style,
            RECT{workArea.left, workArea.top, workArea.left + frame.right - frame.left,
                 workArea.top + frame.bottom - frame.top},
            nullptr);
  // Set only once the window exists; while it is null, Post drops tasks.
  postTarget_.store(Handle());
  ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  AddSystemMenuItems();
}

// The connection dialog stays reachable from the system menu (Alt+Space),
// below the system's own items; the form keeps its layout. The window is
// never sized, so the system's "Size" item, whose access key is S as well,
// goes: S then picks the connection dialog at once.
void Win32MainWindow::AddSystemMenuItems() {
  // Without a system menu the connection dialog has no menu entry.
  const HMENU menu = ::GetSystemMenu(Handle(), FALSE);
  if (menu == nullptr) return;
  ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, kRegisterMenuCommand, Widen(kRegisterMenuText).c_str());
}

// The controls of the layout table, created in its order, which is the tab
// order.
void Win32MainWindow::BuildControls() {
  const HWND parent = Handle();
  const HFONT font = font_.get();
  // The table's order gives both the control ids and the creation order, and creation order is the
  // tab order.
  const std::span<const ControlSpec> specs = FormControls();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const ControlSpec& spec = specs[i];
    // The previous entry decides whether a radio button continues a group.
    const DWORD group = GroupStyle(spec, i > 0 ? &specs[i - 1] : nullptr);
    const int id = kFirstControlId + static_cast<int>(i);
    const Bounds bounds = ClientBounds(spec);
    const std::wstring caption = Widen(spec.caption);
    // Throws std::logic_error when the table names a control this window lacks.
    Control& control = *ControlNamed(spec.name);
    switch (spec.kind) {
      case ControlKind::GroupBox:
        As<GroupBox>(control).Create(parent, id, caption, bounds, dpi_);
        break;
      case ControlKind::RadioButton:
        As<CheckButton>(control).CreateRadio(parent, id, caption, bounds, dpi_, group);
        As<CheckButton>(control).SetChecked(spec.checked);
        break;
      case ControlKind::CheckBox:
        As<CheckButton>(control).CreateCheckBox(parent, id, caption, bounds, dpi_, group);
        As<CheckButton>(control).SetChecked(spec.checked);
        break;
      case ControlKind::Label:
        As<Label>(control).Create(parent, id, caption, bounds.left, bounds.top, dpi_, font, group);
        break;
      case ControlKind::StatusLabel:
        // SS_NOTIFY: the label takes the mouse, so that its tooltip shows.
        As<Label>(control).Create(parent, id, L"", bounds.left, bounds.top, dpi_, font,
                                  group | SS_NOTIFY);
        break;
      case ControlKind::Edit:
        As<Edit>(control).Create(parent, id, bounds, dpi_, group);
        break;
      case ControlKind::NumberEdit:
        // The number fields get no group style here; TMyEdit::Create adds ES_NUMBER.
        As<TMyEdit>(control).Create(parent, id, bounds, dpi_);
        // Limits typing and pastes; text set through ShowCriteria is not held to it.
        As<TMyEdit>(control).SetLimit(kLicenseTypingLimit);
        break;
      case ControlKind::ComboList:
        As<ComboList>(control).Create(parent, id, bounds, dpi_, kSortRowsShown);
        break;
      case ControlKind::CheckList:
        As<CheckList>(control).Create(parent, id, bounds, dpi_, kAreaRowHeight);
        break;
      case ControlKind::Button:
        As<Button>(control).Create(parent, id, caption, bounds, dpi_, group);
        break;
      case ControlKind::ProgressBar:
        As<ProgressBar>(control).Create(parent, id, bounds, dpi_);
        break;
    }
    // The table's enabled flag is applied after creation, whatever the kind.
    control.Enable(spec.enabled);
  }

  // The sort entries go in their given order, and the first is selected so a sort is chosen from
  // the start.
  for (const std::string_view entry : SortEntryTexts()) cmbSort.Add(Widen(entry));
  cmbSort.Select(0);
  lstArea.SetFont(listFont_.get());
  ::SendMessageW(lstArea.Handle(), LB_SETITEMHEIGHT, 0, Scale(kAreaRowHeight, dpi_));
  for (const std::string_view name : PrefectureNamesUtf8()) lstArea.Add(Widen(name));
  // A range of 100 holds until SetProgress brings a different maximum.
  prgBar.SetRange(100);
  prgBar.SetPosition(0);
  statusToolTip.Attach(parent, lblStatus.Handle());
  // The status text may not grow down into the progress bar; the bar's table top is scaled like
  // every other position.
  lblStatus.LimitBottom(Scale(FormControl("prgBar").top, dpi_));
  // The table's caption for the status label is its first text, shown through the same path as
  // every later status.
  SetStatusText(std::string(FormControl("lblStatus").caption));

  // The license fields take digits only and the area list takes no text, so the input method is
  // switched off in them.
  DisableInputMethod(edtLicenseNo1.Handle());
  DisableInputMethod(edtLicenseNo2.Handle());
  DisableInputMethod(lstArea.Handle());
}

void Win32MainWindow::ConnectHandlers() {
  TFrmMain* logic = logic_.get();
  btnAction.onClick = [logic] { logic->btnActionClick(); };
  btnClear.onClick = [logic] { logic->btnClearClick(); };
  btnCancel.onClick = [logic] { logic->btnCancelClick(); };
  chkArea.onClick = [logic] { logic->chkAreaClick(); };
  // The row index the list passes is not handed on to the logic.
  lstArea.onClickCheck = [logic](int) { logic->lstAreaClickCheck(); };
  // Returning nullopt leaves the message untaken, so the field handles the focus as usual after
  // the input method is set.
  edtName.onMessage = [this](UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_SETFOCUS) OpenHiraganaInput(edtName.Handle());
    return std::nullopt;
  };
}

Control* Win32MainWindow::ControlNamed(std::string_view name) {
  // A linear search over 21 names on each call; the names must match the layout table's names
  // exactly.
  const std::pair<std::string_view, Control*> controls[] = {
      {"grp01", &grp01},           {"rdSel1", &rdSel1},
      {"rdSel2", &rdSel2},         {"grp02", &grp02},
      {"lblName", &lblName},       {"edtName", &edtName},
      {"rdName1", &rdName1},       {"rdName2", &rdName2},
      {"lblLicense", &lblLicense}, {"edtLicenseNo1", &edtLicenseNo1},
      {"lblBar", &lblBar},         {"edtLicenseNo2", &edtLicenseNo2},
      {"lblSort", &lblSort},       {"cmbSort", &cmbSort},
      {"chkArea", &chkArea},       {"lstArea", &lstArea},
      {"btnAction", &btnAction},   {"btnClear", &btnClear},
      {"btnCancel", &btnCancel},   {"prgBar", &prgBar},
      {"lblStatus", &lblStatus}};
  for (const auto& [controlName, control] : controls) {
    if (controlName == name) return control;
  }
  throw std::logic_error("the window has no control " + std::string(name));
}

void Win32MainWindow::Show(int showCommand) {
  ::ShowWindow(Handle(), showCommand);
  ::UpdateWindow(Handle());
}

void Win32MainWindow::Run() {
  MSG message{};
  for (;;) {
    // PM_NOREMOVE only looks: an empty queue is an idle moment for the Alt fix before GetMessage
    // blocks.
    if (!::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && altFix_) {
      altFix_->ApplicationEventsIdle();
    }
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    // 0 is WM_QUIT, posted on WM_DESTROY; -1 is a GetMessage failure, which also ends the loop
    // instead of repeating.
    if (got == 0 || got == -1) break;
    // Tab, the arrow keys and the Alt accelerators of the buttons.
    const HWND window = Handle();
    // IsDialogMessage gives this plain window dialog-box keyboard handling; a message it takes has
    // already been dispatched.
    if (window != nullptr && ::IsDialogMessageW(window, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// ---------------------------------------------------------------------------
// Messages

LRESULT Win32MainWindow::HandleMessage(UINT message, WPARAM w, LPARAM l) {
  const HWND hwnd = Handle();
  switch (message) {
    case WM_CTLCOLORSTATIC:
      // Only the status label gets the stored colour; other static controls fall through to
      // default handling.
      if (reinterpret_cast<HWND>(l) == lblStatus.Handle()) {
        const auto dc = reinterpret_cast<HDC>(w);
        ::SetTextColor(dc, statusColour_);
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_.get());
    case WM_SETCURSOR:
      // Returning TRUE stops the class cursor from replacing the busy one over the window and its
      // children.
      if (busy_) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      break;
    case WM_SHOWWINDOW:
      // w is nonzero when the window is being shown; hiding does not reach the logic.
      if (w != FALSE && logic_) logic_->FormShow();
      break;
    case WM_ACTIVATE:
      // The focused child is remembered on deactivation so that WM_SETFOCUS can give it back on
      // return.
      if (LOWORD(w) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(hwnd, focus)) lastFocus_ = focus;
      }
      break;
    case WM_SETFOCUS:
      // A remembered control that is gone or disabled falls back to the first tab stop.
      if (lastFocus_ != nullptr && ::IsWindow(lastFocus_) && ::IsWindowEnabled(lastFocus_)) {
        ::SetFocus(lastFocus_);
      } else {
        ::SetFocus(::GetNextDlgTabItem(hwnd, nullptr, FALSE));
      }
      return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a system command, so they are cleared before
      // comparing; that is why the command keeps them clear.
      if ((w & 0xFFF0) == kRegisterMenuCommand) {
        if (logic_) logic_->mnuRegisterClick();
        return 0;
      }
      break;
    case kSettingsMessage:
      if (logic_) logic_->ApplySettingsMessage();
      return 0;
    case kTaskMessage:
      RunOnePostedTask();
      return 0;
    case WM_CLOSE:
      // The logic may refuse the close; without a logic the window closes at once.
      if (!logic_ || logic_->FormCloseQuery()) ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: {
      // Null first, so no worker queues after the swap; the swapped tasks are destroyed when
      // `dropped` leaves scope, outside the lock.
      postTarget_.store(nullptr);
      std::deque<std::function<void()>> dropped;
      {
        const std::lock_guard<std::mutex> lock(tasksMutex_);
        dropped.swap(tasks_);
      }
      ::PostQuitMessage(0);
      return 0;
    }
    default:
      break;
  }
  return DefaultHandling(message, w, l);
}

void Win32MainWindow::RunOnePostedTask() {
  std::function<void()> task;
  {
    const std::lock_guard<std::mutex> lock(tasksMutex_);
    // kTaskMessage messages still queued after WM_DESTROY emptied tasks_ find nothing to run.
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // The task runs outside the lock, so it may call Post itself without deadlocking.
  task();
}

// ---------------------------------------------------------------------------
// The criteria controls

CriteriaControls Win32MainWindow::ReadCriteria() const {
  CriteriaControls criteria;
  criteria.rental = rdSel2.Checked();
  criteria.name = Narrow(edtName.Text());
  criteria.katakana = rdName2.Checked();
  criteria.licenseFrom = Narrow(edtLicenseNo1.Text());
  criteria.licenseTo = Narrow(edtLicenseNo2.Text());
  criteria.sort = cmbSort.Selected();
  // Bounded by both the list's row count and the array size; rows beyond either are ignored.
  for (int i = 0; i < lstArea.Count() && i < kPrefectureCount; ++i) {
    criteria.area[static_cast<std::size_t>(i)] = lstArea.Checked(i);
  }
  criteria.selectAll = chkArea.Checked();
  return criteria;
}

void Win32MainWindow::ShowCriteria(const CriteriaControls& criteria) {
  rdSel1.SetChecked(!criteria.rental);
  rdSel2.SetChecked(criteria.rental);
  // The text is set only when it differs, so fields whose value is unchanged get no change
  // notification and keep their caret.
  auto setText = [](Control& field, const std::string& text) {
    const std::wstring wanted = Widen(text);
    if (field.Text() != wanted) field.SetText(wanted);
  };
  setText(edtName, criteria.name);
  rdName1.SetChecked(!criteria.katakana);
  rdName2.SetChecked(criteria.katakana);
  // WM_SETTEXT is not held to the typing limit.
  setText(edtLicenseNo1, criteria.licenseFrom);
  setText(edtLicenseNo2, criteria.licenseTo);
  if (cmbSort.Selected() != criteria.sort) cmbSort.Select(criteria.sort);
  for (int i = 0; i < lstArea.Count() && i < kPrefectureCount; ++i) {
    lstArea.SetChecked(i, criteria.area[static_cast<std::size_t>(i)]);
  }
  chkArea.SetChecked(criteria.selectAll);
}

void Win32MainWindow::HighlightPrefecture(int index) {
  lstArea.Highlight(index);
}

void Win32MainWindow::Focus(FocusTarget target) {
  // Any target other than Name goes to the area list, and only when the list has rows.
  if (target == FocusTarget::Name) {
    edtName.Focus();
  } else if (lstArea.Count() > 0) {
    lstArea.Focus();
  }
}

void Win32MainWindow::EnableCriteria(bool enabled) {
  // Only controls marked idleOnly in the table are switched; the others keep their state.
  for (const ControlSpec& spec : FormControls()) {
    if (spec.idleOnly) ControlNamed(spec.name)->Enable(enabled);
  }
  lstArea.Invalidate();  // its rows draw the disabled look themselves
}

void Win32MainWindow::EnableCancel(bool enabled) {
  btnCancel.Enable(enabled);
}

// ---------------------------------------------------------------------------
// Status, progress, cursor

void Win32MainWindow::SetStatusText(const std::string& text) {
  lblStatus.SetTextFitted(Widen(text), true);
}

void Win32MainWindow::SetStatusToolTip(const std::string& text) {
  statusToolTip.SetText(Widen(text));
}

void Win32MainWindow::ResetStatusColour() {
  // Back to the system text colour; the repaint lets WM_CTLCOLORSTATIC apply it.
  statusColour_ = ::GetSysColor(COLOR_WINDOWTEXT);
  lblStatus.Invalidate();
}

void Win32MainWindow::SetProgress(int position, int maximum) {
  // On a new maximum the position goes to 0 before the range changes, then to `position` under the
  // new range.
  if (prgBar.Maximum() != maximum) {
    prgBar.SetPosition(0);
    prgBar.SetRange(maximum);
  }
  // SW_SHOWNA shows the bar without activating it, and UpdateWindow paints it at once, even while
  // the window thread is busy with a job.
  prgBar.SetPosition(position);
  ::ShowWindow(prgBar.Handle(), SW_SHOWNA);
  ::UpdateWindow(prgBar.Handle());
}

void Win32MainWindow::RepaintNow() {
  ::RedrawWindow(Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void Win32MainWindow::SetBusyCursor(bool busy) {
  // WM_SETCURSOR reads busy_ for every later mouse move.
  busy_ = busy;
  POINT at{};
  ::GetCursorPos(&at);
  // The cursor changes at once when it is over the window, not at the next move.
  if (::WindowFromPoint(at) != nullptr && Handle() != nullptr &&
      (::WindowFromPoint(at) == Handle() || ::IsChild(Handle(), ::WindowFromPoint(at)))) {
    ::SetCursor(::LoadCursorW(nullptr, busy ? IDC_APPSTARTING : IDC_ARROW));
  }
}

bool Win32MainWindow::InitializeTaskbarProgress() {
  // Without taskbar progress in this system version, false is returned and the taskbar code is not
  // set up.
  if (!VersionOffersTaskbarProgress()) return false;
  // The taskbar code is given the window before its API is set up.
  SetTaskbarWindow(Handle());
  return InitializeTaskbarAPI();
}

void Win32MainWindow::SetTaskbarProgress(std::uint64_t completed, std::uint64_t total) {
  SetTaskbarProgressValue(completed, total);
}

void Win32MainWindow::ClearTaskbarProgress() {
  SetTaskbarProgressState(TTaskBarProgressState::tbpsNone);
}

// ---------------------------------------------------------------------------
// Dialogs and the desktop

MessageAnswer Win32MainWindow::ShowMessage(const MessageRequest& request) {
  // MB_TOPMOST keeps the box above other windows; buttons, icon and default button come from the
  // request.
  UINT flags = MB_TOPMOST;
  flags |= request.buttons == MessageButtons::YesNo ? MB_YESNO : MB_OK;
  flags |= request.icon == MessageIcon::Question ? MB_ICONQUESTION : MB_ICONINFORMATION;
  if (request.buttons == MessageButtons::YesNo && request.noIsDefault) flags |= MB_DEFBUTTON2;
  const std::wstring text = Widen(request.text);
  const std::wstring title = Widen(request.title);
  const HWND owner = Handle() != nullptr && ::IsWindow(Handle()) ? Handle() : nullptr;
  switch (::MessageBoxW(owner, text.c_str(), title.c_str(), flags)) {
    case IDYES:
      return MessageAnswer::Yes;
    case IDNO:
      return MessageAnswer::No;
    // Any other result counts as No for a yes/no box and as Ok otherwise.
    default:
      return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
  }
}

std::optional<SavedFile> Win32MainWindow::AskSaveFile(const SaveFileRequest& request) {
  // "name\0pattern\0" for each file type, then "\0"
  std::wstring filter;
  // A type with an empty name is skipped; name "CSV" with pattern "*.csv" adds "CSV\0*.csv\0", and
  // the closing "\0" is the string's own terminator.
  for (const auto& [name, pattern] :
       {std::pair{&request.filterName, &request.filterPattern},
        std::pair{&request.secondFilterName, &request.secondFilterPattern}}) {
    if (name->empty()) continue;
    filter += Widen(*name);
    filter.push_back(L'\0');
    filter += Widen(*pattern);
    filter.push_back(L'\0');
  }
  const std::wstring title = Widen(request.title);
  // 32768 characters leave room for long paths; copy writes at most size - 1, so the last
  // character stays a terminator.
  std::vector<wchar_t> file(32768, L'\0');
  // The folder of the previous output, else Documents; never the folder some
  // other file dialog of the program was last in. A path in the file field
  // decides the folder before anything the system remembers.
  const std::filesystem::path folder = SaveDialogFolder(lastOutput_);
  const std::filesystem::path proposedName = PathOfWide(Widen(request.proposedName));
  // With no folder, only the proposed name goes in the file field.
  const std::wstring proposed = (folder.empty() ? proposedName : folder / proposedName).wstring();
  proposed.copy(file.data(), file.size() - 1);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = Handle();
  // initialDir lives until the dialog returns, so its c_str stays valid for the call.
  const std::wstring initialDir = folder.wstring();
  dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  dialog.lpstrFilter = filter.c_str();
  // 1 preselects the first type listed.
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.c_str();
  // No default extension: the window logic gives the name the extension of
  // the type chosen (".csv" or ".xlsx") where it is missing.
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER |
                 OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // Cancel or failure gives no file and leaves lastOutput_ as it was.
  if (!::GetSaveFileNameW(&dialog)) return std::nullopt;
  lastOutput_ = PathOfWide(std::wstring(file.data()));
  // nFilterIndex counts the listed types from 1, so true means the second listed type was chosen.
  return SavedFile{lastOutput_, dialog.nFilterIndex == 2};
}

std::optional<RegisterEntry> Win32MainWindow::AskRegister(const RegisterRequest& request) {
  return AskRegisterDialog(Handle(), font_.get(), dpi_, request);
}

// The file opens with whatever program is registered for its type.
void Win32MainWindow::OpenFile(const std::filesystem::path& path) {
  ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32MainWindow::PlayQuestionSound() {
  ::MessageBeep(MB_ICONQUESTION);
}

// Flashes both the caption and the taskbar button.
void Win32MainWindow::FlashWindow() {
  FLASHWINFO flash{};
  flash.cbSize = sizeof(flash);
  flash.hwnd = Handle();
  flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
  flash.uCount = kFlashCount;
  flash.dwTimeout = kFlashMilliseconds;
  ::FlashWindowEx(&flash);
}

// ---------------------------------------------------------------------------
// The window thread's queue

void Win32MainWindow::PostSettingsMessage() {
  ::PostMessageW(Handle(), kSettingsMessage, 0, 0);
}

void Win32MainWindow::Post(std::function<void()> task) {
  // Read once: a null target means WM_DESTROY or the destructor has run, and the task is dropped.
  const HWND target = postTarget_.load();
  if (target == nullptr) return;  // the window is gone: dropped
  {
    const std::lock_guard<std::mutex> lock(tasksMutex_);
    // The task is queued before its message is posted, so the handler finds a task when the
    // message arrives.
    tasks_.push_back(std::move(task));
  }
  ::PostMessageW(target, kTaskMessage, 0, 0);
}

// Posting instead of sending lets the caller return before FormCloseQuery runs.
void Win32MainWindow::CloseWindow() {
  // Posted: this may run inside WM_CLOSE or a job's end signal.
  ::PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

}  // namespace qv::win
