// FILSEL: the file-open dialog.  One dialog runs at a time; `fi` points at
// the record of the caller whose dialog runs now.
#include "filsel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

HINSTANCE hDDLInst = 0;
LPFILEINFO fi = nullptr;

namespace {

constexpr UINT kDirKinds = DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY;
constexpr UINT kFileKinds = 0;
constexpr const char* kAllFiles = "*.*";
constexpr WORD kHeapSize = 1024;

// The current directory with its trailing "/"; empty when it has none.
std::string CurrentDirectory() {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    std::string dir = buffer.data();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A field's whole text: a name cut short names another file.
std::string DlgText(HWND hDlg, int id) {
    const LRESULT length = SendDlgItemMessage(hDlg, id, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return {};
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    GetDlgItemText(hDlg, id, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// DlgDirList may write into the text it is given, so it gets a copy.
int DirList(HWND hDlg, const std::string& spec, int listId, int staticId, UINT kinds) {
    std::vector<char> text(spec.begin(), spec.end());
    text.push_back('\0');
    return DlgDirList(hDlg, text.data(), listId, staticId, kinds);
}

// The selected entry of a list; false when none is selected.
bool DirSelect(HWND hDlg, int listId, std::string& entry) {
    if (SendDlgItemMessage(hDlg, listId, LB_GETCURSEL, 0, 0) == LB_ERR) return false;
    std::vector<char> text(kPickedNameRoom, '\0');
    DlgDirSelectEx(hDlg, text.data(), kPickedNameRoom, listId);
    entry = text.data();
    return true;
}

void ShowName(HWND hDlg, const std::string& text) {
    SetDlgItemText(hDlg, IDC_FILENAME, text.c_str());
    SendDlgItemMessage(hDlg, IDC_FILENAME, EM_SETSEL, 0, MAKELPARAM(0, 0x7FFF));
}

// A typed pattern: its directory, if it has one, is listed next, and its
// file part becomes the pattern of the files list.
void TakePattern(HWND hDlg) {
    SeparateFile(hDlg, *fi->lpszstr, *fi->lpszDefSpec, *fi->lpszOpenName);
    if (!fi->lpszstr->empty()) *fi->lpszDefPath = *fi->lpszstr;
    ChangeDefExt(*fi->lpszDefExt, *fi->lpszDefSpec);
    UpdateListBox(hDlg);
}

// A typed directory is entered rather than returned as a file.
void EnterDirectory(HWND hDlg, const std::string& dir) {
    *fi->lpszDefPath = dir.back() == '/' ? dir : dir + "/";
    UpdateListBox(hDlg);
}

// `picked`: the name is a file the user picked from the list, taken as it
// is, without the default extension.
void Accept(HWND hDlg, bool picked) {
    std::string& name = *fi->lpszOpenName;
    name = DlgText(hDlg, IDC_FILENAME);
    if (HasWildcard(name)) {
        TakePattern(hDlg);
        return;
    }
    if (name.empty()) {
        MessageBox(hDlg, "No filename specified.", nullptr, MB_OK | MB_ICONSTOP);
        return;
    }
    if (IsDirectory(name)) {
        EnterDirectory(hDlg, name);
        return;
    }
    if (!picked) AddExt(name, *fi->lpszDefExt);
    GetDefaultPath();
    *fi->lpszFileName = name.front() == '/' ? name : *fi->lpszPathName + name;
    EndDialog(hDlg, 1);
}

void PickFile(HWND hDlg) {
    if (DirSelect(hDlg, IDC_FILES, *fi->lpszstr)) ShowName(hDlg, *fi->lpszstr);
}

// 'sub/' or '../' with the pattern: accepting it enters that directory.
void PickDirectory(HWND hDlg) {
    if (!DirSelect(hDlg, IDC_DIRS, *fi->lpszstr)) return;
    *fi->lpszstr += *fi->lpszDefSpec;
    ShowName(hDlg, *fi->lpszstr);
}

BOOL InitOpenDlg(HWND hDlg) {
    UpdateListBox(hDlg);
    SetWindowText(hDlg, fi->lpszOpenName->c_str());
    ShowName(hDlg, *fi->lpszDefSpec);
    SetFocus(GetDlgItem(hDlg, IDC_FILENAME));
    return FALSE;
}

BOOL ListCommand(HWND hDlg, int id, UINT code) {
    const bool files = id == IDC_FILES;
    if (code == LBN_SELCHANGE || code == LBN_DBLCLK) files ? PickFile(hDlg) : PickDirectory(hDlg);
    if (code == LBN_DBLCLK) Accept(hDlg, files);
    return TRUE;
}

BOOL OpenDlgCommand(HWND hDlg, int id, UINT code) {
    switch (id) {
    case IDOK:
        Accept(hDlg, false);
        return TRUE;
    case IDCANCEL:
        EndDialog(hDlg, 0);
        return TRUE;
    case IDC_FILES:
    case IDC_DIRS:
        return ListCommand(hDlg, id, code);
    default:
        return FALSE;
    }
}

// The library's load and unload: LIBMAIN with the library's own instance.
struct Library {
    Library() { LIBMAIN(GetModuleHandle(kFilselModule), 0, kHeapSize, nullptr); }
    ~Library() { WEP(0); }
};
const Library library;

}  // namespace

int LIBMAIN(HINSTANCE hInstance, WORD, WORD, LPSTR) {
    hDDLInst = hInstance;
    RegisterDialogResource(hDDLInst, kOpenBox, &OpenBoxTemplate());
    return 1;
}

int _WEP(int) { return 1; }

extern "C" int WEP(int bSystemExit) { return _WEP(bSystemExit); }

extern "C" int OPENFILEDLG(HWND hWnd, LPFILEINFO finfo) {
    fi = finfo;
    const HMODULE module = GetModuleHandle(kFilselModule);
    // A layer started afresh (the headless backend installed by a test) has
    // forgotten the library's instance and its template: record them again.
    if (module != hDDLInst) LIBMAIN(module, 0, kHeapSize, nullptr);
    RegisterDialogResource(hDDLInst, kOpenBox, &OpenBoxTemplate());
    const auto proc = reinterpret_cast<DLGPROC>(GetProcAddress(module, "OPENDLG"));
    if (proc == nullptr) return 0;
    // The dialog steps through directories by making them current.  The
    // program's own relative paths (a mailbox named in the settings as
    // "mbox") must keep naming the same files afterwards, so the working
    // directory comes back when the dialog ends; the caller's block keeps
    // the directory the dialog was in, and its next use starts there.
    const int startDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // -1, a dialog that could not be made, is no choice of a file.
    const int result = DialogBox(hDDLInst, kOpenBox, hWnd, proc) == 1 ? 1 : 0;
    if (startDir >= 0) {
        if (fi->lpszDefPath->empty() || fi->lpszDefPath->front() != '/') *fi->lpszDefPath = CurrentDirectory();
        if (fchdir(startDir) != 0) *fi->lpszDefPath = CurrentDirectory();
        close(startDir);
    }
    return result;
}

extern "C" BOOL OPENDLG(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return InitOpenDlg(hDlg);
    case WM_COMMAND:
        return OpenDlgCommand(hDlg, static_cast<int>(wParam), HIWORD(static_cast<std::uintptr_t>(lParam)));
    default:
        return FALSE;
    }
}

// The directories list, which makes its directory current, then the files
// of the current directory.  A directory that cannot be listed leaves the
// current one as it was, and the lists show that one.
void UpdateListBox(HWND hDlg) {
    std::string& path = *fi->lpszDefPath;
    *fi->lpszstr = path + kAllFiles;
    const bool listed = DirList(hDlg, *fi->lpszstr, IDC_DIRS, IDC_PATH, kDirKinds) != 0;
    if (!listed) DirList(hDlg, kAllFiles, IDC_DIRS, IDC_PATH, kDirKinds);
    *fi->lpszstr = *fi->lpszDefSpec;
    DirList(hDlg, *fi->lpszstr, IDC_FILES, 0, kFileKinds);
    // A relative directory, once entered, would be entered again below
    // itself by the next listing: the current directory stands for it now.
    const bool relative = !path.empty() && path.front() != '/';
    if (path.find("..") != std::string::npos || (listed && relative)) path.clear();
    ShowName(hDlg, *fi->lpszDefSpec);
}

void SeparateFile(HWND, std::string& lpDestPath, std::string& lpDestFileName, const std::string& lpSrcFileName) {
    const auto slash = lpSrcFileName.rfind('/');
    if (slash == std::string::npos) {
        lpDestFileName = lpSrcFileName;
        lpDestPath.clear();
        return;
    }
    lpDestPath = lpSrcFileName.substr(0, slash + 1);
    // '/home/ann/mail/' alone keeps the pattern there was.
    if (slash + 1 < lpSrcFileName.size()) lpDestFileName = lpSrcFileName.substr(slash + 1);
}

void ChangeDefExt(std::string& Ext, const std::string& Name) {
    const auto dot = Name.find('.');
    if (dot == std::string::npos) return;
    const std::string ext = Name.substr(dot);
    if (HasWildcard(ext)) return;
    // "*." asks for names without an extension: a lone dot added to a name
    // would make it another name here.
    Ext = ext == "." ? "" : ext;
}

// Only the file part counts: 'mail.d/inbox' has no extension.
void AddExt(std::string& Name, const std::string& Ext) {
    const auto slash = Name.rfind('/');
    const auto base = slash == std::string::npos ? 0 : slash + 1;
    if (Name.find('.', base) == std::string::npos) Name += Ext;
}

void GetDefaultPath() {
    std::string& dir = *fi->lpszstr;
    dir = CurrentDirectory();
    *fi->lpszPathName = dir;
}
