// A small program for desktop notices: its window shows minimized (the
// user works elsewhere) or normally and active, then it gives two notices,
// the second a moment later to replace the first, says on stdout whether
// they went, lets the loop run for the service's answers, and ends.
//   notify_probe minimized|active SUMMARY BODY
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

const char* g_summary = "";
const char* g_body = "";
bool g_minimized = true;

LRESULT ProbeProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_TIMER) {
        KillTimer(h, static_cast<UINT>(w));
        if (w == 1) {
            std::printf("%s\n", NotifyDesktop(h, g_summary, g_body) ? "sent" : "not sent");
            SetTimer(h, 2, 700, nullptr);  // the service has answered by then
        } else if (w == 2) {
            std::printf("%s\n", NotifyDesktop(h, g_summary, "again") ? "sent" : "not sent");
            SetTimer(h, 3, 700, nullptr);
        } else {
            PostQuitMessage(0);
        }
        std::fflush(stdout);
        return 0;
    }
    return DefWindowProc(h, msg, w, l);
}

int ProbeMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASS wc;
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = instance;
    wc.lpszClassName = "NoticeProbe";
    if (!RegisterClass(&wc)) return 4;
    HWND window = CreateWindow("NoticeProbe", "Notice Probe", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 10, 0, 200,
                               100, 0, 0, instance, nullptr);
    if (!window) return 5;
    ShowWindow(window, g_minimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
    SetTimer(window, 1, 300, nullptr);  // once the window is up
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) DispatchMessage(&msg);
    return static_cast<int>(msg.wParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    g_minimized = std::strcmp(argv[1], "minimized") == 0;
    g_summary = argv[2];
    g_body = argv[3];
    char* args[] = {argv[0], nullptr};
    platform::SetDesktopEntry("org.corvane.NoticeProbe");
    return platform::Run(1, args, "notify-probe", nullptr, ProbeMain);
}
