// The entry point and the message loop.
#include "shell/globals.h"

int WINMAIN(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR cmdLine, int nCmdShow) {
    if (!MainInit(hInstance, hPrevInstance, cmdLine, nCmdShow)) return 0;
    // No IsDialogMessage and no accelerators: the panel's controls take
    // keys only as plain child windows.
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    MainFini();
    return static_cast<int>(msg.wParam);
}

BOOL MainInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR cmdLine, int nCmdShow) {
    if (hPrevInstance != 0) {
        // Another copy runs: hand it the command line's request, bring its
        // window forward and leave.
        GetInstanceData(hPrevInstance, &hWndMain, sizeof hWndMain);
        if (cmdLine && *cmdLine) HandRequestToFirstCopy(hWndMain, cmdLine);
        ShowWindow(hWndMain, SW_SHOWNORMAL);
        BringWindowToTop(hWndMain);
        return FALSE;
    }
    KeepStartRequest(cmdLine);
    AnswerSettings();
    if (!RegisterMainClass(hInstance)) return FALSE;
    return CreateMainWindow(hInstance, nCmdShow);
}

void MainFini() { SavePlacement(); }
