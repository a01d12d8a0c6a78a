// Opens the file-open dialog on the Qt backend, for a look at it (the
// screenshot of the dialog): filsel-show [DIRECTORY [PATTERN [TITLE]]].
// Prints the chosen name, or nothing when cancelled.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "filsel.h"

namespace {

int argCount = 0;
char** args = nullptr;

int ShowDialog(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (argCount > 1 && chdir(args[1]) != 0) {
        std::perror(args[1]);
        return 2;
    }
    FileInfoBlock block;
    block.DefSpec = argCount > 2 ? args[2] : "*.*";
    block.OpenName = argCount > 3 ? args[3] : "Save Message to File";
    if (OPENFILEDLG(0, block.Point()) == 0) return 1;
    std::printf("%s\n", block.FileName.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    argCount = argc;
    args = argv;
    return platform::Run(argc, argv, "filsel-show", nullptr, ShowDialog);
}
