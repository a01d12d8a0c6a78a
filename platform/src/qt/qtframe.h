// Windows that hold others: the top-level frame with its menu bar, the
// top-level dialog, and a child pane (a child dialog such as the panel).
#pragma once

#include <chrono>
#include <deque>

#include <QDialog>
#include <QFrame>
#include <QWidget>

#include "qt/qthost.h"

class QMenuBar;

namespace qtui {

// The window states we asked Qt for.  The platform reports each back, some
// time later and perhaps after we asked for the next one; such an echo is
// not the user's doing.
class StateEchoes {
public:
    void Expect(bool minimized);
    // True when this state change is the echo of one we asked for.
    bool Echo(bool minimized);

private:
    using Clock = std::chrono::steady_clock;
    std::deque<std::pair<bool, Clock::time_point>> expected_;
};

// Minimizes or restores a top-level window of ours, its echo expected.
void ShowMinimized(QWidget* window, bool minimized);

// A dialog or a box is ended, not put away.  Under Wayland Qt draws their
// title bars itself, with minimize and maximize whatever the window's
// flags say, and a window minimized there is hidden by the compositor
// until it is shown again as a new window (Qt's window never says it is
// minimized: the protocol does not tell).  So the window is hidden as soon
// as it asks to be minimized, and shown again: a dialog by the backend's
// next turn (ShowPending), a box by its own loop, told by `putBack`, which
// must outlive the window.  Does nothing off Wayland.
void ShowAgainWhenMinimized(QWidget* window, bool* putBack = nullptr);

// Closing from the frame, minimizing and restoring are the user's commands
// to the program (WM_SYSCOMMAND): Qt is not let to act on them itself.
void ReportWindowState(Host& host, HWND window, bool minimized);

class FrameWindow : public QWidget {
    Q_OBJECT
public:
    FrameWindow(HWND window, Host& host);

    QWidget* Client() const { return client_; }
    QMenuBar* MenuBar() const { return menuBar_; }
    // The height the menu bar takes, 0 for a frame without a menu.
    void SetMenuHeight(int height);
    int MenuHeight() const { return menuHeight_; }
    StateEchoes& Echoes() { return echoes_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Arrange();
    // Where the window is now goes to the core once a turn of the loop
    // (Input::Placed): the user's drags, maximizing, the window manager's
    // placing.  The core ignores what it knows already.
    void ReportPlace();

    HWND window_;
    Host& host_;
    QMenuBar* menuBar_;
    QWidget* client_;
    int menuHeight_ = 0;
    bool placeReport_ = false;
    StateEchoes echoes_;
};

class DialogWindow : public QDialog {
    Q_OBJECT
public:
    DialogWindow(HWND window, Host& host, QWidget* owner);

    // Ending a dialog is the program's affair (EndDialog), not Qt's.
    void done(int) override {}
    void reject() override {}
    void accept() override {}
    StateEchoes& Echoes() { return echoes_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    HWND window_;
    Host& host_;
    StateEchoes echoes_;
    bool watched_ = false;
};

class ChildPane : public QFrame {
    Q_OBJECT
public:
    ChildPane(DWORD style, QWidget* parent);
};

}  // namespace qtui
