/*
 * Interprets the command line and words the errors about it and about the display; exit statuses
 * are returned to the caller, and nothing here ends the program. StandardOption looks at the first
 * argument alone. OneFile walks through all of them, asks ToolkitOption how many words to pass
 * over for the toolkit, and reports through UsageError unless exactly one file remains. The
 * display functions depend on the environment alone.
 */
#include "cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace cli {

namespace {

// An unset variable and an empty one both give "", so callers treat them alike.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The toolkit's own options, with a value and without.
constexpr const char* kValued[] = {"display", "platform", "platformpluginpath", "platformtheme", "plugin", "geometry",
                                   "qwindowgeometry", "qwindowtitle", "qwindowicon", "style", "stylesheet", "session",
                                   "name", "title", "qmljsdebugger"};
constexpr const char* kPlain[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

}  // namespace

int ToolkitOption(int argc, char** argv, int i) {
    const char* arg = argv[i];
    if (arg[0] != '-') return 0;
    const char* name = arg[1] == '-' ? arg + 2 : arg + 1;  // -display and --display
    std::string bare = name;
    const std::size_t equals = bare.find('=');
    const bool inline_value = equals != std::string::npos;
    if (inline_value) bare.resize(equals);
    // A value missing at the end counts as one word, so that a caller stepping by the result stays
    // within argc. "-style=x" gives 1, "-style x" gives 2.
    for (const char* valued : kValued)
        if (bare == valued) return inline_value || i + 1 >= argc ? 1 : 2;
    for (const char* plain : kPlain)
        if (bare == plain && !inline_value) return 1;
    return 0;
}

const char* Version() { return CORVANE_VERSION; }

std::optional<int> StandardOption(int argc, char** argv, const char* program, const char* usage) {
    if (argc < 2) return std::nullopt;
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        std::fputs(usage, stdout);
        // Output that could not be written, as on a full disk, gives status 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(first, "--version") == 0) {
        std::printf("%s %s\n", program, Version());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

int UsageError(const char* program, const std::string& message, int status) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, message.c_str(), program);
    return status;
}

std::optional<int> OneFile(int argc, char** argv, const char* program, const char*& file,
                           std::initializer_list<Flag> flags) {
    std::vector<const char*> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const Flag* flag = nullptr;
        for (const Flag& f : flags)
            if (options && std::strcmp(argv[i], f.name) == 0) flag = &f;
        if (options && std::strcmp(argv[i], "--") == 0) {
            options = false;
        } else if (flag != nullptr) {
            *flag->given = true;
        } else if (const int taken = options ? ToolkitOption(argc, argv, i) : 0) {
            // The loop adds one itself: for "-style x", taken is 2 and i moves by 1 here.
            i += taken - 1;
        } else if (options && argv[i][0] == '-' && argv[i][1] != '\0') {
            // A lone "-" is no option and is kept as a file name.
            return UsageError(program, std::string("unknown option ") + argv[i]);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 1) return UsageError(program, files.empty() ? "no file named" : "one file at a time");
    // Set only on success, whereas flags may already be set when an error is returned.
    file = files.front();
    return std::nullopt;
}

std::string NoDisplayText() {
    const std::string wayland = Env("WAYLAND_DISPLAY"), x11 = Env("DISPLAY");
    if (!wayland.empty()) return "cannot open display " + wayland;
    if (!x11.empty()) return "cannot open display " + x11;
    return "cannot open display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

bool DisplayNamed() {
    // A named platform is enough, as some, such as offscreen, need no display.
    return !Env("QT_QPA_PLATFORM").empty() || !Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty();
}

}  // namespace cli
