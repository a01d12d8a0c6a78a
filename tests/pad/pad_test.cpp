// corvane-pad: the bytes of a file survive showing and saving, and the
// window asks and reports where it must.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <deque>

#include "padwindow.h"
#include "textfile.h"

namespace {

using pad::Encoding;
using pad::LineEnd;

struct CodecCase {
    const char* name;
    QByteArray bytes;
    Encoding encoding;
    LineEnd lineEnd;
    QString shown;
};

TEST(PadText, DecodesAndWritesBackTheSameBytes) {
    // The bytes alone settle the encoding. What is not valid UTF-8 is read as Latin-1, one
    // character for each byte: the cut sequence ends in a lead byte c3 with nothing after it, so
    // it shows as four characters, the last U+00C3. CR LF becomes a plain line feed in the text
    // and lineEnd remembers it. One value cannot describe the mixed file, so its CR stays in the
    // text and Lf writes it back unchanged.
    const CodecCase cases[] = {
        {"empty", "", Encoding::Utf8, LineEnd::Lf, ""},
        {"ascii", "one\ntwo\n", Encoding::Utf8, LineEnd::Lf, "one\ntwo\n"},
        {"no final line end", "one\ntwo", Encoding::Utf8, LineEnd::Lf, "one\ntwo"},
        {"utf-8", "caf\xc3\xa9\n", Encoding::Utf8, LineEnd::Lf, QString::fromUtf8("caf\xc3\xa9\n")},
        {"latin-1", "caf\xe9\n", Encoding::Latin1, LineEnd::Lf, QString::fromUtf8("caf\xc3\xa9\n")},
        {"cut utf-8 sequence", "caf\xc3", Encoding::Latin1, LineEnd::Lf, QString::fromUtf8("caf\xc3\x83")},
        {"cr lf", "a\r\nb\r\n", Encoding::Utf8, LineEnd::CrLf, "a\nb\n"},
        {"latin-1 cr lf", "\xe9\r\n", Encoding::Latin1, LineEnd::CrLf, QString::fromUtf8("\xc3\xa9\n")},
        {"mixed line ends stay as they are", "a\r\nb\n", Encoding::Utf8, LineEnd::Lf, "a\r\nb\n"},
        {"byte order mark kept", "\xef\xbb\xbfhi\n", Encoding::Utf8, LineEnd::Lf, QChar(0xFEFF) + QString("hi\n")},
        {"tabs and blanks", "\tx  \n", Encoding::Utf8, LineEnd::Lf, "\tx  \n"},
    };
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        const pad::Decoded d = pad::Decode(c.bytes);
        EXPECT_EQ(d.encoding, c.encoding);
        EXPECT_EQ(d.lineEnd, c.lineEnd);
        EXPECT_EQ(d.text, c.shown);
        const auto back = pad::Encode(d.text, d.encoding, d.lineEnd);
        // This ends the test at once, because reading *back from an empty optional is undefined;
        // the other checks let the remaining rows run.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.bytes);
    }
}

// Latin-1 stops at U+00FF, the byte ff. The euro sign, U+20AC, lies beyond it, and Encode then
// returns nothing instead of a substitute that would lose the character.
TEST(PadText, Latin1CannotHoldEveryCharacter) {
    EXPECT_FALSE(pad::Encode(QString::fromUtf8("\xe2\x82\xac"), Encoding::Latin1, LineEnd::Lf).has_value());
    EXPECT_EQ(pad::Encode(QString::fromUtf8("\xc3\xbf"), Encoding::Latin1, LineEnd::Lf), QByteArray("\xff"));
}

TEST(PadText, TypingStartsBelowAMailsHeader) {
    const struct {
        const char* text;
        int start;
    } cases[] = {
        {"From: \"Ann\" <ann@pc7.lab>\nTo: bob@example.org\nSubject: Hi\n\n\n\n-- \nAnn\n", 59},
        {"To: bob@example.org\n\nbody\n", 21},
        {"To: bob@example.org\n", 0},        // no end of header: nowhere better
        {"Dear Bob,\n\nthanks.\n", 0},     // a letter, not a mail's edit file
        {"Note to self: call\n\nmore\n", 0}, // a blank before the colon: no field
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pad::BodyStart(QString::fromUtf8(c.text)), c.start) << c.text;
}

// Answers the window's questions from a script and keeps its reports.
class ScriptedPrompter final : public pad::Prompter {
public:
    std::deque<pad::UnsavedAnswer> unsaved;
    std::deque<bool> utf8;
    QStringList reports;
    int asked = 0;

    pad::UnsavedAnswer AskUnsaved(QWidget*, const QString&) override {
        ++asked;
        // EXPECT records the failure and goes on, and ASSERT cannot be used in a function that
        // returns a value. The check after it is therefore needed: front() on an empty deque is
        // undefined.
        EXPECT_FALSE(unsaved.empty()) << "an unexpected question";
        if (unsaved.empty()) return pad::UnsavedAnswer::Cancel;
        const auto a = unsaved.front();
        unsaved.pop_front();
        return a;
    }
    bool AskUtf8(QWidget*, const QString&) override {
        ++asked;
        EXPECT_FALSE(utf8.empty()) << "an unexpected question";
        if (utf8.empty()) return false;
        const bool a = utf8.front();
        utf8.pop_front();
        return a;
    }
    void Report(QWidget*, const QString& text) override { reports << text; }
};

class PadWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and argv for as long as it lives, so they are
        // static and not locals.
        static int argc = 1;
        static char name[] = "pad_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object in a process and needs it before the first widget. The
        // test for an existing one covers a repeated run, in which this set-up is called again.
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);  // lives for the run
    }

    QString PathOf(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker keeps a file that does not exist apart from one that is empty.
    static QByteArray Read(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll();
    }
    // The cursor is moved first because insertPlainText writes where it stands, which after
    // loading need not be the end.
    static void Append(pad::PadWindow& w, const QString& text) {
        w.Editor()->moveCursor(QTextCursor::End);
        w.Editor()->insertPlainText(text);
    }

    QTemporaryDir dir_;
    ScriptedPrompter prompter_;
    static inline QApplication* app_ = nullptr;
};

TEST_F(PadWindowTest, EditsAndSavesInTheFilesOwnEncodingAndLineEnds) {
    const QString path = PathOf("latin.txt");
    Write(path, "caf\xe9\r\n");
    pad::PadWindow w(path, prompter_);
    ASSERT_TRUE(w.Load());
    EXPECT_EQ(w.Editor()->toPlainText(), QString::fromUtf8("caf\xc3\xa9\n"));
    // [*] is Qt's place for the modified mark; windowTitle() returns it as written, whatever
    // isWindowModified() says.
    EXPECT_TRUE(w.windowTitle().startsWith("latin.txt[*]"));
    EXPECT_FALSE(w.isWindowModified());
    Append(w, QString::fromUtf8("na\xc3\xafve\n"));
    EXPECT_TRUE(w.isWindowModified());
    ASSERT_TRUE(w.Save());
    EXPECT_EQ(Read(path), QByteArray("caf\xe9\r\nna\xefve\r\n"));
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_EQ(prompter_.asked, 0);
}

TEST_F(PadWindowTest, ALatin1FileTakesUtf8OnlyWhenTheUserAgrees) {
    const QString path = PathOf("latin.txt");
    Write(path, "\xe9\n");
    pad::PadWindow w(path, prompter_);
    ASSERT_TRUE(w.Load());
    Append(w, QString::fromUtf8("\xe2\x82\xac"));
    prompter_.utf8 = {false, true};
    EXPECT_FALSE(w.Save());
    EXPECT_EQ(Read(path), QByteArray("\xe9\n"));
    EXPECT_TRUE(w.isWindowModified());
    EXPECT_TRUE(w.Save());
    // The whole file changes encoding, not just the added sign: the e9 read at the start is now c3
    // a9.
    EXPECT_EQ(Read(path), QByteArray("\xc3\xa9\n\xe2\x82\xac"));
    // The file is UTF-8 from now on: the next save asks nothing.
    const int asked = prompter_.asked;
    // This letter would fit into Latin-1 as fc, so finding c3 bc in the file shows that the window
    // has kept UTF-8.
    Append(w, QString::fromUtf8("\xc3\xbc"));
    EXPECT_TRUE(w.Save());
    EXPECT_EQ(prompter_.asked, asked);
    EXPECT_EQ(Read(path), QByteArray("\xc3\xa9\n\xe2\x82\xac\xc3\xbc"));
}

TEST_F(PadWindowTest, AMissingFileOpensEmptyAndIsCreatedOnSave) {
    const QString path = PathOf("new.txt");
    pad::PadWindow w(path, prompter_);
    ASSERT_TRUE(w.Load());
    EXPECT_TRUE(w.Editor()->toPlainText().isEmpty());
    EXPECT_EQ(Read(path), QByteArray("<missing>"));
    Append(w, "hello\n");
    ASSERT_TRUE(w.Save());
    EXPECT_EQ(Read(path), QByteArray("hello\n"));
}

TEST_F(PadWindowTest, ReportsAFileItCannotReadOrWrite) {
    // A directory exists but cannot be opened as a file, whatever rights the tests run with.
    pad::PadWindow unreadable(dir_.path(), prompter_);
    EXPECT_FALSE(unreadable.Load());
    ASSERT_EQ(prompter_.reports.size(), 1);
    EXPECT_TRUE(prompter_.reports[0].startsWith("Cannot read " + dir_.path()));

    const QString path = PathOf("no-such-dir/file.txt");
    pad::PadWindow unwritable(path, prompter_);
    // A path whose directory is missing loads like any new file. The failure comes with Save,
    // which does not create directories, and the text must then still count as unsaved.
    ASSERT_TRUE(unwritable.Load());
    Append(unwritable, "text");
    EXPECT_FALSE(unwritable.Save());
    ASSERT_EQ(prompter_.reports.size(), 2);
    EXPECT_TRUE(prompter_.reports[1].startsWith("Cannot write " + path));
    EXPECT_TRUE(unwritable.isWindowModified());
}

TEST_F(PadWindowTest, ClosingWithChangesAsksSaveDiscardOrCancel) {
    const QString path = PathOf("note.txt");
    Write(path, "old\n");
    struct Case {
        pad::UnsavedAnswer answer;
        bool closes;
        QByteArray afterwards;
    };
    for (const Case& c : {Case{pad::UnsavedAnswer::Cancel, false, "old\n"},
                         Case{pad::UnsavedAnswer::Discard, true, "old\n"},
                         Case{pad::UnsavedAnswer::Save, true, "old\nnew\n"}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        Write(path, "old\n");
        pad::PadWindow w(path, prompter_);
        ASSERT_TRUE(w.Load());
        w.show();
        Append(w, "new\n");
        prompter_.unsaved = {c.answer};
        EXPECT_EQ(w.close(), c.closes);
        EXPECT_EQ(w.isVisible(), !c.closes);
        EXPECT_EQ(Read(path), c.afterwards);
    }
    // Unchanged: no question.
    pad::PadWindow w(path, prompter_);
    ASSERT_TRUE(w.Load());
    w.show();
    // asked already stands at 3 from the rounds above, hence the comparison with a saved value
    // instead of 0.
    const int asked = prompter_.asked;
    EXPECT_TRUE(w.close());
    EXPECT_EQ(prompter_.asked, asked);
}

}  // namespace
