/*
 * Plays a parsed scenario script against the program, which runs in this same process on the
 * headless backend. Run reads commands up to "start", whose handler stays inside platform::Run
 * until the program ends; meanwhile IdleHook reads on from the same position, pc_, whenever the
 * program waits for input, so script and program take turns. A handler answers with a Step: Acted
 * gives control back to the program, Next goes straight on to the next command, Stop ends the
 * script. A failed expectation is counted and printed and the script goes on, while a command that
 * cannot be understood stops it.
 */
#include "runner.h"

#include <fcntl.h>
#include <strings.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "core/backend.h"
#include "mailbox/mailbox.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "resources/resources.h"
#include "shell/globals.h"

namespace scenario {
namespace {

// Ini writes and ExpectIni reads under this one name, so a check looks at the same settings that a
// scenario prepared.
constexpr const char* kSettingsFileName = "corvane.ini";

// Takes the whole text or nothing: "12" gives 12, while "", "12x" and a number too large for a
// long are refused. errno is cleared first because strtol reports overflow through it alone, and
// an old value would look like a failure.
bool ParseInt(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// Other spellings, such as "Yes" or "1", are refused and leave value as it was.
bool ParseYesNo(const std::string& text, bool& value) {
    if (text == "yes") value = true;
    else if (text == "no") value = false;
    else return false;
    return true;
}

// "3 5 7-9" counted from 1, as list indexes counted from 0.
bool ParseLineNumbers(const Command& cmd, std::size_t from, std::vector<int>& indexes, std::string& error) {
    for (std::size_t i = from; i < cmd.args.size(); ++i) {
        const std::string& a = cmd.args[i];
        // The search starts at the second character, so a leading minus is not taken for a range.
        // "-3" is thus read as the number -3 and refused below as less than 1, while "7-9" splits
        // into 7 and 9.
        const auto dash = a.find('-', 1);
        long lo = 0, hi = 0;
        if (dash == std::string::npos) {
            if (!ParseInt(a, lo)) {
                error = "not a line number: " + a;
                return false;
            }
            hi = lo;
        } else if (!ParseInt(a.substr(0, dash), lo) || !ParseInt(a.substr(dash + 1), hi) || hi < lo) {
            error = "not a range of lines: " + a;
            return false;
        }
        if (lo < 1) {
            error = "lines are counted from 1: " + a;
            return false;
        }
        // "7-9" adds 6, 7 and 8. Duplicates are kept and the order is that of the script, which
        // matters to callers that compare the result with another list.
        for (long n = lo; n <= hi; ++n) indexes.push_back(static_cast<int>(n - 1));
    }
    return true;
}

// Makes text readable on one line of a report: a line end shows as \n and a byte 0x01 as \x01. The
// loop takes unsigned chars so that bytes from 0x80 up are not negative; they pass through
// unchanged, which keeps UTF-8 text legible.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The reverse of ParseLineNumbers for reports: indexes 2 and 4 print as "3 5". Ranges are not
// joined again.
std::string NumberList(const std::vector<int>& indexes) {
    std::string out;
    for (const int i : indexes) out += (out.empty() ? "" : " ") + std::to_string(i + 1);
    return out.empty() ? "(none)" : out;
}

// An empty file counts as read and gives an empty text: the result depends on the opening alone,
// not on the state of the string stream, which inserting nothing would set to failed. When the
// file cannot be opened, text is left untouched.
bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Makes each directory that is followed by a slash: "/a/b/c" makes /a and /a/b but not c, and
// "/a/b/c/" makes c too. The loop starts at 1 to pass over the root's slash. A part that exists
// already is no error.
bool MakeParents(const std::string& path) {
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        const std::string dir = path.substr(0, i);
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string WindowText(HWND hwnd) {
    const int length = GetWindowTextLength(hwnd);
    // One byte more than the text for the closing zero, so that a window without text still gives
    // a buffer of one byte and an empty string.
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    GetWindowText(hwnd, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// Asked afresh at each use, since the active window changes as the program opens and closes
// dialogs.
HWND Active() { return headless::ActiveWindow(); }

// A control of the active window, else of the panel.
HWND ControlById(int id) {
    // The active window comes first, so that an id used both in an open dialog and in the panel
    // means the dialog's control. The panel is asked only while its window exists.
    const HWND active = Active();
    HWND control = active != 0 ? GetDlgItem(active, id) : 0;
    if (control == 0 && hWndList != 0 && IsWindow(hWndList)) control = GetDlgItem(hWndList, id);
    return control;
}

// The same search order as ControlById, with the label in place of the id.
HWND ControlByLabel(const std::string& label) {
    const HWND active = Active();
    HWND control = active != 0 ? headless::FindControl(active, label) : 0;
    if (control == 0 && hWndList != 0 && IsWindow(hWndList)) control = headless::FindControl(hWndList, label);
    return control;
}

// An argument naming a control: a number is its id, a word or a quoted
// text its label without "&".
HWND ControlOf(const Command& cmd, std::size_t i, std::string& what) {
    const std::string& a = cmd.args[i];
    long id = 0;
    // The quotes decide between the two meanings: 12 is the control with id 12, "12" is the
    // control labelled 12. The description in what is filled in even when nothing is found, for
    // the caller's message.
    if (!cmd.quoted[i] && ParseInt(a, id)) {
        what = "control " + a;
        return ControlById(static_cast<int>(id));
    }
    what = "control " + Quote(a);
    return ControlByLabel(a);
}

// Gives 0 before the panel exists and after it is gone.
HWND PanelList() { return hWndList != 0 && IsWindow(hWndList) ? GetDlgItem(hWndList, IDC_LIST) : 0; }

// "in ID" picks a list box of the active window; without it the panel's list.
HWND ListOf(const Command& cmd, std::size_t& next, std::string& error) {
    if (cmd.Arg(next) != "in") return PanelList();
    long id = 0;
    if (!ParseInt(cmd.Arg(next + 1), id)) {
        error = "\"in\" needs a list box id";
        return 0;
    }
    // Steps over "in ID" so that the caller goes on with the argument after it: from next = 1,
    // "select in 20 3" leaves next at 3, where the line numbers begin. Without "in", next does not
    // move.
    next += 2;
    const HWND list = ControlById(static_cast<int>(id));
    if (list == 0) error = "no list box " + std::to_string(id);
    return list;
}

std::vector<std::string> ListLines(HWND list) {
    std::vector<std::string> lines;
    const int n = core::ListCount(list);
    for (int i = 0; i < n; ++i) lines.push_back(core::ListLine(list, i));
    return lines;
}

// Knows a file dialog by three control ids, since the script has no handle to compare with.
// Control 15 is the field into which ApplyPendingChoice types the path. The main window is ruled
// out first.
bool IsFileDialog(HWND hwnd) {
    return hwnd != 0 && hwnd != hWndMain && GetDlgItem(hwnd, 15) != 0 && GetDlgItem(hwnd, 16) != 0 &&
           GetDlgItem(hwnd, 17) != 0;
}

bool FindMenuItem(const std::vector<core::MenuView::Item>& items, UINT id, bool& grayed) {
    for (const auto& item : items) {
        // An item that opens a popup is not matched by its own id, only searched through, so what
        // is found is a command that can be chosen. The recursion ends at items whose popup is
        // empty.
        if (!item.separator && item.popup.empty() && item.id == id) {
            grayed = item.grayed;
            return true;
        }
        if (FindMenuItem(item.popup, id, grayed)) return true;
    }
    return false;
}

// The first line where two texts part, for a readable report.
std::string FirstDifference(const std::string& want, const std::string& got) {
    std::istringstream w(want), g(got);
    std::string wl, gl;
    for (int line = 1;; ++line) {
        const bool hw = static_cast<bool>(std::getline(w, wl));
        const bool hg = static_cast<bool>(std::getline(g, gl));
        // Reached when the texts agree line by line and end together. As the caller has already
        // found them unequal, the difference left is a final line end: "a\n" and "a" both read as
        // the one line "a".
        if (!hw && !hg) return "they differ in their line ends";
        if (!hw) return "line " + std::to_string(line) + ": expected the end, found " + Quote(gl);
        if (!hg) return "line " + std::to_string(line) + ": expected " + Quote(wl) + ", found the end";
        if (wl != gl) return "line " + std::to_string(line) + ": expected " + Quote(wl) + ", found " + Quote(gl);
    }
}

}  // namespace

// The report stream is borrowed: the runner writes to it and flushes it but does not close it, so
// it must stay open as long as the runner is used.
Runner::Runner(Place place, std::vector<Command> commands, std::FILE* report)
    : place_(std::move(place)), commands_(std::move(commands)), report_(report) {}

bool Runner::Run() {
    // The hook holds this, so it must be set before "start" runs the program, and the runner must
    // outlive the program's run.
    headless::SetIdleHook([this] { IdleHook(); });
    while (pc_ < commands_.size() && !aborted_) {
        // The position moves on before the command runs, because "start" comes back here only
        // after IdleHook has read further commands. If "start" is command 4, pc_ is 5 when the
        // program first waits; if the program ends after the hook has taken command 8, this loop
        // resumes at 9.
        const Command& cmd = commands_[pc_++];
        lastLine_ = cmd.line;
        if (Execute(cmd) == Step::Stop) aborted_ = true;
    }
    // A choice still queued at the end means that the dialog it was meant for did not come, which
    // fails the scenario under the line of its "choose" command.
    for (const auto& [line, path] : choices_)
        Fail(line, "no file-open dialog came to take " + (path.empty() ? std::string("cancel") : Quote(path)));
    return failures_ == 0;
}

void Runner::Fail(const Command& cmd, const std::string& what) { Fail(cmd.line, what); }

// Flushed at once, so that a failure already found is printed even if a signal, such as that of
// the time limit, ends the process later.
void Runner::Fail(int line, const std::string& what) {
    ++failures_;
    std::fprintf(report_, "%s:%d: %s\n", place_.name.c_str(), line, what.c_str());
    std::fflush(report_);
}

// The program waits for input: go on with the script until a command acts.
void Runner::IdleHook() {
    // Once the script is finished or stopped, the hook returns without acting, however often it is
    // called.
    if (aborted_ || exhausted_) return;
    // A choice waiting for an open file dialog comes before the next command, and counts as this
    // turn's action.
    if (ApplyPendingChoice()) return;
    // Commands that merely check or prepare run one after another while the program waits. The
    // first that acts ends the turn, so the program can respond before the following command looks
    // at the result.
    while (pc_ < commands_.size()) {
        const Command& cmd = commands_[pc_++];
        lastLine_ = cmd.line;
        const Step step = Execute(cmd);
        if (step == Step::Acted) return;
        if (step == Step::Stop) {
            aborted_ = true;
            return;
        }
    }
    exhausted_ = true;  // returning without acting ends the program
}

Runner::Step Runner::Execute(const Command& cmd) {
    try {
        return Dispatch(cmd);
    } catch (const headless::Stuck&) {
        // Not an error of the command: Start catches it and decides between a finished script and
        // a program that waits in vain. This handler must stand before the general one, or a Stuck
        // derived from std::exception would be reported here.
        throw;
    } catch (const std::exception& e) {
        Fail(cmd, std::string("error: ") + e.what());
        return Step::Stop;
    }
}

Runner::Step Runner::Dispatch(const Command& cmd) {
    using Handler = Step (Runner::*)(const Command&);
    // The null entries of "file" and "append" must not be called. Both names are taken out before
    // the lookup, because their shared handler needs a second argument and so does not fit the
    // Handler type.
    static const std::map<std::string, Handler> table = {
        {"file", nullptr},          {"append", nullptr},         {"remove", &Runner::Remove},
        {"mkdir", &Runner::MakeDirectory}, {"chmod", &Runner::ChangeMode}, {"symlink", &Runner::Symlink},
        {"ini", &Runner::Ini},      {"env", &Runner::Env},       {"unset", &Runner::Unset},
        {"start", &Runner::Start},  {"select", &Runner::Select}, {"dblclick", &Runner::DoubleClick},
        {"press", &Runner::Press},  {"type", &Runner::Type},     {"focus", &Runner::Focus},
        {"menu", &Runner::Menu},    {"sys", &Runner::Sys},       {"key", &Runner::Key},
        {"answer", &Runner::Answer}, {"tick", &Runner::Tick},    {"sleep", &Runner::Sleep},
        {"choose", &Runner::Choose}, {"exec", &Runner::Exec},    {"wait", &Runner::Wait},
        {"session", &Runner::Session}, {"signal", &Runner::Signal},
        {"expect", &Runner::Expect}, {"later-copy", &Runner::LaterCopy}, {"user", &Runner::User},
    };
    if (cmd.Name() == "file") return FileCommand(cmd, false);
    if (cmd.Name() == "append") return FileCommand(cmd, true);
    const auto it = table.find(cmd.Name());
    if (it == table.end()) {
        Fail(cmd, "unknown command " + Quote(cmd.Name()));
        return Step::Stop;
    }
    return (this->*(it->second))(cmd);
}

// ------------------------------------------------------------ helpers

std::string Runner::Arg(const Command& cmd, std::size_t i) const {
    // Replaces ${DIR}, ${SCENARIO} and ${UID} wherever they occur. Handlers that read cmd.Arg or
    // cmd.args directly get the text as written, without this replacement.
    std::string a = cmd.Arg(i);
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"${DIR}", place_.workDir},
                                      std::pair<std::string, std::string>{"${SCENARIO}", place_.scriptDir},
                                      std::pair<std::string, std::string>{"${UID}", std::to_string(::geteuid())}}) {
        // The search goes on behind the inserted value, so a directory whose own name held the
        // placeholder could not make this loop endless.
        for (auto at = a.find(name); at != std::string::npos; at = a.find(name, at + value.size()))
            a.replace(at, name.size(), value);
    }
    return a;
}

// Builds the full path from the work directory instead of relying on the current one, so a check
// still finds its file if the program has changed directory. Absolute paths stay as they are.
std::string Runner::WorkPath(const std::string& path) const {
    return !path.empty() && path[0] == '/' ? path : place_.workDir + "/" + path;
}

// For files that lie beside the scenario, as with --from. WorkPath is for those that the scenario
// makes or checks.
std::string Runner::ScriptPath(const std::string& path) const {
    return !path.empty() && path[0] == '/' ? path : place_.scriptDir + "/" + path;
}

// Makes command lines comparable between runs, as the work directory has a new name each time:
// with /w as that directory, "show /w/temp/a" becomes "show temp/a". Each search resumes at the
// place of the cut, since the text behind it has moved up.
std::string Runner::Relative(const std::string& text) const {
    std::string out = text;
    const std::string prefix = place_.workDir + "/";
    for (auto at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at))
        out.erase(at, prefix.size());
    return out;
}

// The guard of the commands that act on windows. On false the failure is already reported, so the
// caller just returns Stop.
bool Runner::Running(const Command& cmd) {
    if (running_) return true;
    Fail(cmd, started_ ? "the program has ended" : "the program has not been started");
    return false;
}

// ------------------------------------------------------------ setting up

Runner::Step Runner::FileCommand(const Command& cmd, bool append) {
    if (cmd.args.size() < 2) {
        Fail(cmd, cmd.Name() + " needs a path");
        return Step::Stop;
    }
    const std::string path = WorkPath(Arg(cmd, 1));
    std::string content;
    // The argument count includes the command's own name, so 2 means a path and nothing else. A
    // body is written just as the script holds it; a quoted text goes through Arg and has its
    // placeholders replaced.
    if (cmd.hasBody && cmd.args.size() == 2) {
        content = cmd.body;
    } else if (cmd.args.size() == 4 && cmd.args[2] == "--from") {
        const std::string from = ScriptPath(Arg(cmd, 3));
        if (!ReadWholeFile(from, content)) {
            Fail(cmd, "cannot read " + from);
            return Step::Stop;
        }
    } else if (cmd.args.size() == 3 && cmd.quoted[2]) {
        content = Arg(cmd, 2);
    } else {
        Fail(cmd, cmd.Name() + " PATH takes <<END, --from FILE or a quoted text");
        return Step::Stop;
    }
    MakeParents(path);
    std::ofstream out(path, append ? std::ios::binary | std::ios::app : std::ios::binary | std::ios::trunc);
    out << content;
    // The flush makes a write error, such as a full disk, show here rather than later, when the
    // stream's destructor would drop it.
    if (!out.flush()) {
        Fail(cmd, "cannot write " + path);
        return Step::Stop;
    }
    return Step::Next;
}

Runner::Step Runner::Remove(const Command& cmd) {
    const std::string path = WorkPath(Arg(cmd, 1));
    // unlink takes files and links, rmdir then takes directories, which must be empty. A failure
    // is reported, but the script goes on.
    if (::unlink(path.c_str()) != 0 && ::rmdir(path.c_str()) != 0) Fail(cmd, "cannot remove " + path);
    return Step::Next;
}

Runner::Step Runner::MakeDirectory(const Command& cmd) {
    const std::string path = WorkPath(Arg(cmd, 1));
    unsigned long mode = 0755;
    if (cmd.args.size() > 2) mode = std::strtoul(cmd.args[2].c_str(), nullptr, 8);
    // The added slash makes MakeParents create the last directory as well. Its result is not
    // needed: chmod fails if the directory is not there. The mode is set by chmod because the
    // umask would trim one given to mkdir, and so that it also applies to a directory that existed
    // before.
    MakeParents(path + "/");
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) Fail(cmd, "cannot make " + path);
    return Step::Next;
}

