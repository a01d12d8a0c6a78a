// Windows that hold others: the top-level frame with its menu bar, the
// top-level dialog, and a child pane (a child dialog such as the panel).
#pragma once

#include <QDialog>
#include <QFrame>
#include <QWidget>

#include "qt/qthost.h"

class QMenuBar;

namespace qtui {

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

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Arrange();

    HWND window_;
    Host& host_;
    QMenuBar* menuBar_;
    QWidget* client_;
    int menuHeight_ = 0;
};

class DialogWindow : public QDialog {
    Q_OBJECT
public:
    DialogWindow(HWND window, Host& host, QWidget* owner);

    // Ending a dialog is the program's affair (EndDialog), not Qt's.
    void done(int) override {}
    void reject() override {}
    void accept() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    HWND window_;
    Host& host_;
};

class ChildPane : public QFrame {
    Q_OBJECT
public:
    ChildPane(DWORD style, QWidget* parent);
};

}  // namespace qtui
