// A message box that comes while one of the program's modal dialogs is
// open is answered like any other: by a click on its buttons, by Enter, by
// Escape and by Alt+F4, whether the box belongs to the dialog or to the
// window that the dialog disabled (the new-mail question over the compose
// dialog).  And while it is up, the dialog under it takes nothing.
#include <algorithm>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "core/state.h"
#include "filsel.h"
#include "fixture.h"
#include "resources/resources.h"
#include "shell/globals.h"

namespace qttest {

namespace {

constexpr HINSTANCE kProgramInst = 0x7103;
constexpr UINT kShowBox = WM_USER + 40;

void RegisterProgram() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterResources(kProgramInst);
    RegisterDialogResource(kProgramInst, kOpenBox, &OpenBoxTemplate());
}

using Button = QMessageBox::StandardButton;

// Every kind of box the program shows.
struct Box {
    const char* name;
    UINT flags;
};
const Box kBoxes[] = {
    {"warning", MB_OK | MB_ICONEXCLAMATION},
    {"stop", MB_OK | MB_ICONSTOP},
    {"yes/no warning", MB_YESNO | MB_ICONEXCLAMATION},
    {"yes/no question", MB_YESNO | MB_ICONQUESTION},
    {"yes/no/cancel question", MB_YESNOCANCEL | MB_ICONQUESTION},
};

// How the user answers, and what the program is told.
// EnterAfterClick: a click on the main window first (without a window
// manager it becomes the active window), then Enter where the keyboard is.
enum class Answer { ClickLast, Enter, Escape, AltF4, EnterAfterClick };

int Expected(UINT flags, Answer answer) {
    const UINT type = flags & MB_TYPEMASK;
    const int first = type == MB_OK ? IDOK : IDYES;
    const int last = type == MB_OK ? IDOK : type == MB_YESNO ? IDNO : IDCANCEL;
    switch (answer) {
        case Answer::Enter:
        case Answer::EnterAfterClick: return first;
        case Answer::ClickLast:
        case Answer::Escape:
        case Answer::AltF4: return last;
    }
    return 0;
}

void Give(QMessageBox* box, Answer answer) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != box) focus = box;
    switch (answer) {
        case Answer::ClickLast: {
            const QMessageBox::StandardButtons all = box->standardButtons();
            const Button last = all & Button::Cancel ? Button::Cancel : all & Button::No ? Button::No : Button::Ok;
            QTest::mouseClick(box->button(last), Qt::LeftButton);
            break;
        }
        case Answer::Enter: QTest::keyClick(focus, Qt::Key_Return); break;
        case Answer::Escape: QTest::keyClick(focus, Qt::Key_Escape); break;
        case Answer::AltF4: QTest::keyClick(focus, Qt::Key_F4, Qt::AltModifier); break;
        case Answer::EnterAfterClick: break;  // BoxOver clicks first
    }
}

struct Dialog {
    const char* name;
    int id;  // 0: the file-selection box
};
const Dialog kDialogs[] = {
    {"about", IDD_ABOUT},   {"user", IDD_USER},       {"mail options", IDD_MAILOPTS},
    {"select user", IDD_SELECTUSER}, {"compose", IDD_COMPOSE}, {"system", IDD_SYSTEM},
    {"include", IDD_INCLUDE}, {"open", 0},
};