Runner::Step Runner::ChangeMode(const Command& cmd) {
    const std::string path = WorkPath(Arg(cmd, 2));
    // The mode comes before the path, as with the chmod command, and is read as octal: both 600
    // and 0600 give the owner read and write.
    const unsigned long mode = std::strtoul(cmd.Arg(1).c_str(), nullptr, 8);
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) Fail(cmd, "cannot change the mode of " + path);
    return Step::Next;
}

Runner::Step Runner::Symlink(const Command& cmd) {
    const std::string link = WorkPath(Arg(cmd, 2));
    MakeParents(link);
    // The target is stored as the script gives it, not turned into a path of the work directory. A
    // relative target is therefore resolved from the directory that holds the link, and the target
    // need not exist.
    if (::symlink(Arg(cmd, 1).c_str(), link.c_str()) != 0) Fail(cmd, "cannot make the link " + link);
    return Step::Next;
}

Runner::Step Runner::Ini(const Command& cmd) {
    if (cmd.args.size() != 4) {
        Fail(cmd, "ini SECTION KEY \"VALUE\"");
        return Step::Stop;
    }
    // Needs no running program, so a scenario can set up the settings before "start".
    WritePrivateProfileString(Arg(cmd, 1).c_str(), Arg(cmd, 2).c_str(), Arg(cmd, 3).c_str(), kSettingsFileName);
    return Step::Next;
}

