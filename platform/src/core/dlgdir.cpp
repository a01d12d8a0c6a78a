// Placeholder until the directory lists are written.
#include "platform/platform.h"

int DlgDirList(HWND dialog, LPSTR spec, int listId, int staticId, UINT kinds) { return {};}
BOOL DlgDirSelect(HWND dialog, LPSTR buffer, int listId) { return {};}
