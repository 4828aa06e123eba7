// Reads a program's icon and version information from outside, as Explorer
// does for the file's icon and its Properties > Details, and prints them as
// UTF-8 lines:
//   FileDescription=...   (and ProductName, FileVersion, ProductVersion,
//                          OriginalFilename, from the first translation)
//   FixedVersion=a.b.c.d  (the numeric file version)
//   IconSizes=16,20,...   (the sizes of the first icon group)
// Exit code 1 when the file has no version information or no icon.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

bool PrintVersion(const wchar_t* file) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) return false;
  std::vector<unsigned char> data(size);
  if (!::GetFileVersionInfoW(file, 0, size, data.data())) return false;
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    return false;
  }
  std::printf("Translation=%04x/%u\n", translation->language, translation->codePage);
  for (const wchar_t* name : {L"FileDescription", L"ProductName", L"FileVersion", L"ProductVersion",
                              L"OriginalFilename"}) {
    wchar_t key[128];
    std::swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                  translation->codePage, name);
    wchar_t* value = nullptr;
    if (::VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&value), &length) &&
        value != nullptr) {
      std::printf("%s=%s\n", Utf8(name).c_str(), Utf8(value).c_str());
    }
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  if (::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
      fixed != nullptr) {
    std::printf("FixedVersion=%u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
                unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                unsigned{LOWORD(fixed->dwFileVersionLS)});
  }
  return true;
}

// The first icon group, as the shell picks the file's icon: its number, or
// its name (valid only during the enumeration, so copied).
struct GroupName {
  ULONG_PTR id = 0;
  std::wstring name;
  LPCWSTR Resource() const { return name.empty() ? MAKEINTRESOURCEW(id) : name.c_str(); }
};
BOOL CALLBACK FirstGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  auto* group = reinterpret_cast<GroupName*>(found);
  if (IS_INTRESOURCE(name)) {
    group->id = reinterpret_cast<ULONG_PTR>(name);
  } else {
    group->name = name;
  }
  return FALSE;
}

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width;  // 0 means 256
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytes;
  WORD id;
};
struct GroupHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

bool PrintIconSizes(const wchar_t* file) {
  const HMODULE module = ::LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return false;
  GroupName group;
  ::EnumResourceNamesW(module, RT_GROUP_ICON, FirstGroup, reinterpret_cast<LONG_PTR>(&group));
  const bool found = group.id != 0 || !group.name.empty();
  const HRSRC resource = found ? ::FindResourceW(module, group.Resource(), RT_GROUP_ICON) : nullptr;
  const auto* header =
      resource != nullptr
          ? static_cast<const GroupHeader*>(::LockResource(::LoadResource(module, resource)))
          : nullptr;
  if (header == nullptr) {
    ::FreeLibrary(module);
    return false;
  }
  const auto* entries = reinterpret_cast<const GroupEntry*>(header + 1);
  std::string sizes;
  for (WORD i = 0; i < header->count; ++i) {
    if (!sizes.empty()) sizes += ',';
    sizes += std::to_string(entries[i].width == 0 ? 256 : entries[i].width);
  }
  std::printf("IconSizes=%s\n", sizes.c_str());
  ::FreeLibrary(module);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: resource_probe PROGRAM.exe\n");
    return 2;
  }
  const bool version = PrintVersion(argv[1]);
  const bool icon = PrintIconSizes(argv[1]);
  return version && icon ? 0 : 1;
}
