// The main window on the Qt backend (offscreen): the panel lists a small
// mailbox, its counters and status fields show, the marks made through the
// panel's buttons reach the list view, and a PNG of the window is kept.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <QLabel>
#include <QAbstractItemView>
#include <QMenuBar>
#include <QMessageBox>
#include <QSessionManager>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "qt/qtbackend.h"
#include "resources/resources.h"
#include "shell/globals.h"

namespace fs = std::filesystem;

namespace {

// Runs the whole program inside the test process on Qt's offscreen platform and works its real
// widgets with mouse clicks and key presses. RunProgram passes a list of steps to a timer that is
// started just before the program's own main function. Each tick calls the front step, which
// returns false until the state it waits for is there, then acts and lets the next one follow, so
// the order of the steps is the order of a user's actions. The fixture keeps the mailbox, settings
// and runtime files in a temporary directory, and many checks read those files after the program
// has ended.
constexpr const char* kMailbox =
    "From ann@example.org Mon Jan 13 10:20:30 1992\n"
    "Date: Mon, 13 Jan 92 10:20:30 EST\n"
    "From: Ann Smith <ann@example.org>\n"
    "Subject: Lunch\n"
    "\n"
    "Shall we meet at noon?\n"
    "From bob@example.org Tue Jan 14 09:00:00 1992\n"
    "From: bob@example.org (Bob Jones)\n"
    "Date: Tue, 14 Jan 92 09:00:00 EST\n"
    "Subject: Minutes\n"
    "\n"
    "The minutes are attached.\n"
    "\n"
    "Bob\n"
    "From carol@example.org Wed Jan 15 08:00:00 1992\n"
    "From: Carol <carol@example.org>\n"
    "Date: Wed, 15 Jan 92 08:00:00 EST\n"
    "Subject: Re: Lunch\n"
    "\n"
    "Yes.\n";

// Gives null until a visible top-level window has exactly this title, so a step can poll it while
// the program starts. Message boxes and the help window are passed over unless they have the same
// title.
QWidget* MainWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Corvane") return w;
    return nullptr;
}

std::vector<std::string> LabelTexts(QWidget* window) {
    std::vector<std::string> texts;
    // findChildren searches the whole tree below the window, so labels nested in other widgets are
    // found too. Hidden ones are left out, so a text found here is one the window has set to show.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisible()) texts.push_back(label->text().toStdString());
    return texts;
}

// Compares the whole text, leading blanks included: "  3 Messages" matches a label, "3 Messages"
// does not.
bool HasLabel(QWidget* window, const std::string& text) {
    for (const auto& t : LabelTexts(window))
        if (t == text) return true;
    return false;
}

// Reads the text from the model and not from the screen, so the result does not depend on
// scrolling or on what has been painted.
std::string Row(QAbstractItemView* list, int row) {
    return list->model()->data(list->model()->index(row, 0)).toString().toStdString();
}

// The steps run one after the other from a timer while the program's loop
// waits; each returns true when it is done and the next may run.
std::vector<std::function<bool()>>* Steps = nullptr;

// The timer is a child of the application object and dies with it. It works on whatever Steps
// points to, so RunProgram must have set that before the program starts.
void Drive() {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer] {
        // With no steps left only the timer stops; the program's loop goes on. That is why the
        // last step of a test has to make the program end, by closing the window or by a signal.
        if (Steps->empty()) {
            timer->stop();
            return;
        }
        // A step that returns false stays in front and is called again at the next tick, 20 ms
        // later, so waiting never blocks the program. A step must therefore do its waiting checks
        // before it clicks or types, or the action would be repeated at each tick.
        if (Steps->front()()) Steps->erase(Steps->begin());
    });
    timer->start(20);
}

// Has the signature of the program's own entry function so that platform::Run can call it in its
// place. The driver has to be started first, because WINMAIN gives control back only when the
// program ends.
int TestWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    Drive();
    return WINMAIN(instance, previous, commandLine, show);
}

// What a user does: Ctrl-clicks on lines, a click on a button by its label.
void ClickLines(QAbstractItemView* list, const std::vector<int>& rows) {
    // With Ctrl held, a click adds a line to the selection instead of replacing it, so {0, 1} ends
    // with two lines selected. Lines selected earlier stay selected, which is why the tests call
    // clearSelection before they pick other lines.
    for (const int row : rows) {
        // visualRect answers in the coordinates of the viewport, so the click goes to the viewport
        // and not to the list widget, whose frame would shift it.
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    }
}

