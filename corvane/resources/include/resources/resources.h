// The numbers of the program's resources.  Each part of the program
// registers its own templates (RegisterSettingsResources,
// RegisterOutgoingResources, RegisterPanelResources), and the shell all of
// them (RegisterResources).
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
