// The headless backend: no display, a scripted user, a virtual clock, and a
// clear failure when the program waits for something the test never gave.
#include "platform/headless.h"

#include <algorithm>
#include <deque>
#include <sstream>

#include "core/state.h"

namespace headless {

namespace {

// Stands in for the screen and the user: the calls in namespace headless queue inputs into core,
// or set on the backend what it will answer when the program asks. When the program has nothing
// left to do, WaitForInput runs the idle hook, which has to queue an input or move the virtual
// clock, or Stuck is thrown. Message boxes, started programs, notices and help calls are recorded
// in the backend and read back through the accessors. Each Install makes a new backend, so the
// hook, the answers, the records and the clock start afresh.
constexpr int kCharWidth = 6;  // a fixed dialog font keeps the geometry deterministic
constexpr int kCharHeight = 13;
constexpr int kCaption = 18;
constexpr int kMenuBar = 18;
// The same value StartProgram returns for a program it started, so a caller of WinExec takes a
// merely recorded call for a success.
constexpr UINT kRecordedResult = 33;

class HeadlessBackend;
// Not the owner: core holds the backend through the unique_ptr given to SetBackend.
HeadlessBackend* g_backend = nullptr;
// Set by Install alone, which lets HeadlessInstalled tell a chosen backend from the default one.
bool g_installed = false;

std::string Caption(HWND h) {
    core::WindowView v;
    return core::View(h, &v) ? v.text : std::string();
}

std::string Where() {
    std::ostringstream out;
    HWND active = ActiveWindow();
    if (active) out << "in the window \"" << Caption(active) << "\"";
    else out << "with no window open";
    out << ", " << DialogDepth() << " modal dialog(s) running";
    return out.str();
}

// The mask drops the icon and default-button bits, so MB_YESNO with an icon still accepts just
// IDYES or IDNO. An unlisted type accepts no answer.
bool AnswerFits(UINT flags, int answer) {
    switch (flags & MB_TYPEMASK) {
    case MB_OK: return answer == IDOK;
    case MB_OKCANCEL: return answer == IDOK || answer == IDCANCEL;
    case 2: return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
    case MB_YESNOCANCEL: return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    case MB_YESNO: return answer == IDYES || answer == IDNO;
    case 5: return answer == IDRETRY || answer == IDCANCEL;
    default: return false;
    }
}

class HeadlessBackend : public core::Backend {
public:
    ~HeadlessBackend() override {
        // A replacement may already be in g_backend when the old backend dies, and the check keeps
        // that newer pointer.
        if (g_backend == this) g_backend = nullptr;
    }

    void Created(HWND) override {}
    void Destroyed(HWND) override {}
    void Changed(HWND, unsigned) override {}
    void ListChanged(HWND, const core::ListChange&) override {}
    void ModalStarted(HWND, HWND) override {}
    void ModalEnded(HWND) override {}

    // The program waits: the idle hook acts as the user or lets time pass.
    bool WaitForInput(std::uint64_t) override {
        // With no hook nothing could end the wait, so the test fails here with a message instead
        // of hanging.
        if (!hook) throw Stuck("the program waits for input the test never gave, " + Where());
        std::uint64_t before = now;
        hook();
        core::PollEndSignal();  // a signal the test sent
        // A moved clock counts as progress even with an empty queue, since a timer may have come
        // due.
        if (core::QueueHasWork() || now != before) return true;
        throw Stuck("the program waits for input the test never gave (the idle hook did nothing), " + Where());
    }
    std::uint64_t NowMs() override { return now; }

