/*
 * Builds the open and save dialogs from a template made in code and runs them modally. Run turns
 * the caller's record into a FileDialogData on its own stack and passes its address through
 * WM_INITDIALOG to FileProc, which keeps it in the window's user data. FileProc moves between
 * folders or accepts a name, leaving the path in that data, and Run then copies it into the
 * caller's buffers. The data must outlive the dialog, so Run may not return while the dialog is
 * still in use.
 */
#include "platform/ui/file_dialog.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/ui/dialog.h"

namespace {

// Kept per thread and reset at the start of each Run, so a FALSE result with 0 here means a cancel
// or a dialog that was not created, not a bad record or a short buffer.
thread_local DWORD t_error = 0;

// filterIndex counts from zero and is meaningful only when filters is not empty; chosen stays
// empty until a name is accepted.
struct FileDialogData {
  bool open = true;
  DWORD flags = 0;
  std::vector<std::pair<std::wstring, std::wstring>> filters;  // description, patterns
  std::size_t filterIndex = 0;
  std::wstring folder;
  std::wstring initialName;
  std::wstring defExt;
  std::wstring chosen;
};

// The filter is a run of null-terminated strings in pairs, closed by an empty string, which is
// what stops the loop. "Text\0*.txt\0All\0*.*\0\0" gives two pairs. A last description without a
// pattern is dropped.
std::vector<std::pair<std::wstring, std::wstring>> ParseFilter(LPCWSTR filter) {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  if (!filter) return out;
  while (*filter) {
    std::wstring description = filter;
    filter += description.size() + 1;
    if (!*filter) break;
    std::wstring pattern = filter;
    filter += pattern.size() + 1;
    out.emplace_back(std::move(description), std::move(pattern));
  }
  return out;
}

// Tries each piece between semicolons. For "*.txt;*.log" the pieces start at 0 and 6, and then
// start becomes 12, past the size of 11, which ends the loop. Empty pieces match nothing.
bool Matches(const std::wstring& name, const std::wstring& patterns) {
  std::size_t start = 0;
  while (start <= patterns.size()) {
    std::size_t end = patterns.find(L';', start);
    if (end == std::wstring::npos) end = patterns.size();
    const std::wstring one = patterns.substr(start, end - start);
    if (!one.empty() && plat::MatchWildcard(name, one)) return true;
    start = end + 1;
  }
  return false;
}

// The folder's subfolders (marked with a trailing '/') and then its files that pass the filter,
// each sorted, one per line.
std::wstring Listing(const FileDialogData& data) {
  // Errors go to an error code instead of being thrown, so a folder that can't be read gives a
  // list without entries.
  std::vector<std::wstring> folders, names;
  std::error_code error;
  const std::wstring patterns = data.filters.empty() ? L"*.*" : data.filters[data.filterIndex].second;
  for (std::filesystem::directory_iterator it(plat::NativePath(data.folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::wstring name = plat::Utf8ToWide(it->path().filename().string());
    if (it->is_directory(error)) folders.push_back(name + L"/");
    else if (it->is_regular_file(error) && Matches(name, patterns)) names.push_back(name);
  }
  std::sort(folders.begin(), folders.end());
  std::sort(names.begin(), names.end());
  // The root has no parent to go up to, so it gets no "../" line.
  std::wstring text = data.folder != L"/" ? L"../\r\n" : L"";
  for (const std::wstring& n : folders) text += n + L"\r\n";
  for (const std::wstring& n : names) text += n + L"\r\n";
  return text;
}

void ShowFolder(HWND h, const FileDialogData& data) {
  SetDlgItemTextW(h, kFolderLabelId, data.folder.c_str());
  SetDlgItemTextW(h, kFileListId, Listing(data).c_str());
}

// A colon in second place counts as a drive letter, so "C:name" is taken as absolute too.
bool IsAbsolute(const std::wstring& path) {
  return !path.empty() && (path[0] == L'/' || path[0] == L'\\' || (path.size() > 1 && path[1] == L':'));
}

INT_PTR CALLBACK FileProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the address, hence the check before WM_COMMAND uses it.
  auto* data = reinterpret_cast<FileDialogData*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      data = reinterpret_cast<FileDialogData*>(lParam);
      SetWindowLongPtrW(h, GWLP_USERDATA, lParam);
      SetDlgItemTextW(h, kFileNameEditId, data->initialName.c_str());
      SetDlgItemTextW(h, kFilterLabelId,
                      data->filters.empty() ? L"All files" : data->filters[data->filterIndex].first.c_str());
      ShowFolder(h, *data);
      return TRUE;
    case WM_COMMAND:
      if (!data) return FALSE;
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(h, IDCANCEL);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK) {
        wchar_t buffer[4096];
        GetDlgItemTextW(h, kFileNameEditId, buffer, 4096);
        std::wstring path = buffer;
        // Returning TRUE without EndDialog keeps the dialog open; the refusals below work the same
        // way.
        if (path.empty()) return TRUE;  // nothing chosen yet
        if (!IsAbsolute(path)) path = plat::JoinPath(data->folder, path);
        std::error_code error;
        // A folder typed as the name opens that folder, as in any file chooser.
        if (std::filesystem::is_directory(plat::NativePath(path), error)) {
          // Normalising resolves ".." but can leave a trailing slash: "/home/docs/.." becomes
          // "/home/", stored as "/home". The size test keeps the root "/" intact.
          std::string folder = std::filesystem::path(plat::NativePath(path)).lexically_normal().string();
          if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
          data->folder = plat::Utf8ToWide(folder);
          SetDlgItemTextW(h, kFileNameEditId, L"");
          ShowFolder(h, *data);
          return TRUE;
        }
        // Added after the folder test, so a typed folder name is tried as it stands, and before
        // the existence tests, so "notes" with the default "txt" is looked up as "notes.txt".
        if (plat::ExtensionOf(path).empty() && !data->defExt.empty()) path += L"." + data->defExt;
        const std::string native = plat::NativePath(path);
        const bool exists = std::filesystem::is_regular_file(native, error);
        // A chosen file that must exist but does not, or a folder that does not, is refused.
        if ((data->flags & OFN_FILEMUSTEXIST) && data->open && !exists) return TRUE;
        if ((data->flags & OFN_PATHMUSTEXIST) &&
            !std::filesystem::is_directory(std::filesystem::path(native).parent_path(), error))
          return TRUE;
        // Stored before the dialog ends, because Run reads it as soon as the modal loop returns.
        data->chosen = path;
        EndDialog(h, IDOK);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

BOOL Run(OPENFILENAMEW* ofn, bool open) {
  t_error = 0;
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) {
    t_error = 0xFFFF;  // CDERR_DIALOGFAILURE
    return FALSE;
  }
  FileDialogData data;
  data.open = open;
  data.flags = ofn->Flags;
  data.filters = ParseFilter(ofn->lpstrFilter);
  // nFilterIndex counts from 1, and 0 also selects the first filter. Too large a value is clamped:
  // 5 with two filters gives min(4, 1) = 1, the second.
  if (!data.filters.empty())
    data.filterIndex = std::min<std::size_t>(ofn->nFilterIndex ? ofn->nFilterIndex - 1 : 0, data.filters.size() - 1);
  const std::wstring initial = ofn->lpstrFile;
  data.folder = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? ofn->lpstrInitialDir : L"";
  // A full path in the file buffer takes precedence over lpstrInitialDir; a bare name keeps that
  // folder.
  if (IsAbsolute(initial)) {
    data.folder = plat::ParentOf(initial);
    data.initialName = plat::FileNameOf(initial);
  } else {
    data.initialName = initial;
  }
  // With no folder from either source, the dialog starts in the process's current directory.
  if (data.folder.empty()) {
    std::error_code error;
    data.folder = plat::Utf8ToWide(std::filesystem::current_path(error).string());
  }
  data.defExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : L"";

  plat::DialogTemplate dialog;
  dialog.caption = ofn->lpstrTitle ? ofn->lpstrTitle : (open ? L"Open" : L"Save As");
  dialog.cx = 260;
  dialog.cy = 170;
  dialog.items = {
      {WC_STATIC, L"Look in:", -1, WS_VISIBLE, 7, 7, 40, 8},
      {WC_STATIC, L"", kFolderLabelId, WS_VISIBLE, 50, 7, 203, 8},
      {WC_EDIT, L"", kFileListId, WS_VISIBLE | ES_MULTILINE | ES_READONLY, 7, 19, 246, 90},
      {WC_STATIC, L"File &name:", -1, WS_VISIBLE, 7, 117, 45, 8},
      {WC_EDIT, L"", kFileNameEditId, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 55, 115, 140, 12},
      {WC_STATIC, L"Files of type:", -1, WS_VISIBLE, 7, 135, 45, 8},
      {WC_STATIC, L"", kFilterLabelId, WS_VISIBLE, 55, 135, 140, 8},
      {WC_BUTTON, open ? L"&Open" : L"&Save", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 203, 114, 50, 14},
      {WC_BUTTON, L"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 203, 132, 50, 14},
  };
  HWND h = plat::CreateDialogFromTemplate(dialog, ofn->hwndOwner, FileProc, reinterpret_cast<LPARAM>(&data));
  if (!h) return FALSE;
  if (plat::RunDialogModal(h, ofn->hwndOwner, 0) != IDOK || data.chosen.empty()) return FALSE;
  // The extra one is the terminator: a path of 260 characters needs nMaxFile of at least 261. On
  // failure the caller's buffer is left as it was.
  if (data.chosen.size() + 1 > ofn->nMaxFile) {
    t_error = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::copy(data.chosen.begin(), data.chosen.end(), ofn->lpstrFile);
  ofn->lpstrFile[data.chosen.size()] = L'\0';
  const std::wstring name = plat::FileNameOf(data.chosen);
  // Both offsets count characters from the start of the path. For "/docs/a.tar.gz" the name starts
  // at 14 - 8 = 6, and its last dot is at 5, so the extension starts at 6 + 5 + 1 = 12. A name
  // without a dot gives 0.
  ofn->nFileOffset = static_cast<WORD>(data.chosen.size() - name.size());
  const std::size_t dot = name.rfind(L'.');
  ofn->nFileExtension = dot == std::wstring::npos ? 0 : static_cast<WORD>(ofn->nFileOffset + dot + 1);
  // The title is optional: when its buffer can't hold the name and terminator it is skipped, and
  // the call still succeeds.
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > name.size()) {
    std::copy(name.begin(), name.end(), ofn->lpstrFileTitle);
    ofn->lpstrFileTitle[name.size()] = L'\0';
  }
  return TRUE;
}

}  // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return Run(ofn, true); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return Run(ofn, false); }
DWORD CommDlgExtendedError() { return t_error; }
