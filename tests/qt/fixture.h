// What the Qt backend's tests share: the backend of the test process, the
// program's loop run until something happened, widgets by window handle,
// and window and dialog procedures that record what they receive.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "core/backend.h"
#include "platform/platform.h"
#include "qt/qtbackend.h"

namespace qttest {

constexpr HINSTANCE kInst = 0x7101;     // the tests' resources live under this instance
constexpr const char* kFrameClass = "QtTestFrame";
constexpr int kIconPlain = 1;           // icon resources
constexpr int kIconRed = 2;
constexpr int kFormDialog = 10;         // dialog resources (template_test.cpp)
constexpr int kPlainDialog = 11;
constexpr int kFrameMenu = 20;          // menu resource

qtui::QtBackend& Backend();

// Runs the program's loop (messages taken and dispatched, Qt's events
// handled while it waits) until `done` holds; false when it did not within
// the time.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 4000);
void RunFor(int ms);

template <class W = QWidget>
W* Widget(HWND window) {
    return qobject_cast<W*>(Backend().WidgetOf(window));
}

// Shows the window's top-level widget and waits until Qt made it active.
bool ShowActive(HWND window);

struct Note {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Note>& Notes();
// WM_COMMAND of controls as (id, notification code), in order.
std::vector<std::pair<int, int>> Commands();
int CountCommand(int id, int code);
std::vector<UINT> MessagesTo(HWND window);

// A test takes over messages of the frames and dialogs: return true (and
// set *result for frames) for a message it handled.
using Hook = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* result)>;
Hook& FrameHook();
Hook& DialogHook();
LRESULT FrameProc(HWND, UINT, WPARAM, LPARAM);
BOOL DialogProc(HWND, UINT, WPARAM, LPARAM);

HWND MakeFrame(DWORD style, int x, int y, int width, int height, HMENU menu = 0);

// Every test starts with no windows and an empty record, and ends with
// its windows destroyed.
class QtTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

std::vector<int> Selection(HWND dialog, int listId);

}  // namespace qttest

namespace qttest {

// Steps run from Qt's event loop while the program runs a modal loop
// (DialogBox, MessageBox); each returns true when it is done.  After the
// time is up the script gives up and calls `rescue` so the loop ends.
class Script {
public:
    using Step = std::function<bool()>;
    Script(std::vector<Step> steps, std::function<void()> rescue, int timeoutMs = 5000);
    ~Script();
    bool Finished() const { return next_ >= steps_.size(); }

private:
    void Tick();
    std::vector<Step> steps_;
    std::function<void()> rescue_;
    std::size_t next_ = 0;
    std::uint64_t until_;
    bool rescued_ = false;
    std::unique_ptr<QObject> timer_;
};

// A step that waits this long (from its first try) before it is done.
Script::Step Pause(int ms);

bool GotCommand(HWND to, int id);

}  // namespace qttest
