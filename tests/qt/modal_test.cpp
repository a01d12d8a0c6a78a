// Modal dialogs and message boxes: they block their owner, take Enter and
// Escape as the dialog's keys, and give the program the user's answer.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "fixture.h"

namespace qttest {

namespace {

// CreateWindow takes the id of a child control in its menu parameter, hence the cast in SetUp.
constexpr int kOwnerButton = 201;

class ModalTest : public QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        owner = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 400, 300);
        button = CreateWindow("BUTTON", "Owner's", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 120, 30, owner,
                              static_cast<HMENU>(kOwnerButton), kInst, nullptr);
        ASSERT_TRUE(ShowActive(owner));
        // The dialog ends with the command it was given.
        DialogHook() = [this](HWND h, UINT msg, WPARAM w, LPARAM, LRESULT*) {
            // DialogBox returns only once the dialog has ended, so its first message is where the
            // test gets hold of the handle.
            if (msg == WM_INITDIALOG) dialog = h;
            // The command id becomes the result of DialogBox, which is how a test sees which
            // button was taken.
            if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) EndDialog(h, LOWORD(w));
            return false;
        };
    }

    // False while no handle is known yet, and until Qt itself treats the dialog as the active
    // modal window. Scripts wait on this first, so their input does not arrive too early.
    bool DialogUp() const {
        QWidget* widget = dialog ? Widget(dialog) : nullptr;
        return widget && widget->isVisible() && QApplication::activeModalWidget() == widget;
    }
    // The way out for a script that gets stuck: it ends the dialog, so that DialogBox returns. No
    // test expects -2, so the test still fails.
    void Rescue() {
        if (IsWindow(dialog)) EndDialog(dialog, -2);
    }

    HWND owner = 0;
    HWND button = 0;
    // Keeps the handle after the dialog has ended, which is why Rescue asks IsWindow first.
    HWND dialog = 0;
};

}  // namespace

TEST_F(ModalTest, ModalDialogBlocksItsOwnerUntilItEnds) {
    // The script has to be set up before DialogBox, which blocks this function until the dialog
    // ends. The steps run from the dialog's own loop; one that returns false is tried again.
    Script script(
        {
            [this] { return DialogUp(); },
            [this] {
                EXPECT_EQ(Widget(dialog)->windowModality(), Qt::WindowModal);
                EXPECT_EQ(Widget(dialog)->parentWidget(), Widget(owner));
                EXPECT_TRUE(Widget(button)->isEnabled()) << "the owner keeps its look";
                // The button is still enabled, so only the modality can stop this click. The pause
                // after it gives a click that got through time to be reported before the dialog
                // ends.
                QTest::mouseClick(Widget(button), Qt::LeftButton);
                return true;
            },
            Pause(150),
            [this] {
                QTest::mouseClick(Widget(GetDlgItem(dialog, IDOK)), Qt::LeftButton);
                return true;
            },
        },
        [this] { Rescue(); });
    EXPECT_EQ(DialogBox(kInst, kPlainDialog, owner, DialogProc), IDOK);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(CountCommand(kOwnerButton, BN_CLICKED), 0) << "the click on the owner was blocked";

    ASSERT_TRUE(ShowActive(owner));
    // The same click now counts, which shows that the zero above came from the blocking and not
    // from a button that never reports.
    QTest::mouseClick(Widget(button), Qt::LeftButton);
    EXPECT_TRUE(RunUntil([] { return CountCommand(kOwnerButton, BN_CLICKED) == 1; })) << "and the owner works again";
}