void ClickButton(QWidget* window, const QString& label) {
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        // The '&' that marks the Alt letter is taken out first, so "UnDele&te" is found as
        // "UnDelete". The whole label is compared, so "Read" does not hit "UnRead" and "Delete"
        // does not hit "UnDelete".
        if (QString(b->text()).remove('&') == label) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no button " << label.toStdString();
}

// Gives a test its own home: a mailbox of three messages, an ini file that names it, and XDG
// directories under dir_. The environment is set in SetUp, before the program starts, so its
// settings, socket, lock and saved window place stay in there and go with it in TearDown.
class ShellQt : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/shell-qt-XXXXXX";
        // mkdtemp writes the final name over the XXXXXX, so templ has to be a writable array and
        // not a pointer to a literal.
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        fs::create_directories(dir_ / "config/corvane");
        fs::create_directories(dir_ / "run");
        // The XDG rules ask for a runtime directory that its owner alone can enter, so the mode is
        // set here and not left to the umask.
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, well before the program reads it.
        std::ofstream(dir_ / "mbox") << kMailbox;
        // USER names the section that follows, and that section holds the mailbox path. Both
        // values come back in the window: the first test looks for labels reading "Ann" and the
        // path of mbox.
        std::ofstream(dir_ / "config/corvane/corvane.ini")
            << "[Corvane]\nUSER=Ann\n[Ann]\nMAILBOX=" << (dir_ / "mbox").string() << "\nPAGER=true\n";
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        setenv("TEMP", dir_.c_str(), 1);
        // Qt picks its platform when the application object is made, so this must be set before
        // RunProgram. Offscreen needs no display, and the last argument replaces a value the
        // caller may have set.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override {
        std::error_code ec;
        // The form with an error code does not throw, so a file that cannot be removed does not
        // turn into an exception out of TearDown.
        fs::remove_all(dir_, ec);
    }

    // The steps are taken by value, so the driver can erase them one by one from a vector that
    // lives on this frame for the whole run. Steps points to it only between the two assignments.
    int RunProgram(std::vector<std::function<bool()>> steps) {
        Steps = &steps;
        char program[] = "corvane";
        char* argv[] = {program, nullptr};
        const int rc = platform::Run(1, argv, "corvane", RegisterResources, TestWinMain);
        Steps = nullptr;
        // Steps are left over when the program ended before the script did, for example after a
        // start that failed. The exit status alone would not show that.
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps did not run";
        return rc;
    }

    fs::path dir_;
};

