// What every program of the package does with its command line before it
// opens a window: --help and --version, usage errors in one form, and a
// clear end when no display can be opened.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

namespace cli {

// The package's version, as --version prints it.
const char* Version();

// --help (or -h) prints `usage` on stdout; --version prints the program's
// name and version.  Either gives the exit status 0 to return.  Nothing
// when the first argument is neither.
std::optional<int> StandardOption(int argc, char** argv, const char* program, const char* usage);

// How many words of argv, from argv[i] on, a standard option of the
// windowing toolkit takes there (-display NAME, -platform NAME, -reverse,
// ...); 0 when argv[i] is none.  The toolkit reads them itself.
int ToolkitOption(int argc, char** argv, int i);

// "PROGRAM: MESSAGE" and the pointer to --help, on stderr; returns `status`.
int UsageError(const char* program, const std::string& message, int status = 2);

// A flag a companion takes beside its file ("--text"), set when given.
struct Flag {
    const char* name;
    bool* given;
};

// The one FILE a companion works on, among the toolkit's options and the
// `flags` it knows; "--" ends the options.  Nothing when `file` was set,
// else the status of the usage error told (an unknown option, no file, or
// more than one).
std::optional<int> OneFile(int argc, char** argv, const char* program, const char*& file,
                           std::initializer_list<Flag> flags = {});

// What the user is told when no display can be opened: "cannot open display
// :1", or why none was tried.
std::string NoDisplayText();

// True when a toolkit platform is named or a display is set at all.
bool DisplayNamed();

// Before the toolkit's application object is made: when its platform
// cannot be opened, say "PROGRAM: cannot open display ..." and end with
// `status` instead of the toolkit's abort.
void EndQuietlyWithoutDisplay(const char* program, int status = 1);

}  // namespace cli