Runner::Step Runner::Env(const Command& cmd) {
    // The value has its placeholders replaced, the name does not. The change is to this process's
    // own environment, which the program shares because it runs here.
    if (cmd.args.size() != 3) {
        Fail(cmd, "env NAME \"VALUE\"");
        return Step::Stop;
    }
    ::setenv(cmd.args[1].c_str(), Arg(cmd, 2).c_str(), 1);
    return Step::Next;
}

Runner::Step Runner::Unset(const Command& cmd) {
    ::unsetenv(cmd.Arg(1).c_str());
    return Step::Next;
}

// A later copy started with ARG hands it to the running program.
Runner::Step Runner::LaterCopy(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    if (cmd.args.size() != 2) {
        Fail(cmd, "later-copy \"ARG\"");
        return Step::Stop;
    }
    // An empty request, an absolute path and a mailto: address in upper or lower case are handed
    // over unchanged. Another text is taken for a file in the work directory: "box" becomes the
    // work directory, a slash and "box".
    std::string request = Arg(cmd, 1);
    if (!request.empty() && request[0] != '/' && strncasecmp(request.c_str(), "mailto:", 7) != 0) request = place_.workDir + "/" + request;
    headless::HandFromLaterCopy(kRequestTag, request);
    return Step::Acted;
}

