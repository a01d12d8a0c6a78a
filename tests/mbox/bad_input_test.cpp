// Bad input: nothing may crash or hang the indexer, and every index it
// builds covers the file exactly.
#include <sys/stat.h>

#include <random>
#include <string>

#include "mbox_fixture.h"

namespace {

using namespace std::string_literals;
using BadInput = MboxDir;

std::string Binary(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

TEST_F(BadInput, IndexCoversTheFile) {
    const std::string megaLine(3u << 20, 'x');
    std::string spaced;  // a line of megabytes with blanks in it, "From" among its words
    while (spaced.size() < (2u << 20)) spaced += "word From other ";
    struct Case {
        const char* what;
        std::string box;
        int messages;  // -1: any
    } cases[] = {
        {"empty file", "", 0},
        {"only white space", std::string(1u << 20, ' ') + "\n\n\t\r\n", 0},
        {"binary data", Binary(200000, 1), -1},
        {"binary data after a separator", "From a\n\n" + Binary(300000, 2), -1},
        {"NUL bytes", "From a\nSubject: x\0y\nFrom: N\0ame <a@h>\n\n\0\0\0\nFrom b\n"s, 2},
        {"a line of megabytes without white space", "From a\nSubject: s\n\n" + megaLine + "\nFrom b\n", 2},
        {"a header line of megabytes", "From a\nSubject: " + megaLine + "\n\nbody\n", 1},
        {"a body line of megabytes with words", "From a\n\n" + spaced + "\n", -1},
        {"CR-only line ends", "From a\rSubject: s\r\rbody\rFrom b\r", 1},
        {"last line without a line end", "From a\nSubject: s\n\nbody", 1},
        {"separator without a line end", "From a\n\nbody\nFrom", 2},
        {"CR at the very end", "From a\n\nbody\r", 1},
        {"NUL where a keyword would be", "From a\nSub\0ject: s\n\n"s, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_ = RecordingView();
        EXPECT_EQ(Index(c.box), 1);
        if (c.messages >= 0) {
            EXPECT_EQ(MsgCount, c.messages);
        }
        ExpectWellFormedIndex(static_cast<FILEPOS>(c.box.size()), static_cast<int>(view_.lines.size()));
        for (const auto& line : view_.lines) {
            EXPECT_GE(line.size(), 74u);
            EXPECT_EQ(line.find('\n'), std::string::npos);
        }
    }
}

TEST_F(BadInput, NulBytesEndTheTextsLikeCStrings) {
    Index("From a\nSubject: x\0y\nFrom: Ann\0e <a@h>\n\nbody\nFrom b\n"s);
    ASSERT_EQ(view_.lines.size(), 2u);
    EXPECT_EQ(view_.lines[0].substr(7, 18), "Ann               ");
    EXPECT_EQ(view_.lines[0].substr(33, 3), " x ");
}

TEST_F(BadInput, LongLinesAreReadInPiecesOf255Characters) {
    // A body line of 600 characters is three pieces, each a further line.
    const std::string body(600, 'a');
    Index("From a\n\n" + body + "\n");
    ASSERT_EQ(view_.lines.size(), 1u);
    EXPECT_EQ(std::stoi(view_.lines[0].substr(70, 3)), 1 + 1);  // the word takes the whole line
    const std::string words = std::string(300, 'a') + " " + std::string(299, 'b');
    Index("From a\n\n" + words + "\n");
    // The word, then 255 + 45 characters of rest: two passes.
    EXPECT_EQ(std::stoi(view_.lines[0].substr(70, 3)), 2 + 1);
    // A CR LF pair counts as one character: a rest of 254 characters and a
    // CR LF is one piece, with LF or with CR LF.
    for (const char* end : {"\n", "\r\n"}) {
        Index("From a\n\nw " + std::string(253, 'c') + end + "next\n");
        EXPECT_EQ(std::stoi(view_.lines[0].substr(70, 3)), 2 + 1) << (end[0] == '\r' ? "CR LF" : "LF");
    }
}

// Where one piece of a long line ends is not where a line starts: the rest
// of the line never starts a message, never ends a header and is never a
// header line, whatever it holds.
TEST_F(BadInput, FurtherPiecesOfALongLineAreNoLineStarts) {
    const std::string fill = " " + std::string(254, 'x');  // a rest cut after its 255th character
    const std::string tail = "From: Ann <a@h>\nSubject: kept\n\nbody\n";
    struct Case {
        const char* what;
        std::string box;
        int lines;          // list lines
        const char* name;   // columns 7-24 of the first line, trimmed
    } cases[] = {
        {"body line whose 256th character begins a From_ line",
         "From a Mon Jan 13 10:20:30 1992\n" + tail + "b" + fill + "From x Mon Jan 13 10:20:30 1992\nmore\n", 1, "Ann"},
        {"body line whose further piece begins with From",
         "From a\n" + tail + "w" + fill + "From you\n", 1, "Ann"},
        {"header line of exactly 256 characters after its keyword", "From a\nReceived:" + fill + "\n" + tail, 1, "Ann"},
        {"header line whose further piece is blanks and a line end", "From a\nReceived:" + fill + " \t\n" + tail, 1,
         "Ann"},
        {"header line whose further piece begins with a keyword",
         "From a\nX-Long:" + fill + "From: Bob <b@h>\n" + tail, 1, "Ann"},
        {"header line whose further piece begins with From", "From a\nX-Long:" + fill + "From b\n" + tail, 1, "Ann"},
        {"a real separator after a long line still counts",
         "From a\n" + tail + "w" + fill + "z\nFrom b\nFrom: Bob <b@h>\n\nbody\n", 2, "Ann"},
    };
    for (const Case& c : cases) {
        for (const bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (crlf ? ", CR LF" : ""));
            std::string box;
            for (char ch : c.box) {
                if (crlf && ch == '\n') box += '\r';
                box += ch;
            }
            Index(box);
            ASSERT_EQ(view_.lines.size(), static_cast<std::size_t>(c.lines));
            std::string name = view_.lines[0].substr(7, 18);
            name.erase(name.find_last_not_of(' ') + 1);
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(view_.lines[0].substr(33, 6), " kept ");
            EXPECT_NE(Messages[0].BodyPos, 0);
            EXPECT_EQ(box.compare(static_cast<std::size_t>(Messages[0].BodyPos), crlf ? 2 : 1, crlf ? "\r\n" : "\n"), 0)
                << "the header ends at its empty line";
        }
    }
}

TEST_F(BadInput, DirectoryOrUnreadableFileCannotBeOpened) {
    EXPECT_EQ(IndexMailbox(dir_, 0, view_), 0);
    EXPECT_EQ(MsgCount, 0);
    EXPECT_EQ(GetFileLength(dir_), 0);
    EXPECT_EQ(view_.events, (std::vector<std::string>{"wait", "reset", "removetemp", "failed", "told"}));
    EXPECT_EQ(view_.told, dir_ + " is a directory; Corvane reads mbox files.");

    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    view_ = RecordingView();
    EXPECT_EQ(IndexMailbox(fifo, 0, view_), 0) << "a pipe must not block the program";

    const std::string path = Write("From a\n\n");
    EXPECT_EQ(GetFileLength(path), 8);
    if (geteuid() == 0) GTEST_SKIP() << "root reads files of mode 000";
    chmod(path.c_str(), 0);
    view_ = RecordingView();
    EXPECT_EQ(IndexMailbox(path, 0, view_), 0);
    EXPECT_EQ(GetFileLength(path), 0);
}

TEST_F(BadInput, FileThatGrowsWhileIndexed) {
    // Several blocks of mail, and new messages appended during the yields of
    // the first block: the reading takes them up, and the index still covers
    // the file exactly.
    std::string box;
    int n = 0;
    while (box.size() < (3u << 20)) box += "From a" + std::to_string(++n) + "\nSubject: s\n\nbody line\n";
    const std::string path = Write(box);
    int appended = 0;
    view_.onYield = [&] {
        if (appended < 50 && view_.yields % 100 == 0) {
            Append("From new\nSubject: new\n\nnew body\n");
            ++appended;
        }
    };
    EXPECT_EQ(IndexMailbox(path, 0, view_), 1);
    EXPECT_EQ(appended, 50);
    EXPECT_EQ(MsgCount, n + appended);
    EXPECT_EQ(CurrentMailboxLength, static_cast<FILEPOS>(box.size())) << "the length when indexing began";
    ExpectWellFormedIndex(static_cast<FILEPOS>(std::filesystem::file_size(path)), static_cast<int>(view_.lines.size()));
}

}  // namespace
