// Mailboxes made for the commit tests: messages of known bytes, so that
// what a commit must leave in the mailbox and the read-mail file can be
// written down from the marks alone.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mailgen {

// One message: a From_ line, a header, a body of `bodyLines` lines and the
// empty line that ends it.  `eol` is "\n" or "\r\n"; `tag` goes into the
// subject and every body line, so each message's bytes are its own.
inline std::string Message(int number, const std::string& tag, int bodyLines = 3, const char* eol = "\n") {
    char line[160];
    std::string text;
    std::snprintf(line, sizeof line, "From sender%d@example.org Mon Jan  6 10:%02d:%02d 2025", number, number / 60 % 60,
                  number % 60);
    text += line;
    text += eol;
    std::snprintf(line, sizeof line, "From: Sender %d <sender%d@example.org>", number, number);
    text += line;
    text += eol;
    text += "Date: Mon, 6 Jan 2025 10:00:00 +0000";
    text += eol;
    text += "Subject: " + tag;
    text += eol;
    std::snprintf(line, sizeof line, "Message-Id: <%d.%s@example.org>", number, tag.c_str());
    text += line;
    text += eol;
    text += eol;
    for (int i = 0; i < bodyLines; ++i) {
        std::snprintf(line, sizeof line, "Line %d of message %d (%s), some words to fill it.", i, number, tag.c_str());
        text += line;
        text += eol;
    }
    text += eol;
    return text;
}

// A mailbox: optional text in front of the first message, then messages.
struct Mailbox {
    std::string prefix;
    std::vector<std::string> messages;

    std::string Text() const {
        std::string all = prefix;
        for (const auto& m : messages) all += m;
        return all;
    }
    // Message i's share of the file: the prefix travels with message 0.
    std::string Share(std::size_t i) const { return i == 0 ? prefix + messages[0] : messages[i]; }
};

// `count` messages tagged "m<number>"; every `crlfEvery`th one (0: none)
// with CR LF line ends.
inline Mailbox Make(int count, int bodyLines = 3, int crlfEvery = 0, const std::string& prefix = "") {
    Mailbox box;
    box.prefix = prefix;
    for (int i = 0; i < count; ++i) {
        const bool crlf = crlfEvery > 0 && i % crlfEvery == crlfEvery - 1;
        box.messages.push_back(Message(i + 1, "m" + std::to_string(i + 1), bodyLines, crlf ? "\r\n" : "\n"));
    }
    return box;
}

// What a commit leaves, given a mark a line: '.' none, 'd' deleted, 'r'
// read, 'R' replied, 'D' deleted and read.  Read mail moves only when there
// is a read-mail file.
struct Outcome {
    std::string mailbox;
    std::string moved;
};

// A message of Message() as a read one that stays in the mailbox is left:
// "Status: RO" (and "X-Status: A" when answered) at the end of its header,
// in its own line ends.
inline std::string Stamped(const std::string& message, bool answered) {
    const bool crlf = message.find("\r\n") != std::string::npos;
    const std::string eol = crlf ? "\r\n" : "\n";
    const std::size_t blank = message.find(eol + eol);
    if (blank == std::string::npos) return message;
    std::string fields = "Status: RO" + eol;
    if (answered) fields += "X-Status: A" + eol;
    return message.substr(0, blank + eol.size()) + fields + message.substr(blank + eol.size());
}

inline Outcome Expect(const Mailbox& box, const std::string& marks, bool hasMailRead) {
    Outcome out;
    for (std::size_t i = 0; i < box.messages.size(); ++i) {
        const char mark = i < marks.size() ? marks[i] : '.';
        if (mark == 'd' || mark == 'D') continue;
        const bool read = mark == 'r' || mark == 'R';
        if (read && hasMailRead)
            out.moved += box.Share(i);
        else if (read)
            out.mailbox += (i == 0 ? box.prefix : std::string()) + Stamped(box.messages[i], mark == 'R');
        else
            out.mailbox += box.Share(i);
    }
    return out;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline void AppendFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// For EXPECT_TRUE(SameText(actual, wanted)): says where two long texts
// part, instead of printing both whole.
inline ::testing::AssertionResult SameText(const std::string& actual, const std::string& wanted) {
    if (actual == wanted) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < wanted.size() && actual[at] == wanted[at]) ++at;
    const std::size_t from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure() << "the texts part at byte " << at << " (sizes " << actual.size() << " and "
                                         << wanted.size() << ")\n  actual: ..." << ::testing::PrintToString(actual.substr(from, 120))
                                         << "\n  wanted: ..." << ::testing::PrintToString(wanted.substr(from, 120));
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace mailgen
