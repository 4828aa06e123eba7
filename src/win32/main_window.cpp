#include "win32/main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <imm.h>
#include <shellapi.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "platform/windows/wide_text.h"
#include "register/prefectures.h"
#include "win32/register_dialog.h"
#include "win32/save_folder.h"
#include "win32/system_version.h"
#include "win32/w7taskbar.h"

namespace qv::win {

namespace {

constexpr wchar_t kWindowClass[] = L"TFrmMain";
constexpr UINT kTaskMessage = WM_APP + 1;

constexpr int kClientWidth = 406;
constexpr int kClientHeight = 287;
constexpr int kStatusRight = 396;
constexpr int kStatusTop = 259;
constexpr int kProgressHeight = 15;
constexpr int kAreaRowHeight = 16;
constexpr int kLicenseTypingLimit = 7;
constexpr int kSortRowsShown = 20;
constexpr int kFlashCount = 30;
constexpr DWORD kFlashMilliseconds = 700;

// Inside a group box, positions are relative to the box.
constexpr int kGrp01Left = 8;
constexpr int kGrp01Top = 11;
constexpr int kGrp02Left = 8;
constexpr int kGrp02Top = 64;

constexpr Bounds InGroup01(int left, int top, int width, int height) {
  return {kGrp01Left + left, kGrp01Top + top, width, height};
}
constexpr Bounds InGroup02(int left, int top, int width, int height) {
  return {kGrp02Left + left, kGrp02Top + top, width, height};
}

// Control ids; 1 and 2 are left out, the dialog keys send them.
enum ControlId : int {
  idGrp01 = 100,
  idRdSel1,
  idRdSel2,
  idGrp02,
  idLblName,
  idEdtName,
  idRdName1,
  idRdName2,
  idLblLicense,
  idEdtLicenseNo1,
  idLblBar,
  idEdtLicenseNo2,
  idLblSort,
  idCmbSort,
  idChkArea,
  idLstArea,
  idBtnAction,
  idBtnClear,
  idBtnCancel,
  idPrgBar,
  idLblStatus,
};

constexpr std::array<const wchar_t*, 8> kSortEntries{
    L"登録番号（昇順）", L"登録番号（降順）", L"商号or名称（昇順）", L"商号or名称（降順）",
    L"代表者名（昇順）", L"代表者名（降順）", L"所在地（昇順）",     L"所在地（降順）"};

std::filesystem::path PathOfWide(const std::wstring& text) {
  return std::filesystem::path(text);
}

// The input method opens in hiragana mode when the field gets the focus.
void OpenHiraganaInput(HWND field) {
  const HIMC context = ::ImmGetContext(field);
  if (context == nullptr) return;
  ::ImmSetOpenStatus(context, TRUE);
  DWORD conversion = 0;
  DWORD sentence = 0;
  ::ImmGetConversionStatus(context, &conversion, &sentence);
  ::ImmSetConversionStatus(context, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE, sentence);
  ::ImmReleaseContext(field, context);
}

void DisableInputMethod(HWND control) {
  ::ImmAssociateContextEx(control, nullptr, 0);
}

bool VersionOffersTaskbarProgress() {
  const std::optional<SystemVersion> version = QuerySystemVersion();
  return version && TaskbarVersionOffersProgress(version->major, version->minor);
}

}  // namespace

Win32MainWindow::Win32MainWindow(WindowServices services) : dpi_(SystemDpi()) {
  font_ = MakeFont(L"ＭＳ Ｐゴシック", 12, dpi_);
  listFont_ = MakeFont(L"ＭＳ Ｐゴシック", 13, dpi_);
  statusColour_ = ::GetSysColor(COLOR_WINDOWTEXT);
  CreateMainWindow();
  BuildControls();
  // FormCreate: the Alt-key repaint fix for this window, then the logic,
  // which asks for the taskbar progress.
  altFix_ = std::make_unique<TVistaAltFix>([this] { return std::vector<HWND>{Handle()}; });
  logic_ = std::make_unique<TFrmMain>(*this, std::move(services));
  ConnectHandlers();
}

Win32MainWindow::~Win32MainWindow() {
  logic_.reset();  // while the controls still exist
  altFix_.reset();
  postTarget_.store(nullptr);
  DestroyWnd();
}

void Win32MainWindow::CreateMainWindow() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.hInstance = instance;
  windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hIconSm = windowClass.hIcon;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  RegisterWndClass(windowClass);

