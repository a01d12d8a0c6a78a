// The program's entry: choose the backend, make the instance, register the
// resources, tell whether another copy runs, and call the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/state.h"
#include "platform/headless.h"

namespace core {
bool HeadlessInstalled();  // headless/headless.cpp
}

using namespace core;

namespace core {
namespace {
std::string& DesktopEntrySlot() {
    static std::string name;
    return name;
}
}  // namespace
const std::string& DesktopEntry() { return DesktopEntrySlot(); }
}  // namespace core

namespace platform {

void SetDesktopEntry(LPCSTR entryName) { core::DesktopEntrySlot() = entryName ? entryName : ""; }

LPCSTR DisplayKind() { return core::CurrentBackend() ? core::CurrentBackend()->DisplayKind() : ""; }

int Run(int argc, char** argv, LPCSTR programName, RESOURCEPROC registerResources, WINMAINPROC winMain) {
    // The headless backend is a test's, installed before; a user's start
    // without a display ends in MakeQtBackend with a word why.
    bool qt = false;
    WatchEndSignals();
    if (!HeadlessInstalled()) {
        SetBackend(MakeQtBackend(argc, argv));
        qt = true;
    }
    State& s = S();
    s.programName = programName ? programName : "";
    HINSTANCE instance = NewHandle(std::make_unique<Object>(ObjType::Instance));
    if (registerResources) registerResources(instance);
    HINSTANCE previous = 0;
    if (qt && !B().ClaimFirstCopy(s.programName)) {
        previous = s.otherCopy = NewHandle(std::make_unique<Object>(ObjType::Instance));
        s.otherCopyWindow = NewHandle(std::make_unique<Object>(ObjType::OtherCopy));
    }
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    const int rc = winMain(instance, previous, commandLine.data(), SW_SHOWNORMAL);
    if (qt) SetBackend(nullptr);
    return rc;
}

}  // namespace platform

int GetInstanceData(HINSTANCE prevInstance, HWND* data, int count) {
    State& s = S();
    if (!prevInstance || prevInstance != s.otherCopy || !data || count <= 0) return 0;
    *data = s.otherCopyWindow;
    return count;
}
