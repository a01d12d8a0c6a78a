// The From_ line that starts a message in a mailbox: recognising it (the
// rules of the index, for everyone who must agree with it), writing it,
// and the ">From " quoting of the lines that would be taken for one.
//
// A line whose first word, in its first column, is "From" starts a
// message; after an empty line (or one of blanks and tabs) only when it is
// well formed, as delivery agents and list archives write it: "From", an
// envelope sender (one word, or "user at host"), then an asctime date,
// possibly with a time zone after it or before the year.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace mailfile {

// The rest of a "From" line after its first word, well formed as above.
bool IsFromLine(std::string_view rest);

// Whether `line` (the start of a line, its line end included when it has
// one) starts a message, the line before it being empty or blank
// (`afterBlank`) or not.
bool StartsMessage(std::string_view line, bool afterBlank);

// A line at a message's start as the index takes them: its first word is
// "From", in the first column or after blanks and tabs (a header line).
bool IsSeparatorLine(std::string_view line);

// An empty line, or one of blanks and tabs (its line end included).
bool IsBlankLine(std::string_view line);

// `when` in local time in the C asctime form ("Mon Jan  6 14:05:09 1992"),
// with English names whatever the locale.
std::string AscTime(std::time_t when);

// A message's bytes as a mailbox holds them, without the lines the mailbox
// put in front of its text: the separator line and control lines (0x01).
std::string_view WithoutSeparatorLines(std::string_view bytes);

// "From SENDER DATE\n": the sender one word (white space in it becomes
// '_'; none at all is "MAILER-DAEMON"), the date AscTime(when).
std::string FromLine(std::string_view sender, std::time_t when);

// `text` with a '>' before every line that begins with "From ", so that no
// line of it starts a message.
std::string QuoteFromLines(std::string_view text);

}  // namespace mailfile