  // Fixed size: a caption with the system menu and a minimise button only.
  constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, Scale(kClientWidth, dpi_), Scale(kClientHeight, dpi_)};
  ::AdjustWindowRectEx(&frame, style, FALSE, 0);
  RECT workArea{0, 0, 0, 0};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
  CreateWnd(0, kWindowClass, L"Quorvane", style,
            RECT{workArea.left, workArea.top, workArea.left + frame.right - frame.left,
                 workArea.top + frame.bottom - frame.top},
            nullptr);
  postTarget_.store(Handle());
  ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
}

// Creation order is the tab order; WS_GROUP starts each group of controls
// the arrow keys move within.
void Win32MainWindow::BuildControls() {
  const HWND parent = Handle();
  const HFONT font = font_.get();
  grp01.Create(parent, idGrp01, L" 業者選択 ", {kGrp01Left, kGrp01Top, 250, 46}, dpi_);
  rdSel1.CreateRadio(parent, idRdSel1, L"マンション管理", InGroup01(10, 18, 105, 17), dpi_,
                     WS_GROUP | WS_TABSTOP);
  rdSel1.SetChecked(true);
  rdSel2.CreateRadio(parent, idRdSel2, L"賃貸住宅管理", InGroup01(132, 18, 100, 17), dpi_);

  grp02.Create(parent, idGrp02, L" 条件設定 ", {kGrp02Left, kGrp02Top, 250, 120}, dpi_);
  lblName.Create(parent, idLblName, L"商号名称 :  ", kGrp02Left + 10, kGrp02Top + 20, dpi_, font,
                 WS_GROUP);
  edtName.Create(parent, idEdtName, InGroup02(80, 17, 160, 20), dpi_, WS_GROUP);
  rdName1.CreateRadio(parent, idRdName1, L"漢字", InGroup02(112, 41, 48, 17), dpi_,
                      WS_GROUP | WS_TABSTOP);
  rdName1.SetChecked(true);
  rdName2.CreateRadio(parent, idRdName2, L"全角カナ", InGroup02(170, 41, 72, 17), dpi_);
  lblLicense.Create(parent, idLblLicense, L"登録番号 : ", kGrp02Left + 10, kGrp02Top + 67, dpi_,
                    font, WS_GROUP);
  edtLicenseNo1.Create(parent, idEdtLicenseNo1, InGroup02(80, 64, 72, 20), dpi_);
  edtLicenseNo1.SetLimit(kLicenseTypingLimit);
  lblBar.Create(parent, idLblBar, L" - ", kGrp02Left + 153, kGrp02Top + 68, dpi_, font);
  edtLicenseNo2.Create(parent, idEdtLicenseNo2, InGroup02(168, 64, 72, 20), dpi_);
  edtLicenseNo2.SetLimit(kLicenseTypingLimit);
  lblSort.Create(parent, idLblSort, L"出力順 :", kGrp02Left + 8, kGrp02Top + 91, dpi_, font);
  cmbSort.Create(parent, idCmbSort, InGroup02(80, 88, 160, 20), dpi_, kSortRowsShown);
  for (const wchar_t* entry : kSortEntries) cmbSort.Add(entry);
  cmbSort.Select(0);

  chkArea.CreateCheckBox(parent, idChkArea, L" 都道府県の選択 : ", {271, 8, 119, 17}, dpi_,
                         WS_GROUP);
  lstArea.Create(parent, idLstArea, {268, 28, 130, 228}, dpi_, kAreaRowHeight);
  lstArea.SetFont(listFont_.get());
  ::SendMessageW(lstArea.Handle(), LB_SETITEMHEIGHT, 0, Scale(kAreaRowHeight, dpi_));
  for (const std::string_view name : PrefectureNamesUtf8()) lstArea.Add(Widen(name));

  btnAction.Create(parent, idBtnAction, L"取得開始 (&R)", {8, 194, 124, 30}, dpi_, WS_GROUP);
  btnClear.Create(parent, idBtnClear, L"クリア (&N)", {133, 194, 125, 30}, dpi_);
  btnCancel.Create(parent, idBtnCancel, L"キャンセル (&C)", {8, 225, 250, 30}, dpi_);
  btnCancel.Enable(false);

  prgBar.Create(parent, idPrgBar,
                {0, kClientHeight - kProgressHeight, kClientWidth, kProgressHeight}, dpi_);
  prgBar.SetRange(100);
  prgBar.SetPosition(0);

  // SS_NOTIFY: the label takes the mouse, so that its tooltip shows.
  lblStatus.Create(parent, idLblStatus, L"", kStatusRight, kStatusTop, dpi_, font,
                   WS_GROUP | SS_NOTIFY);
  statusToolTip.Attach(parent, lblStatus.Handle());
  lblStatus.LimitBottom(Scale(kClientHeight - kProgressHeight, dpi_));
  SetStatusText("　　");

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
  lstArea.onClickCheck = [logic](int) { logic->lstAreaClickCheck(); };
  edtName.onMessage = [this](UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_SETFOCUS) OpenHiraganaInput(edtName.Handle());
    return std::nullopt;
  };
}

