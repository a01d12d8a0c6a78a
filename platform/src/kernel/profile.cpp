// Placeholder until the private profile functions are written.
#include "platform/platform.h"

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR file) { return {};}
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) { return {};}
std::string ProfileFilePath(LPCSTR file) { return {};}
int GetPrivateProfileString(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR) { return {}; }
