// corvane-index MAILBOX: indexes the mailbox with the program's own
// indexing (a full load, on the headless backend) and prints its list
// lines, one a line, then "N messages".
#include <cstdio>
#include <string>
#include <vector>

#include "mailbox/mbox.h"
#include "panel.h"
#include "platform/headless.h"
#include "shell/globals.h"

namespace {

constexpr HINSTANCE kInstance = 1;

void PrintLines() {
    const auto count = SendDlgItemMessage(hWndList, IDC_LIST, LB_GETCOUNT, 0, 0);
    std::vector<char> line;
    for (LRESULT i = 0; i < count; ++i) {
        const auto length = SendDlgItemMessage(hWndList, IDC_LIST, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0) continue;
        line.resize(static_cast<std::size_t>(length) + 1);
        SendDlgItemMessage(hWndList, IDC_LIST, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        line[static_cast<std::size_t>(length)] = '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane-index MAILBOX\n");
        return 2;
    }
    static char out[1 << 16];
    std::setvbuf(stdout, out, _IOFBF, sizeof out);
    headless::Install();
    if (!MakeIndexPanel(kInstance)) {
        std::fprintf(stderr, "corvane-index: the windowing layer could not make the list\n");
        return 1;
    }
    if (InitMbox(hWndMain, argv[1], 0) == 0) {
        std::fprintf(stderr, "corvane-index: %s: the mailbox cannot be opened\n", argv[1]);
        return 1;
    }
    PrintLines();
    std::printf("%d messages\n", MsgCount);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