class BoxOverDialogTest : public QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        RegisterProgram();
        main = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 640, 480);
        ASSERT_TRUE(ShowActive(main));
    }

    // Runs the dialog; once it is up, the box is shown over it, owned by
    // the dialog or by the main window; the answer ends the dialog.
    // `noOwner`: the box names no owner at all.
    int BoxOver(const Dialog& d, UINT flags, bool ownedByDialog, Answer answer, bool noOwner = false) {
        int got = 0;
        dialog = 0;
        DialogHook() = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
            if (msg == WM_INITDIALOG) {
                dialog = h;
                PostMessage(h, kShowBox, 0, 0);
            }
            if (msg == kShowBox) {
                got = MessageBox(noOwner ? 0 : ownedByDialog ? h : main, "Could not open include file.", "Include", flags);
                EndDialog(h, IDOK);
                return true;
            }
            return false;
        };
        QMessageBox* box = nullptr;
        bool dialogTookClick = false;
        std::vector<Script::Step> steps{
                [&box, this] {
                    box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (!box || !box->isVisible() || QApplication::activeWindow() != box) return false;
                    boxOver = box->parentWidget() ? box->parentWidget()->window() : nullptr;
                    dialogWindow = Widget(dialog) ? Widget(dialog)->window() : nullptr;
                    // Neither is put away on its own: a close button, no minimize or maximize.
                    const Qt::WindowFlags putAway = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
                    EXPECT_FALSE(box->windowFlags() & putAway) << "the box";
                    EXPECT_TRUE(box->windowFlags() & Qt::WindowCloseButtonHint) << "the box";
                    if (QWidget* under = Widget(dialog)) EXPECT_FALSE(under->window()->windowFlags() & putAway) << "the dialog";
                    return true;
                },
                [&] {
                    // A click on the dialog under the box does nothing.
                    const std::vector<HWND> controls = core::Children(dialog);
                    for (HWND control : controls) {
                        if (auto* push = Widget<QPushButton>(control); push && push->isVisible()) {
                            // Through the window, as the display delivers it.
                            QWidget* top = push->window();
                            QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                                              push->mapTo(top, push->rect().center()));
                            QCoreApplication::processEvents();
                            // Only a click counts: the display may queue other
                            // input meanwhile (a window placed where it opened).
                            const auto& queued = core::S().input;
                            dialogTookClick = std::any_of(queued.begin(), queued.end(), [](const core::Input& in) {
                                return in.type == core::Input::Click;
                            });
                            break;
                        }
                    }
                    if (answer != Answer::EnterAfterClick) {
                        Give(box, answer);
                        return true;
                    }
                    // As the display does on a click with no window manager.
                    QWindow* under = Widget(main)->window()->windowHandle();
                    under->requestActivate();
                    QTest::mouseClick(under, Qt::LeftButton, {}, QPoint(100, 100));
                    return true;
                },
        };
        if (answer == Answer::EnterAfterClick) {
            steps.push_back(Pause(200));
            steps.push_back([] {
                QWindow* keys = QGuiApplication::focusWindow();  // where the display sends the keys
                EXPECT_TRUE(keys);
                if (keys) QTest::keyClick(keys, Qt::Key_Return);
                return true;
            });
        }
        Script script(
            std::move(steps),
            [&] {
                if (box) box->done(0);
                if (IsWindow(dialog)) EndDialog(dialog, -2);
            });
        const int ended = d.id ? DialogBox(kProgramInst, d.id, main, DialogProc)
                               : DialogBox(kProgramInst, kOpenBox, main, DialogProc);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(ended, IDOK) << "the dialog ended after the box";
        EXPECT_FALSE(dialogTookClick) << "the dialog took a click while the box was up";
        return got;
    }

    HWND main = 0;
    HWND dialog = 0;
    QWidget* boxOver = nullptr;       // the window the box was put over
    QWidget* dialogWindow = nullptr;  // and the dialog's, while it ran
};

}  // namespace

TEST_F(BoxOverDialogTest, EveryBoxOverEveryDialogIsAnswered) {
    struct Way {
        const char* name;
        Answer answer;
    } const ways[] = {{"click", Answer::ClickLast}, {"Enter", Answer::Enter}};
    for (const Dialog& d : kDialogs) {
        for (const Box& b : kBoxes) {
            for (const Way& w : ways) {
                for (const bool ownedByDialog : {true, false}) {
                    SCOPED_TRACE(std::string(b.name) + " over " + d.name + " (owned by the " +
                                 (ownedByDialog ? "dialog" : "main window") + "), answered by " + w.name);
                    EXPECT_EQ(BoxOver(d, b.flags, ownedByDialog, w.answer), Expected(b.flags, w.answer));
                    if (HasFailure()) return;  // one wedged box is enough to see
                }
            }
        }
    }
}

