// A small program for the one-copy rule.  The first copy shows its window
// minimized and waits until it is shown normally (another copy asked for
// it); a later copy asks the first one to show itself and ends.  Each
// writes what it did to the file named by its first argument.  With
// "--hand TEXT" a later copy first hands TEXT to the first copy's window
// (WM_COPYDATA), which reports it as "data TAG TEXT".
#include <cstring>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

constexpr UINT kPoll = 1;
constexpr UINT kGiveUp = 2;
constexpr UINT kGiveUpMs = 20000;

std::string g_report;
bool g_quitWhenReady = false;
const char* g_hand = nullptr;
constexpr ULONG_PTR kTag = 7;

void Report(const char* what) { std::ofstream(g_report, std::ios::app) << what << "\n"; }

LRESULT ProbeProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_TIMER:
            if (w == kGiveUp) {
                Report("gave up");
                PostQuitMessage(3);
            } else if (!IsIconic(h) && GetActiveWindow() == h) {
                Report("shown");
                PostQuitMessage(0);
            }
            return 0;
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
            const std::string text(static_cast<const char*>(data->lpData), data->cbData);
            Report(("data " + std::to_string(data->dwData) + " " + text).c_str());
            return TRUE;
        }
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProc(h, msg, w, l);
    }
}

int ProbeMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
    if (previous) {
        HWND first = 0;
        GetInstanceData(previous, &first, 2);
        if (g_hand) {
            COPYDATASTRUCT data{kTag, static_cast<DWORD>(std::strlen(g_hand)), const_cast<char*>(g_hand)};
            Report(SendMessage(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) ? "handed" : "not handed");
        }
        ShowWindow(first, SW_SHOWNORMAL);
        BringWindowToTop(first);
        Report("second");
        return 0;
    }
    WNDCLASS wc;
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = instance;
    wc.lpszClassName = "Probe";
    if (!RegisterClass(&wc)) return 4;
    HWND window = CreateWindow("Probe", "Probe", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 10, 0, 200, 100, 0, 0,
                               instance, nullptr);
    if (!window) return 5;
    ShowWindow(window, SW_SHOWMINIMIZED);
    Report("ready");
    if (g_quitWhenReady) return 0;
    SetTimer(window, kPoll, 50, nullptr);
    SetTimer(window, kGiveUp, kGiveUpMs, nullptr);
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_report = argv[1];
    g_quitWhenReady = argc > 2 && std::strcmp(argv[2], "--quit-when-ready") == 0;
    if (argc > 3 && std::strcmp(argv[2], "--hand") == 0) g_hand = argv[3];
    return platform::Run(argc, argv, "corvane-probe", nullptr, ProbeMain);
}