Control* Win32MainWindow::ControlOf(int id) {
  Control* const controls[] = {
      &grp01,   &rdSel1,     &rdSel2,        &grp02,    &lblName,       &edtName, &rdName1,
      &rdName2, &lblLicense, &edtLicenseNo1, &lblBar,   &edtLicenseNo2, &lblSort, &cmbSort,
      &chkArea, &lstArea,    &btnAction,     &btnClear, &btnCancel,     &prgBar,  &lblStatus};
  for (Control* control : controls) {
    if (control->Id() == id) return control;
  }
  return nullptr;
}

void Win32MainWindow::Show(int showCommand) {
  ::ShowWindow(Handle(), showCommand);
  ::UpdateWindow(Handle());
}

void Win32MainWindow::Run() {
  MSG message{};
  for (;;) {
    if (!::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && altFix_) {
      altFix_->ApplicationEventsIdle();
    }
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    // Tab, the arrow keys and the Alt accelerators of the buttons.
    const HWND window = Handle();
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
    case WM_COMMAND:
      if (l != 0) {
        if (Control* control = ControlOf(LOWORD(w))) control->OnCommand(HIWORD(w));
      }
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      if (Control* control = ControlOf(static_cast<int>(item->CtlID))) {
        return control->OnDrawItem(*item) ? TRUE : FALSE;
      }
      return FALSE;
    }
    case WM_CTLCOLORSTATIC:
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
      if (busy_) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      break;
    case WM_SHOWWINDOW:
      if (w != FALSE && logic_) logic_->FormShow();
      break;
    case WM_ACTIVATE:
      if (LOWORD(w) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(hwnd, focus)) lastFocus_ = focus;
      }
      break;
    case WM_SETFOCUS:
      if (lastFocus_ != nullptr && ::IsWindow(lastFocus_) && ::IsWindowEnabled(lastFocus_)) {
        ::SetFocus(lastFocus_);
      } else {
        ::SetFocus(::GetNextDlgTabItem(hwnd, nullptr, FALSE));
      }
      return 0;
    case kSettingsMessage:
      if (logic_) logic_->ApplySettingsMessage();
      return 0;
    case kTaskMessage:
      RunOnePostedTask();
      return 0;
    case WM_CLOSE:
      if (!logic_ || logic_->FormCloseQuery()) ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: {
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
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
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
  for (int i = 0; i < lstArea.Count() && i < kPrefectureCount; ++i) {
    criteria.area[static_cast<std::size_t>(i)] = lstArea.Checked(i);
  }
  criteria.selectAll = chkArea.Checked();
  return criteria;
}

