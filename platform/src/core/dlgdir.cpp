// Directory lists of dialogs, on Linux directories: paths from "/", no
// drives, "[..]" and "[name]" for directories, fnmatch patterns with the
// two old forms "*.*" (every name) and "*." (names without a dot).
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// What each list was last filled with, so that DlgDirSelectEx tells a file
// named "[x]" from a directory.
std::map<HWND, UINT>& ListKinds() {
    static std::map<HWND, UINT> kinds;
    return kinds;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool HasWildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

bool Matches(const std::string& pattern, const std::string& name) {
    if (pattern.empty() || pattern == "*.*" || pattern == "*") return true;
    if (pattern == "*.") return name.find('.') == std::string::npos;
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

std::string CurrentDirectory() {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// The entries of an open directory as the list shows them.
std::vector<std::string> Entries(DIR* dir, const std::string& pattern, UINT kinds) {
    const bool dirs = (kinds & DDL_DIRECTORY) != 0;
    const bool files = (kinds & DDL_EXCLUSIVE) == 0;
    const bool atRoot = CurrentDirectory() == "/";
    std::vector<std::string> entries;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == ".") continue;
        if (name == "..") {
            if (dirs && !atRoot) entries.push_back("[..]");
            continue;
        }
        struct stat st {};
        if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0 || !Matches(pattern, name)) continue;
        if (S_ISDIR(st.st_mode) && dirs) entries.push_back("[" + name + "]");
        if (S_ISREG(st.st_mode) && files) entries.push_back(name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

// The directory part of the text becomes the current directory; a text that
// names a directory without a pattern lists all of it.  0, with nothing
// changed, when the directory cannot be listed.
int DlgDirList(HWND dialog, LPSTR spec, int listId, int staticId, UINT kinds) {
    const std::string text = spec != nullptr ? spec : "";
    const auto slash = text.rfind('/');
    std::string dir = slash == std::string::npos ? "" : text.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? text : text.substr(slash + 1);
    struct stat st {};
    if (!pattern.empty() && !HasWildcard(pattern) && stat((dir + pattern).c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        dir += pattern + "/";
        pattern = "*.*";
    }
    const DirHandle handle(opendir(dir.empty() ? "." : dir.c_str()));
    if (!handle || (!dir.empty() && chdir(dir.c_str()) != 0)) return 0;
    const std::vector<std::string> entries = Entries(handle.get(), pattern, kinds);
    if (listId != 0) {
        SendDlgItemMessage(dialog, listId, LB_RESETCONTENT, 0, 0);
        for (const std::string& entry : entries)
            SendDlgItemMessage(dialog, listId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        ListKinds()[GetDlgItem(dialog, listId)] = kinds;
    }
    if (staticId != 0) SetDlgItemText(dialog, staticId, CurrentDirectory().c_str());
    return 1;
}

// The selected entry into `buffer` of `count` bytes: a directory as
// 'name/', the parent as '../', a file as it is.  TRUE for a directory.
BOOL DlgDirSelectEx(HWND dialog, LPSTR buffer, int count, int listId) {
    const LRESULT index = SendDlgItemMessage(dialog, listId, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR || buffer == nullptr || count <= 0) return FALSE;
    const LRESULT length = SendDlgItemMessage(dialog, listId, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) return FALSE;
    std::vector<char> line(static_cast<std::size_t>(length) + 1, '\0');
    SendDlgItemMessage(dialog, listId, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(line.data()));
    std::string entry = line.data();

    const auto known = ListKinds().find(GetDlgItem(dialog, listId));
    const bool mayHoldDirs = known == ListKinds().end() || (known->second & DDL_DIRECTORY) != 0;
    const bool isDir = mayHoldDirs && entry.size() >= 2 && entry.front() == '[' && entry.back() == ']';
    if (isDir) entry = entry.substr(1, entry.size() - 2) + "/";

    const std::size_t n = std::min(entry.size(), static_cast<std::size_t>(count - 1));
    std::memcpy(buffer, entry.data(), n);
    buffer[n] = '\0';
    return isDir ? TRUE : FALSE;
}

// A buffer of PATH_MAX bytes takes any name a directory can hold.
