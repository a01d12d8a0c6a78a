// The file-open dialog on the Qt backend (offscreen): the dialog realized
// with its controls, typed into and clicked through Qt's own input; a
// picture of it is kept as an artifact.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/backend.h"
#include "filsel.h"
#include "qt/qtbackend.h"

namespace fs = std::filesystem;

namespace {

// Throws std::bad_cast when the current backend is not the Qt one, because the cast is to a
// reference.
QWidget* Widget(HWND window) { return dynamic_cast<qtui::QtBackend&>(*core::CurrentBackend()).WidgetOf(window); }
template <class W>
W* Control(HWND dialog, int id) {
    // Gives null when the control's widget is of another class than W, so a caller can test for
    // the wrong kind of control.
    return qobject_cast<W*>(Widget(GetDlgItem(dialog, id)));
}

// Reads the model's first column and not the painted rows, so entries scrolled out of view are
// listed too.
QStringList Rows(QAbstractItemView* view) {
    QStringList rows;
    for (int i = 0; i < view->model()->rowCount(); ++i) rows << view->model()->index(i, 0).data().toString();
    return rows;
}

// Steps taken from a Qt timer while the dialog's own loop runs; a step
// returns false to be tried again.  The dialog is ended when they stall.
class Steps {
public:
    using Step = std::function<bool(HWND)>;
    // Construct this before OPENFILEDLG is called: that call blocks until the dialog ends, and the
    // timer then fires inside its event loop.
    explicit Steps(std::vector<Step> steps) : steps_(std::move(steps)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }
    bool Done() const { return next_ >= steps_.size(); }

private:
    void Tick() {
        const HWND dialog = GetActiveWindow();
        QWidget* shown = Widget(dialog);
        // The count runs over all steps together and is not reset when one succeeds: 500 ticks of
        // 20 ms make the 10 s. It goes on after the last step, so a dialog that fails to close is
        // ended here as well.
        if (++ticks_ > 500) {  // 10 s
            ADD_FAILURE() << "the dialog's steps stalled at step " << next_;
            timer_.stop();
            if (IsWindow(dialog)) EndDialog(dialog, 0);
            return;
        }
        // Input waits until the dialog is visible and is Qt's active modal widget; until then a
        // tick only adds to the count.
        if (Done() || shown == nullptr || !shown->isVisible() || QApplication::activeModalWidget() != shown) return;
        // At most one step runs per tick, so the event loop gets a turn before the next step looks
        // at the result.
        if (steps_[next_](dialog)) ++next_;
    }
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int ticks_ = 0;
    QTimer timer_;
};

class FilselQt : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = fs::current_path();
        char templ[] = "/tmp/filsel-Qt-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        // Symbolic links are resolved here so that root_ can be compared as text with the paths
        // the dialog reports.
        root_ = fs::canonical(templ).string();
        // Only notes.txt matches "*.txt" at the top level; a.txt shows up once sub is entered, and
        // its parent_path() is what creates sub.
        for (const char* f : {"inbox", "notes.txt", "outbox", "sub/a.txt"}) {
            fs::create_directories(fs::path(root_ + "/" + f).parent_path());
            std::ofstream(root_ + "/" + f) << "x\n";
        }
        fs::create_directories(root_ + "/archive");
        fs::current_path(root_);
    }
    void TearDown() override {
        // Leave the temporary directory before it is removed; the error_code overload below keeps
        // a failed removal from throwing.
        fs::current_path(saved_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string saved_, root_;
    FileInfoBlock block_;
};

// LIBMAIN ran at load with the instance the module lookup gives the library.
TEST(FilselLoad, LibraryHasItsOwnInstanceAndExport) {
    EXPECT_NE(hDDLInst, 0u);
    EXPECT_EQ(hDDLInst, GetModuleHandle(kFilselModule));
    EXPECT_EQ(GetProcAddress(hDDLInst, "OPENDLG"), reinterpret_cast<FARPROC>(&OPENDLG));
}

TEST_F(FilselQt, DialogIsRealizedAndTakesTypedName) {
    block_.DefSpec = "*.txt";
    block_.DefExt = ".txt";
    block_.OpenName = "Save Message to File";
    Steps steps({
        [&](HWND dialog) {
            EXPECT_EQ(Widget(dialog)->windowTitle(), "Save Message to File");
            auto* edit = Control<QLineEdit>(dialog, IDC_FILENAME);
            auto* files = Control<QAbstractItemView>(dialog, IDC_FILES);
            auto* dirs = Control<QAbstractItemView>(dialog, IDC_DIRS);
            auto* path = Control<QLabel>(dialog, IDC_PATH);
            auto* cancel = Control<QPushButton>(dialog, IDCANCEL);
            if (!edit || !files || !dirs || !path || !cancel) {
                ADD_FAILURE() << "a control of the dialog has no widget of its kind";
                EndDialog(dialog, 0);
                return true;
            }
            EXPECT_TRUE(edit->isVisible());
            EXPECT_EQ(edit->text(), "*.txt");
            EXPECT_EQ(Rows(files), QStringList{"notes.txt"});
            EXPECT_EQ(Rows(dirs), (QStringList{"[..]", "[archive]", "[sub]"}));
            EXPECT_EQ(path->text().toStdString(), root_);
            EXPECT_EQ(cancel->text(), "Annuler");
            EXPECT_GT(files->height(), edit->height() * 3) << "the lists are taller than the field";

            QDir().mkpath(ARTIFACT_DIR);
            const QImage picture = Widget(dialog)->grab().toImage();
            EXPECT_FALSE(picture.isNull());
            EXPECT_TRUE(picture.save(QStringLiteral(ARTIFACT_DIR) + "/filsel-dialog.png"));
            return true;
        },
        [&](HWND dialog) {
            auto* edit = Control<QLineEdit>(dialog, IDC_FILENAME);
            edit->setFocus();
            // With the whole text selected, typing replaces "*.txt". The name "kept" has no
            // extension, so DefExt completes it and the result is root_ + "/kept.txt".
            edit->selectAll();
            QTest::keyClicks(edit, "kept");
            QTest::keyClick(edit, Qt::Key_Return);  // the default button
            return true;
        },
    });
    EXPECT_EQ(OPENFILEDLG(0, block_.Point()), 1);
    EXPECT_TRUE(steps.Done());
    EXPECT_EQ(block_.FileName, root_ + "/kept.txt");
}

TEST_F(FilselQt, DoubleClickEntersADirectoryAndAnnulerCancels) {
    block_.DefSpec = "*.txt";
    block_.OpenName = "Select a Mailbox";
    Steps steps({
        [&](HWND dialog) {
            auto* dirs = Control<QAbstractItemView>(dialog, IDC_DIRS);
            // Row 2 follows "[..]" at 0 and "[archive]" at 1. If the row is not there yet, its
            // text is empty and the step is tried again.
            const QModelIndex sub = dirs->model()->index(2, 0);
            if (sub.data().toString() != "[sub]") return false;
            const QPoint at = dirs->visualRect(sub).center();
            QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, at);
            return true;
        },
        [&](HWND dialog) {
            auto* path = Control<QLabel>(dialog, IDC_PATH);
            // The path label tells when the double click has taken effect; the file list is
            // checked only after that.
            if (path->text().toStdString() != root_ + "/sub") return false;
            EXPECT_EQ(Rows(Control<QAbstractItemView>(dialog, IDC_FILES)), QStringList{"a.txt"});
            QTest::mouseClick(Control<QPushButton>(dialog, IDCANCEL), Qt::LeftButton);
            return true;
        },
    });
    EXPECT_EQ(OPENFILEDLG(0, block_.Point()), 0);
    EXPECT_TRUE(steps.Done());
    // Cancelling puts the process back in its starting directory, while DefPath keeps the
    // directory last visited, with a trailing slash.
    EXPECT_EQ(fs::current_path().string(), root_);
    EXPECT_EQ(block_.DefPath, root_ + "/sub/");
    EXPECT_EQ(block_.FileName, "");
}

}  // namespace

int main(int argc, char** argv) {
    // The 0 leaves a platform already set in the environment in force. It has to be set before the
    // Qt backend is made.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    core::SetBackend(core::MakeQtBackend(argc, argv));
    if (!core::CurrentBackend()) return 1;
    const int rc = RUN_ALL_TESTS();
    core::SetBackend(nullptr);
    return rc;
}