Runner::Step Runner::Start(const Command& cmd) {
    if (started_) {
        Fail(cmd, "the program was started already");
        return Step::Stop;
    }
    // Both are set before the program runs, since the commands that IdleHook executes during
    // platform::Run test running_. started_ stays set afterwards: a scenario can start the program
    // once.
    started_ = running_ = true;
    // start ARG: the program's command line, as the shell hands it on.
    std::vector<std::string> words{"corvane"};
    for (std::size_t i = 1; i < cmd.args.size(); ++i) words.push_back(Arg(cmd, i));
    std::vector<char*> argv;
    // The pointers are taken once words has its final size. Adding a word later could move the
    // strings and leave argv pointing at freed memory.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    try {
        // Does not return until the program ends. The rest of the script up to that point runs
        // inside this call, through IdleHook.
        exitCode_ = platform::Run(static_cast<int>(words.size()), argv.data(), "corvane", RegisterResources, WINMAIN);
    } catch (const headless::Stuck& stuck) {
        running_ = false;
        if (exhausted_ || aborted_) return Step::Stop;  // the script ended with the program waiting
        // Reported under the line last executed, not that of "start", because the program got
        // stuck after that later command.
        Fail(lastLine_, std::string("the program waited: ") + stuck.what());
        return Step::Stop;
    }
    running_ = false;
    // Set only when the program returned by itself; after a Stuck it stays false, and ExpectExit
    // tells the two apart by it.
    ended_ = true;
    return Step::Next;
}

// ------------------------------------------------------------ the user

Runner::Step Runner::Select(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    std::size_t next = 1;
    std::string error;
    const HWND list = ListOf(cmd, next, error);
    std::vector<int> indexes;
    if (list == 0 || !ParseLineNumbers(cmd, next, indexes, error)) {
        Fail(cmd, error.empty() ? "no list" : error);
        return Step::Stop;
    }
    // The line numbers are compared with the list's length before anything is selected, so a wrong
    // number leaves the selection unchanged.
    const int count = core::ListCount(list);
    for (const int i : indexes) {
        if (i >= count) {
            Fail(cmd, "line " + std::to_string(i + 1) + " is beyond the list's " + std::to_string(count) + " lines");
            return Step::Stop;
        }
    }
    headless::SelectLines(list, indexes);
    return Step::Acted;
}

Runner::Step Runner::DoubleClick(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    std::size_t next = 1;
    std::string error;
    const HWND list = ListOf(cmd, next, error);
    std::vector<int> indexes;
    // Exactly one line is wanted. A range of one, such as 3-3, passes as well, since it yields a
    // single index.
    if (list == 0 || !ParseLineNumbers(cmd, next, indexes, error) || indexes.size() != 1) {
        Fail(cmd, error.empty() ? "dblclick [in ID] N" : error);
        return Step::Stop;
    }
    if (indexes[0] >= core::ListCount(list)) {
        Fail(cmd, "line " + std::to_string(indexes[0] + 1) + " is beyond the list");
        return Step::Stop;
    }
    headless::DoubleClick(list, indexes[0]);
    return Step::Acted;
}

Runner::Step Runner::Press(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    if (cmd.args.size() != 2) {
        Fail(cmd, "press ID-or-\"Label\"");
        return Step::Stop;
    }
    std::string what;
    const HWND button = ControlOf(cmd, 1, what);
    if (button == 0) {
        Fail(cmd, "no " + what + " in " + Quote(WindowText(Active())));
        return Step::Stop;
    }
    // A user could not press a disabled button, so the script may not either; without this test a
    // scenario could pass by a way closed to the user.
    if (!IsWindowEnabled(button)) {
        Fail(cmd, what + " is disabled");
        return Step::Stop;
    }
    headless::Press(button);
    return Step::Acted;
}

Runner::Step Runner::Type(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    std::string what;
    // With a wrong number of arguments no control is looked up, and the message below shows the
    // usage instead of naming a control.
    const HWND edit = cmd.args.size() == 3 ? ControlOf(cmd, 1, what) : 0;
    if (edit == 0) {
        Fail(cmd, cmd.args.size() == 3 ? "no " + what : "type ID \"TEXT\"");
        return Step::Stop;
    }
    headless::Type(edit, Arg(cmd, 2));
    return Step::Acted;
}

Runner::Step Runner::Focus(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    std::string what;
    const HWND control = cmd.args.size() == 2 ? ControlOf(cmd, 1, what) : 0;
    if (control == 0) {
        Fail(cmd, cmd.args.size() == 2 ? "no " + what : "focus ID");
        return Step::Stop;
    }
    headless::Focus(control);
    return Step::Acted;
}

