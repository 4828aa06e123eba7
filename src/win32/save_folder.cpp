/*
 * Picks the folder a save dialog starts in: the previous output's folder while it is still a
 * directory, else the Documents folder the shell reports.
 */
#include "win32/save_folder.h"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <system_error>

namespace qv::win {

namespace {

struct TaskMemFree {
  void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};

}  // namespace

std::filesystem::path DocumentsFolder() {
  wchar_t* raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &raw);
  // The shell's buffer is taken into ownership before the result is checked, so it is freed with
  // CoTaskMemFree on every path.
  const std::unique_ptr<wchar_t, TaskMemFree> owned(raw);
  if (FAILED(result) || raw == nullptr) return {};
  return std::filesystem::path(raw);
}

std::filesystem::path SaveDialogFolder(const std::filesystem::path& previousOutput) {
  if (!previousOutput.empty()) {
    const std::filesystem::path folder = previousOutput.parent_path();
    std::error_code error;
    if (!folder.empty() && std::filesystem::is_directory(folder, error)) return folder;
  }
  return DocumentsFolder();
}

}  // namespace qv::win
