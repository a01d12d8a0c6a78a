// A reply to, and a forward of, any message, as the user makes them: the
// compose dialog filled from the message (reply), Edit (or Include... and
// its Edit) writing the edit file, the user's change, Send writing the
// mailer copy; then corvane-send's reading step on that copy.  Whatever the
// message holds, the envelope names only addresses that the To, Carbon copy
// and Blind cc fields showed the user.
#include <strings.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/program.h"
#include "mailbox/mailbox.h"
#include "mime.h"
#include "outgoing/mail.h"
#include "outgoing/outgoing.h"
#include "platform/headless.h"
#include "reader.h"
#include "settings/inifile.h"

namespace {

class QuietView : public MboxView {
public:
    void BeginWait() override {}
    void ResetList() override { lines = 0; }
    int ListLines() override { return lines; }
    void AddLine(const char*) override { ++lines; }
    void SetCounter(Counter, const char*) override {}
    void Yield() override {}
    void RemoveTemp() override {}
    void Failed() override {}
    void EndWait() override {}
    int lines = 0;
};

// The fuzzer's own directory, in memory where there is room (the program
// flushes what it writes); removed when the fuzzer ends, as in memory it
// would stay till the next boot.
char gDirectory[64];

std::string Directory() {
    static const bool made = [] {
        std::snprintf(gDirectory, sizeof gDirectory, "%s/corvane-reply-fuzz-XXXXXX",
                      access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        if (mkdtemp(gDirectory) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(gDirectory, ignored);
        });
        setenv("TEMP", gDirectory, 1);
        RegisterOutgoingResources(hInst);
        return true;
    }();
    return made ? gDirectory : "";
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Field(HWND dialog, int id) {
    const LRESULT length = SendDlgItemMessage(dialog, id, WM_GETTEXTLENGTH, 0, 0);
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    GetDlgItemText(dialog, id, text.data(), static_cast<int>(text.size()));
    return text.data();
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Without blanks and the marks around an address, which corvane-send drops
// from inside angle brackets or adds to close them.
std::string Bare(std::string s) {
    std::erase_if(s, [](char c) { return std::string_view(" \t\r\n\v\f<>\"()").find(c) != std::string_view::npos; });
    return s;
}

// One composition in `mode`, through the include dialog when `include`.
// The field texts as they were when the message was sent, and the mailer
// copy; false when nothing was sent.
struct Sent {
    std::string fields;
    std::string copy;
};

bool Compose(char mode, bool include, Sent& sent) {
    headless::Install();
    Sequence = 1;
    EditFile.clear();
    nSel = {0};
    nbSel = 1;
    for (int i = 0; i < 8; ++i) headless::AnswerNextBox(IDOK);
    int step = 0;
    HWND compose = 0;
    const auto keep = [&](HWND dialog) {
        // in UTF-8, as the edit file has them
        sent.fields.clear();
        for (const int id : {IDC_MAIL_TO, IDC_MAIL_CC, IDC_MAIL_BCC}) sent.fields += mime::TextAsUtf8(Field(dialog, id)) + "\n";
    };
    // One action a wait: fill in To where the message gave none and press
    // Edit (Include... and its Edit), then change the file and press Send.
    headless::SetIdleHook([&] {
        const HWND active = headless::ActiveWindow();
        const int at = step++;
        if (at == 0) {
            compose = active;
            if (Field(active, IDC_MAIL_TO).empty())
                headless::Type(GetDlgItem(active, IDC_MAIL_TO), "boss@example.com");
            else
                headless::Focus(GetDlgItem(active, IDC_MAIL_TO));
        } else if (at == 1) {
            keep(compose);
            headless::Press(GetDlgItem(active, mode == 'f' ? IDOK : include ? IDC_MAIL_INCLUDE : IDC_MAIL_EDIT));
        } else if (at == 2 && include) {
            headless::Press(GetDlgItem(active, IDC_INC_EDIT));
        } else if (at == (include ? 3 : 2) && mode != 'f') {
            std::ofstream(EditFile, std::ios::app | std::ios::binary) << "Thanks.\n";
            keep(compose);
            headless::Press(GetDlgItem(active, IDOK));
        }
        // else nothing: the program waits where it should not, and is stuck
    });
    bool ended = true;
    try {
        Mail(0, mode);
    } catch (const headless::Stuck&) {
        ended = false;
    }
    headless::SetIdleHook(nullptr);
    if (!ended || headless::Execs().empty()) return false;
    const std::string& last = headless::Execs().back().commandLine;
    if (last.rfind(Mailer + " ", 0) != 0) return false;
    sent.copy = Read(EditFile);
    return true;
}

void Check(const Sent& sent, const char* what) {
    const mailer::Outgoing out = mailer::PrepareMessage(sent.copy);
    const std::string shown = Lower(sent.fields);
    const std::string shownBare = Bare(shown);
    for (const std::string& r : out.recipients) {
        const std::string address = Lower(r);
        if (shown.find(address) != std::string::npos || shownBare.find(Bare(address)) != std::string::npos)
            continue;
        std::fprintf(stderr, "%s: recipient '%s' was in no field the user saw.\nFields:\n", what, r.c_str());
        std::fwrite(sent.fields.data(), 1, sent.fields.size(), stderr);
        std::fprintf(stderr, "\nMailer copy:\n");
        std::fwrite(sent.copy.data(), 1, sent.copy.size(), stderr);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string dir = Directory();
    CurrentUser = UserRecord{};
    CurrentUser.UserName = "alee";
    CurrentUser.RealName = "Ann Lee";
    CurrentUser.Mailbox = dir + "/mbox";
    CurrentUser.Editor = "editor";
    Machine = "pc7";
    Domain = "lab";
    Mailer = "corvane-send";
    const std::string message(reinterpret_cast<const char*>(data), size);
    std::ofstream(CurrentUser.Mailbox, std::ios::binary | std::ios::trunc)
        << "From ann@example.org Mon Jan  6 14:05:09 1992\n"
        << message;
    Messages.clear();
    MsgCount = 0;
    ClearListedMarks();
    QuietView view;
    IndexMailbox(CurrentUser.Mailbox, 0, view);
    if (MsgCount < 1) return 0;
    Sent sent;
    // A reply; one that quotes the message through the include dialog (its
    // header comes from the same fields); a forward.  The input's length
    // chooses, so that each run is one composition.
    const std::size_t way = size % 3;
    if (way == 0 && Compose('r', false, sent)) Check(sent, "reply");
    if (way == 1 && Compose('r', true, sent)) Check(sent, "reply with the message quoted");
    if (way == 2 && Compose('f', false, sent)) Check(sent, "forward");
    return 0;
}