Runner::Step Runner::Menu(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    long id = 0;
    if (!ParseInt(cmd.Arg(1), id)) {
        Fail(cmd, "menu ID");
        return Step::Stop;
    }
    // Goes to the main window whichever window is active, unlike "sys" and "key", which go to the
    // active one.
    headless::ChooseMenu(hWndMain, static_cast<UINT>(id));
    return Step::Acted;
}

Runner::Step Runner::Sys(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    static const std::map<std::string, UINT> commands = {
        {"close", SC_CLOSE}, {"minimize", SC_MINIMIZE}, {"restore", SC_RESTORE}};
    const auto it = commands.find(cmd.Arg(1));
    if (it == commands.end()) {
        Fail(cmd, "sys close|minimize|restore");
        return Step::Stop;
    }
    headless::SysCommand(Active(), it->second);
    return Step::Acted;
}

// The desktop session ends: "session end" asks the program first, as a
// session manager that allows questions does; "session end now" allows none.
Runner::Step Runner::Session(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    // The third word counts only if it is "now"; another word there falls through to the usage
    // message.
    const bool now = cmd.args.size() == 3 && cmd.Arg(2) == "now";
    if (cmd.Arg(1) != "end" || (cmd.args.size() != 2 && !now)) {
        Fail(cmd, "session end [now]");
        return Step::Stop;
    }
    // The argument tells whether the program may ask questions: true for "session end", false for
    // "session end now".
    headless::EndSession(!now);
    return Step::Acted;
}

// A signal to the program, as another program (the session's end, kill)
// sends it.
Runner::Step Runner::Signal(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    static const std::map<std::string, int> signals = {{"term", SIGTERM}, {"hup", SIGHUP}};
    const auto it = signals.find(cmd.Arg(1));
    if (it == signals.end()) {
        Fail(cmd, "signal term|hup");
        return Step::Stop;
    }
    ::kill(::getpid(), it->second);
    // The program shares this process, so a signal sent to our own pid reaches it. Acted then lets
    // the program run on and respond before the next command.
    return Step::Acted;
}

Runner::Step Runner::Key(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    const std::string key = cmd.Arg(1);
    if (key != "enter" && key != "escape") {
        Fail(cmd, "key enter|escape");
        return Step::Stop;
    }
    headless::Key(Active(), key == "enter" ? headless::KEY_ENTER : headless::KEY_ESCAPE);
    return Step::Acted;
}