    int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) override {
        // Recorded before the answer is looked up, so a box that ends in Stuck still shows in
        // Boxes(), with answer 0.
        boxes.push_back(BoxRecord{owner, text, caption, flags, 0});
        if (answers.empty())
            throw Stuck("a message box came that the test did not answer: \"" + text + "\" (caption \"" + caption +
                        "\"), " + Where());
        int answer = answers.front();
        answers.pop_front();
        if (!AnswerFits(flags, answer))
            throw Stuck("the answer " + std::to_string(answer) + " fits none of the buttons of the box \"" + text +
                        "\"");
        boxes.back().answer = answer;
        return answer;
    }
    void Beep() override { ++beeps; }
    bool Notify(HWND owner, const std::string& summary, const std::string& body) override {
        // The program hears false, and nothing is recorded, while the user is present and the
        // owner is not minimised.
        if (!away && !IsIconic(owner)) return false;
        notices.push_back(summary + "\n" + body);
        return true;
    }
    void CursorChanged(HCURSOR, bool) override {}
    bool WinHelp(HWND, const std::string& file, UINT command, const std::string& key) override {
        switch (command) {
        case HELP_INDEX: help.push_back("INDEX " + file); break;
        case HELP_KEY: help.push_back("KEY " + file + " " + key); break;
        case HELP_QUIT: help.push_back("QUIT " + file); break;
        default: help.push_back("HELP " + std::to_string(command) + " " + file); break;
        }
        return true;
    }
    UINT Exec(const std::string& line, const std::vector<std::string>& argv, int cmdShow) override {
        ExecRecord r{line, argv, cmdShow, 0, 0};
        // By default nothing is started: the call is recorded with pid 0 and result 33, or 2 for
        // an empty command line. After SetExecRun(true) the program really runs, and the record
        // holds its true result and pid.
        if (execRun) r.result = core::StartProgram(argv, &r.pid);
        else r.result = argv.empty() ? 2 : kRecordedResult;
        execs.push_back(r);
        return r.result;
    }
    void Yield() override {}
    void DialogBaseUnits(const std::string&, int, int* w, int* h) override {
        *w = kCharWidth;
        *h = kCharHeight;
    }
    void FrameMetrics(DWORD style, bool hasMenu, int* l, int* t, int* r, int* b) override {
        // The widest frame wins. WS_CAPTION includes the WS_DLGFRAME bit, so a captioned window
        // without a thick frame has edge 3; with a menu its top is 3 + 18 + 18 = 39.
        int edge = (style & WS_THICKFRAME) ? 4 : (style & WS_DLGFRAME) ? 3 : (style & WS_BORDER) ? 1 : 0;
        // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain border
        // gets no caption height.
        int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaption : 0;
        *l = *r = *b = edge;
        *t = edge + caption + (hasMenu ? kMenuBar : 0);
    }

    std::function<void()> hook;
    // Moves only through Advance and AdvanceToNextTimer, so runs do not depend on real time.
    std::uint64_t now = 0;
    // Used up in the order given, one for each box; whether an answer fits is checked only when
    // its box comes.
    std::deque<int> answers;
    std::vector<BoxRecord> boxes;
    std::vector<ExecRecord> execs;
    bool execRun = false;
    int beeps = 0;
    bool away = false;
    std::vector<std::string> notices;
    std::vector<std::string> help;
};

// Also throws when another backend has since taken the place of the headless one, so a test cannot
// set up a backend that core no longer asks.
HeadlessBackend& Backend() {
    if (!g_backend || core::CurrentBackend() != g_backend)
        throw std::logic_error("the headless backend is not installed (call headless::Install first)");
    return *g_backend;
}

// Checks the window when the input is queued, not when the program gets round to handling it.
HWND Require(HWND h, const char* what) {
    Backend();
    if (!core::W(h)) throw std::invalid_argument(std::string(what) + ": no such window");
    return h;
}

core::Input Make(core::Input::Type type, HWND h) {
    core::Input in{type};
    in.hwnd = h;
    return in;
}

void Queue(core::Input in) { core::QueueInput(std::move(in)); }

}  // namespace

void Install() {
    core::ResetState();
    auto b = std::make_unique<HeadlessBackend>();
    // The pointer has to be taken before the move, which leaves b empty.
    g_backend = b.get();
    core::SetBackend(std::move(b));
    g_installed = true;
}

// An empty function removes the hook, and the next wait then throws Stuck.
void SetIdleHook(std::function<void()> hook) { Backend().hook = std::move(hook); }

void Press(HWND button) { Queue(Make(core::Input::Click, Require(button, "Press"))); }

void Type(HWND edit, const std::string& text) {
    core::Input in = Make(core::Input::SetText, Require(edit, "Type"));
    in.text = text;
    Queue(std::move(in));
}

void Focus(HWND control) { Queue(Make(core::Input::Focus, Require(control, "Focus"))); }

void SelectLines(HWND list, const std::vector<int>& indexes) {
    core::Input in = Make(core::Input::Select, Require(list, "SelectLines"));
    in.indexes = indexes;
    // Sorting comes first because std::unique drops only neighbouring duplicates: {3, 1, 3}
    // becomes {1, 3}.
    std::sort(in.indexes.begin(), in.indexes.end());
    in.indexes.erase(std::unique(in.indexes.begin(), in.indexes.end()), in.indexes.end());
    Queue(std::move(in));
}

