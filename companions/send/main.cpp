// corvane-send: the mail program's mailer.  Reads the mailer copy named by
// -f, joins its split address lines into header fields and envelope
// recipients, leaves Bcc out of the header, labels the message for the wire
// (MIME, encoded words, a Message-ID) and hands it to the system's sendmail
// interface, or appends it to a local mailbox (--mbox).  The file is never
// removed.  Mail that does not go is kept in ~/dead.letter and the user is
// told why; the exit status says what happened (see delivery.h).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <netdb.h>
#include <strings.h>
#include <unistd.h>

#include "cli.h"
#include "attachments.h"
#include "delivery.h"
#include "labels.h"
#include "reader.h"
#include "report.h"

namespace {

constexpr const char* kProgram = "corvane-send";
constexpr const char* kUsageLine =
    "usage: corvane-send [--sendmail PROGRAM] [--mbox FILE] [--timeout SECONDS] -t -f FILE";
constexpr const char* kHelp =
    "usage: corvane-send [--sendmail PROGRAM] [--mbox FILE] [--timeout SECONDS] -t -f FILE\n"
    "\n"
    "Sends the message in FILE, a mailer copy written by corvane: its address\n"
    "lines become header fields and envelope recipients, Bcc is left out of the\n"
    "header, and the message goes to the system's sendmail interface.  Mail\n"
    "that cannot be sent is kept in ~/dead.letter.\n"
    "\n"
    "  -t                  recipients from the header (always so)\n"
    "  -f FILE             the mailer copy to send\n"
    "      --sendmail PROG the sendmail program ($SENDMAIL, else /usr/sbin/sendmail)\n"
    "      --mbox FILE     append to the mailbox FILE instead of sending\n"
    "      --timeout SECS  how long the sendmail program may take (300)\n"
    "  -h, --help          show this help and end\n"
    "      --version       show the version and end\n"
    "\n"
    "The exit status is 0 when the message went; corvane-send(1) lists the others.\n";
constexpr unsigned kDefaultTimeout = 300;  // seconds a mailer may take

struct Options {
    std::string sendmail;
    std::string mbox;
    std::string file;
    unsigned timeout = kDefaultTimeout;
};

// An option's value: "--name VALUE" or "--name=VALUE".
std::optional<std::string> OptionValue(int argc, char** argv, int& i, const char* name) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argv[i], name, length) != 0) return std::nullopt;
    if (argv[i][length] == '=') return std::string(argv[i] + length + 1);
    if (argv[i][length] != '\0' || i + 1 >= argc) return std::nullopt;
    return std::string(argv[++i]);
}

std::optional<unsigned> Seconds(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return static_cast<unsigned>(std::stoul(text));
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-t") == 0) continue;  // recipients always come from the header
        if (auto v = OptionValue(argc, argv, i, "--sendmail")) {
            options.sendmail = *v;
        } else if (auto m = OptionValue(argc, argv, i, "--mbox")) {
            options.mbox = *m;
        } else if (auto t = OptionValue(argc, argv, i, "--timeout")) {
            const auto seconds = Seconds(*t);
            if (!seconds) return std::nullopt;
            options.timeout = *seconds;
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

// The name this machine goes by: its host name and, when the resolver knows
// it, the fully qualified one.
bool IsThisHost(const std::string& domain) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return false;
    if (strcasecmp(domain.c_str(), host) == 0 || strcasecmp(domain.c_str(), "localhost") == 0) return true;
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    bool same = false;
    if (::getaddrinfo(host, nullptr, &hints, &found) == 0) {
        same = found && found->ai_canonname && strcasecmp(domain.c_str(), found->ai_canonname) == 0;
        ::freeaddrinfo(found);
    }
    return same;
}

// The envelope sender to name with sendmail's -f: the From address when
// the user gave it a domain of their own.  An address on this machine's
// bare host name is the mail program's guess, and a relay such as msmtp is
// then left to use the sender it was set up with.
std::string EnvelopeSender(const std::string& sender) {
    const std::size_t at = sender.rfind('@');
    if (at == std::string::npos || IsThisHost(sender.substr(at + 1))) return std::string();
    return sender;
}

std::optional<std::string> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// Sends the message read; on failure keeps it and says where.
int Run(int argc, char** argv, const Options& options) {
    const auto text = ReadFile(options.file);
    if (!text) {
        mailer::ReportFailure(argc, argv,
                              "Could not read the message file " + options.file + ": " + std::strerror(errno) +
                                  ".\nThe message was not sent.",
                              mailer::kNoInput);
        return mailer::kNoInput;
    }
    mailer::Outgoing message = mailer::PrepareMessage(*text);
    const bool senderValid = !message.sender.empty() && mailer::IsValidEnvelopeAddress(message.sender);
    // A file to attach that cannot be read stops the sending; the message is
    // kept with its Attach lines, to be sent again once the file is there.
    std::vector<mime::AttachedFile> files;
    std::string attachFailure;
    const bool attached = mailer::ReadAttachments(message, files, attachFailure);
    mailer::LabelMessage(message);
    mailer::AddMessageId(message, senderValid ? mailer::DomainOf(message.sender) : std::string());
    const mailer::Envelope envelope{senderValid ? message.sender : std::string(), message.recipients};
    const mailer::Envelope handed{senderValid ? EnvelopeSender(message.sender) : std::string(), message.recipients};
    if (attached) mailer::AttachFiles(message, files);

    mailer::Result result;
    if (!attached) {
        result = {mailer::kNoInput, attachFailure};
    } else if (message.recipients.empty()) {
        result = {mailer::kDataError, "The message names no recipient: it has no To, Cc or Bcc address."};
    } else if (!message.sender.empty() && !senderValid) {
        result = {mailer::kDataError, "The sender address \"" + message.sender +
                                        "\" of the From field is not a valid mail address."};
    } else if (!options.mbox.empty()) {
        result = mailer::AppendToMailbox(options.mbox, envelope.sender, mailer::FormatMessage(message, false));
    } else {
        result = mailer::HandToSendmail(SendmailProgram(options), handed, mailer::FormatMessage(message, false),
                                      options.timeout);
    }
    if (!result.Failed()) return mailer::kSent;

    // Kept whole, Bcc and all, where nothing removes it.
    const std::string deadLetter = mailer::DeadLetterPath();
    const mailer::Result kept = mailer::KeepUnsent(envelope.sender, mailer::FormatMessage(message, true));
    std::string report = result.reason + "\nThe message was not sent; ";
    if (!kept.Failed()) {
        report += "it is kept in " + deadLetter + ".";
    } else {
        report += "it could not be kept in " + deadLetter + " either (" + kept.reason + ")\nIt is still in " +
                  options.file + " for now: the mail program removes that file later, so save it elsewhere.";
    }
    mailer::ReportFailure(argc, argv, report, result.status);
    return result.status;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto done = cli::StandardOption(argc, argv, kProgram, kHelp)) return *done;
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        // A wrong command line is the caller's fault: said on stderr, no window.
        std::fprintf(stderr, "%s\n", kUsageLine);
        return cli::UsageError(kProgram, "the command line is not understood", mailer::kUsage);
    }
    try {
        return Run(argc, argv, *options);
    } catch (const std::exception& e) {
        mailer::ReportFailure(argc, argv,
                              std::string("The message could not be prepared: ") + e.what() +
                                  "\nThe message was not sent; it is still in " + options->file + ".",
                              mailer::kSoftware);
        return mailer::kSoftware;
    }
}
