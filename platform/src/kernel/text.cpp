// Text helpers of the kernel.  Text is bytes: only ASCII letters change
// case (UTF-8 names stay intact), and stepping back skips a whole UTF-8
// character.
#include "platform/platform.h"

LPSTR AnsiLower(LPSTR text) {
    if (!text) return text;
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return text;
}

LPSTR AnsiPrev(LPCSTR start, LPCSTR current) {
    if (!start || !current || current <= start) return const_cast<LPSTR>(start);
    const char* p = current - 1;
    while (p > start && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) --p;
    return const_cast<LPSTR>(p);
}
