// The backend's services: text as UTF-8 or Latin-1, the help window, the
// wait cursor, timers through the wait, and starting programs.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>

#include <cstdlib>

#include "fixture.h"
#include "qt/qthelp.h"
#include "qt/qttext.h"

namespace qttest {

// Runs the services against a live Qt application and reads the outcome back from Qt or the file
// system: a decoded string, the page in the help browser, the override cursor, a file made by a
// started program. The help tests share a fixture that fills a temporary directory and names it in
// CORVANE_HELP_DIR, which has to happen before they call WinHelp. Timer ticks and the started
// program's file come later, so those tests wait with RunUntil.
TEST(QtText, ShownAsUtf8WhenValidElseLatin1) {
    // The expected text is written as UTF-8 even where the input is not: a lone byte E9 is not
    // valid UTF-8, so it is read as Latin-1 U+00E9, which is C3 A9 in this column.
    struct Case {
        const char* bytes;
        bool utf8;
        const char* shownUtf8;
    } const cases[] = {
        {"plain", true, "plain"},
        {"", true, ""},
        {"caf\xc3\xa9", true, "caf\xc3\xa9"},
        {"caf\xe9", false, "caf\xc3\xa9"},
        {"\xf0\x9f\x93\xab mail", true, "\xf0\x9f\x93\xab mail"},
        {"\xc0\xaf", false, "\xc3\x80\xc2\xaf"},          // an overlong "/"
        {"\xed\xa0\x80", false, "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate
        {"\xf4\x90\x80\x80", false, "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},  // above U+10FFFF
        {"ok\xe2\x82", false, "ok\xc3\xa2\xc2\x82"},     // cut short
        {"\xe2\x82\xac", true, "\xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(qtui::IsUtf8(c.bytes), c.utf8);
        EXPECT_EQ(qtui::ToQt(c.bytes), QString::fromUtf8(c.shownUtf8));
    }
    EXPECT_EQ(qtui::WithoutMnemonics("&File && &Edit"), "File & Edit");
}

namespace {

// The help window, as the user finds it among the program's windows.
const qtui::HelpWindow* HelpShown() {
    // Qt lists hidden top-level widgets too, so a non-null result does not mean the window is on
    // screen; the tests check isVisible() separately.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* help = qobject_cast<qtui::HelpWindow*>(w)) return help;
    return nullptr;
}

QTextBrowser* Browser(const qtui::HelpWindow* help) { return help->findChild<QTextBrowser*>(); }

class HelpTest : public QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        Write("index.html", "<html><body><h1>Contents</h1><a href=\"reading.html\">Reading</a></body></html>");
        Write("reading.html", "<html><body><h1>Reading mail</h1></body></html>");
        // Each line is a keyword, a tab and a page; the second page climbs out of the directory on
        // purpose.
        Write("keys", "Reading\treading.html\nBroken\t../outside.html\n");
        setenv("CORVANE_HELP_DIR", dir.path().toLocal8Bit().constData(), 1);
        frame = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 0, 300, 200);
    }
    void TearDown() override {
        // Also closes a help window left open by a test that stopped at a failed ASSERT.
        WinHelp(frame, "Corvane.hlp", HELP_QUIT, 0);
        unsetenv("CORVANE_HELP_DIR");
        QtTest::TearDown();
    }
    void Write(const char* name, const char* text) {
        QFile file(dir.filePath(name));
        // A failed ASSERT returns from this helper only, so SetUp would carry on with its next
        // step.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString Shown() const {
        const qtui::HelpWindow* help = HelpShown();
        return help ? QUrl(Browser(help)->source()).fileName() : QString();
    }

    QTemporaryDir dir;
    HWND frame = 0;
};

}  // namespace

TEST_F(HelpTest, IndexKeysAndQuit) {
    // The order matters: the unknown key is looked up while reading.html is showing, so index.html
    // there proves that the browser moved.
    struct Case {
        UINT command;
        const char* key;
        const char* page;
    } const cases[] = {
        {HELP_INDEX, nullptr, "index.html"},
        {HELP_KEY, "reading", "reading.html"},   // keys without regard to case
        {HELP_KEY, "Unknown key", "index.html"},
        {HELP_KEY, "Broken", "index.html"},      // a page outside the help is not shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_TRUE(WinHelp(frame, "Corvane.hlp", c.command, reinterpret_cast<std::uintptr_t>(c.key)));
        ASSERT_TRUE(HelpShown());
        EXPECT_TRUE(HelpShown()->isVisible());
        EXPECT_EQ(Shown(), c.page);
    }
    EXPECT_TRUE(WinHelp(frame, "Corvane.hlp", HELP_QUIT, 0));
    EXPECT_EQ(HelpShown(), nullptr);
}

TEST_F(HelpTest, MissingHelpSaysSo) {
    const QString missing = dir.filePath("nowhere");
    setenv("CORVANE_HELP_DIR", missing.toLocal8Bit().constData(), 1);
    // The call reports failure, yet a window still opens to name the help file and the directory
    // searched.
    EXPECT_FALSE(WinHelp(frame, "Corvane.hlp", HELP_INDEX, 0));
    ASSERT_TRUE(HelpShown());
    const QString said = Browser(HelpShown())->toPlainText();
    EXPECT_TRUE(said.contains("Corvane.hlp")) << said.toStdString();
    EXPECT_TRUE(said.contains(missing)) << said.toStdString();
}

TEST(QtHelp, DirectoryBesideTheProgramUnlessSet) {
    unsetenv("CORVANE_HELP_DIR");
    EXPECT_EQ(qtui::HelpDirectory(), QDir::cleanPath(QApplication::applicationDirPath() + "/../share/corvane/help"));
    // Set after a first call, so this also shows that the variable is read anew on each call.
    setenv("CORVANE_HELP_DIR", "/some/where", 1);
    EXPECT_EQ(qtui::HelpDirectory(), "/some/where");
    unsetenv("CORVANE_HELP_DIR");
}

TEST_F(QtTest, WaitCursorFollowsTheProgramsCursor) {
    const HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    const HCURSOR wait = LoadCursor(0, IDC_WAIT);
    SetCursor(wait);
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Qt keeps override cursors on a stack; if this second call pushed another, the single arrow
    // below would leave one behind.
    SetCursor(wait);
    SetCursor(arrow);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "restored once, however often it was set";
}

TEST_F(QtTest, TimersFireWhileTheLoopWaits) {
    HWND frame = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 0, 300, 200);
    const std::uint64_t start = Backend().NowMs();
    ASSERT_TRUE(SetTimer(frame, 7, 60, nullptr));
    const auto ticks = [frame] {
        const std::vector<UINT> got = MessagesTo(frame);
        return std::count(got.begin(), got.end(), static_cast<UINT>(WM_TIMER));
    };
    ASSERT_TRUE(RunUntil([&] { return ticks() >= 2; }, 3000));
    // Two ticks of 60 ms make 120; the bound of 110 leaves a little room for timers that fire
    // early.
    EXPECT_GE(Backend().NowMs() - start, 110u);
    KillTimer(frame, 7);
}

TEST_F(QtTest, ProgramsAreStartedForReal) {
    QTemporaryDir dir;
    const QString made = dir.filePath("made");
    const std::string command = "touch " + made.toStdString();
    // WinExec reports success with a value above 31; the file then appears in its own time, hence
    // the wait below.
    EXPECT_GE(WinExec(command.c_str(), SW_SHOWNORMAL), 32u);
    EXPECT_TRUE(RunUntil([&made] { return QFile::exists(made); }, 3000));
    EXPECT_LT(WinExec("/no/such/program here", SW_SHOWNORMAL), 32u);
    EXPECT_LT(WinExec("", SW_SHOWNORMAL), 32u);
}

}  // namespace qttest