TEST_F(ShellQt, PanelShowsTheMailboxAndFollowsTheMarks) {
    // The first step fills these in and the later ones use them by reference. The widgets belong
    // to the program, so they are not touched after RunProgram has returned.
    QWidget* window = nullptr;
    QAbstractItemView* list = nullptr;
    const int rc = RunProgram({
        // The window is up and the mailbox indexed.
        [&] {
            // Both conditions are needed: the window exists, and the three messages of kMailbox
            // have been counted. Until then the step is simply tried again.
            if (hWndMain == 0 || MsgCount != 3) return false;
            window = MainWidget();
            if (window == nullptr) return false;
            list = window->findChild<QAbstractItemView*>();
            return list != nullptr;
        },
        [&] {
            EXPECT_EQ(list->model()->rowCount(), 3);
            // The row starts with three blank columns for the marks, then the number right-aligned
            // before the hyphen. The later checks read those first three columns to see the marks.
            EXPECT_EQ(Row(list, 0), "     1-Ann Smith          13 Jan  Lunch                              (  2)");
            EXPECT_EQ(Row(list, 2).substr(0, 16), "     3-Carol    ");
            // The columns line up: a fixed-pitch font.
            const QFontMetrics metrics(list->font());
            // In a proportional font 'i' is much narrower than 'W', so equal widths for the two
            // mean a fixed pitch.
            EXPECT_EQ(metrics.horizontalAdvance('i'), metrics.horizontalAdvance('W'))
                << list->font().family().toStdString();
            EXPECT_TRUE(HasLabel(window, "  3 Messages"));
            EXPECT_TRUE(HasLabel(window, "  0 Read"));
            EXPECT_TRUE(HasLabel(window, "  0 Deleted"));
            EXPECT_TRUE(HasLabel(window, "Ann"));
            EXPECT_TRUE(HasLabel(window, (dir_ / "mbox").string()));
            EXPECT_FALSE(window->isMaximized());
            // Mark the first two read and delete the third, as a user would.
            ClickLines(list, {0, 1});
            return true;
        },
        [&] {
            // nbSel is the program's own count of selected lines. Waiting for it makes sure the
            // clicks have reached the program before the button acts on the selection.
            if (nbSel != 2) return false;
            ClickButton(window, "Mark");
            return true;
        },
        [&] {
            if (MsgRead() != 2) return false;
            // The click that follows adds to the selection. Without this, lines still selected
            // from the step before could be deleted along with the third one.
            list->clearSelection();
            ClickLines(list, {2});
            return true;
        },
        [&] {
            if (nbSel != 1) return false;
            ClickButton(window, "Delete");
            return true;
        },
        [&] { return MsgDeleted() == 1; },
        [&] {
            // Lets the pending updates run, so that the list and the labels are read as they stand
            // after the last mark.
            QApplication::processEvents();
            EXPECT_EQ(Row(list, 0).substr(0, 3), " r ");
            EXPECT_EQ(Row(list, 1).substr(0, 3), " r ");
            EXPECT_EQ(Row(list, 2).substr(0, 3), "d  ");
            // The blanks count here: the label has three in front of the 2, where the text at the
            // start, "  0 Read", has two. HasLabel finds only the exact text.
            EXPECT_TRUE(HasLabel(window, "   2 Read")) << ::testing::PrintToString(LabelTexts(window));
            EXPECT_TRUE(HasLabel(window, "   1 Deleted"));
            // grab paints the window into a picture without needing a screen. The two size checks
            // after it catch a picture that is empty or collapsed.
            const QImage shot = window->grab().toImage();
            EXPECT_GE(shot.width(), 300);
            EXPECT_GE(shot.height(), 150);
            EXPECT_TRUE(shot.save(QString(SHELL_QT_ARTIFACT_DIR) + "/panel.png"));
            // Undelete and unread, so that nothing is pending, and close.
            list->clearSelection();
            ClickLines(list, {2});
            return true;
        },
        [&] {
            if (nbSel != 1) return false;
            ClickButton(window, "UnDelete");
            return true;
        },
        [&] {
            if (MsgDeleted() != 0) return false;
            list->clearSelection();
            ClickLines(list, {0, 1});
            return true;
        },
        [&] {
            if (nbSel != 2) return false;
            ClickButton(window, "UnRead");
            return true;
        },
        [&] {
            if (MsgRead() != 0) return false;
            // Closing the window is what ends the program's loop and lets RunProgram return with
            // the exit status checked below.
            window->close();
            return true;
        },
    });
    EXPECT_EQ(rc, 0);
}