TEST_F(ModalTest, EnterAndEscapeAreTheDialogsKeys) {
    // In the last row the focus is on Cancel, so Enter must give IDCANCEL although OK is the
    // default button. Key_Return is the main key and Key_Enter the keypad's, so both are covered.
    struct Case {
        const char* what;
        int focusId;  // 0: the focus the dialog gives
        Qt::Key key;
        int result;
    } const cases[] = {
        {"Enter presses the default button", 0, Qt::Key_Return, IDOK},
        {"Escape cancels", 0, Qt::Key_Escape, IDCANCEL},
        {"Enter presses the focused button", IDCANCEL, Qt::Key_Enter, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the dialog of the case before, so DialogUp stays false until the new one has
        // sent WM_INITDIALOG.
        dialog = 0;
        Script script(
            {
                [this] { return DialogUp(); },
                [this, &c] {
                    if (!c.focusId) return true;
                    // Tab to the button, as the user would, and wait for the core to follow.
                    QWidget* target = Widget(GetDlgItem(dialog, c.focusId));
                    if (QApplication::focusWidget() != target) {
                        // One Tab for each try: returning false runs the step again, until the
                        // focus has reached the button.
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                        return false;
                    }
                    // Qt's focus can be ahead of the core's. Enter sent before the core has
                    // followed could still press the default button.
                    return GetFocus() == GetDlgItem(dialog, c.focusId);
                },
                [this, &c] {
                    // With no focused widget the key goes to the dialog itself, so the step never
                    // sends to a null widget.
                    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Widget(dialog);
                    QTest::keyClick(target, c.key);
                    return true;
                },
            },
            [this] { Rescue(); });
        EXPECT_EQ(DialogBox(kInst, kPlainDialog, owner, DialogProc), c.result);
    }
}

TEST_F(ModalTest, DialogClosedFromItsFrameIsCancelled) {
    Script script(
        {
            [this] { return DialogUp(); },
            [this] {
                Widget(dialog)->close();  // the window manager's close button
                return true;
            },
        },
        [this] { Rescue(); });
    // A close that led nowhere would be ended by Rescue with -2, so it cannot pass for a cancel.
    EXPECT_EQ(DialogBox(kInst, kPlainDialog, owner, DialogProc), IDCANCEL);
}

TEST_F(ModalTest, MessageBoxesShowTheirIconButtonsAndCaption) {
    using B = QMessageBox::StandardButton;
    // Both a null and an empty caption give the title "Error". Escape answers with Cancel where
    // there is one and with OK where that is the only button; Return takes Yes in a Yes/No box.
    struct Case {
        UINT flags;
        const char* caption;
        QString title;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        std::function<void(QMessageBox*)> answer;
        int result;
    } const cases[] = {
        {MB_OK | MB_ICONEXCLAMATION, nullptr, "Error", QMessageBox::Warning, B::Ok,
         [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, IDOK},
        {MB_YESNOCANCEL | MB_ICONQUESTION, "Save Mailbox", "Save Mailbox", QMessageBox::Question,
         B::Yes | B::No | B::Cancel, [](QMessageBox* box) { box->button(B::No)->click(); }, IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION, "Save Mailbox", "Save Mailbox", QMessageBox::Question,
         B::Yes | B::No | B::Cancel, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, "New Mail", "New Mail", QMessageBox::Question, B::Yes | B::No,
         [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, IDYES},
        {MB_OKCANCEL | MB_ICONSTOP, "", "Error", QMessageBox::Critical, B::Ok | B::Cancel,
         [](QMessageBox* box) { QTest::mouseClick(box->button(B::Cancel), Qt::LeftButton); }, IDCANCEL},
        {MB_OK | MB_ICONINFORMATION, "Sorry!", "Sorry!", QMessageBox::Information, B::Ok,
         [](QMessageBox* box) { box->button(B::Ok)->click(); }, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " " + std::to_string(c.result));
        // Filled in by the first step and used by the second. It stays null if no box came up,
        // which the rescue checks.
        QMessageBox* box = nullptr;
        Script script(
            {
                [&box] {
                    // The cast gives null for any other modal widget, so the step goes on waiting
                    // until a message box is the active one.
                    box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    return box && box->isVisible();
                },
                [&] {
                    EXPECT_EQ(box->windowTitle(), c.title);
                    EXPECT_EQ(box->icon(), c.icon);
                    EXPECT_EQ(box->standardButtons(), c.buttons);
                    EXPECT_EQ(box->text(), "Text with <no markup>\nand two lines");
                    EXPECT_EQ(box->parentWidget(), Widget(owner));
                    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
                    // Last in the step, because the answer ends the box and the checks above need
                    // it open.
                    c.answer(box);
                    return true;
                },
            },
            [&box] {
                if (box) box->done(0);
            });
        EXPECT_EQ(MessageBox(owner, "Text with <no markup>\nand two lines", c.caption, c.flags), c.result);
    }
}

}  // namespace qttest
