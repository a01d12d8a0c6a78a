// The file-selection library: one modal file-open dialog.
#pragma once

#include <string>

#include "platform/platform.h"

// Seven caller-owned texts.  The caller keeps them from one use to the next;
// the library cuts what it writes to the room the caller's texts are meant
// to have (127 characters for names and paths, 13 for the pattern, 3 for the
// default extension).
struct tagFILEINFO {
    std::string* lpszFileName = nullptr;
    std::string* lpszPathName = nullptr;
    std::string* lpszOpenName = nullptr;
    std::string* lpszDefPath = nullptr;
    std::string* lpszDefSpec = nullptr;
    std::string* lpszDefExt = nullptr;
    std::string* lpszstr = nullptr;
};
using FILEINFO = tagFILEINFO;
using LPFILEINFO = tagFILEINFO*;

// A caller's block with its seven texts; Point() aims the members at them.
struct FileInfoBlock {
    std::string FileName, PathName, OpenName, DefPath, DefSpec, DefExt, str;
    FILEINFO info;
    LPFILEINFO Point() {
        info = {&FileName, &PathName, &OpenName, &DefPath, &DefSpec, &DefExt, &str};
        return &info;
    }
};

extern "C" {
int OPENFILEDLG(HWND owner, LPFILEINFO);
BOOL OPENDLG(HWND, UINT, WPARAM, LPARAM);
int WEP(int);
}
