#include "resources/resources.h"
#include "shell/globals.h"

int main(int argc, char** argv) {
    platform::SetDesktopEntry("org.corvane.Corvane");
    return platform::Run(argc, argv, "corvane", RegisterResources, WINMAIN);
}
