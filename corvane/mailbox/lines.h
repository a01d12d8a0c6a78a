// Inside the mailbox module: the rules of a mailbox's lines that indexing
// and the address routines share.  White space, the words of a line and
// the well-formed From_ line are the mail files' (mailfile/); the columns
// of a list line are here (lines.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "mailfile/fromline.h"
#include "mailfile/words.h"

// White space, the words of a line and the well-formed From_ line are the
// mail files' own rules.
using mailfile::IsFromLine;
using mailfile::IsSpace;
using mailfile::IsSpaceChar;
using mailfile::WordList;
using mailfile::Words;

// A rest as the program's texts see it: the line end is one '\n', and the
// text stops at a NUL byte as a C string would.  Written into `text`, whose
// room is used again from one message to the next.
void AssignRestText(std::string& text, std::string_view rest);

// How many bytes of `s` its first `width` columns take, and how many
// columns they fill: of valid UTF-8, a wide (East Asian) character takes
// two columns, a combining mark none, any other one; else a byte is a
// column.  A wide character that would cross `width` is left out.
struct Span {
    std::size_t bytes;
    std::size_t columns;
};
Span FirstColumns(std::string_view s, std::size_t width);

// The date column of a "Date:" value read as RFC 5322 reads a date (the
// weekday optional, comments, two-digit years, the obsolete zones; the
// asctime form and "13-Jan-92" too): the day of the month as written, a
// blank and the month ("13 Jan").  Empty when the value is not a date.
std::string ListDate(std::string_view value);

// The list line and the count field are built by hand rather than with
// snprintf: they are made once a message, and this is the hot path of
// indexing a large mailbox.  The result is that of the format.
class LineBuilder {
public:
    // The first `width` columns of `s`, padded with blanks to `width`.
    void Text(std::string_view s, std::size_t width) {
        const Span span = FirstColumns(s, width);
        Text(s.substr(0, span.bytes));
        if (span.columns < width) Put(' ', width - span.columns);
    }
    void Text(std::string_view s) {
        const std::size_t n = std::min(s.size(), sizeof line_ - 1 - size_);
        std::memcpy(line_ + size_, s.data(), n);
        size_ += n;
    }
    void Char(char c) { Put(c, 1); }
    void Number(long value, std::size_t width) {  // right-aligned, value >= 0
        char digits[24];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        if (n < width) Put(' ', width - n);
        while (n > 0) Char(digits[--n]);
    }
    const char* Done() {
        line_[size_] = '\0';
        return line_;
    }
    void Clear() { size_ = 0; }

private:
    void Put(char c, std::size_t n) {
        n = std::min(n, sizeof line_ - 1 - size_);
        std::memset(line_ + size_, c, n);
        size_ += n;
    }
    // A line is 74 characters at the list's first width, up to 4 bytes each
    // in its texts, and its name and subject widen with the window up to
    // kMaxNameWidth and kMaxSubjectWidth; the texts are cut before.
    char line_[1600];
    std::size_t size_ = 0;
};
