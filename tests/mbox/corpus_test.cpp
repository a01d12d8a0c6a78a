// The real mailboxes of the corpus index to the message counts of
// COUNTS.tsv, and so do the forms of them that the readers of this system
// meet: CR LF line ends, messages framed by lines of four 0x01 bytes.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <filesystem>

#include "mbox_fixture.h"
#include "reference.h"

namespace {

std::vector<std::pair<std::string, int>> Counts() {
    std::vector<std::pair<std::string, int>> counts;
    std::ifstream in(std::string(CORPUS_DIR) + "/COUNTS.tsv");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        counts.emplace_back(line.substr(0, tab), std::stoi(line.substr(tab + 1)));
    }
    return counts;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// Each message between lines of four 0x01 bytes, no empty line needed.
std::string Framed(const std::string& text, const std::vector<MsgRecord>& records, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const MsgRecord& r = records[static_cast<std::size_t>(i)];
        out += "\x01\x01\x01\x01\n";
        out += text.substr(static_cast<std::size_t>(r.MsgStart), static_cast<std::size_t>(r.MsgEnd - r.MsgStart));
        out += "\x01\x01\x01\x01\n";
    }
    return out;
}

using Corpus = MboxDir;

TEST_F(Corpus, MessageCountsOfRealMailboxes) {
    const auto counts = Counts();
    ASSERT_FALSE(counts.empty()) << "no COUNTS.tsv in " << CORPUS_DIR;
    for (const auto& [file, count] : counts) {
        SCOPED_TRACE(file);
        const std::string path = std::string(CORPUS_DIR) + "/" + file;
        view_ = RecordingView();
        EXPECT_EQ(IndexMailbox(path, 0, view_), 1);
        EXPECT_EQ(MsgCount, count);
        const std::string text = ReadAll(path);
        ExpectWellFormedIndex(static_cast<FILEPOS>(text.size()), static_cast<int>(view_.lines.size()));
        const std::vector<std::string> lfLines = view_.lines;
        std::vector<MsgRecord> lfRecords;
        for (int i = 0; i < MsgCount; ++i) lfRecords.push_back(Messages[static_cast<std::size_t>(i)]);

        // CR LF line ends: the same list lines.
        view_ = RecordingView();
        IndexMailbox(Write(WithCrLf(text)), 0, view_);
        EXPECT_EQ(MsgCount, count) << "CR LF";
        EXPECT_EQ(view_.lines, lfLines) << "CR LF";

        // Messages framed by 0x01 lines.
        view_ = RecordingView();
        IndexMailbox(Write(Framed(text, lfRecords, count)), 0, view_);
        EXPECT_EQ(MsgCount, count) << "0x01 framing";
    }
}

// A mailbox of mixed encodings (the real mailboxes, Python's email test
// messages and the edge cases of tests/view/corpus): every list line is
// UTF-8 and 74 columns wide, wide characters counted two.
TEST_F(Corpus, ListLinesOfMixedEncodingsAreUtf8AndAligned) {
    std::string box;
    for (const auto& [file, count] : Counts()) box += ReadAll(std::string(CORPUS_DIR) + "/" + file) + "\n";
    int messages = 0;
    for (const char* sub : {"python-email", "edge"}) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(std::string(VIEW_CORPUS) + "/" + sub))
            if (entry.path().filename() != "LICENSE") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            const std::string text = ReadAll(path.string());
            if (text.rfind("From ", 0) != 0) box += "From corpus@example.org Thu Dec 31 10:00:00 2026\n";
            box += text + (text.ends_with("\n") ? "\n" : "\n\n");
            ++messages;
        }
    }
    ASSERT_GT(messages, 50);
    view_ = RecordingView();
    EXPECT_EQ(IndexMailbox(Write(box), 0, view_), 1);
    ASSERT_GT(view_.lines.size(), 300u);
    for (const std::string& line : view_.lines) {
        std::size_t columns = 0;
        bool utf8 = true;
        const std::vector<std::string> chars = reference::Characters(line);
        for (const std::string& ch : chars) {
            utf8 = utf8 && (ch.size() > 1 || static_cast<unsigned char>(ch[0]) < 0x80);
            columns += reference::Width(ch);
        }
        EXPECT_TRUE(utf8) << line;
        EXPECT_EQ(columns, 74u) << line;
    }
}

}  // namespace
