// The program's resources: numbers and registration.
#pragma once

#include "platform/platform.h"

constexpr int IDS_APPNAME = 1;       // string 1, "Corvane"
constexpr int IDI_MAILBOX = 1;       // icon 1, the closed mailbox
constexpr int IDI_NEWMAIL = 2;       // icon 2, the mailbox with mail in it
constexpr int IDM_MAIN = 1;          // menu 1
constexpr int IDD_ABOUT = 2;
constexpr int IDD_PANEL = 3;
constexpr int IDD_USER = 7;
constexpr int IDD_MAILOPTS = 8;
constexpr int IDD_SELECTUSER = 9;
constexpr int IDD_COMPOSE = 10;
constexpr int IDD_SYSTEM = 11;
constexpr int IDD_INCLUDE = 13;
constexpr int IDD_FIND = 20;

void RegisterResources(HINSTANCE);
// Each part of the program registers its own templates.
void RegisterPanelResources(HINSTANCE);     // string 1, icons, menu 1, dialog 3 (panel.cpp)
void RegisterOutgoingResources(HINSTANCE);  // dialogs 10 and 13 (outgoing.cpp)
void RegisterSettingsResources(HINSTANCE);  // dialogs 2, 7, 8, 9 and 11 (settings.cpp)
void RegisterFindResources(HINSTANCE);      // dialog 20 (find.cpp)
