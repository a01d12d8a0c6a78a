// A small module looked up at run time, as the program looks up the
// file-selection library: an upper-case export and a dialog of its own.
#include "platform/platform.h"

extern "C" int MODULEPROBE(int x) { return x * 2; }