Runner::Step Runner::Answer(const Command& cmd) {
    static const std::map<std::string, int> answers = {
        {"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}, {"OK", IDOK}};
    const auto it = answers.find(cmd.Arg(1));
    if (it == answers.end()) {
        Fail(cmd, "answer Yes|No|Cancel|OK");
        return Step::Stop;
    }
    // Does not act, so the script goes straight on to the command that brings the box up. The
    // answer thus stands before that command, and may even stand before "start".
    headless::AnswerNextBox(it->second);
    return Step::Next;
}

Runner::Step Runner::Tick(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    if (!headless::AdvanceToNextTimer()) {
        // A missing timer fails like an expectation: it is reported and the script goes on, while
        // the usual misuse of a command stops it.
        Fail(cmd, "no timer runs");
        return Step::Next;
    }
    return Step::Acted;
}

Runner::Step Runner::Sleep(const Command& cmd) {
    if (!Running(cmd)) return Step::Stop;
    long ms = 0;
    // Negative values are refused before the cast below, which would turn -1 into an enormous
    // unsigned time.
    if (!ParseInt(cmd.Arg(1), ms) || ms < 0) {
        Fail(cmd, "sleep MILLISECONDS");
        return Step::Stop;
    }
    headless::Advance(static_cast<std::uint64_t>(ms));
    return Step::Acted;
}

Runner::Step Runner::Choose(const Command& cmd) {
    if (cmd.args.size() != 2) {
        Fail(cmd, "choose PATH|cancel");
        return Step::Stop;
    }
    // The quotes matter here too: cancel presses Cancel, "cancel" is a file of that name. An empty
    // string in the queue stands for Cancel; it cannot be mistaken for a path, as WorkPath does
    // not return an empty one.
    const bool cancel = cmd.Arg(1) == "cancel" && !cmd.quoted[1];
    choices_.emplace_back(cmd.line, cancel ? std::string() : WorkPath(Arg(cmd, 1)));
    // If a file dialog is already open, the choice is used at once and the program gets its turn.
    // Otherwise it stays queued, and IdleHook tries it each time the program waits.
    return running_ && ApplyPendingChoice() ? Step::Acted : Step::Next;
}

// The next file-open dialog takes the oldest choice: the path typed into
// its name field and OK pressed, or Cancel.
bool Runner::ApplyPendingChoice() {
    if (choices_.empty()) return false;
    const HWND dialog = Active();
    if (!IsFileDialog(dialog)) return false;
    // Copied, not referenced, because the next line destroys the queue's first entry. One call
    // uses one choice, so two dialogs in a row take two entries in the order of the script.
    const std::string path = choices_.front().second;
    choices_.pop_front();
    if (path.empty()) {
        headless::Press(GetDlgItem(dialog, IDCANCEL));
    } else {
        headless::Type(GetDlgItem(dialog, 15), path);
        headless::Press(GetDlgItem(dialog, IDOK));
    }
    return true;
}

Runner::Step Runner::Exec(const Command& cmd) {
    const std::string how = cmd.Arg(1);
    if (how != "run" && how != "record") {
        Fail(cmd, "exec run|record");
        return Step::Stop;
    }
    headless::SetExecRun(how == "run");
    return Step::Next;
}

// Where the user works: at the program's window, or in another program.
Runner::Step Runner::User(const Command& cmd) {
    const std::string where = cmd.Arg(1);
    if (where != "away" && where != "here") {
        Fail(cmd, "user away|here");
        return Step::Stop;
    }
    headless::SetUserAway(where == "away");
    return Step::Next;
}

Runner::Step Runner::Wait(const Command&) {
    headless::WaitForExecs();
    return Step::Next;
}

// ------------------------------------------------------------ expectations

// One expectation being checked: its command, the message boxes seen so
// far, and the first failure found ("" while it holds).
struct Runner::Check {
    // A Check lives only during one call of Expect, so it can refer to the command without copying
    // it.
    const Command& cmd;
    std::string what;
    std::size_t boxes;
    std::string failure;

    // On a wrong word the failure is set and value keeps what the caller gave it, so callers test
    // failure before they use value. Number works the same way.
    void YesNo(std::size_t i, bool& value) {
        if (!ParseYesNo(cmd.Arg(i), value)) failure = "expect " + what + " ... yes|no";
    }
    void Number(std::size_t i, long& value) {
        if (!ParseInt(cmd.Arg(i), value)) failure = "expect " + what + ": not a number: " + Quote(cmd.Arg(i));
    }
    HWND Control(std::size_t i) {
        std::string name;
        const HWND c = cmd.args.size() > i ? ControlOf(cmd, i, name) : 0;
        if (c == 0) failure = "no " + (name.empty() ? std::string("control") : name);
        return c;
    }
    // "[in ID] N": a list and a line of it that exists.
    HWND ListLine(std::size_t& next, long& n) {
        // ListOf moves next past "in ID" but not past N, so callers find the expected text at next
        // + 1. A line that is not a number sets failure yet still returns the list, which is why
        // callers test both.
        const HWND list = ListOf(cmd, next, failure);
        if (list == 0) return 0;
        Number(next, n);
        if (failure.empty() && (n < 1 || n > core::ListCount(list))) {
            failure = "no line " + std::to_string(n) + " (the list holds " + std::to_string(core::ListCount(list)) +
                      ")";
            return 0;
        }
        return list;
    }
};

Runner::Step Runner::Expect(const Command& cmd) {
    using Handler = void (Runner::*)(Check&);
    struct Kind {
        bool needsProgram;  // it looks at the program's windows
        Handler check;
    };
    static const std::map<std::string, Kind> table = {
        {"box", {false, &Runner::ExpectBox}},           {"nobox", {false, &Runner::ExpectNoBox}},
        {"line", {true, &Runner::ExpectLine}},          {"lines", {true, &Runner::ExpectLines}},
        {"marks", {true, &Runner::ExpectMarks}},        {"text", {true, &Runner::ExpectText}},
        {"enabled", {true, &Runner::ExpectEnabled}},    {"checked", {true, &Runner::ExpectChecked}},
        {"visible", {true, &Runner::ExpectVisible}},    {"caption", {true, &Runner::ExpectCaption}},
        {"sel", {true, &Runner::ExpectSelection}},      {"selected", {true, &Runner::ExpectSelection}},
        {"exec", {false, &Runner::ExpectExec}},         {"execs", {false, &Runner::ExpectExecs}},
        {"file", {false, &Runner::ExpectFile}},         {"nofile", {false, &Runner::ExpectNoFile}},
        {"mode", {false, &Runner::ExpectMode}},         {"ini", {false, &Runner::ExpectIni}},
        {"exit", {false, &Runner::ExpectExit}},         {"help", {false, &Runner::ExpectHelp}},
        {"beeps", {false, &Runner::ExpectBeeps}},       {"notices", {false, &Runner::ExpectNotices}},
        {"notice", {false, &Runner::ExpectNotice}},       {"icon", {true, &Runner::ExpectIcon}},
        {"iconic", {true, &Runner::ExpectIconic}},      {"dialogs", {true, &Runner::ExpectDialogs}},
        {"cursor", {true, &Runner::ExpectCursor}},
        {"caret", {true, &Runner::ExpectCaret}},       {"focus", {true, &Runner::ExpectFocus}},
    };
    const std::string what = cmd.Arg(1);
    // Counted before the check runs, so that the marks set afterwards cover the boxes this
    // expectation could see and no later ones.
    const std::size_t boxes = headless::Boxes().size();
    const auto kind = table.find(what);
    if (kind == table.end()) {
        Fail(cmd, "unknown expectation " + Quote(what));
        return Step::Stop;
    }
    if (kind->second.needsProgram && !running_) {
        Fail(cmd, "expect " + what + ": the program is not running");
        // The mark moves here as well, so that an expectation skipped for want of a program counts
        // like one that was checked.
        noBoxMark_ = boxes;
        return Step::Next;
    }
    Check check{cmd, what, boxes, {}};
    (this->*kind->second.check)(check);
    // Moves after each expectation that gets this far, while boxMark_ moves with "box" and "nobox"
    // alone. If a first box comes and "expect text" follows, noBoxMark_ is 1 and boxMark_ still 0:
    // a later "expect box" can still claim that box, and "expect nobox" looks for newer ones.
    noBoxMark_ = boxes;
    if (!check.failure.empty()) Fail(cmd, "expect " + what + ": " + check.failure);
    return Step::Next;
}

void Runner::ExpectBox(Check& c) {
    if (c.boxes <= boxMark_) {
        c.failure = "no message box came";
    } else {
        // Only the newest box is compared. If two came since the last mark, the earlier one is
        // passed over, and setting boxMark_ below uses up both. The caption is compared only if
        // the script gives one.
        const headless::BoxRecord& box = headless::Boxes().back();
        if (box.text != Arg(c.cmd, 2)) c.failure = "the box says " + Quote(box.text) + ", not " + Quote(Arg(c.cmd, 2));
        else if (c.cmd.args.size() > 3 && box.caption != Arg(c.cmd, 3))
            c.failure = "the box's caption is " + Quote(box.caption) + ", not " + Quote(Arg(c.cmd, 3));
    }
    boxMark_ = c.boxes;
}

void Runner::ExpectNoBox(Check& c) {
    // Boxes are recorded in order, so the old count is the index of the first new box: with a mark
    // of 2 and 3 boxes, the one at index 2 is reported.
    if (c.boxes > noBoxMark_) c.failure = "a message box came: " + Quote(headless::Boxes()[noBoxMark_].text);
    boxMark_ = c.boxes;
}

void Runner::ExpectLine(Check& c) {
    std::size_t next = 2;
    long n = 0;
    const HWND list = c.ListLine(next, n);
    if (list != 0 && c.failure.empty()) {
        const std::string got = core::ListLine(list, static_cast<int>(n - 1));
        if (got != Arg(c.cmd, next + 1)) c.failure = "line " + std::to_string(n) + " is " + Quote(got);
    }
}

void Runner::ExpectMarks(Check& c) {
    std::size_t next = 2;
    long n = 0;
    const HWND list = c.ListLine(next, n);
    if (list != 0 && c.failure.empty()) {
        // Compares the first three characters of the line alone, so a scenario can test the marks
        // without knowing the rest. A shorter line is taken whole.
        const std::string got = core::ListLine(list, static_cast<int>(n - 1)).substr(0, 3);
        if (got != Arg(c.cmd, next + 1)) c.failure = "line " + std::to_string(n) + " has the marks " + Quote(got);
    }
}

void Runner::ExpectLines(Check& c) {
    std::size_t next = 2;
    const HWND list = ListOf(c.cmd, next, c.failure);
    long n = 0;
    c.Number(next, n);
    if (list != 0 && c.failure.empty() && core::ListCount(list) != n) {
        c.failure = "the list holds " + std::to_string(core::ListCount(list)) + " lines";
        const auto lines = ListLines(list);
        // At most five lines are shown, which keeps the report short for a large mailbox.
        for (std::size_t i = 0; i < lines.size() && i < 5; ++i) c.failure += "\n    " + Quote(lines[i]);
    }
}

void Runner::ExpectText(Check& c) {
    const HWND control = c.Control(2);
    if (control != 0 && WindowText(control) != Arg(c.cmd, 3)) c.failure = "its text is " + Quote(WindowText(control));
}

// A control, or else a command of the main window's menu.
void Runner::ExpectEnabled(Check& c) {
    bool want = false;
    c.YesNo(3, want);
    long id = 0;
    std::string name;
    // A control of the active window or the panel takes precedence; a number that names none of
    // them is looked up in the main window's menu.
    const HWND control = c.cmd.args.size() > 2 ? ControlOf(c.cmd, 2, name) : 0;
    if (!c.failure.empty()) {
    } else if (control != 0) {
        // This runs on a mismatch, so the state reported is the opposite of the one wanted: "yes"
        // wanted yields "is disabled".
        if ((IsWindowEnabled(control) != 0) != want) c.failure = name + " is " + (want ? "disabled" : "enabled");
    } else if (ParseInt(c.cmd.Arg(2), id)) {
        core::MenuView menu;
        bool grayed = false;
        if (!core::ViewMenu(GetMenu(hWndMain), &menu) || !FindMenuItem(menu.items, static_cast<UINT>(id), grayed))
            c.failure = "no control or menu command " + c.cmd.Arg(2);
        else if (grayed == want)
            c.failure = "menu command " + c.cmd.Arg(2) + " is " + (want ? "grayed" : "enabled");
    } else {
        c.failure = "no " + name;
    }
}

void Runner::ExpectChecked(Check& c) {
    bool want = false;
    c.YesNo(3, want);
    const HWND control = c.Control(2);
    // A state other than zero counts as checked, the third state of a three-state box included.
    if (control != 0 && c.failure.empty() && (SendMessage(control, BM_GETCHECK, 0, 0) != 0) != want)
        c.failure = std::string("it is ") + (want ? "not checked" : "checked");
}

void Runner::ExpectVisible(Check& c) {
    bool want = false;
    c.YesNo(3, want);
    const HWND control = c.Control(2);
    if (control != 0 && c.failure.empty() && (IsWindowVisible(control) != 0) != want)
        c.failure = std::string("it is ") + (want ? "hidden" : "visible");
}

void Runner::ExpectCaption(Check& c) {
    const std::string got = WindowText(Active());
    if (got != Arg(c.cmd, 2)) c.failure = "the active window is " + Quote(got);
}

// The line of the panel's list that the keyboard is on (and in sight).
void Runner::ExpectCaret(Check& c) {
    long want = 0;
    c.Number(2, want);
    const HWND list = PanelList();
    if (list == 0 || !c.failure.empty()) return;
    const LRESULT got = SendMessage(list, LB_GETCARETINDEX, 0, 0);
    if (got + 1 != want) c.failure = "the caret is on line " + std::to_string(got + 1);
}

// The keyboard focus is on the control.
void Runner::ExpectFocus(Check& c) {
    const HWND control = c.Control(2);
    if (control != 0 && c.failure.empty() && GetFocus() != control) {
        const HWND focus = GetFocus();
        c.failure = focus == 0 ? std::string("nothing has the focus")
                               : "the focus is on " + Quote(WindowText(focus)) + " (id " +
                                     std::to_string(GetDlgCtrlID(focus)) + ")";
    }
}

// "sel": the program's selection table; "selected": what the list shows.
void Runner::ExpectSelection(Check& c) {
    std::vector<int> want;
    // With no numbers given, want stays empty, and the check holds when nothing is selected.
    ParseLineNumbers(c.cmd, 2, want, c.failure);
    std::vector<int> got;
    if (c.what == "sel") {
        // The table's count is held between 0 and the table's size, so a count out of range cannot
        // carry the copy beyond the table.
        got.assign(nSel.begin(), nSel.begin() + std::clamp(nbSel, 0, static_cast<int>(nSel.size())));
    } else if (const HWND list = PanelList(); list != 0) {
        got = core::ListSelection(list);
    }
    // The order counts, not just the set: a table holding 4 2 does not match "expect sel 3 5",
    // which wants 2 4.
    if (c.failure.empty() && got != want)
        c.failure = (c.what == "sel" ? "the selection table holds " : "the list shows selected ") + NumberList(got);
}

void Runner::ExpectExec(Check& c) {
    const auto& execs = headless::Execs();
    // Looks at the last program started; ExpectExecs counts them. The command line is compared
    // without the work directory, so the script can name files relative to it.
    if (execs.empty()) c.failure = "no program was started";
    else if (Relative(execs.back().commandLine) != Arg(c.cmd, 2))
        c.failure = "the last program started was " + Quote(Relative(execs.back().commandLine));
}

void Runner::ExpectExecs(Check& c) {
    long n = 0;
    c.Number(2, n);
    if (c.failure.empty() && static_cast<long>(headless::Execs().size()) != n) {
        c.failure = std::to_string(headless::Execs().size()) + " programs were started";
        for (const auto& e : headless::Execs()) c.failure += "\n    " + Quote(Relative(e.commandLine));
    }
}

void Runner::ExpectFile(Check& c) {
    const Command& cmd = c.cmd;
    const std::string path = WorkPath(Arg(cmd, 2));
    // With --from this first takes the option word itself, which the file's content then replaces.
    // An inline text has its placeholders replaced; a body and a --from file are compared as they
    // are, byte for byte.
    std::string want = cmd.hasBody ? cmd.body : Arg(cmd, 3);
    if (cmd.args.size() == 5 && cmd.args[3] == "--from" && !ReadWholeFile(ScriptPath(Arg(cmd, 4)), want))
        c.failure = "cannot read " + ScriptPath(Arg(cmd, 4));
    std::string got;
    if (!c.failure.empty()) {
    } else if (!ReadWholeFile(path, got)) {
        c.failure = "there is no file " + Arg(cmd, 2);
    } else if (got != want) {
        c.failure = Arg(cmd, 2) + " differs: " + FirstDifference(want, got);
    }
}

void Runner::ExpectNoFile(Check& c) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    if (::lstat(WorkPath(Arg(c.cmd, 2)).c_str(), &st) == 0) c.failure = Arg(c.cmd, 2) + " exists";
}

void Runner::ExpectMode(Check& c) {
    struct stat st {};
    const unsigned long want = std::strtoul(c.cmd.Arg(3).c_str(), nullptr, 8);
    if (::lstat(WorkPath(Arg(c.cmd, 2)).c_str(), &st) != 0) {
        c.failure = "there is no file " + Arg(c.cmd, 2);
    } else if ((st.st_mode & 07777) != want) {
        char got[16];
        std::snprintf(got, sizeof got, "%o", static_cast<unsigned>(st.st_mode & 07777));
        c.failure = Arg(c.cmd, 2) + " has the mode " + got;
    }
}

void Runner::ExpectIni(Check& c) {
    char value[1024] = {};
    // Given as the default, so that a missing key can be told from one with an empty value. The
    // leading control character keeps it apart from ordinary settings.
    const char* missing = "\x01(missing)";
    GetPrivateProfileString(Arg(c.cmd, 2).c_str(), Arg(c.cmd, 3).c_str(), missing, value, sizeof value,
                            kSettingsFileName);
    if (std::strcmp(value, missing) == 0) {
        // A missing key passes only when the script explicitly expects an empty text, as in:
        // expect ini SECTION KEY "". If the value is left out altogether, it fails.
        if (!Arg(c.cmd, 4).empty() || c.cmd.args.size() < 5) c.failure = "the settings file has no such key";
    } else if (value != Arg(c.cmd, 4)) {
        c.failure = "the setting is " + Quote(value);
    }
}

void Runner::ExpectExit(Check& c) {
    long n = 0;
    c.Number(2, n);
    if (!c.failure.empty()) {
    } else if (!ended_) {
        c.failure = running_ ? "the program is still running" : "the program did not end by itself";
    } else if (exitCode_ != n) {
        c.failure = "the program ended with " + std::to_string(exitCode_);
    }
}

void Runner::ExpectHelp(Check& c) {
    const auto calls = headless::HelpCalls();
    if (calls.empty()) c.failure = "no help was asked for";
    else if (calls.back() != Arg(c.cmd, 2)) c.failure = "the last help call was " + Quote(calls.back());
}

void Runner::ExpectBeeps(Check& c) {
    long n = 0;
    c.Number(2, n);
    if (c.failure.empty() && headless::Beeps() != n) c.failure = std::to_string(headless::Beeps()) + " beeps";
}

void Runner::ExpectNotices(Check& c) {
    long n = 0;
    c.Number(2, n);
    const std::size_t got = headless::Notices().size();
    if (c.failure.empty() && got != static_cast<std::size_t>(n)) c.failure = std::to_string(got) + " desktop notices";
}

// The last desktop notice: its summary, a line end, its body.
void Runner::ExpectNotice(Check& c) {
    const std::string want = Arg(c.cmd, 2);
    if (headless::Notices().empty()) c.failure = "no desktop notice came";
    else if (headless::Notices().back() != want) c.failure = "the last notice is " + Quote(headless::Notices().back());
}

// The icon the minimized main window paints, else the one it was given.
void Runner::ExpectIcon(Check& c) {
    long n = 0;
    c.Number(2, n);
    if (!c.failure.empty()) return;
    if (!IsIconic(hWndMain)) {
        c.failure = "the main window is not minimized";
        return;
    }
    // Paints the window now and keeps the last icon drawn, the one that would lie on top. If none
    // is painted, the icon of the window itself is used.
    const core::PaintResult painted = core::Paint(hWndMain);
    HICON shown = 0;
    for (const auto& op : painted.ops)
        if (op.op == core::PaintOp::Icon) shown = op.icon;
    if (shown == 0) {
        core::WindowView view;
        if (core::View(hWndMain, &view)) shown = view.icon;
    }
    const HICON want = LoadIcon(hInst, static_cast<int>(n));
    // The pictures are compared, not the handles, so the result does not depend on two loads of
    // one icon giving the same handle. On a mismatch the loop tries two known icons, so that the
    // report can name the one shown.
    if (core::IconXpm(shown) != core::IconXpm(want)) {
        c.failure = "the minimized window shows another icon";
        for (const int k : {IDI_MAILBOX, IDI_NEWMAIL})
            if (core::IconXpm(shown) == core::IconXpm(LoadIcon(hInst, k)))
                c.failure = "the minimized window shows icon " + std::to_string(k);
    }
}

void Runner::ExpectIconic(Check& c) {
    bool want = false;
    c.YesNo(2, want);
    if (c.failure.empty() && (IsIconic(hWndMain) != 0) != want)
        c.failure = std::string("the main window is ") + (want ? "not minimized" : "minimized");
}

void Runner::ExpectDialogs(Check& c) {
    long n = 0;
    c.Number(2, n);
    // The active window's caption goes into the message, to show which dialog is open when the
    // count is wrong.
    if (c.failure.empty() && headless::DialogDepth() != n)
        c.failure = std::to_string(headless::DialogDepth()) + " dialogs run (the active one is " +
                    Quote(WindowText(Active())) + ")";
}

void Runner::ExpectCursor(Check& c) {
    const std::string want = c.cmd.Arg(2);
    const HCURSOR wait = LoadCursor(0, IDC_WAIT);
    // "arrow" means just that the wait cursor is not shown; another shape passes as well, since
    // the comparison is with the wait cursor alone.
    const HCURSOR current = headless::CurrentCursor();
    if (want != "wait" && want != "arrow") c.failure = "expect cursor wait|arrow";
    else if ((current == wait) != (want == "wait"))
        c.failure = std::string("the cursor is ") + (current == wait ? "the wait cursor" : "not the wait cursor");
}

}  // namespace scenario
