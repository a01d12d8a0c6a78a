// Handing a prepared message over: to the system's sendmail interface, or
// into a local mailbox; and keeping one that did not go.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace mailer {

// The exit statuses of corvane-send (those of sysexits.h, as sendmail's).
enum Status : int {
    kSent = 0,
    kUsage = 64,        // the command line is wrong
    kDataError = 65,    // no recipient, or a sender address that is not valid
    kNoInput = 66,      // the message file cannot be read
    kUnavailable = 69,  // the mailer cannot be started
    kSoftware = 70,     // an encoding step failed
    kOsError = 71,      // no pipe, no process
    kCantCreate = 73,   // the mailbox cannot be opened or made
    kIoError = 74,      // a write failed, or the mailer did not read the whole message
    kTempFail = 75,     // the mailer did not finish in time or was killed; the mailbox stayed locked
};

// How a step ended: `status` 0 and no reason when it worked; else an exit
// status (the mailer's own when it exited with one) and the reason in
// words for the user.
struct Result {
    int status = kSent;
    std::string reason;
    bool Failed() const { return status != kSent; }
};

// Splits a command at blanks, double quotes grouping ("a b" is one word).
std::vector<std::string> SplitCommand(const std::string& command);

// The envelope and the text handed over.
struct Envelope {
    std::string sender;                   // for -f and the From_ line; may be empty
    std::vector<std::string> recipients;
};

// Runs PROGRAM -i [-f SENDER] -- RECIPIENTS with the message on its
// standard input, without a shell, in a process group of its own, and waits
// for it at most `timeoutSeconds` (0: no limit); then its group is ended.
// It must exit with status 0 having read the whole message.
Result HandToSendmail(const std::string& program, const Envelope& envelope, const std::string& text,
                      unsigned timeoutSeconds);

// The mailbox record of the message: a From_ line ("From SENDER DATE",
// the date in the asctime form), the message with every line that begins
// with "From " given a '>', a line end after its last line, and an empty
// line.  With no sender the user's login name stands in.
std::string MboxEntry(const std::string& sender, const std::string& text, std::time_t when);

// Appends the record to the mailbox whole, under the delivery agents' lock
// (mailfile/append.h): kTempFail while another program holds it past the
// wait, kCantCreate when the mailbox cannot be had, kIoError when a write
// failed (the mailbox is taken back).
Result AppendToMailbox(const std::string& mailbox, const std::string& sender, const std::string& text);

// Keeps a message that did not go in DeadLetterPath(), as AppendToMailbox.
Result KeepUnsent(const std::string& sender, const std::string& text);

// Where unsent mail is kept: $HOME/dead.letter.
std::string DeadLetterPath();

}  // namespace mailer