// The first click of a double click selects the line alone.
void DoubleClick(HWND list, int index) {
    SelectLines(list, {index});
    // SelectLines has already checked the list.
    core::Input in = Make(core::Input::DblClk, list);
    in.index = index;
    Queue(std::move(in));
}

void ChooseMenu(HWND window, UINT commandId) {
    // The opening is queued ahead of the command, as a user pulls a menu down before choosing from
    // it.
    Queue(Make(core::Input::MenuOpen, Require(window, "ChooseMenu")));
    core::Input in = Make(core::Input::Menu, window);
    in.id = commandId;
    Queue(std::move(in));
}

void EndSession(bool mayAsk) {
    core::Input in{core::Input::EndSession};
    in.id = mayAsk ? 1 : 0;
    Queue(std::move(in));
}

void SysCommand(HWND window, UINT sc) {
    core::Input in = Make(core::Input::SysCmd, Require(window, "SysCommand"));
    in.id = sc;
    Queue(std::move(in));
}

void HandFromLaterCopy(ULONG_PTR tag, const std::string& bytes) {
    core::Input in{core::Input::CopyData};
    in.id = static_cast<UINT>(tag);
    in.text = bytes;
    Queue(std::move(in));
}

void Key(HWND window, int key) {
    core::Input in = Make(core::Input::Key, Require(window, "Key"));
    in.id = static_cast<UINT>(key);
    Queue(std::move(in));
}

void AnswerNextBox(int id) { Backend().answers.push_back(id); }
// The reference points into the current backend, so fetch it again after Install.
const std::vector<BoxRecord>& Boxes() { return Backend().boxes; }

std::uint64_t Now() { return Backend().now; }
void Advance(std::uint64_t ms) { Backend().now += ms; }

// Jumps to the earliest due time but never backwards: at 100 with timers due at 250 and 400 the
// clock goes to 250, while at 500 with one due at 300 it stays and the result is still true. False
// means there are no timers.
bool AdvanceToNextTimer() {
    HeadlessBackend& b = Backend();
    const auto& timers = core::S().timers;
    if (timers.empty()) return false;
    std::uint64_t due = UINT64_MAX;
    for (const core::Timer& t : timers) due = std::min(due, t.due);
    b.now = std::max(b.now, due);
    return true;
}

void SetExecRun(bool reallyRun) { Backend().execRun = reallyRun; }
const std::vector<ExecRecord>& Execs() { return Backend().execs; }
// Blocks in real time until the reaper threads have seen every started child end; with recorded
// calls alone there is nothing to wait for.
void WaitForExecs() { core::WaitForChildren(); }

int Beeps() { return Backend().beeps; }
void SetUserAway(bool away) { Backend().away = away; }
const std::vector<std::string>& Notices() { return Backend().notices; }
std::vector<std::string> HelpCalls() { return Backend().help; }
HCURSOR CurrentCursor() { return core::S().cursor; }

// The innermost modal dialog comes first, then the active window if it still exists, then the
// first top-level frame.
HWND ActiveWindow() {
    const core::State& s = core::S();
    if (!s.modal.empty()) return s.modal.back();
    if (core::W(s.active)) return s.active;
    return core::FirstTopLevelFrame();
}

std::vector<HWND> TopLevelWindows() { return core::TopLevels(); }

// Searches depth first, testing a child before its own descendants, and returns the first match;
// with duplicate labels the later ones are not reached. The result is 0 when nothing matches.
HWND FindControl(HWND window, const std::string& label) {
    for (HWND c : core::Children(window)) {
        core::Window* w = core::W(c);
        if (w && core::WithoutAmpersands(w->text) == label) return c;
        if (HWND inner = FindControl(c, label)) return inner;
    }
    return 0;
}

int DialogDepth() { return static_cast<int>(core::S().modal.size()); }

}  // namespace headless

namespace core {

// False while only InstallDefaultBackend has run, because that leaves g_installed alone.
bool HeadlessInstalled() { return headless::g_installed && headless::g_backend && CurrentBackend() == headless::g_backend; }

// A layer used before any backend was chosen runs headless.
void InstallDefaultBackend() {
    auto b = std::make_unique<headless::HeadlessBackend>();
    headless::g_backend = b.get();
    SetBackend(std::move(b));
}

}  // namespace core