// The window is sized as a user sizes it: the list takes the room (more
// lines in sight, the lines as they were), the buttons and status fields
// stay below it and widen with it; maximized, the same.  The last size and
// place come back at the next start, from the state directory.
TEST_F(ShellQt, WindowGrowsWithTheListAndRemembersItsPlace) {
    QWidget* window = nullptr;
    QAbstractItemView* list = nullptr;
    // The sizes at the start. Later sizes are given as these plus what was added, so the test does
    // not depend on the font or the style in use.
    QSize list0, window0;
    // Compares labels the way ClickButton does, but hands back the widget, or null when there is
    // none. It reads window, so it may be called only after the first step has set it.
    auto button = [&](const char* label) -> QWidget* {
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
            if (QString(b->text()).remove('&') == label) return b;
        return nullptr;
    };
    auto label = [&](const std::string& text) -> QWidget* {
        for (QLabel* l : window->findChildren<QLabel*>())
            if (l->text().toStdString() == text) return l;
        return nullptr;
    };
    // The widgets may have different parents, so each position is mapped to the window before it
    // is compared. The buttons must start below the list, the path field must lie below the Header
    // button and end inside the window, and the list must not pass the right edge.
    auto laidOutBelow = [&] {
        const QRect listBox(list->mapTo(window, QPoint(0, 0)), list->size());
        for (const char* name : {"Read", "Header", "Write", "Save"}) {
            QWidget* b = button(name);
            EXPECT_TRUE(b) << name;
            // EXPECT_TRUE records a failure and goes on, so a missing button has to be skipped
            // before it is used.
            if (!b) continue;
            // QRect::bottom() is top + height - 1: a list at y 10 and 100 high has its bottom at
            // 109. The check then accepts a button from y 108 on, which leaves room for a frame
            // that overlaps a little.
            EXPECT_GE(b->mapTo(window, QPoint(0, 0)).y(), listBox.bottom() - 1) << name << " below the list";
        }
        QWidget* path = label((dir_ / "mbox").string());
        EXPECT_TRUE(path);
        if (path) {
            EXPECT_GT(path->mapTo(window, QPoint(0, 0)).y(), button("Header")->mapTo(window, QPoint(0, 0)).y());
            EXPECT_LE(path->mapTo(window, QPoint(path->width(), path->height())).y(), window->height());
        }
        EXPECT_LE(listBox.right(), window->width());
    };
    const int rc = RunProgram({
        [&] {
            if (hWndMain == 0 || MsgCount != 3) return false;
            window = MainWidget();
            if (!window) return false;
            list = window->findChild<QAbstractItemView*>();
            if (!list) return false;
            list0 = list->size();
            window0 = window->size();
            const std::string first = Row(list, 0);
            EXPECT_EQ(first.substr(0, 16), "     1-Ann Smith");
            window->resize(window0.width() + 300, window0.height() + 240);  // the user drags the corner
            return true;
        },
        [&] {
            // The layout follows the resize later, so the step waits for it. All the 240 added
            // pixels must go to the list: if it was 200 high it has to be 440 now, with nothing
            // given to the buttons.
            if (list->height() != list0.height() + 240) return false;
            EXPECT_EQ(list->width(), list0.width() + 300);
            EXPECT_EQ(button("Write")->width(), button("Read")->width()) << "the columns widen alike";
            EXPECT_GT(button("Read")->width(), 60);
            laidOutBelow();
            EXPECT_EQ(Row(list, 0).substr(0, 16), "     1-Ann Smith") << "the lines as they were";
            window->showMaximized();
            return true;
        },
        [&] {
            // The flag alone would not show that the layout has followed, so the list must also be
            // taller than it was after the drag.
            if (!IsZoomed(hWndMain) || list->height() <= list0.height() + 240) return false;
            laidOutBelow();
            EXPECT_GT(list->height(), window->height() / 2);
            window->showNormal();
            return true;
        },
        [&] {
            // Leaving the maximized state must bring back the size the user dragged to, not the
            // size at the start, hence the 240 again.
            if (IsZoomed(hWndMain) || list->height() != list0.height() + 240) return false;
            window->move(60, 50);
            return true;
        },
        [&] {
            RECT r;
            // Waits until the move shows in the program's own view of its window, since the place
            // saved at the end is checked against 60 and 50.
            GetWindowRect(hWndMain, &r);
            if (r.left != 60) return false;
            window->close();
            return true;
        },
    });
    EXPECT_EQ(rc, 0);
    std::ifstream saved(dir_ / "state/corvane/window");
    // maximized starts at -1, not 0, so that a missing file or a line with only four numbers
    // cannot pass for a window that was not maximized.
    int left = 0, top = 0, width = 0, height = 0, maximized = -1;
    saved >> left >> top >> width >> height >> maximized;
    EXPECT_EQ(left, 60);
    EXPECT_EQ(top, 50);
    // The size kept is that of the normal window, 300 by 240 above the start, although the window
    // was maximized in between.
    EXPECT_EQ(width, window0.width() + 300);
    EXPECT_EQ(height, window0.height() + 240);
    EXPECT_EQ(maximized, 0);
}

// The next start opens where the last one ended, and a window left
// maximized opens maximized (one start a process: the program's state is
// its process's).
TEST_F(ShellQt, WindowOpensWhereItWasLeft) {
    fs::create_directories(dir_ / "state/corvane");
    const int width = 760, height = 620;
    // Left, top, width, height and the maximized flag, in the order in which the test above reads
    // them back. The file has to be complete before the program starts.
    std::ofstream(dir_ / "state/corvane/window") << 40 << " " << 30 << " " << width << " " << height << " 1\n";
    QWidget* window = nullptr;
    QAbstractItemView* list = nullptr;
    const int again = RunProgram({
        [&] {
            if (hWndMain == 0 || MsgCount != 3) return false;
            window = MainWidget();
            if (!window || !window->isMaximized()) return false;
            list = window->findChild<QAbstractItemView*>();
            // The list is laid out for the maximized size only when it fills more than half of the
            // window, so the flag by itself is not enough to go on.
            return list && list->height() > window->height() / 2;
        },
        [&] {
            window->showNormal();
            return true;
        },
        [&] {
            if (window->isMaximized() || IsZoomed(hWndMain)) return false;
            // The saved 760 by 620 is the normal size even though the flag says maximized, so it
            // must appear once the window is restored.
            EXPECT_EQ(window->size(), QSize(width, height)) << "its size before it was maximized";
            window->close();
            return true;
        },
    });
    EXPECT_EQ(again, 0);
}

