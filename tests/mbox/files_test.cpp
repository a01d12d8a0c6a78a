// The mailbox module's reader, writer and copies: pieces read across block
// boundaries and after seeks are those of a plain reading of the bytes, and
// the copies carry the bytes they should.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mbox_fixture.h"

namespace {

// The pieces of `text` from `pos`, by the rules of a piece read one byte at
// a time: at most `max` characters, a CR LF pair one character, ending
// after a line end.
std::vector<std::string> ReferencePieces(const std::string& text, std::size_t pos, int max) {
    std::vector<std::string> pieces;
    while (pos < text.size()) {
        std::string piece;
        int chars = 0;
        while (chars < max && pos < text.size()) {
            const char c = text[pos++];
            piece += c;
            if (c == '\r' && pos < text.size() && text[pos] == '\n') {
                piece += text[pos++];
                break;
            }
            ++chars;
            if (c == '\n') break;
        }
        pieces.push_back(piece);
    }
    return pieces;
}

std::vector<std::string> ReadPieces(BlockReader& in, int max) {
    std::vector<std::string> pieces;
    std::string piece;
    while (in.Read(piece, max)) pieces.push_back(piece);
    return pieces;
}

// A file of a few blocks of `pattern` behind `shift` bytes: over the
// shifts of a pattern, some block boundary falls on each of its bytes
// (between the CR and the LF of a pair, after a lone CR, inside a long
// line) wherever the reader's blocks end.
std::string Blocks(const std::string& pattern, std::size_t shift) {
    std::string text(shift, 'y');
    while (text.size() < 2 * BlockReader::kBlock + 5000) text += pattern;
    return text + "no line end at the end";
}

std::string AcrossBlocks() { return Blocks("ab\r\nc\rd\n", 0); }

using Files = MboxDir;

TEST_F(Files, PiecesAreThoseOfAPlainReadingWhereverTheBlocksEnd) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"long lines across blocks", Blocks(std::string(1000, 'x') + "\r\n", 3)},
        {"CR LF lines", "From a\r\nSubject: x\r\n\r\nbody\r\n"},
        {"lone CRs", "a\rb\r\rc\n\r"},
        {"empty", ""},
    };
    for (std::size_t shift = 0; shift < 8; ++shift) {
        const std::string text = Blocks("ab\r\nc\rd\n", shift);
        BlockReader in;
        ASSERT_TRUE(in.Open(Write(text)));
        EXPECT_EQ(ReadPieces(in, 254), ReferencePieces(text, 0, 254)) << "shifted by " << shift;
    }
    for (const auto& c : cases) {
        for (const int max : {1, 2, 127, 254}) {
            BlockReader in;
            ASSERT_TRUE(in.Open(Write(c.text))) << c.name;
            EXPECT_EQ(ReadPieces(in, max), ReferencePieces(c.text, 0, max)) << c.name << ", pieces of " << max;
            EXPECT_TRUE(in.AtEnd());
            EXPECT_EQ(in.Tell(), static_cast<FILEPOS>(c.text.size()));
        }
    }
}

TEST_F(Files, SeeksInsideAndOutsideTheBlockAtHand) {
    const std::string text = AcrossBlocks();
    BlockReader in;
    ASSERT_TRUE(in.Open(Write(text)));
    std::string piece;
    // Forward past the block at hand, back into it, and beyond the end.
    for (const FILEPOS pos : {FILEPOS{5}, FILEPOS{200000}, FILEPOS{200010}, FILEPOS{131071}, FILEPOS{0},
                              static_cast<FILEPOS>(text.size()) - 3}) {
        ASSERT_TRUE(in.Seek(pos));
        EXPECT_EQ(in.Tell(), pos);
        ASSERT_TRUE(in.Read(piece, 254));
        EXPECT_EQ(piece, ReferencePieces(text, static_cast<std::size_t>(pos), 254).front()) << "at " << pos;
    }
    ASSERT_TRUE(in.Seek(static_cast<FILEPOS>(text.size()) + 10));
    EXPECT_FALSE(in.Read(piece, 254));
    EXPECT_TRUE(piece.empty());
}

TEST_F(Files, AFileThatGrowsAfterItsEndWasSeenIsReadOnAfterASeek) {
    BlockReader in;
    ASSERT_TRUE(in.Open(Write("From a\n")));
    std::string piece;
    while (in.Read(piece, 254)) {
    }
    Append("more\n");
    ASSERT_TRUE(in.Seek(in.Tell()));
    ASSERT_TRUE(in.Read(piece, 254));
    EXPECT_EQ(piece, "more\n");
}

TEST_F(Files, OnlyRegularFilesOpen) {
    BlockReader in;
    EXPECT_FALSE(in.Open(dir_));
    EXPECT_FALSE(in.Open(dir_ + "/missing"));
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(in.Open(fifo)) << "a pipe must not block the program";
}

TEST_F(Files, CopiesKeepTheBytesOrLeaveTheControlLinesOut) {
    const std::string text = "From a\n\x01\x01\x01\x01\nX\x01 second\nkept\r\n" + AcrossBlocks();
    const struct {
        ControlLines controls;
        FILEPOS start, end;
        std::string want;
    } cases[] = {
        {ControlLines::Kept, 0, -1, text},
        {ControlLines::Kept, 3, 300000, text.substr(3, 300000 - 3)},
        {ControlLines::First, 0, 28, "From a\nX\x01 second\nkept\r\n"},
        {ControlLines::FirstOrSecond, 0, 28, "From a\nkept\r\n"},
        // The first piece is always copied, even of an empty range.
        {ControlLines::FirstOrSecond, 0, 0, "From a\n"},
    };
    for (const auto& c : cases) {
        BlockReader in;
        ASSERT_TRUE(in.Open(Write(text)));
        ASSERT_TRUE(in.Seek(c.start));
        const std::string out = dir_ + "/copy";
        OutFile copy;
        ASSERT_TRUE(copy.Open(out, "w"));
        EXPECT_TRUE(CopyRange(in, c.end, &copy, c.controls));
        EXPECT_EQ(copy.Written(), static_cast<FILEPOS>(c.want.size()));
        ASSERT_TRUE(copy.Close());
        std::ifstream read(out, std::ios::binary);
        const std::string got((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, c.want) << static_cast<int>(c.controls) << " from " << c.start << " to " << c.end;
    }
}

}  // namespace

TEST(HomePaths, TildeNamesAHomeOnlyAtTheStart) {
    const char* saved = std::getenv("HOME");
    const std::string before = saved ? saved : "";
    setenv("HOME", "/home/ann", 1);
    const passwd* root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    const std::string rootHome = root->pw_dir;
    const struct {
        std::string typed, used;
    } cases[] = {
        {"~", "/home/ann"},
        {"~/", "/home/ann/"},
        {"~/mail/sent", "/home/ann/mail/sent"},
        {"~root/mbox", rootHome + "/mbox"},
        {"~no-such-user-here/mbox", "~no-such-user-here/mbox"},
        {"/var/mail/ann", "/var/mail/ann"},
        {"mail/~/x", "mail/~/x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandHome(c.typed), c.used) << c.typed;
    // A HOME that is no path is no home: the password file's is used.
    setenv("HOME", "", 1);
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(ExpandHome("~/x"), std::string(me->pw_dir) + "/x");
    setenv("HOME", before.c_str(), 1);
}
