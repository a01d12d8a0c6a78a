// Runs one parsed scenario against the real program on the headless
// backend, in the current process (the caller forks one process a scenario
// so that the program's globals start fresh).
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "script.h"

namespace scenario {

struct Place {
    std::string name;       // the scenario's name in reports
    std::string scriptDir;  // where its file lies: "--from" paths start here
    std::string workDir;    // the fresh directory: settings, TEMP, working directory
};

class Runner {
public:
    Runner(Place place, std::vector<Command> commands, std::FILE* report);
    // Runs every command; true when no expectation failed.
    bool Run();

private:
    enum class Step { Next, Acted, Stop };

    void IdleHook();
    Step Execute(const Command&);
    Step Dispatch(const Command&);
    void Fail(const Command&, const std::string& what);
    void Fail(int line, const std::string& what);

    // setting up
    Step FileCommand(const Command&, bool append);
    Step Remove(const Command&);
    Step MakeDirectory(const Command&);
    Step ChangeMode(const Command&);
    Step Symlink(const Command&);
    Step Ini(const Command&);
    Step Env(const Command&);
    Step Unset(const Command&);
    Step Start(const Command&);
    Step LaterCopy(const Command&);
    Step User(const Command&);
    // what the user does
    Step Select(const Command&);
    Step DoubleClick(const Command&);
    Step Press(const Command&);
    Step Type(const Command&);
    Step Focus(const Command&);
    Step Menu(const Command&);
    Step Sys(const Command&);
    Step Session(const Command&);
    Step Signal(const Command&);
    Step Key(const Command&);
    Step Answer(const Command&);
    Step Tick(const Command&);
    Step Sleep(const Command&);
    Step Choose(const Command&);
    Step Exec(const Command&);
    Step Wait(const Command&);
    // expectations: Expect finds the check of its kind in a table
    struct Check;
    Step Expect(const Command&);
    void ExpectBox(Check&);
    void ExpectNoBox(Check&);
    void ExpectLine(Check&);
    void ExpectMarks(Check&);
    void ExpectLines(Check&);
    void ExpectText(Check&);
    void ExpectEnabled(Check&);
    void ExpectChecked(Check&);
    void ExpectVisible(Check&);
    void ExpectCaption(Check&);
    void ExpectSelection(Check&);
    void ExpectCaret(Check&);
    void ExpectFocus(Check&);
    void ExpectExec(Check&);
    void ExpectExecs(Check&);
    void ExpectFile(Check&);
    void ExpectNoFile(Check&);
    void ExpectMode(Check&);
    void ExpectIni(Check&);
    void ExpectExit(Check&);
    void ExpectHelp(Check&);
    void ExpectBeeps(Check&);
    void ExpectNotices(Check&);
    void ExpectNotice(Check&);
    void ExpectIcon(Check&);
    void ExpectIconic(Check&);
    void ExpectDialogs(Check&);
    void ExpectCursor(Check&);
    bool ApplyPendingChoice();

    // helpers
    std::string Arg(const Command&, std::size_t i) const;  // with ${DIR} and ${SCENARIO} expanded
    std::string WorkPath(const std::string& path) const;
    std::string ScriptPath(const std::string& path) const;
    std::string Relative(const std::string& text) const;  // work-directory paths made relative
    bool Running(const Command&);

    Place place_;
    std::vector<Command> commands_;
    std::FILE* report_;
    std::size_t pc_ = 0;
    int failures_ = 0;
    int lastLine_ = 0;
    bool started_ = false;
    bool running_ = false;
    bool ended_ = false;
    bool exhausted_ = false;
    bool aborted_ = false;
    int exitCode_ = 0;
    std::size_t boxMark_ = 0;    // boxes seen by the last "expect box" or "expect nobox"
    std::size_t noBoxMark_ = 0;  // boxes at the last expectation of any kind
    std::deque<std::pair<int, std::string>> choices_;  // (line, path or "" for cancel)
};

}  // namespace scenario
