// The main window on the Qt backend (offscreen): the panel lists a small
// mailbox, its counters and status fields show, the marks made through the
// panel's buttons reach the list view, and a PNG of the window is kept.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "resources/resources.h"
#include "shell/globals.h"

namespace fs = std::filesystem;

namespace {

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

QWidget* MainWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Corvane") return w;
    return nullptr;
}

std::vector<std::string> LabelTexts(QWidget* window) {
    std::vector<std::string> texts;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisible()) texts.push_back(label->text().toStdString());
    return texts;
}

bool HasLabel(QWidget* window, const std::string& text) {
    for (const auto& t : LabelTexts(window))
        if (t == text) return true;
    return false;
}

std::string Row(QListView* list, int row) {
    return list->model()->data(list->model()->index(row, 0)).toString().toStdString();
}

// The steps run one after the other from a timer while the program's loop
// waits; each returns true when it is done and the next may run.
std::vector<std::function<bool()>>* Steps = nullptr;

void Drive() {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (Steps->empty()) {
            timer->stop();
            return;
        }
        if (Steps->front()()) Steps->erase(Steps->begin());
    });
    timer->start(20);
}

int TestWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    Drive();
    return WINMAIN(instance, previous, commandLine, show);
}

// What a user does: Ctrl-clicks on lines, a click on a button by its label.
void ClickLines(QListView* list, const std::vector<int>& rows) {
    for (const int row : rows) {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    }
}

void ClickButton(QWidget* window, const QString& label) {
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (QString(b->text()).remove('&') == label) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no button " << label.toStdString();
}

class ShellQt : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/shell-qt-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        fs::create_directories(dir_ / "config/corvane");
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        std::ofstream(dir_ / "mbox") << kMailbox;
        std::ofstream(dir_ / "config/corvane/corvane.ini")
            << "[Corvane]\nUSER=Ann\n[Ann]\nMAILBOX=" << (dir_ / "mbox").string() << "\nPAGER=true\n";
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("TEMP", dir_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    int RunProgram(std::vector<std::function<bool()>> steps) {
        Steps = &steps;
        char program[] = "corvane";
        char* argv[] = {program, nullptr};
        const int rc = platform::Run(1, argv, "corvane", RegisterResources, TestWinMain);
        Steps = nullptr;
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps did not run";
        return rc;
    }

    fs::path dir_;
};

TEST_F(ShellQt, PanelShowsTheMailboxAndFollowsTheMarks) {
    QWidget* window = nullptr;
    QListView* list = nullptr;
    const int rc = RunProgram({
        // The window is up and the mailbox indexed.
        [&] {
            if (hWndMain == 0 || MsgCount != 3) return false;
            window = MainWidget();
            if (window == nullptr) return false;
            list = window->findChild<QListView*>();
            return list != nullptr;
        },
        [&] {
            EXPECT_EQ(list->model()->rowCount(), 3);
            EXPECT_EQ(Row(list, 0), "     1-Ann Smith          13 Jan  Lunch                              (  2)");
            EXPECT_EQ(Row(list, 2).substr(0, 16), "     3-Carol    ");
            // The columns line up: a fixed-pitch font.
            const QFontMetrics metrics(list->font());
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
            if (nbSel != 2) return false;
            ClickButton(window, "Mark");
            return true;
        },
        [&] {
            if (MsgRead != 2) return false;
            list->clearSelection();
            ClickLines(list, {2});
            return true;
        },
        [&] {
            if (nbSel != 1) return false;
            ClickButton(window, "Delete");
            return true;
        },
        [&] { return MsgDeleted == 1; },
        [&] {
            QApplication::processEvents();
            EXPECT_EQ(Row(list, 0).substr(0, 3), " r ");
            EXPECT_EQ(Row(list, 1).substr(0, 3), " r ");
            EXPECT_EQ(Row(list, 2).substr(0, 3), "d  ");
            EXPECT_TRUE(HasLabel(window, "   2 Read")) << ::testing::PrintToString(LabelTexts(window));
            EXPECT_TRUE(HasLabel(window, "   1 Deleted"));
            const QImage shot = window->grab().toImage();
            EXPECT_GE(shot.width(), 300);
            EXPECT_GE(shot.height(), 150);
            EXPECT_TRUE(shot.save(QString(SHELL_QT_ARTIFACT_DIR) + "/panel.png"));
            // Undelete, so that nothing is pending, and close.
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
            if (MsgDeleted != 0) return false;
            window->close();
            return true;
        },
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace
