// The file-selection library: one modal file-open dialog.
#pragma once

#include <climits>
#include <string>

#include "platform/platform.h"

// Seven caller-owned texts.  The caller keeps them from one use to the next.
// Every text is kept whole, the name as typed or picked too, since a path
// cut short names another file and a cut pattern matches other files.
struct tagFILEINFO {
    std::string* lpszFileName = nullptr;  // out: the chosen file's full name
    std::string* lpszPathName = nullptr;  // out: the current directory, with a final "/"
    std::string* lpszOpenName = nullptr;  // in: the title; out: the name as typed
    std::string* lpszDefPath = nullptr;   // in/out: the directory to list; empty: the current one
    std::string* lpszDefSpec = nullptr;   // in/out: the pattern of the files list
    std::string* lpszDefExt = nullptr;    // in/out: the default extension with its dot
    std::string* lpszstr = nullptr;       // work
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

// The library's name as the module lookup knows it.
constexpr const char* kFilselModule = "libfilsel.so";
constexpr const char* kOpenBox = "OPEN_BOX";

// Controls of "OPEN_BOX".
constexpr int IDC_FILENAME = 15;
constexpr int IDC_FILES = 16;
constexpr int IDC_DIRS = 17;
constexpr int IDC_PATH = 18;

constexpr int kPickedNameRoom = PATH_MAX;  // a name picked from a list, terminator included

extern "C" {
int OPENFILEDLG(HWND owner, LPFILEINFO);
BOOL OPENDLG(HWND, UINT, WPARAM, LPARAM);
int WEP(int);
}

// The library's state and inner routines, visible for its tests.
extern HINSTANCE hDDLInst;
extern LPFILEINFO fi;

int LIBMAIN(HINSTANCE hInstance, WORD wDataSeg, WORD wHeapSize, LPSTR lpszCmdLine);
int _WEP(int bSystemExit);
void UpdateListBox(HWND hDlg);
void SeparateFile(HWND hDlg, std::string& lpDestPath, std::string& lpDestFileName, const std::string& lpSrcFileName);
void ChangeDefExt(std::string& Ext, const std::string& Name);
void AddExt(std::string& Name, const std::string& Ext);
void GetDefaultPath();
const DLGTEMPLATE& OpenBoxTemplate();  // openbox.cpp