void Win32MainWindow::ShowCriteria(const CriteriaControls& criteria) {
  rdSel1.SetChecked(!criteria.rental);
  rdSel2.SetChecked(criteria.rental);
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
  if (target == FocusTarget::Name) {
    edtName.Focus();
  } else if (lstArea.Count() > 0) {
    lstArea.Focus();
  }
}

void Win32MainWindow::EnableCriteria(bool enabled) {
  for (Control* control : std::initializer_list<Control*>{
           &lblName, &lblLicense, &lblBar, &lblSort, &rdSel1, &rdSel2, &rdName1, &rdName2, &edtName,
           &edtLicenseNo1, &edtLicenseNo2, &cmbSort, &chkArea, &lstArea, &btnAction, &btnClear}) {
    control->Enable(enabled);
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
  statusColour_ = ::GetSysColor(COLOR_WINDOWTEXT);
  lblStatus.Invalidate();
}

void Win32MainWindow::SetProgress(int position, int maximum) {
  if (prgBar.Maximum() != maximum) {
    prgBar.SetPosition(0);
    prgBar.SetRange(maximum);
  }
  prgBar.SetPosition(position);
  ::ShowWindow(prgBar.Handle(), SW_SHOWNA);
  ::UpdateWindow(prgBar.Handle());
}

void Win32MainWindow::RepaintNow() {
  ::RedrawWindow(Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void Win32MainWindow::SetBusyCursor(bool busy) {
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
  if (!VersionOffersTaskbarProgress()) return false;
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
    default:
      return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
  }
}

std::optional<std::filesystem::path> Win32MainWindow::AskSaveFile(const SaveFileRequest& request) {
  // "name\0pattern\0\0"
  std::wstring filter = Widen(request.filterName);
  filter.push_back(L'\0');
  filter += Widen(request.filterPattern);
  filter.push_back(L'\0');
  const std::wstring title = Widen(request.title);
  std::vector<wchar_t> file(32768, L'\0');
  // The folder of the previous output, else Documents; never the folder some
  // other file dialog of the program was last in. A path in the file field
  // decides the folder before anything the system remembers.
  const std::filesystem::path folder = SaveDialogFolder(lastOutput_);
  const std::filesystem::path proposedName = PathOfWide(Widen(request.proposedName));
  const std::wstring proposed = (folder.empty() ? proposedName : folder / proposedName).wstring();
  proposed.copy(file.data(), file.size() - 1);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = Handle();
  const std::wstring initialDir = folder.wstring();
  dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.c_str();
  // No default extension: the window adds ".csv" itself where it is missing.
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER |
                 OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!::GetSaveFileNameW(&dialog)) return std::nullopt;
  lastOutput_ = PathOfWide(std::wstring(file.data()));
  return lastOutput_;
}

std::optional<RegisterEntry> Win32MainWindow::AskRegister(const RegisterRequest& request) {
  return AskRegisterDialog(Handle(), font_.get(), dpi_, request);
}

void Win32MainWindow::OpenFile(const std::filesystem::path& path) {
  ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32MainWindow::PlayQuestionSound() {
  ::MessageBeep(MB_ICONQUESTION);
}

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
  const HWND target = postTarget_.load();
  if (target == nullptr) return;  // the window is gone: dropped
  {
    const std::lock_guard<std::mutex> lock(tasksMutex_);
    tasks_.push_back(std::move(task));
  }
  ::PostMessageW(target, kTaskMessage, 0, 0);
}

void Win32MainWindow::CloseWindow() {
  // Posted: this may run inside WM_CLOSE or a job's end signal.
  ::PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

}  // namespace qv::win