// The window never gets smaller than the size it opens at, whether the
// user drags it smaller or the last start left a smaller size behind: the
// buttons and status fields stay in sight.
TEST_F(ShellQt, WindowKeepsItsOpeningSizeAsItsLeast) {
    fs::create_directories(dir_ / "state/corvane");
    // 200 by 120 is less than the panel needs, as the checks on the least size below require, and
    // the final 0 means not maximized.
    std::ofstream(dir_ / "state/corvane/window") << "40 30 200 120 0\n";
    QWidget* window = nullptr;
    QSize least;
    // Each visible button has to lie wholly in the window; one that sticks out by a pixel fails.
    // Hidden buttons are skipped, as they have no place to be judged.
    auto inside = [&] {
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            if (!b->isVisible()) continue;
            const QRect box(b->mapTo(window, QPoint(0, 0)), b->size());
            EXPECT_TRUE(window->rect().contains(box)) << QString(b->text()).remove('&').toStdString() << " cut off";
        }
    };
    const int rc = RunProgram({
        [&] {
            if (hWndMain == 0 || MsgCount != 3) return false;
            window = MainWidget();
            if (!window || !window->isVisible()) return false;
            least = window->minimumSize();
            EXPECT_GT(least.width(), 200) << "a sizable window has a least size";
            EXPECT_GT(least.height(), 120);
            EXPECT_EQ(window->size(), least) << "the smaller size left behind is not used";
            inside();
            // QWidget::resize is held to the minimum size, so this request must leave the window
            // as it was. The next step therefore has no change to wait for and checks at once.
            window->resize(200, 120);  // the window manager shrinks it
            return true;
        },
        [&] {
            EXPECT_EQ(window->size(), least);
            RECT r;
            GetWindowRect(hWndMain, &r);
            EXPECT_GT(r.right - r.left, 200);
            EXPECT_GT(r.bottom - r.top, 120);
            inside();
            window->resize(least.width() + 100, least.height() + 80);  // larger is still allowed
            return true;
        },
        [&] {
            // The least size is a lower bound only: 100 by 80 above it has to be taken exactly.
            if (window->size() != QSize(least.width() + 100, least.height() + 80)) return false;
            inside();
            window->close();
            return true;
        },
    });
    EXPECT_EQ(rc, 0);
}

// The keys a user tries: Ctrl+A in the list selects every line, Delete
// marks the selected lines deleted, Enter reads them; every Alt+letter of
// the panel's buttons and the menu bar does one thing (the button's, or
// the menu's); F1 opens the help.
TEST_F(ShellQt, KeysOfTheListButtonsAndMenus) {
    QWidget* window = nullptr;
    QAbstractItemView* list = nullptr;
    // The help is looked for by its class name among the visible top-level widgets, so its title
    // may change without breaking the test.
    auto helpShown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QString(w->metaObject()->className()).contains("Help")) return true;
        return false;
    };
    const int rc = RunProgram({
        [&] {
            if (hWndMain == 0 || MsgCount != 3) return false;
            window = MainWidget();
            list = window ? window->findChild<QAbstractItemView*>() : nullptr;
            if (!list) return false;
            // Each Alt+letter once among the buttons and the menu bar.
            std::map<QChar, QString> letters;
            // Notes the letter after the first '&' in lower case: "UnDele&te" gives t and
            // "U&nRead" gives n. A text without a mark, or with it at the very end, has no letter.
            // When a letter comes up twice the failure names both texts.
            auto take = [&letters](const QString& text) {
                const int amp = text.indexOf('&');
                if (amp < 0 || amp + 1 >= text.size()) return;
                const QChar letter = text[amp + 1].toLower();
                EXPECT_EQ(letters.count(letter), 0u)
                    << "Alt+" << QString(letter).toStdString() << ": " << text.toStdString() << " and "
                    << letters[letter].toStdString();
                letters[letter] = text;
            };
            for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) take(b->text());
            for (QMenuBar* bar : window->findChildren<QMenuBar*>())
                for (QAction* a : bar->actions()) take(a->text());
            // Guards the check above: with no buttons or menus found, no letter could clash and
            // the test would prove nothing.
            EXPECT_GE(letters.size(), 16u);
            list->setFocus();
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
            return true;
        },
        [&] {
            if (nbSel != 3) return false;
            QTest::keyClick(list, Qt::Key_Delete);
            return true;
        },
        [&] {
            if (MsgDeleted() != 3) return false;
            EXPECT_EQ(Row(list, 1).substr(0, 1), "d");
            // The lines are selected afresh before each command, so the test does not rely on a
            // selection surviving the one before.
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
            return true;
        },
        [&] {
            if (nbSel != 3) return false;
            // Sent to the window and not to the list, as the Alt letter has to work as a shortcut
            // of the whole panel.
            QTest::keyClick(window, Qt::Key_T, Qt::AltModifier);  // UnDele&te
            return true;
        },
        [&] {
            if (MsgDeleted() != 0) return false;
            list->setFocus();
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
            return true;
        },
        [&] {
            if (nbSel != 3) return false;
            QTest::keyClick(list, Qt::Key_Return);
            return true;
        },
        [&] {
            if (MsgRead() != 3) return false;
            EXPECT_EQ(Row(list, 2).substr(0, 3), " r ");
            QTest::keyClick(window, Qt::Key_F1);
            return true;
        },
        [&] {
            if (!helpShown()) return false;
            // The help is a window of its own and may have become the active one, so the main
            // window and its list are made ready before more keys are sent.
            window->activateWindow();
            list->setFocus();
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
            return true;
        },
        [&] {
            if (nbSel != 3) return false;
            QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);  // U&nRead: nothing left to save
            return true;
        },
        [&] {
            if (MsgRead() != 0) return false;
            window->close();
            return true;
        },
    });
    EXPECT_EQ(rc, 0);
}

