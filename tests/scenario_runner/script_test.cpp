/*
 * Pins down the script format in two layers. Single lines go through SplitLine, which must either
 * fill the words and their quoted flags or fail with a message. Whole texts go through
 * ParseScript, which gathers commands, their bodies and numbered errors. The tests share no state,
 * so each can be read and changed alone.
 */
#include <gtest/gtest.h>

#include "script.h"

using scenario::ParseScript;
using scenario::SplitLine;

TEST(ScenarioScript, SplitsWordsQuotedTextsAndComments) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
        // One flag per word, in step with args. It keeps the quoted "#1" apart from a bare #,
        // which starts a comment.
        std::vector<bool> quoted;
    };
    const Case cases[] = {
        {"press Mark", {"press", "Mark"}, {false, false}},
        {"  expect text 105 \"   1 Read\"  # the counter", {"expect", "text", "105", "   1 Read"},
         {false, false, false, true}},
        {"type 107 \"a\\tb\\nc\\\\d\\\"e\"", {"type", "107", "a\tb\nc\\d\"e"}, {false, false, true}},
        {"file x \"\\x01\\x01\\n\"", {"file", "x", "\x01\x01\n"}, {false, false, true}},
        {"ini S K \"\"", {"ini", "S", "K", ""}, {false, false, false, true}},
        {"press \"#1\"", {"press", "#1"}, {false, true}},
        {"# only a comment", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        std::vector<bool> quoted;
        std::string error;
        ASSERT_TRUE(SplitLine(c.line, args, quoted, error)) << c.line << ": " << error;
        EXPECT_EQ(args, c.args) << c.line;
        EXPECT_EQ(quoted, c.quoted) << c.line;
    }
}

TEST(ScenarioScript, RefusesBadQuotedTexts) {
    // In order: no closing quote, the unknown escape \q, \x with one hex digit instead of two, and
    // text directly after a closing quote.
    for (const char* line : {"type 1 \"open", "type 1 \"bad \\q\"", "type 1 \"\\x4\"", "type 1 \"a\"b"}) {
        std::vector<std::string> args;
        std::vector<bool> quoted;
        std::string error;
        EXPECT_FALSE(SplitLine(line, args, quoted, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

TEST(ScenarioScript, BodiesRunToTheirMarkerAndKeepLineNumbers) {
    const auto script = ParseScript(
        "file mbox <<END\n"
        "From a\n"
        "  # not a comment\n"
        "\n"
        "END\n"
        "start\n"
        "expect file x <<EOF\n"
        "EOF\n"
        "press Read\n");
    ASSERT_TRUE(script.errors.empty());
    ASSERT_EQ(script.commands.size(), 4u);
    EXPECT_EQ(script.commands[0].args, (std::vector<std::string>{"file", "mbox"}));
    EXPECT_TRUE(script.commands[0].hasBody);
    EXPECT_EQ(script.commands[0].body, "From a\n  # not a comment\n\n");
    EXPECT_EQ(script.commands[1].line, 6);
    EXPECT_EQ(script.commands[2].body, "");
    // An empty body still counts as a body, so hasBody and not the text tells the two apart.
    EXPECT_TRUE(script.commands[2].hasBody);
    EXPECT_EQ(script.commands[3].line, 9);
}

TEST(ScenarioScript, ReportsUnclosedBodiesAndBadLinesByNumber) {
    const auto script = ParseScript("start\ntype 1 \"open\nfile x <<END\nline\n");
    // The bad quote does not stop the parser, and the unclosed body is reported under the line
    // that opened it.
    ASSERT_EQ(script.errors.size(), 2u);
    EXPECT_EQ(script.errors[0].rfind("2: ", 0), 0u) << script.errors[0];
    EXPECT_EQ(script.errors[1].rfind("3: ", 0), 0u) << script.errors[1];
}
