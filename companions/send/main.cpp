// corvane-send: the mail program's mailer.  Reads the mailer copy named by
// -f, turns its split address lines into header fields and envelope
// recipients, leaves Bcc out of the header and hands the message to the
// system's sendmail interface, or appends it to a local mailbox (--mbox).
// The file is never removed; on failure the user is told why.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "delivery.h"
#include "reader.h"
#include "report.h"

namespace {

constexpr const char* kUsage = "usage: corvane-send [--sendmail PROGRAM] [--mbox FILE] -t -f FILE";

struct Options {
    std::string sendmail;
    std::string mbox;
    std::string file;
};

// An option's value: "--name VALUE" or "--name=VALUE".
std::optional<std::string> OptionValue(int argc, char** argv, int& i, const char* name) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argv[i], name, length) != 0) return std::nullopt;
    if (argv[i][length] == '=') return std::string(argv[i] + length + 1);
    if (argv[i][length] != '\0' || i + 1 >= argc) return std::nullopt;
    return std::string(argv[++i]);
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-t") == 0) continue;  // recipients always come from the header
        if (auto v = OptionValue(argc, argv, i, "--sendmail")) {
            options.sendmail = *v;
        } else if (auto m = OptionValue(argc, argv, i, "--mbox")) {
            options.mbox = *m;
        } else if (auto f = OptionValue(argc, argv, i, "-f")) {
            options.file = *f;
        } else {
            return std::nullopt;
        }
    }
    if (options.file.empty()) return std::nullopt;
    return options;
}

std::string SendmailProgram(const Options& options) {
    if (!options.sendmail.empty()) return options.sendmail;
    const char* env = std::getenv("SENDMAIL");
    return env != nullptr && *env != '\0' ? env : "/usr/sbin/sendmail";
}

send::Failure Deliver(const Options& options) {
    std::ifstream in(options.file, std::ios::binary);
    if (!in) return "Could not read the message file " + options.file + ": " + std::strerror(errno) + ".";
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return "Could not read the message file " + options.file + ".";
    const send::Outgoing message = send::PrepareMessage(text.str());
    if (message.recipients.empty()) return "The message names no recipient: it has no To, Cc or Bcc address.";
    return options.mbox.empty() ? send::HandToSendmail(SendmailProgram(options), message)
                                : send::AppendToMailbox(options.mbox, message);
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        send::ReportFailure(argc, argv, kUsage);
        return 2;
    }
    const send::Failure failure = Deliver(*options);
    if (failure.empty()) return 0;
    send::ReportFailure(argc, argv, failure + "\nThe message was not sent; it is kept in " + options->file + ".");
    return 1;
}