// The WCAG contrast of two colours.
double Contrast(QColor a, QColor b) {
    // Relative luminance: each channel is taken back from its sRGB curve to linear light and the
    // three are weighted, green the most. Black gives 0 and white gives 1.
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    // The lighter goes over the darker, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The colours of a painted field: its background (the commonest pixel)
// and its text (the pixel farthest from it).
std::pair<QColor, QColor> FieldColours(QWidget* field) {
    const QImage image = field->grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    // The map is in order of colour value and the comparison is strict, so of two equally common
    // colours the one with the lower value is taken.
    for (const auto& [rgb, n] : counts)
        if (n > most) most = n, background = rgb;
    // A field painted in one colour ends with the text equal to the background. Its contrast is
    // then 1, which fails the 4.5 asked for by the test.
    QColor text = QColor(background);
    double farthest = 0;
    // Smoothed edges of letters have colours between text and background. The pixel with the
    // highest contrast is the one closest to the full text colour.
    for (const auto& [rgb, n] : counts) {
        const double c = Contrast(QColor(rgb), QColor(background));
        if (c > farthest) farthest = c, text = QColor(rgb);
    }
    return {QColor(background), text};
}

// On a dark desktop the counters and status fields are the desktop's
// colours: their text stands out from their background (at least 4.5:1).
TEST_F(ShellQt, CountersFollowADarkPalette) {
    QWidget* window = nullptr;
    const int rc = RunProgram({
        [&] {
            if (hWndMain == 0 || MsgCount != 3) return false;
            window = MainWidget();
            if (!window) return false;
            QPalette dark;
            dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
            dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
            dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
            dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
            dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
            dark.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
            dark.setColor(QPalette::Light, QColor(0x5a, 0x5a, 0x5a));
            dark.setColor(QPalette::Midlight, QColor(0x48, 0x48, 0x48));
            dark.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
            dark.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
            dark.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
            dark.setColor(QPalette::Highlight, QColor(0x2a, 0x6f, 0xb8));
            dark.setColor(QPalette::HighlightedText, Qt::white);
            // Set while the window is already up, so the fields have to follow a change and not
            // just start out dark. The pixels are read in the next step.
            QApplication::setPalette(dark);
            return true;
        },
        [&] {
            QApplication::processEvents();
            for (const std::string& text : {std::string("  3 Messages"), std::string("  0 Read"),
                                            std::string("  0 Deleted"), std::string("Ann")}) {
                QLabel* field = nullptr;
                for (QLabel* l : window->findChildren<QLabel*>())
                    if (l->text().toStdString() == text) field = l;
                EXPECT_TRUE(field) << text;
                if (!field) continue;
                const auto [background, fore] = FieldColours(field);
                // Lightness runs from 0 to 255. The window colour set above, 0x2d, has 45 and the
                // base colour 0x1e has 30, both well under the middle.
                EXPECT_LT(background.lightness(), 128) << text << ": a dark background";
                // With the palette above, 0xe0 on 0x2d comes to about 10.4, so the limit leaves
                // room for smoothed letters that never reach the full text colour.
                EXPECT_GE(Contrast(background, fore), 4.5) << text;
            }
            EXPECT_TRUE(window->grab().toImage().save(QString(SHELL_QT_ARTIFACT_DIR) + "/panel-dark.png"));
            window->close();
            return true;
        },
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace

// A large mailbox: the window shows at once, with the count climbing and the
// list hidden while indexing runs, and the list is filled when it ends.
TEST_F(ShellQt, WindowShowsBeforeALargeMailboxIsIndexed) {
    constexpr int kMessages = 40000;
    {
        // Takes the place of the three messages SetUp wrote at the same path, so the ini file
        // still fits. The inner block closes the stream, so all the messages are on disk before
        // the program starts.
        std::ofstream box(dir_ / "mbox");
        for (int i = 0; i < kMessages; ++i)
            box << "From u" << i << "@example.org Mon Jan 13 10:20:30 1992\nFrom: U <u@example.org>\nSubject: s"
                << i << "\n\nline one\nline two\n\n";
    }
    int countWhenFirstSeen = -1;
    bool listHiddenWhenFirstSeen = false;
    QWidget* window = nullptr;
    const int rc = RunProgram({
        [&] {
            window = MainWidget();
            if (window == nullptr) return false;
            // Taken in the same tick in which the window is first seen. Any number below 40000
            // shows that it came up while the messages were still being counted.
            countWhenFirstSeen = MsgCount;
            const QAbstractItemView* list = window->findChild<QAbstractItemView*>();
            // No list yet, a list that is not visible and a list without rows all count as hidden.
            listHiddenWhenFirstSeen = list == nullptr || !list->isVisible() || list->model()->rowCount() == 0;
            return true;
        },
        [&] {
            QAbstractItemView* list = window->findChild<QAbstractItemView*>();
            return hWndMain != 0 && MsgCount == kMessages && list != nullptr && list->isVisible() &&
                   list->model()->rowCount() == kMessages;
        },
        [&] {
            // The number has five digits, so there are no leading blanks as in "  3 Messages".
            EXPECT_TRUE(HasLabel(window, std::to_string(kMessages) + " Messages"));
            window->close();
            return true;
        },
    });
    EXPECT_EQ(rc, 0);
    EXPECT_LT(countWhenFirstSeen, kMessages) << "the window showed only once the mailbox was indexed";
    EXPECT_TRUE(listHiddenWhenFirstSeen);
}

// The end of the session, on the Qt backend: the session manager's
// commit-data request, and SIGTERM and SIGHUP.
namespace {

// Reads byte for byte, so the mailbox can be compared exactly. A file that cannot be opened gives
// an empty string.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Clicks the button of the message box that shows `text` once it shows;
// the box runs a loop of its own, so this comes from a timer.
void AnswerBox(const std::string& text, QMessageBox::StandardButton button, bool* asked) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, text, button, asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The whole text must match, so a box with another question is left alone and the timer
        // keeps looking. asked has to outlive the box, as it is set from here.
        if (box == nullptr || box->text().toStdString() != text) return;
        *asked = true;
        // Stopped before the click, because the click can run further events and another tick
        // would answer twice. The timer is deleted later and not at once, since this function is
        // running from its signal.
        timer->stop();
        timer->deleteLater();
        QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
    timer->start(20);
}

// Gives the session tests a common start: one message marked deleted and not yet committed, so
// that the end of the program has something to ask about or to drop. Each test adds its own way of
// ending after these steps.
class SessionEndQt : public ShellQt {
protected:
    // The first line marked deleted, as a user marks it.
    std::vector<std::function<bool()>> MarkFirstDeleted() {
        return {
            [this] {
                if (hWndMain == 0 || MsgCount != 3 || MainWidget() == nullptr) return false;
                list_ = MainWidget()->findChild<QAbstractItemView*>();
                if (list_ == nullptr) return false;
                ClickLines(list_, {0});
                return true;
            },
            [this] {
                if (nbSel != 1) return false;
                ClickButton(MainWidget(), "Delete");
                return true;
            },
            [] { return MsgDeleted() == 1; },
        };
    }
    // The tests call this after the program has ended; both the socket and the lock must be gone.
    bool NothingLeftInRun() const {
        return !fs::exists(dir_ / "run/corvane/corvane.socket") && !fs::exists(dir_ / "run/corvane/corvane.lock");
    }
    QAbstractItemView* list_ = nullptr;
};

TEST_F(SessionEndQt, TheCloseQuestionIsAskedAsFileExitAsksIt) {
    const std::string question = "Do you want to save modifications to mailbox";
    bool cancelAsked = false, yesAsked = false;
    std::vector<std::function<bool()>> steps = MarkFirstDeleted();
    steps.push_back([&] {
        // Cancel: the session does not end, nothing changes.
        AnswerBox(question, QMessageBox::Cancel, &cancelAsked);
        // SessionEnds returns only after the box has been answered, as the check of cancelAsked
        // right after it shows. The timer that answers must therefore be set up before this call.
        EXPECT_FALSE(dynamic_cast<qtui::QtBackend&>(*core::CurrentBackend()).SessionEnds(true));
        EXPECT_TRUE(cancelAsked);
        EXPECT_NE(MainWidget(), nullptr);
        EXPECT_EQ(MsgDeleted(), 1);
        return true;
    });
    steps.push_back([&] {
        // Yes: the marks are committed and the program ends.
        AnswerBox(question, QMessageBox::Yes, &yesAsked);
        // No window is closed here: the program has to end by itself after the answer, or
        // RunProgram would not return.
        EXPECT_TRUE(dynamic_cast<qtui::QtBackend&>(*core::CurrentBackend()).SessionEnds(true));
        EXPECT_TRUE(yesAsked);
        return true;
    });
    EXPECT_EQ(RunProgram(steps), 0);
    // The expected file is the old one from "From bob" on, so the first message is cut out and the
    // rest is the same to the byte. The search cannot stop at the "From: bob" field, which has a
    // colon.
    EXPECT_EQ(FileText(dir_ / "mbox"), std::string(kMailbox).substr(std::string(kMailbox).find("From bob")));
    EXPECT_TRUE(NothingLeftInRun());
}

// The request as the session manager sends it; offscreen there is no
// session manager to allow questions, so none is asked and nothing is
// committed, and the program says so.
TEST_F(SessionEndQt, ACommitDataRequestWithoutQuestionsCommitsNothing) {
    std::vector<std::function<bool()>> steps = MarkFirstDeleted();
    steps.push_back([] {
        // Qt makes the session manager a child of the application object, so it can be found there
        // and the signal can be sent without a real session.
        auto* manager = qApp->findChild<QSessionManager*>();
        EXPECT_NE(manager, nullptr);
        if (manager != nullptr) emit qApp->commitDataRequest(*manager);
        return true;
    });
    // Started before the run and read after it, because the message about the marks comes as the
    // program ends.
    testing::internal::CaptureStderr();
    const int rc = RunProgram(steps);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(FileText(dir_ / "mbox"), kMailbox);
    EXPECT_NE(said.find("the marks were not committed to " + (dir_ / "mbox").string()), std::string::npos) << said;
    EXPECT_TRUE(NothingLeftInRun());
}

// SIGTERM and SIGHUP end the program cleanly without committing, also
// while a box waits for an answer: the one-copy socket and lock go, the
// mailbox stays as it was.
TEST_F(SessionEndQt, SigtermEndsWithoutCommitting) {
    std::vector<std::function<bool()>> steps = MarkFirstDeleted();
    steps.push_back([this] {
        // Seen while the program runs, so that their absence at the end means they were removed
        // and not that they were never made.
        EXPECT_TRUE(fs::exists(dir_ / "run/corvane/corvane.socket"));
        EXPECT_TRUE(fs::exists(dir_ / "run/corvane/corvane.lock"));
        // The program runs in this very process, so the signal goes to the test as well. Unless
        // the program catches it, the whole test run dies here.
        EXPECT_EQ(::kill(::getpid(), SIGTERM), 0);
        return true;
    });
    testing::internal::CaptureStderr();
    const int rc = RunProgram(steps);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(FileText(dir_ / "mbox"), kMailbox);
    EXPECT_NE(said.find("the marks were not committed"), std::string::npos) << said;
    EXPECT_TRUE(NothingLeftInRun());
}

TEST_F(SessionEndQt, SighupWhileABoxWaitsEndsWithoutCommitting) {
    std::vector<std::function<bool()>> steps = MarkFirstDeleted();
    bool boxShown = false;
    steps.push_back([] {
        ClickButton(MainWidget(), "Reload");  // its question waits for an answer
        return true;
    });
    steps.push_back([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The signal must arrive while the box is waiting, so the step polls until a modal box is
        // up. Its text is noted here and checked after the run.
        if (box == nullptr) return false;
        boxShown = box->text() == "Delete marked messages?";
        EXPECT_EQ(::kill(::getpid(), SIGHUP), 0);
        return true;
    });
    testing::internal::CaptureStderr();
    const int rc = RunProgram(steps);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(FileText(dir_ / "mbox"), kMailbox);
    EXPECT_NE(said.find("the marks were not committed"), std::string::npos) << said;
    EXPECT_TRUE(NothingLeftInRun());
}

}  // namespace
