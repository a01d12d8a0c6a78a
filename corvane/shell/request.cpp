// The command line's request: a mailbox to open for this run, or a mailto:
// link to start a message from.  A later copy hands it to the running one.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "outgoing/mail.h"
#include "outgoing/mailto.h"
#include "resources/resources.h"
#include "settings/dialogs.h"
#include "shell/globals.h"

std::string StartMailbox;

namespace {

std::string StartLink;  // the mailto: link of the command line, taken once the loop runs

// The first copy runs elsewhere: a relative path is made whole here.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::string dir(4096, '\0');
    if (::getcwd(dir.data(), dir.size()) == nullptr) return path;
    dir.resize(dir.find('\0'));
    return dir + (dir.back() == '/' ? "" : "/") + path;
}

std::string RequestOf(const char* cmdLine) {
    const std::string text = cmdLine ? cmdLine : "";
    return IsMailtoLink(text) ? text : Absolute(text);
}

void OpenLink(HWND hwnd, const std::string& link) {
    const auto fields = ParseMailto(link);
    if (!fields) {
        Warn(hwnd, ("This mailto: link cannot be read:\n" + link).c_str());
        return;
    }
    MailTo(hwnd, *fields);
}

}  // namespace

void KeepStartRequest(const char* cmdLine) {
    const std::string request = RequestOf(cmdLine);
    if (IsMailtoLink(request)) StartLink = request;
    else StartMailbox = request;
}

bool HandRequestToFirstCopy(HWND firstCopy, const char* cmdLine) {
    std::string request = RequestOf(cmdLine);
    COPYDATASTRUCT data{kRequestTag, static_cast<DWORD>(request.size()), request.data()};
    if (SendMessage(firstCopy, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data))) return true;
    std::fprintf(stderr, "corvane: the copy that runs did not take %s\n", request.c_str());
    return false;
}

void TakeStartRequest(HWND hwnd) {
    const std::string link = std::move(StartLink);
    StartLink.clear();
    if (!link.empty()) OpenLink(hwnd, link);
    // The first start of all offers the user the system knows at once, so
    // that one Save lists the mail.
    else if (StartMailbox.empty() && NoUserYet()) OpenDlg(hwnd, USERDLGPROC, IDD_USER);
}

void TakeRequest(HWND hwnd, const std::string& request) {
    if (request.empty()) return;
    // A dialog of this copy is open: a second one over it would answer the wrong owner.
    if (!IsWindowEnabled(hwnd)) {
        Warn(GetActiveWindow(), ("Close the open dialog first; this was not opened:\n" + request).c_str());
        return;
    }
    if (IsMailtoLink(request)) OpenLink(hwnd, request);
    else OpenMailboxPath(hwnd, request);
}
