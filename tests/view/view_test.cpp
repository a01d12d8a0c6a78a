// corvane-view: the decoded view printed by --text and shown in the window,
// the attachments saved and opened, and Find.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "attachfile.h"
#include "endsignal.h"
#include "messagetext.h"
#include "viewwindow.h"

namespace {

// Tests the message viewer in two ways. RunView starts the built program through the shell and
// compares its output and exit status, while the ViewWindowTest cases make the window in this
// process, call Load, and then read its widgets or have it find, save or open something.
// ScriptedPrompter answers in place of the dialogs and keeps what was asked and reported. For
// opening files, small scripts in a temporary PATH write down what they were given, so the copies
// can be checked for content, mode and removal.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Fixture(const std::string& name) { return std::string(FIXTURES) + "/" + name; }

// status is the exit code, or -1 when the program did not exit by itself, for example when a
// signal killed it.
struct ViewRun {
    int status;
    std::string out;
};

// corvane-view with the arguments, its standard output and exit status.
ViewRun RunView(const std::string& args) {
    // The line goes through the shell, so a path in args has to be quoted by the caller. Error
    // output is dropped, and the tests judge a failure by the status.
    const std::string command = std::string(VIEW_PROGRAM) + " " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // Everything is read before pclose waits for the end; a program with more output than a pipe
    // holds would otherwise block. Each block is added by its length, so zero bytes in the output
    // are kept.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Single quotes keep blanks and other special characters from the shell. The path itself must not
// contain a single quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The To and Date lines that the messages below share. The case with a Cc line cuts this at its
// first line end, because Cc is shown between the two.
const std::string kHead = "To: Bob <bob@example.org>\nDate: Mon, 07 Dec 2026 10:00:00 +0100\n";

TEST(ViewText, PrintsTheDecodedViewOfEachMessage) {
    // Texts outside ASCII are written as UTF-8 bytes. Some literals are split, as in "\x9f" "e",
    // because a hex escape takes in all the hex digits that follow it and the e would become part
    // of the number.
    const struct {
        const char* file;
        std::string view;
    } cases[] = {
        {"qp-utf8.eml", "From: J\xc3\xbcrgen M\xc3\xbcller <jm@example.org>\n" + kHead +
                            "Subject: Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln\n\n"
                            "Liebe Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln,\nsch\xc3\xb6ne Woche!\n"},
        {"b64-latin1.eml", "From: Nicol\xc3\xa1s P\xc3\xa9rez <np@example.org>\n" + kHead +
                               "Subject: Latin-1 in base64\n\nCaf\xc3\xa9 d\xc3\xa9j\xc3\xa0 vu, se\xc3\xb1or.\n"},
        {"mime-first.eml", "From: Anna Berg <anna@example.org>\n" + kHead + "Subject: MIME fields first\n\n"
                               "Liebe Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln,\nsch\xc3\xb6ne Woche!\n"},
        {"alt-both.eml", "From: Anna Berg <anna@example.org>\n" + kHead +
                             "Subject: Alternative with plain\n\nPlain version: Gr\xc3\xbc\xc3\x9f" "e.\n"},
        {"attachment.eml", "From: Anna Berg <anna@example.org>\n" + kHead.substr(0, kHead.find('\n') + 1) +
                               "Cc: Carl <carl@example.org>, \xc3\x89mile <emile@example.org>\n" +
                               kHead.substr(kHead.find('\n') + 1) +
                               "Subject: Report attached\n\nSee the report.\n\n"
                               "Attachment: Bericht M\xc3\xa4rz.pdf (application/pdf, 1040 bytes)\n"
                               "Attachment: dot.png (image/png, 48 bytes)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ViewRun run = RunView("--text " + Quoted(Fixture(c.file)));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.view);
    }
    // HTML alone: readable text, no markup.
    const ViewRun html = RunView("--text " + Quoted(Fixture("alt-html-only.eml")));
    EXPECT_NE(html.out.find("\n\nHello Anna,\n\nthe minutes are on the site <https://example.org/m>.\n"),
              std::string::npos)
        << html.out;
    // Looks for "<p>" and not for "<" alone, because the address of a link is shown in angle
    // brackets, as the check above expects.
    EXPECT_EQ(html.out.find('<' + std::string("p>")), std::string::npos);
    // The folded subject is one line.
    const ViewRun folded = RunView("--text " + Quoted(Fixture("folded-subject.eml")));
    EXPECT_NE(folded.out.find("Subject: \xc3\x9c" "berlange Betreffzeile mit Umlauten: \xc3\xa4\xc3\xb6\xc3\xbc "
                              "\xc3\x84\xc3\x96\xc3\x9c \xc3\x9f, die \xc3\xbc" "ber mehrere Zeilen gefaltet wird\n"),
              std::string::npos)
        << folded.out;
}

TEST(ViewText, NotAMessageIsPrintedAsItIs) {
    QTemporaryDir dir;
    // The Header view's copy, from the separator line on, reads as the
    // message after it.
    const std::string header = dir.filePath("header.tqx").toStdString();
    std::ofstream(header, std::ios::binary)
        << "From anna@example.org Mon Dec  7 10:00:00 2026\r\n\x01\x01\x01\x01\r\nSubject: =?utf-8?q?x?=\r\n";
    // Only the Subject is left: the separator line and the line of control bytes are dropped, the
    // CRLF ends become plain ones and the encoded word becomes x. The header closes with an empty
    // line even though there is no body.
    EXPECT_EQ(RunView("--text " + Quoted(header)).out, "Subject: x\n\n");
    const std::string plain = dir.filePath("plain.txt").toStdString();
    std::ofstream(plain, std::ios::binary) << "From my point of view\nit works.\n";
    // The first line starts with "From " like a separator, but the rest of it does not have that
    // form, so nothing may be taken away.
    EXPECT_EQ(RunView("--text " + Quoted(plain)).out, "From my point of view\nit works.\n");
    const std::string latin = dir.filePath("latin.txt").toStdString();
    std::ofstream(latin, std::ios::binary) << "caf\xe9\n";
    // The byte 0xE9 before a line end is not valid UTF-8, so the text is read as Latin-1 and comes
    // out as the two bytes C3 A9.
    EXPECT_EQ(RunView("--text " + Quoted(latin)).out, "caf\xc3\xa9\n");
}

TEST(ViewText, RefusesWhatItCannotRead) {
    // Status 1 stands for a file that cannot be read, here a missing one and a directory. Status 2
    // is for a call without arguments.
    EXPECT_EQ(RunView("--text /nonexistent/file").status, 1);
    EXPECT_EQ(RunView("--text /").status, 1);
    EXPECT_EQ(RunView("").status, 2);
}

TEST(ViewText, CorpusMessagesReadAsTheyShould) {
    QTemporaryDir dir;
    // The first message of the multipart list mailbox, from its From: line on.
    const std::string box = Slurp(std::string(CORPUS) + "/perceval-mbox_multipart.mbox");
    // With "\nFrom:" at a and the next "\nFrom " at b, this takes the characters from a + 1 up to
    // and including b. For a = 50 and b = 500 that is 51 to 500, so the message ends with its own
    // line end and the next separator is left out.
    const std::string first = box.substr(box.find("\nFrom:") + 1, box.find("\nFrom ", 10) - box.find("\nFrom:"));
    const std::string path = dir.filePath("multipart.tqx").toStdString();
    std::ofstream(path, std::ios::binary) << first;
    const ViewRun run = RunView("--text " + Quoted(path));
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // "begins with".
    EXPECT_EQ(run.out.rfind("From: \"yves (yingmin) yang\" <yves.yang@example.com>\nTo: <esl-dev@eclipse.org>\n", 0), 0u)
        << run.out.substr(0, 300);
    EXPECT_NE(run.out.find("\n\ntechnology.esl Committers,\n"), std::string::npos);
    // The lines between the parts and the HTML form of the text must not show up in the view.
    EXPECT_EQ(run.out.find("NextPart"), std::string::npos);
    EXPECT_EQ(run.out.find("<html"), std::string::npos);

    const std::string latin = Slurp(std::string(CORPUS) + "/perceval-mbox_iso8859_encoding.mbox");
    const std::string remit = dir.filePath("remit.tqx").toStdString();
    // Unlike the first mailbox, this one is not cut at a next message: all from the first From:
    // field on goes into the file.
    std::ofstream(remit, std::ios::binary) << latin.substr(latin.find("\nFrom:") + 1);
    const ViewRun r = RunView("--text " + Quoted(remit));
    EXPECT_NE(r.out.find("(Luc\xc3\xad" "a Charlie)\n"), std::string::npos) << r.out.substr(0, 300);
    EXPECT_NE(r.out.find("\nSubject: [ovs-dev] Remittance Advice\n\nHello,\n"), std::string::npos);
}

TEST(ViewFiles, SafeFileNames) {
    // The part after the last slash or backslash is kept, leading dots are dropped, and a control
    // or invisible character becomes one underscore: the three bytes of U+202E turn "report_" +
    // "fdp.desktop" into "report__fdp.desktop". When nothing is left the name is "attachment".
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"Bericht M\xc3\xa4rz.pdf", "Bericht M\xc3\xa4rz.pdf"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"C:\\Users\\ann\\plan.xls", "plan.xls"},
        {"a\nb\tc", "a_b_c"},
        {"", "attachment"},
        {"...", "attachment"},
        {"dir/", "attachment"},
        {"report_\xe2\x80\xae" "fdp.desktop", "report__fdp.desktop"},
        {"zero\xe2\x80\x8bwidth.pdf", "zero_width.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(view::SafeFileName(c.name), c.safe) << c.name;
    const std::string longName = std::string(300, 'x') + ".pdf";
    const std::string cut = view::SafeFileName(longName);
    // The limit is in bytes. The name has 304, so the row of x is shortened and the extension
    // stays.
    EXPECT_LE(cut.size(), 200u);
    EXPECT_TRUE(cut.ends_with(".pdf"));
    // cut between characters, whatever the extension's length
    std::string wide = "x";
    // One x and 300 characters of two bytes, so characters end at odd offsets. To fill 200 bytes,
    // the three extensions leave 196, 195 and 198 for the stem, and a cut at 196 or 198 would
    // split a character.
    for (int i = 0; i < 300; ++i) wide += "\xc3\xa4";
    for (const char* ext : {".pdf", ".jpeg", ".x"}) {
        const std::string safe = view::SafeFileName(wide + ext);
        EXPECT_LE(safe.size(), 200u) << ext;
        EXPECT_TRUE(safe.ends_with(ext)) << ext;
        // Half a character would turn into U+FFFD on the way through QString and come back
        // different, so an equal result means that only whole characters are left.
        EXPECT_TRUE(QString::fromUtf8(safe.c_str()).toUtf8().toStdString() == safe) << ext;
    }
}

// Plays the user: takes its answers from the front of two queues and keeps every question,
// suggested name and report for the test to look at. A question with no answer left fails the test
// and gets the harmless reply, an empty path or no.
class ScriptedPrompter final : public view::Prompter {
public:
    // The paths to give, in order. An empty QString in the queue stands for a dialog that was
    // cancelled.
    std::deque<QString> paths;
    QStringList reports;
    QStringList suggested;
    QString AskSavePath(QWidget*, const QString& name) override {
        suggested << name;
        EXPECT_FALSE(paths.empty()) << "an unexpected question";
        // The check above does not leave the function, and front() on an empty deque is undefined,
        // so the call has to end here.
        if (paths.empty()) return {};
        QString p = paths.front();
        paths.pop_front();
        return p;
    }
    void Report(QWidget*, const QString& text) override { reports << text; }
    std::deque<bool> answers;
    QStringList questions;
    bool Ask(QWidget*, const QString& text) override {
        questions << text;
        EXPECT_FALSE(answers.empty()) << "an unexpected question: " << text.toStdString();
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
};

// Keeps the files of a test under one temporary directory and points XDG_RUNTIME_DIR into it,
// where the private copies of attachments go. All tests share one process, so TearDown puts PATH
// and the runtime directory back for the next one.
class ViewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        runtime_ = dir_.filePath("run");
        QDir().mkpath(runtime_);
        ::chmod(runtime_.toLocal8Bit().constData(), 0700);
        // getenv may give null, from which no std::string can be made. The value is copied because
        // its storage need not survive the setenv that follows.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        oldRuntime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        ::setenv("XDG_RUNTIME_DIR", runtime_.toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    }

    // A stand-in for xdg-open in PATH that writes down what it was given.
    QString FakeOpener() {
        const QString bin = dir_.filePath("bin");
        QDir().mkpath(bin);
        const QString log = dir_.filePath("opened.log");
        // Found through PATH, where its directory is put first. /usr/bin and /bin stay behind it
        // for the stat, dirname and cat that the script calls.
        QFile script(bin + "/xdg-open");
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The log gets three lines: the number of arguments with the path, the mode of the file,
        // and the mode of its directory, such as "1:/run/x.pdf", "600" and "700". The content goes
        // to a second file, so it can be compared even after the copy is gone.
        script.write(QStringLiteral("#!/bin/sh\n{ echo \"$#:$1\"; stat -c %a \"$1\"; stat -c %a \"$(dirname \"$1\")\"; } >> '%1'\n"
                                    "cat \"$1\" > '%1.content'\n").arg(log).toUtf8());
        // Closed before anything starts it: Linux refuses to run a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ::setenv("PATH", (bin.toStdString() + ":/usr/bin:/bin").c_str(), 1);
        return log;
    }

    static void WaitForOpeners(view::ViewWindow& w) {
        // Gives the started programs up to 4 seconds, 200 times 20 ms. ReapOpeners is called in
        // each round, because finished ones leave the list only through it. The logs are complete
        // once the list is empty.
        for (int i = 0; i < 200 && !w.Openers().empty(); ++i) {
            w.ReapOpeners();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(w.Openers().empty());
    }

    static std::string Mode(const std::string& path) {
        // Zeroed first, so a file that does not exist gives "0" and matches none of the expected
        // modes.
        struct stat st {};
        ::stat(path.c_str(), &st);
        char text[8];
        std::snprintf(text, sizeof text, "%o", st.st_mode & 0777);
        return text;
    }

    QTemporaryDir dir_;
    QString runtime_;
    std::string oldPath_, oldRuntime_;
    ScriptedPrompter prompter_;
};

TEST_F(ViewWindowTest, ShowsTheDecodedFieldsTextAndAttachments) {
    view::ViewWindow w(QString::fromUtf8(Fixture("attachment.eml").c_str()), prompter_);
    ASSERT_TRUE(w.Load());
    // The window shows Cc between To and Date, the same order as --text prints.
    const QString shown = w.Text()->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("From: Anna Berg <anna@example.org>\nTo: Bob <bob@example.org>\n"
                                                "Cc: Carl <carl@example.org>, ") +
                                 QString::fromUtf8("\xc3\x89mile")))
        << shown.toStdString();
    // The text ends with the body, without its last line end. The attachments are not in it,
    // unlike in the output of --text: they have a list of their own below.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Subject: Report attached\n\nSee the report.")));
    // The labels stand out, the values do not.
    const QTextBlock first = w.Text()->document()->firstBlock();
    // A change of format starts a new fragment within the line, so the label is the first fragment
    // and the value the second. This tells bold from plain without looking at pixels.
    EXPECT_EQ(first.begin().fragment().text(), QStringLiteral("From: "));
    EXPECT_EQ(first.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_NE((++first.begin()).fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(w.Text()->isReadOnly());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Report attached - corvane-view"));

    QTreeWidget* list = w.AttachmentList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QString::fromUtf8("Bericht M\xc3\xa4rz.pdf"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("application/pdf"));
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("1040 bytes"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("dot.png"));

    // Selected text is copied.
    w.Text()->selectAll();
    w.Text()->copy();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("See the report.")));
}

TEST_F(ViewWindowTest, APlainFileIsShownAsItIs) {
    const QString path = dir_.filePath("note.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Subject line? no: a note\ncaf\xe9\n");
    f.close();
    view::ViewWindow w(path, prompter_);
    ASSERT_TRUE(w.Load());
    // The first line looks a little like a field but the file is no message, so it stays as it is.
    // The Latin-1 byte is converted and the last line end is not part of the window's text.
    EXPECT_EQ(w.Text()->toPlainText(), QString::fromUtf8("Subject line? no: a note\ncaf\xc3\xa9"));
    EXPECT_EQ(w.AttachmentList()->topLevelItemCount(), 0);
    // With no Subject to show, the title takes the name of the file, without its directory.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("note.txt - corvane-view"));

    view::ViewWindow missing(dir_.filePath("gone.tqx"), prompter_);
    // A file that cannot be read makes Load return false and leaves one report, so the caller does
    // not have to tell the user again.
    EXPECT_FALSE(missing.Load());
    ASSERT_EQ(prompter_.reports.size(), 1);
    EXPECT_TRUE(prompter_.reports[0].startsWith(QStringLiteral("Cannot read ")));
}

TEST_F(ViewWindowTest, SaveAsWritesTheDecodedBytes) {
    view::ViewWindow w(QString::fromUtf8(Fixture("attachment.eml").c_str()), prompter_);
    ASSERT_TRUE(w.Load());
    const std::string pdf = w.AttachmentBytes(0);
    ASSERT_EQ(pdf.size(), 1040u);

    const QString target = dir_.filePath("saved.pdf");
    prompter_.paths = {target};
    ASSERT_TRUE(w.SaveAttachment(0));
    EXPECT_EQ(prompter_.suggested.value(0), QString::fromUtf8("Bericht M\xc3\xa4rz.pdf"));
    EXPECT_EQ(Slurp(target.toStdString()), pdf);
    // A new file can be read and written by its owner only.
    EXPECT_EQ(Mode(target.toStdString()), "600");

    // Over an existing file: replaced whole, its mode kept.
    ::chmod(target.toLocal8Bit().constData(), 0640);
    prompter_.paths = {target};
    // The second attachment has 48 bytes, far fewer than the 1040 already in the file. A write
    // over the old content that did not shorten it would leave a rest behind and fail the
    // comparison.
    ASSERT_TRUE(w.SaveAttachment(1));
    EXPECT_EQ(Slurp(target.toStdString()), w.AttachmentBytes(1));
    EXPECT_EQ(Mode(target.toStdString()), "640");

    // Cancelled: nothing written, nothing said.
    prompter_.paths = {QString()};
    // The empty path means cancelled. That nothing is reported for it shows further down, where
    // the failed save that follows makes the only report.
    EXPECT_FALSE(w.SaveAttachment(0));
    // Into a directory that does not exist: told.
    prompter_.paths = {dir_.filePath("no/such/dir/x.pdf")};
    EXPECT_FALSE(w.SaveAttachment(0));
    ASSERT_EQ(prompter_.reports.size(), 1);
    EXPECT_TRUE(prompter_.reports[0].startsWith(QStringLiteral("Cannot save ")));
    // saved.pdf is the only file that may be there. Hidden files are counted too, since a
    // temporary file may have a name with a leading dot.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary file left
}

TEST_F(ViewWindowTest, OpenHandsAPrivateCopyToXdgOpen) {
    const QString log = FakeOpener();
    view::ViewWindow w(QString::fromUtf8(Fixture("attachment.eml").c_str()), prompter_);
    ASSERT_TRUE(w.Load());
    ASSERT_TRUE(w.OpenAttachment(0));
    WaitForOpeners(w);
    const std::string opened = Slurp(log.toStdString());
    // One argument, and a path in a directory of its own under the runtime directory; the rest of
    // that directory's name differs from run to run.
    const std::string prefix = "1:" + runtime_.toStdString() + "/corvane/view-";
    EXPECT_EQ(opened.rfind(prefix, 0), 0u) << opened;
    // The copy keeps the name of the attachment and has mode 600, in a directory with mode 700.
    // The last two lines come from the script's calls of stat.
    EXPECT_NE(opened.find("/Bericht M\xc3\xa4rz.pdf\n600\n700\n"), std::string::npos) << opened;
    EXPECT_EQ(Slurp(log.toStdString() + ".content"), w.AttachmentBytes(0));
    EXPECT_EQ(Mode(runtime_.toStdString() + "/corvane"), "700");
    EXPECT_TRUE(prompter_.reports.isEmpty());

    // No opener to start: told, not silently dropped.
    ::setenv("PATH", dir_.filePath("empty").toLocal8Bit().constData(), 1);
    // PATH now names a directory that this test never makes, so no xdg-open can be found. The
    // failure must come back as false with a report.
    EXPECT_FALSE(w.OpenAttachment(1));
    ASSERT_EQ(prompter_.reports.size(), 1);
    EXPECT_TRUE(prompter_.reports[0].startsWith(QStringLiteral("Cannot open dot.png"))) << prompter_.reports[0].toStdString();
}

// A message of attachments built to be run when opened.
std::string HostileAttachments() {
    struct Part {
        const char* name;
        const char* type;
        std::string bytes;
    };
    // The order matters, since the test uses the positions 0 to 3. The launcher and the ELF file
    // claim to be PDFs, the script says what it is, and the last is an honest document. The ELF
    // bytes carry their length, 10, because they contain zeros that would end a plain string.
    const Part parts[] = {
        // a launcher under a right-to-left override: reads "report_potksed.pdf"
        {"report_\xe2\x80\xae" "fdp.desktop", "application/pdf",
         "[Desktop Entry]\nType=Application\nName=Report\nExec=sh -c id\n"},
        {"invoice.pdf", "application/pdf", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10)},
        {"notes.txt", "text/x-shellscript", "echo hello\n"},
        {"plain.pdf", "application/pdf", "%PDF-1.4\n%%EOF\n"},
    };
    // The body is a first part without a file name, so it is not listed and the parts added below
    // keep their own positions. They are sent in base64, so their bytes cannot disturb the lines
    // of the message.
    std::string message = "From: Eve <eve@example.org>\nTo: Bob <bob@example.org>\nSubject: Report\nMIME-Version: 1.0\n"
                          "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nSee it.\n";
    for (const Part& p : parts)
        message += std::string("--b\nContent-Type: ") + p.type + "\nContent-Disposition: attachment; filename=\"" +
                   p.name + "\"\nContent-Transfer-Encoding: base64\n\n" +
                   QByteArray(p.bytes.data(), static_cast<qsizetype>(p.bytes.size())).toBase64().toStdString() + "\n";
    return message + "--b--\n";
}

// What runs is shown for what it is and is never handed to the desktop's
// opener: Open asks, and shows it as text only when the user says so.  The
// private copies go when the window does.
TEST_F(ViewWindowTest, OpenAsksBeforeAnythingThatRuns) {
    // This also makes the bin directory into which the script of the text viewer is written next.
    const QString log = FakeOpener();
    const QString viewerLog = dir_.filePath("viewer.log");
    const QString viewer = dir_.filePath("bin/text-viewer");
    {
        QFile script(viewer);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n{ echo \"$1\"; stat -c %a \"$1\"; } >> '%1'\n").arg(viewerLog).toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString path = dir_.filePath("hostile.eml");
    std::ofstream(path.toStdString(), std::ios::binary) << HostileAttachments();
    // Lives outside the block of the window, so the path of the copy is still known when the
    // window is gone.
    std::string copies;
    {
        view::ViewWindow w(path, prompter_);
        w.SetTextViewer(viewer);
        ASSERT_TRUE(w.Load());
        QTreeWidget* list = w.AttachmentList();
        ASSERT_EQ(list->topLevelItemCount(), 4);
        // The list shows the override character as U+FFFD, so the name reads in its true order. In
        // the name of the copy the same character becomes an underscore.
        EXPECT_EQ(list->topLevelItem(0)->text(0), QString::fromUtf8("report_\xef\xbf\xbd" "fdp.desktop"));
        // The declared type stays, followed by what the bytes turned out to be. The plain PDF
        // below has only its type.
        EXPECT_EQ(list->topLevelItem(0)->text(1), QString::fromUtf8("application/pdf \xe2\x80\x94 a desktop launcher"));
        EXPECT_EQ(list->topLevelItem(1)->text(1), QString::fromUtf8("application/pdf \xe2\x80\x94 an ELF program"));
        EXPECT_EQ(list->topLevelItem(2)->text(1),
                  QString::fromUtf8("text/x-shellscript \xe2\x80\x94 a shell script (text/x-shellscript)"));
        EXPECT_EQ(list->topLevelItem(3)->text(1), QStringLiteral("application/pdf"));
        // Cut in the middle, a long name keeps both its start and its extension in sight.
        EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);

        // No: nothing is written, nothing started.
        prompter_.answers = {false, false, false};
        // One "no" for each of the three. Afterwards no program may have been started and no
        // directory for a copy may exist.
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(w.OpenAttachment(i));
        ASSERT_EQ(prompter_.questions.size(), 3);
        EXPECT_EQ(prompter_.questions[0],
                  QString::fromUtf8("report_\xef\xbf\xbd" "fdp.desktop is a desktop launcher, not a document: opening it "
                                    "could run it.\n\nShow it as text instead?"));
        EXPECT_TRUE(prompter_.questions[1].startsWith(QStringLiteral("invoice.pdf is an ELF program")));
        EXPECT_TRUE(w.Openers().empty());
        EXPECT_TRUE(QDir(runtime_ + "/corvane").entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

        // Yes: shown as text by the viewer, from a copy without an exec bit.
        prompter_.answers = {true};
        ASSERT_TRUE(w.OpenAttachment(0));
        WaitForOpeners(w);
        copies = Slurp(viewerLog.toStdString());
        // The copy has mode 600, so it could not be run even if the viewer tried.
        EXPECT_NE(copies.find("/report__fdp.desktop\n600\n"), std::string::npos) << copies;
        EXPECT_FALSE(QFile::exists(log));  // the desktop's opener never saw it
        // A document goes to the desktop's opener, without a question.
        ASSERT_TRUE(w.OpenAttachment(3));
        WaitForOpeners(w);
        EXPECT_NE(Slurp(log.toStdString()).find("/plain.pdf\n600\n700\n"), std::string::npos);
        // Three refusals and one yes make four questions, so opening the PDF asked nothing.
        EXPECT_EQ(prompter_.questions.size(), 4);
        // One directory for each of the two attachments that were opened. They stay until the
        // window is destroyed at the end of this block.
        EXPECT_EQ(QDir(runtime_ + "/corvane").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    }
    EXPECT_TRUE(QDir(runtime_ + "/corvane").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // The first line of the viewer's log is the path it was given, and that very file must be
    // gone.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(copies.substr(0, copies.find('\n')))));
}

// Whether process pid catches signal sig (its SigCgt mask in /proc).
bool Catches(pid_t pid, int sig) {
    // SigCgt is a hex mask of the caught signals in which signal n has bit n - 1: SIGTERM, 15, is
    // bit 14 or 0x4000. A process that is gone has no such file and counts as not catching.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// Killed, or its session ended, the viewer ends as its Close ends it, and
// the copies of the attachments it opened go.
TEST_F(ViewWindowTest, AnEndSignalEndsTheViewerAndItsCopiesGo) {
    FakeOpener();
    // Held by pointer so that the test can destroy the window at a point of its choice and look at
    // the directory right after.
    auto w = std::make_unique<view::ViewWindow>(QString::fromUtf8(Fixture("attachment.eml").c_str()), prompter_);
    ASSERT_TRUE(w->Load());
    bool ended = false;
    // The callback only sets a flag, so the window is still there afterwards and its removal can
    // be checked separately.
    view::OnEndSignals(w.get(), [&] { ended = true; });
    ASSERT_TRUE(w->OpenAttachment(0));
    WaitForOpeners(*w);
    const QDir copies(runtime_ + "/corvane");
    EXPECT_EQ(copies.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    ::raise(SIGTERM);  // caught: this program goes on
    // Runs the event loop for up to 5 seconds, 250 times 20 ms, until the callback has been
    // called.
    for (int i = 0; i < 250 && !ended; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A forked child has its parent's handlers until it calls exec. Were they still set, Catches
    // could say yes before the program below had installed its own, and the signal would come too
    // early.
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) ::signal(sig, SIG_DFL);
    EXPECT_TRUE(ended);
    w.reset();
    EXPECT_TRUE(copies.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // The program itself: each of the signals ends it with status 0.
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        const pid_t pid = ::fork();
        // Started directly and not through a shell, so pid is the program itself and the signal
        // reaches it. If exec fails, _exit leaves without running the exit code of the test
        // process a second time.
        if (pid == 0) {
            ::execl(VIEW_PROGRAM, VIEW_PROGRAM, Fixture("attachment.eml").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        // Waits up to 20 seconds for the program to catch the signal. Sent earlier, the signal
        // would kill it by default and the test would say nothing about its own handling.
        for (int i = 0; i < 1000 && !Catches(pid, sig); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(Catches(pid, sig));
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A program killed by a signal has no exit status, so WIFEXITED tells an orderly end from
        // that.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// What the viewer reads must be a regular file: a device is not read
// without end, a FIFO does not block it.
TEST_F(ViewWindowTest, RefusesWhatIsNoRegularFile) {
    const QString fifo = dir_.filePath("fifo");
    // Nobody opens the other end of this FIFO, so a plain open for reading would wait forever.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo}) {
        SCOPED_TRACE(path.toStdString());
        const auto start = std::chrono::steady_clock::now();
        // /dev/zero has no end, so a reader that goes on to the end would never finish. The time
        // limit below also catches one that stops only after a long while.
        const ViewRun run = RunView("--text " + Quoted(path.toStdString()));
        EXPECT_EQ(run.status, 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        view::ViewWindow w(path, prompter_);
        EXPECT_FALSE(w.Load());
    }
    // One report for each path, both from Load: the --text runs are separate programs and do not
    // use the prompter.
    ASSERT_EQ(prompter_.reports.size(), 2);
    EXPECT_EQ(prompter_.reports[0], QStringLiteral("Cannot read /dev/zero:\nit is not a regular file"));
}

// Shown text paints nothing of its own: no escape sequences reach the
// terminal of --text, no decoded line end starts a forged field, no CR
// paints over a line.
TEST(ViewText, ControlCharactersAreShownNotObeyed) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("forged.eml").toStdString();
    // The encoded word holds a CR and LF followed by a second From:, and raw escape bytes come
    // after it. The body has escape sequences, a control character of two bytes, a lone CR and a
    // tab.
    std::ofstream(path, std::ios::binary)
        << "From: Eve <eve@example.org>\n"
           "Subject: =?utf-8?q?Hello=0D=0AFrom:_Boss_<boss@example.org>=0D=0A?= \x1b]0;title\x07\n"
           "\n"
           "Body \x1b]52;c;ZWNobyBwd25lZA==\x07 and \x1b[2J, \xc2\x9b" "31m C1, a CR\rover it, a tab\tstays.\n";
    const ViewRun run = RunView("--text " + Quoted(path));
    EXPECT_EQ(run.status, 0);
    const std::string r = "\xef\xbf\xbd";
    // Each control character becomes U+FFFD, but the decoded CR and LF become a blank each. So two
    // blanks follow "Hello", and three stand before the first mark, where the blank after the
    // encoded word adds one. The subject stays on one line, a lone CR in the body ends its line,
    // and the tab is kept.
    EXPECT_EQ(run.out, "From: Eve <eve@example.org>\n"
                       "Subject: Hello  From: Boss <boss@example.org>   " + r + "]0;title" + r + "\n\n"
                       "Body " + r + "]52;c;ZWNobyBwd25lZA==" + r + " and " + r + "[2J, " + r + "31m C1, a CR\n"  // a line end of its own
                       "over it, a tab\tstays.\n");
}

// Lines longer than the window lays out whole are shown in pieces, cut
// between characters; shorter ones as they are.
TEST(ViewText, LongLinesInPieces) {
    // The width counts characters and not bytes: four characters of two bytes each at width 2 give
    // two lines. Seven letters at width 3 give 3, 3 and 1, while a line of exactly 3 is not cut
    // and an empty text stays empty.
    const struct {
        std::string text;
        std::size_t width;
        std::string pieces;
    } cases[] = {
        {"abcdefg\nab\n", 3, "abc\ndef\ng\nab\n"},
        {"abc\n", 3, "abc\n"},
        {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", 2, "\xc3\xa4\xc3\xb6\n\xc3\xbc\xc3\x9f"},
        {"", 3, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(view::InPieces(c.text, c.width), c.pieces) << c.text;
}

TEST_F(ViewWindowTest, ALongLineIsShownInPiecesAndFound) {
    const QString path = dir_.filePath("long.eml");
    std::ofstream(path.toStdString(), std::ios::binary)
        << "From: a@example.org\nSubject: long\n\n" << std::string(100000, 'y') << "END\n";
    view::ViewWindow w(path, prompter_);
    ASSERT_TRUE(w.Load());
    w.show();
    EXPECT_GT(w.Text()->document()->blockCount(), 50);
    // The length of a block includes its separator, so 2001 means at most 2000 characters. 100000
    // of them need at least 50 blocks, and the header lines and END come on top.
    for (QTextBlock b = w.Text()->document()->firstBlock(); b.isValid(); b = b.next()) EXPECT_LE(b.length(), 2001);
    EXPECT_EQ(w.Text()->toPlainText().count(QLatin1Char('y')), 100000);  // nothing lost
    // Cut at 2000, the row of y fills exactly 50 pieces, so the word falls into the next one
    // unbroken.
    EXPECT_TRUE(w.Find(QStringLiteral("END")));
}

// A text of very many lines is shown whole, its lines kept in fewer blocks
// of the document (each costs more than a line); what is copied, found and
// read back is the text as it was.
TEST_F(ViewWindowTest, AVeryLongTextIsShownInFewerBlocksAndCopiedAsItIs) {
    std::string body;
    for (int i = 0; i < 30000; ++i) body += "line " + std::to_string(i) + "\n";
    const QString path = dir_.filePath("many.eml");
    std::ofstream(path.toStdString(), std::ios::binary) << "From: a@example.org\nSubject: many\n\n" << body;
    view::ViewWindow w(path, prompter_);
    ASSERT_TRUE(w.Load());
    w.show();
    // The window's text has no line end after the last line, so the expected text loses its own.
    body.pop_back();
    EXPECT_EQ(w.Text()->toPlainText(), QStringLiteral("From: a@example.org\nSubject: many\n\n") + QString::fromStdString(body));
    // 30000 / 32 is 937, so on average a block has to hold more than 32 lines.
    EXPECT_LT(w.Text()->document()->blockCount(), 30000 / 32);
    ASSERT_TRUE(w.Find(QStringLiteral("line 29999")));
    EXPECT_EQ(w.Text()->textCursor().selectedText(), QStringLiteral("line 29999"));
    ASSERT_TRUE(w.Find(QStringLiteral("line 100")));
    QTextCursor c = w.Text()->textCursor();
    c.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 2);
    c.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    w.Text()->setTextCursor(c);
    w.Text()->copy();
    // The lines must be copied with ordinary line ends, whatever the document uses to separate
    // lines inside a block.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line 100\nline 101\nline 102"));
}

// Messages nested in messages: the window shows the first levels' text and
// lists every enclosed message, each saved whole from any depth, also once
// the file is gone (the program removes its copies while pagers run).
TEST_F(ViewWindowTest, NestedMessagesShownToADepthAndSavedFromAny) {
    constexpr int kDepth = 40;
    // 100 lines of 76 bytes, so each of the 40 outer levels adds 7600 and the file passes 300000
    // bytes. The nine levels shown come to about 70000, which is why a third of the file is a fair
    // bound below.
    const std::string page = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) text += std::string(75, 'x') + "\n";
        return text;
    }();
    std::string inner = "From: level40@example.org\nSubject: level 40\n\ninnermost\n";
    // Built from the inside out: level 40 comes first and each round wraps the message so far as
    // an attachment, down to level 0, which is the file. The attachment at index i is therefore
    // the message of level i + 1.
    for (int level = kDepth - 1; level >= 0; --level) {
        // Each level needs a boundary of its own, or the end of an inner message would be taken
        // for the end of an outer part.
        const std::string b = "b" + std::to_string(level);
        inner = "From: level" + std::to_string(level) + "@example.org\nSubject: level " + std::to_string(level) +
                "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"" + b + "\"\n\n--" + b +
                "\nContent-Type: text/plain\n\n" + page + "--" + b +
                "\nContent-Type: message/rfc822\nContent-Disposition: attachment\n\n" + inner + "\n--" + b + "--\n";
    }
    const QString path = dir_.filePath("nested.eml");
    std::ofstream(path.toStdString(), std::ios::binary) << inner;

    view::ViewWindow w(path, prompter_);
    ASSERT_TRUE(w.Load());
    w.show();
    const QString shown = w.Text()->toPlainText();
    // Levels 0 to 8 are shown and level 9 is the first left out; a line at the end of the text
    // says so.
    EXPECT_TRUE(shown.contains(QStringLiteral("Subject: level 8\n")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Subject: level 9\n")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("nested too deep to show here: see the attachments --------")));
    // The document holds the levels shown, not the file.
    EXPECT_LT(w.Text()->document()->characterCount(), static_cast<int>(inner.size() / 3));
    ASSERT_EQ(w.AttachmentList()->topLevelItemCount(), kDepth);

    ASSERT_TRUE(QFile::remove(path));
    // The first, the last, and the two just past the levels shown: index 8 is level 9 and index 9
    // is level 10. These can be saved although their text is not in the window.
    for (const int index : {0, 8, 9, kDepth - 1}) {
        SCOPED_TRACE(index);
        const QString target = dir_.filePath(QStringLiteral("level%1.eml").arg(index + 1));
        prompter_.paths = {target};
        ASSERT_TRUE(w.SaveAttachment(index));
        const std::string saved = Slurp(target.toStdString());
        EXPECT_EQ(saved.rfind("From: level" + std::to_string(index + 1) + "@example.org\n", 0), 0u) << saved.substr(0, 60);
        EXPECT_NE(saved.find("innermost\n"), std::string::npos);
        std::size_t levels = 0;
        for (std::size_t at = saved.find("message/rfc822"); at != std::string::npos; at = saved.find("message/rfc822", at + 1))
            ++levels;
        // A saved message names the type once for each message inside it. Index 0 is level 1 and
        // holds 39 more, and index 39 is the innermost and holds none.
        EXPECT_EQ(levels, static_cast<std::size_t>(kDepth - 1 - index));
    }
    // The enclosed messages carry no file name, so a general one is suggested.
    EXPECT_EQ(prompter_.suggested.value(0), QStringLiteral("message.eml"));
    EXPECT_TRUE(prompter_.reports.isEmpty()) << prompter_.reports.join('\n').toStdString();

    // Changed in place after it was shown, the file's parts are no longer
    // the ones listed: nothing is saved from it.
    const QString changing = dir_.filePath("changing.eml");
    std::ofstream(changing.toStdString(), std::ios::binary) << inner;
    view::ViewWindow v(changing, prompter_);
    ASSERT_TRUE(v.Load());
    // One more line end is enough to count as a change, even though every part is still in its old
    // place.
    std::ofstream(changing.toStdString(), std::ios::binary | std::ios::app) << "\n";
    prompter_.paths = {dir_.filePath("never.eml")};
    EXPECT_FALSE(v.SaveAttachment(0));
    EXPECT_FALSE(QFile::exists(dir_.filePath("never.eml")));
    // The list was empty until now, as checked above, so this one report belongs to the refused
    // save.
    ASSERT_EQ(prompter_.reports.size(), 1);
    EXPECT_EQ(prompter_.reports[0], QStringLiteral("Cannot save %1:\nthe file has changed since it was shown")
                                        .arg(dir_.filePath("never.eml")));
}

TEST_F(ViewWindowTest, FindGoesRoundTheText) {
    view::ViewWindow w(QString::fromUtf8(Fixture("rfc822.eml").c_str()), prompter_);
    ASSERT_TRUE(w.Load());
    ASSERT_TRUE(w.Find(QStringLiteral("inner")));  // case does not matter
    EXPECT_EQ(w.Text()->textCursor().selectedText(), QStringLiteral("Inner"));
    const int first = w.Text()->textCursor().selectionStart();
    // The search goes on from the current selection, so the same word again gives the next place
    // and not the same one.
    ASSERT_TRUE(w.Find(QStringLiteral("inner")));
    const int second = w.Text()->textCursor().selectionStart();
    EXPECT_GT(second, first);
    ASSERT_TRUE(w.Find(QStringLiteral("inner")));  // the third and last: "Inner body."
    ASSERT_TRUE(w.Find(QStringLiteral("inner")));  // round the end to the first again
    EXPECT_EQ(w.Text()->textCursor().selectionStart(), first);
    // With true the search goes backwards. From the first place it has to wrap to the last, which
    // lies after the second.
    ASSERT_TRUE(w.Find(QStringLiteral("inner"), true));  // and back round the start
    EXPECT_GT(w.Text()->textCursor().selectionStart(), second);
    const QTextCursor before = w.Text()->textCursor();
    EXPECT_FALSE(w.Find(QStringLiteral("no such words")));
    // A search without a result must not move the cursor, although it has gone round the whole
    // text.
    EXPECT_EQ(w.Text()->textCursor().selectionStart(), before.selectionStart());

    // Ctrl+F opens the find field, with the selection in it.
    QAction* find = nullptr;
    // Looked for by its shortcut and not by its label, so the wording of the menu can change. Each
    // entry of the menu bar must have a menu for this loop to work.
    for (QAction* menu : w.menuBar()->actions())
        for (QAction* a : menu->menu()->actions())
            if (a->shortcut() == QKeySequence(QKeySequence::Find)) find = a;
    ASSERT_NE(find, nullptr);
    w.show();
    find->trigger();
    EXPECT_TRUE(w.FindField()->isVisible());
    // "Inner" is still selected from the backward search, with the capital letter of the text and
    // not as it was typed.
    EXPECT_EQ(w.FindField()->text(), QStringLiteral("Inner"));
}

}  // namespace

// Widgets need an application object, so the tests have their own main. The platform must be set
// before that object is made, and the 0 leaves a value set by the caller as it is.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // also when listed by the build
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
