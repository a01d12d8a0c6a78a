// A program whose dialog and message box are minimized as the title bar's
// minimize button does it (the window's QWindow asks for the minimized
// state); whether they came back shows in the protocol the program speaks
// (wayland.sh reads it).  Writes "dialog minimized", "box minimized", and
// ends with 0 once both were minimized and the box was answered.
#include <cstdio>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/platform.h"

namespace {

constexpr UINT kOpen = WM_USER + 1;
const ResId kDialog = 100;
const DLGTEMPLATE kTemplate{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 20, 20, 160, 60, "Mail", nullptr, 0,
                            {{"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 55, 35, 50, 14}}};
int g_minimized = 0;

QWidget* Shown(const char* title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String(title)) return w;
    return nullptr;
}

// Minimizes the window titled `title` once it shows, gives it a second to
// come back, and goes on with `then`.
void MinimizeThen(const char* title, const char* name, std::function<void()> then) {
    auto* poll = new QTimer;
    auto ticks = std::make_shared<int>(-1);  // -1: not minimized yet
    QObject::connect(poll, &QTimer::timeout, [=] {
        if (*ticks < 0) {
            QWidget* w = Shown(title);
            if (!w || !w->windowHandle() || !w->windowHandle()->isExposed()) return;
            w->windowHandle()->setWindowState(Qt::WindowMinimized);
            std::printf("%s minimized\n", name);
            std::fflush(stdout);
            ++g_minimized;
            *ticks = 0;
            return;
        }
        if (++*ticks < 10) return;
        poll->deleteLater();
        then();
    });
    poll->start(100);
}

BOOL DialogProc(HWND dialog, UINT msg, WPARAM w, LPARAM) {
    if (msg == WM_INITDIALOG) {
        MinimizeThen("Mail", "dialog", [dialog] {
            MinimizeThen("Box", "box", [] {
                if (auto* box = qobject_cast<QMessageBox*>(Shown("Box"))) box->button(QMessageBox::Ok)->click();
            });
            PostMessage(dialog, kOpen, 0, 0);
        });
        return TRUE;
    }
    if (msg == kOpen) {
        MessageBox(dialog, "A box over the dialog.", "Box", MB_OK | MB_ICONEXCLAMATION);
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (msg == WM_COMMAND && w == IDOK) return TRUE;  // ended by the probe alone
    return FALSE;
}

HINSTANCE g_instance = 0;

LRESULT FrameProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == kOpen) {
        DialogBox(g_instance, kDialog, h, DialogProc);
        PostQuitMessage(g_minimized == 2 ? 0 : 1);
        return 0;
    }
    return DefWindowProc(h, msg, w, l);
}

int ProbeMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    g_instance = instance;
    RegisterDialogResource(instance, kDialog, &kTemplate);
    WNDCLASS wc;
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = instance;
    wc.lpszClassName = "Probe";
    if (!RegisterClass(&wc)) return 4;
    HWND frame = CreateWindow("Probe", "Probe", WS_OVERLAPPEDWINDOW, 10, 10, 400, 300, 0, 0, instance, nullptr);
    if (!frame) return 5;
    ShowWindow(frame, SW_SHOWNORMAL);
    PostMessage(frame, kOpen, 0, 0);
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace

int main(int argc, char** argv) { return platform::Run(argc, argv, "corvane-minimize-probe", nullptr, ProbeMain); }
