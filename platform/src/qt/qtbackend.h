// The Qt backend: a widget for each window of the core, kept in step with
// it, and the user's actions queued as input for the core.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QMargins>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "core/backend.h"
#include "qt/qtfit.h"
#include "qt/qthost.h"

class QApplication;
class QSessionManager;
class QSocketNotifier;

namespace qtui {

class CopyServer;
class Notifier;
class HelpWindow;
class MenuBarSync;

class QtBackend : public QObject, public core::Backend, public Host {
    Q_OBJECT
public:
    QtBackend(int& argc, char** argv);
    ~QtBackend() override;

    void Created(HWND window) override;
    void Destroyed(HWND window) override;
    void Changed(HWND window, unsigned changes) override;
    void ListChanged(HWND list, const core::ListChange& change) override;
    void ModalStarted(HWND dialog, HWND owner) override;
    void ModalEnded(HWND dialog) override;
    bool WaitForInput(std::uint64_t deadlineMs) override;
    std::uint64_t NowMs() override;
    int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) override;
    void Beep() override;
    void CursorChanged(HCURSOR shown, bool wait) override;
    bool WinHelp(HWND window, const std::string& file, UINT command, const std::string& key) override;
    UINT Exec(const std::string& commandLine, const std::vector<std::string>& argv, int cmdShow) override;
    void Yield() override;
    void ScreenSize(int* width, int* height) override;
    void DialogBaseUnits(const std::string& face, int pointSize, int* charWidth, int* charHeight) override;
    void FrameMetrics(DWORD style, bool hasMenu, int* left, int* top, int* right, int* bottom) override;
    const char* DisplayKind() override { return displayKind_.c_str(); }
    bool ClaimFirstCopy(const std::string& programName) override;
    bool AskFirstCopyToShow(const std::string& programName) override;
    void AnsweredOtherCopy(const std::string& token) override;
    bool Notify(HWND owner, const std::string& summary, const std::string& body) override;
    QWidget* BoxOwnerFallback() const;
    bool HandFirstCopy(const std::string& programName, ULONG_PTR tag, const std::string& bytes) override;

    void Queue(core::Input input) override;

    // The display connection is gone and the process is about to end: says
    // so on stderr and takes away what a later copy would trip over.
    void DisplayLost();
    // The desktop session ends (the session manager's commit-data request):
    // the program is asked, as File > Exit asks, when `interactive` (the
    // session manager allows questions) and it waits for input; in the
    // middle of a step it cannot be asked, and the session goes on, or,
    // without questions, ends once the step is over.  True when the program
    // ends with the session.
    bool SessionEnds(bool interactive);
    const core::PaintResult& PaintOf(HWND window) override;

    // The widget that shows a window (tests look at it); null when none.
    QWidget* WidgetOf(HWND window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown {
        core::Kind kind = core::Kind::Frame;
        DWORD style = 0;
        bool topLevel = false;
        bool enabled = true;  // top-level windows: whether input reaches it
        QPointer<QWidget> widget;
        QPointer<QWidget> client;  // where its children go
        MenuBarSync* menu = nullptr;
        core::PaintResult paint;  // the last one the program gave
        unsigned pending = 0;     // changes not shown yet (ApplyPending)
    };

    QWidget* Make(const core::WindowView& view, QWidget* parent);
    QWidget* MakeButton(const core::WindowView& view, QWidget* parent);
    QWidget* MakeStatic(const core::WindowView& view, QWidget* parent);
    void Apply(HWND window, unsigned changes);
    void ApplyStyle(Shown& shown, const core::WindowView& view);
    void ApplyText(Shown& shown, const core::WindowView& view);
    void ApplyFont(Shown& shown, const core::WindowView& view);
    void ApplyGeometry(HWND window, Shown& shown, const core::WindowView& view);
    void ApplyVisible(HWND window, Shown& shown, const core::WindowView& view);
    void ApplyFocus(Shown& shown, const core::WindowView& view);
    void ApplyMenu(HWND window, Shown& shown, const core::WindowView& view);
    void ApplyIcon(Shown& shown, const core::WindowView& view);
    void ApplyActive(Shown& shown);
    void LinkLabel(HWND window, const core::WindowView& view);
    void FitText(HWND window, Shown& shown, const core::WindowView& view);
    void FitLabel(HWND window, QWidget* label, const core::WindowView& view);
    QRect ChildBox(const core::WindowView& view) const;
    RowRoom RoomOnRow(HWND window, const core::WindowView& view, const QRect& box) const;

    // Work left for the event loop: changes to show, lists to bring up to
    // date, windows to show once placed.
    void Flush();
    void ApplyPending();
    void ShowPending();
    void EndStartupWhenShown();
    void Show(HWND window, Shown& shown);

    QPoint DialogClientPlacement(const core::WindowView& view);
    QPoint ClientOrigin(HWND parent) const;
    HWND TopLevelOf(HWND window) const;
    QWidget* TopWidgetOf(HWND window) const;
    QFont FontFor(HFONT font) const;
    void PlaceBeside(QWidget* window, const QWidget* beside) const;
    QFont DialogFont(const std::string& face, int pointSize) const;

    bool InputBlocked(QObject* target) const;
    bool FilterKey(QObject* target, QKeyEvent* event);
    void FocusArrived(QObject* target, Qt::FocusReason reason);
    void KeepModalActive(QObject* target);
    void MeasureFrame(QObject* target);
    void CommitData(QSessionManager& manager);
    void EndSignalArrived();

    std::unique_ptr<QApplication> app_;
    std::map<HWND, Shown> shown_;
    std::vector<HWND> pending_;  // windows with changes to show, in the order they came
    std::set<HWND> dirtyLists_;
    std::unique_ptr<HelpWindow> help_;
    std::unique_ptr<CopyServer> copies_;
    std::unique_ptr<Notifier> notifier_;  // made on the first notice  // the first copy's, once claimed
    std::string programName_;
    std::string displayKind_;
    std::string startupToEnd_;  // X11: a later start's id, ended once its activation is applied
    std::uint64_t startupUntil_ = 0;  // while its window is not on the screen: how long it waits (0: not)
    static constexpr std::uint64_t kStartupWaitMs = 1000;
    std::uint64_t startNs_ = 0;
    QMargins wmFrame_;       // what the window manager puts round a window, as last seen
    int menuHeight_ = 0;
    int yielding_ = 0;
    std::uint64_t lastYieldNs_ = 0;  // when a yield last let the display breathe
    HWND painting_ = 0;
    bool waitCursor_ = false;
    int waiting_ = 0;                   // inside WaitForInput: the program may be asked
    QPointer<QMessageBox> box_;         // the message box being answered, if any
    std::unique_ptr<QSocketNotifier> endSignal_;  // SIGTERM or SIGHUP came
};

}  // namespace qtui
