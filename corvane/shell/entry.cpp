// The program's command line, then the windowing layer's start.
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "resources/resources.h"
#include "shell/globals.h"

namespace {

constexpr const char* kProgram = "corvane";
constexpr const char* kUsage =
    "usage: corvane [MAILBOX]\n"
    "       corvane mailto:ADDRESS[?subject=...&cc=...&body=...]\n"
    "\n"
    "A desktop mail client for a local UNIX mailbox.  With MAILBOX, that mailbox\n"
    "is opened for this run instead of the user's own, as File > Open does.  A\n"
    "mailto: link opens the Mail dialog filled in.  When Corvane already runs\n"
    "on this display, that copy shows its window and takes the request.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto done = cli::StandardOption(argc, argv, kProgram, kUsage)) return *done;
    // One mailbox or one mailto: link; the layer hands it on as the
    // command line, whole.
    // The toolkit's own options stay for it to read.
    std::vector<char*> args{argv[0]};
    const char* target = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        if (options && std::strcmp(argv[i], "--") == 0) {
            options = false;
        } else if (const int taken = options ? cli::ToolkitOption(argc, argv, i) : 0) {
            for (int k = 0; k < taken; ++k) args.push_back(argv[i + k]);
            i += taken - 1;
        } else if (options && argv[i][0] == '-' && argv[i][1] != '\0') {
            return cli::UsageError(kProgram, std::string("unknown option ") + argv[i]);
        } else if (target) {
            return cli::UsageError(kProgram, "one mailbox or mailto: link at a time");
        } else if (argv[i][0] == '\0') {
            return cli::UsageError(kProgram, "the mailbox name is empty");
        } else {
            target = argv[i];
        }
    }
    // Last, after the toolkit's options: the layer hands on what the
    // toolkit left as the command line.
    if (target) args.push_back(const_cast<char*>(target));
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;
    platform::SetDesktopEntry("org.corvane.Corvane");
    return platform::Run(count, args.data(), kProgram, RegisterResources, WINMAIN);
}
