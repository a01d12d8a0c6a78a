// Benchmarks of the windowing layer's hot paths, run by hand:
//   platform_bench [lines]
// the yield the mailbox indexer makes once per line, adding list lines
// through SendDlgItemMessage, their memory, and replacing lines in the
// middle of a long list.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/headless.h"
#include "platform/platform.h"

namespace {

// Takes the time now and subtracts since, so a later call with the same start counts everything
// since then.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Answers only WM_INITDIALOG and leaves other messages alone, so the figures hold the layer's own
// work.
BOOL Panel(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

const DLGTEMPLATE kPanel{WS_CHILD | WS_VISIBLE, 0, 0, 313, 123, nullptr, nullptr, 0,
                         {{"LISTBOX", "", 101, WS_TABSTOP | LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_MULTIPLESEL, 3, 13, 308, 69},
                          {"STATIC", "   0 Message", 102, SS_LEFT, 5, 2, 60, 8}}};

LRESULT Frame(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

}  // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    headless::Install();
    const HINSTANCE inst = 1;
    WNDCLASS wc;
    wc.lpfnWndProc = Frame;
    wc.lpszClassName = "Bench";
    RegisterClass(&wc);
    RegisterDialogResource(inst, 3, &kPanel);
    HWND main = CreateWindow("Bench", "Bench", WS_CAPTION, 0, 0, 400, 400, 0, 0, inst, nullptr);
    HWND panel = CreateDialog(inst, 3, main, Panel);

    MSG msg;
    // One call is too short for the clock, so the total is divided: 0.5 s over 50000000 calls is
    // 10 ns each.
    const long yields = 50000000;
    auto t = std::chrono::steady_clock::now();
    for (long i = 0; i < yields; ++i) PeekMessage(&msg, main, 0, 0, PM_NOREMOVE);
    double s = Seconds(t);
    std::printf("yield (PeekMessage PM_NOREMOVE): %.2f ns each\n", s * 1e9 / yields);

    char line[128];
    // uordblks counts the heap bytes in use and hblkhd those in blocks mapped on their own, where
    // large arrays go; the sum is needed to see both.
    std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    t = std::chrono::steady_clock::now();
    std::snprintf(line, sizeof line, "   %3d-%-18s %-6s %-35s (%3d)", 1, "John Smith", "13 Jan",
                  " Minutes of the meeting", 12);
    for (int i = 0; i < lines; ++i) {
        // Column 3 is the first of the three that %3d fills after three spaces. The length stays
        // the same, so the size printed below holds for each line.
        line[3] = static_cast<char>('0' + i % 10);  // the lines differ a little, as a mailbox's do
        SendDlgItemMessage(panel, 101, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    s = Seconds(t);
    std::size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
    std::printf("LB_ADDSTRING of %d lines of %zu bytes: %.3f s, %.1f bytes a line held\n", lines,
                std::string(line).size(), s, static_cast<double>(after - before) / lines);

    const int replaced = 10000;
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < replaced; ++i) {
        // Walks 50 neighbouring lines again and again: with 1000000 lines, 500000 to 500049.
        int at = lines / 2 + i % 50;
        SendDlgItemMessage(panel, 101, LB_GETTEXT, at, reinterpret_cast<LPARAM>(line));
        // Overwrites one of the leading spaces, so the line keeps its length and still fits the
        // buffer.
        line[1] = 'r';
        // Deleting first lets the insert at the same index put the line back in its old place,
        // with the count unchanged.
        SendDlgItemMessage(panel, 101, LB_DELETESTRING, at, 0);
        SendDlgItemMessage(panel, 101, LB_INSERTSTRING, at, reinterpret_cast<LPARAM>(line));
    }
    s = Seconds(t);
    std::printf("replacing a line in the middle of %d: %.2f us each\n", lines, s * 1e6 / replaced);

    t = std::chrono::steady_clock::now();
    // The text does not change, so from the second call on this times setting what was already
    // set.
    for (int i = 0; i < lines; ++i) SetDlgItemText(panel, 102, "  99 Messages");
    std::printf("SetDlgItemText of a counter: %.2f ns each\n", Seconds(t) * 1e9 / lines);
    return 0;
}
