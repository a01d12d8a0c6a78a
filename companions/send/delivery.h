// Handing a prepared message over: to the system's sendmail interface, or
// into a local mailbox.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "reader.h"

namespace send {

// Empty on success, else the reason in words for the user.
using Failure = std::string;

// Splits a command at blanks, double quotes grouping ("a b" is one word).
std::vector<std::string> SplitCommand(const std::string& command);

// Runs PROGRAM -i [-f SENDER] -- RECIPIENTS with the message on its standard
// input, without a shell, and waits for it: it must exit with status 0.
Failure HandToSendmail(const std::string& program, const Outgoing& message);

// The From_ line and the text appended to a mailbox for the message: body
// lines that begin with "From " get a '>', an empty line ends it.
std::string MboxEntry(const Outgoing& message, std::time_t when);

// Appends the message to the mailbox under the dot-lock and an fcntl lock,
// flushed to disk; a failed write leaves the mailbox as it was.
Failure AppendToMailbox(const std::string& mailbox, const Outgoing& message);

}  // namespace send