// A box opens over the window it answers, so that a window manager places
// it there: its owner's, and with no owner the dialog that runs.
TEST_F(BoxOverDialogTest, ABoxOpensOverTheWindowItAnswers) {
    const Dialog& compose = kDialogs[4];
    for (const int owner : {0, 1, 2}) {  // none, the dialog, the main window
        SCOPED_TRACE(owner == 0 ? "no owner" : owner == 1 ? "the dialog's" : "the main window's");
        EXPECT_EQ(BoxOver(compose, MB_OK | MB_ICONEXCLAMATION, owner == 1, Answer::Enter, owner == 0), IDOK);
        ASSERT_TRUE(boxOver);
        EXPECT_EQ(boxOver, owner == 2 ? Widget(main)->window() : dialogWindow);
    }
}

// Escape and Alt+F4 take the box's way out, over the dialogs where the
// program's boxes come (compose and include), with or without a window
// manager.
TEST_F(BoxOverDialogTest, EscapeAndAltF4CloseABoxOverADialog) {
    for (const Dialog& d : {kDialogs[4], kDialogs[6]}) {
        for (const Box& b : kBoxes) {
            for (const Answer answer : {Answer::Escape, Answer::AltF4}) {
                SCOPED_TRACE(std::string(b.name) + " over " + d.name +
                             (answer == Answer::Escape ? ", Escape" : ", Alt+F4"));
                EXPECT_EQ(BoxOver(d, b.flags, false, answer), Expected(b.flags, answer));
                if (HasFailure()) return;
            }
        }
    }
}

// A click on the main window while a box is up, with no window manager to
// keep the box in front: the keyboard stays with the box, and Enter
// answers it.
TEST_F(BoxOverDialogTest, AClickOnTheMainWindowLeavesTheKeysWithTheBox) {
    for (const Dialog& d : {kDialogs[0], kDialogs[4]}) {
        for (const bool ownedByDialog : {true, false}) {
            SCOPED_TRACE(std::string("box over ") + d.name + (ownedByDialog ? ", the dialog's" : ", the main window's"));
            EXPECT_EQ(BoxOver(d, MB_YESNO | MB_ICONQUESTION, ownedByDialog, Answer::EnterAfterClick), IDYES);
            if (HasFailure()) return;
        }
    }
}

}  // namespace qttest

namespace qttest {

// A box the program opens once the end is queued (SIGTERM just after the
// start, before the program reached its loop) is not shown: nobody is
// there to answer it, and the end would wait behind it for ever.  It is
// answered as Escape answers it.
TEST_F(QtTest, ABoxAfterTheEndWasQueuedIsAnsweredAsEscapeWould) {
    HWND main = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 640, 480);
    ASSERT_TRUE(ShowActive(main));
    const struct {
        UINT flags;
        int answer;
    } cases[] = {{MB_OK | MB_ICONEXCLAMATION, IDOK}, {MB_YESNO | MB_ICONQUESTION, IDNO},
                 {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL}};
    for (const auto& c : cases) {
        core::Input end{core::Input::EndSession};
        core::QueueInput(std::move(end));
        bool shown = false;
        Script answer({[&] {
                          for (QWidget* w : QApplication::topLevelWidgets()) {
                              auto* box = qobject_cast<QMessageBox*>(w);
                              if (!box || !box->isVisible()) continue;
                              shown = true;
                              box->reject();
                              return true;
                          }
                          return false;
                      }},
                      [] {}, 2000);
        EXPECT_EQ(MessageBox(main, "The mailbox was not changed.", "Error", c.flags), c.answer);
        EXPECT_FALSE(shown) << "the box was shown";
        core::S().input.clear();
    }
}

}  // namespace qttest
