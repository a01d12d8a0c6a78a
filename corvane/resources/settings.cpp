// Dialog templates of the About box and of the settings dialogs: 2 (About),
// 7 (User Options), 8 (Mailbox options), 9 (Select User), 11 (System Options).
#include "resources/resources.h"
#include "settings/dialogs.h"

namespace {

constexpr DWORD kModal = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Alt with a label's marked letter goes to the next control that can take the focus, so a label
// has to stay directly before its field in the template.
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
constexpr DWORD kCentred = kChild | SS_CENTER | WS_GROUP;
// Without ES_AUTOHSCROLL, typing stops when the box is full. That suits the short entries it is
// used for: the two names and the minutes.
constexpr DWORD kField = kChild | ES_LEFT | WS_BORDER | WS_TABSTOP;
// For paths, commands and addresses, which may be longer than the box shows.
constexpr DWORD kScrollingField = kField | ES_AUTOHSCROLL;
constexpr DWORD kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
// Enter presses the default button. Each template here has exactly one, and a second would make it
// unclear which one Enter means.
constexpr DWORD kDefaultButton = kChild | BS_DEFPUSHBUTTON | WS_TABSTOP;
// The quote box in UserOptions spells out these same styles, so a change here does not reach it.
constexpr DWORD kCheckBox = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;

// Unlike the other templates, this one has no title bar or system menu, so "About" is not seen on
// it and OK is the button that closes it. It also names its own font, where the others pass none.
// The empty lines have numbers through which code can fill them in. The control one unit high is a
// black rule, and the text of the SS_ICON control names an icon and is not shown as words.
const DLGTEMPLATE AboutBox = {
    WS_POPUP | WS_VISIBLE | WS_DLGFRAME, 100, 10, 147, 130, "About", "Helv", 8,
    {
        {"STATIC", "Corvane V1.01", 100, kCentred, 20, 8, 127, 8},
        {"STATIC", "The Corvane project, 2026", 102, kCentred, 20, 30, 127, 8},
        {"STATIC", "", -1, kChild | SS_BLACKRECT, 0, 41, 147, 1},
        {"STATIC", "", 104, kCentred, 0, 55, 147, 8},
        {"STATIC", "", 105, kCentred, 0, 63, 147, 8},
        {"STATIC", "", 106, kCentred, 0, 75, 147, 8},
        {"STATIC", "", 107, kCentred, 0, 85, 147, 8},
        {"STATIC", "Made for Linux desktops, 2026", 111, kCentred, 1, 93, 144, 8},
        {"BUTTON", "OK", IDOK, kDefaultButton, 48, 109, 50, 15},
        {"STATIC", "1", 111, kChild | SS_ICON, 10, 8, 17, 17},
    },
};

// Rows are 15 units apart, and each field sits 2 above its label: 5 and 3, 20 and 18, and so on.
// One more row means moving everything below it down by 15 and raising the height of 128 as much.
// Save is the default button but has its own number, so Enter arrives as IDC_USER_SAVE and not as
// IDOK.
const DLGTEMPLATE UserOptions = {
    kModal, 17, 18, 165, 128, "User Options", nullptr, 0,
    {
        {"STATIC", "&User name:", -1, kLabel, 5, 5, 38, 9},
        {"EDIT", "", IDC_USER_NAME, kField, 50, 3, 110, 12},
        {"STATIC", "&Real Name:", 117, kLabel, 5, 20, 38, 9},
        {"EDIT", "", IDC_USER_REALNAME, kField, 50, 18, 110, 12},
        {"STATIC", "Mailbo&x:", 102, kLabel, 5, 35, 29, 9},
        {"EDIT", "", IDC_USER_MAILBOX, kScrollingField, 50, 33, 110, 12},
        {"STATIC", "&Pager:", 103, kLabel, 5, 50, 22, 9},
        {"EDIT", "", IDC_USER_PAGER, kScrollingField, 50, 48, 110, 12},
        {"STATIC", "&Editor:", 104, kLabel, 5, 65, 22, 10},
        {"EDIT", "", IDC_USER_EDITOR, kScrollingField, 50, 63, 110, 12},
        {"STATIC", "A&ddress:", 122, kLabel, 5, 80, 38, 10},
        {"EDIT", "", IDC_USER_ADDRESS, kScrollingField, 50, 78, 110, 12},
        {"BUTTON", "&Quote the message in replies", IDC_USER_QUOTE, kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 50, 93, 110, 10},
        {"BUTTON", "&Save", IDC_USER_SAVE, kDefaultButton, 5, 108, 35, 15},
        {"BUTTON", "&Cancel", IDCANCEL, kButton, 45, 108, 35, 15},
        {"BUTTON", "&Browse...", IDC_USER_BROWSE, kButton, 85, 108, 35, 15},
        {"BUTTON", "&More...", IDC_USER_MORE, kButton, 125, 108, 35, 15},
    },
};

// Here the default button is IDOK, unlike in UserOptions. Browse is one button for three fields,
// so the template alone does not say which field it fills.
const DLGTEMPLATE MailboxOptions = {
    kModal, 10, 35, 191, 71, "Mailbox options", nullptr, 0,
    {
        {"STATIC", "&Read mail file:", 115, kLabel, 5, 5, 49, 12},
        {"EDIT", "", IDC_OPTS_MAILREAD, kScrollingField, 65, 3, 120, 12},
        {"STATIC", "&Sent mail file:", 116, kLabel, 5, 20, 46, 12},
        {"EDIT", "", IDC_OPTS_MAILSENT, kScrollingField, 65, 18, 120, 12},
        {"STATIC", "Signature &file:", 117, kLabel, 5, 35, 46, 12},
        {"EDIT", "", IDC_OPTS_SIGNATURE, kScrollingField, 65, 33, 120, 12},
        {"BUTTON", "&OK", IDOK, kDefaultButton, 5, 51, 35, 15},
        {"BUTTON", "&Cancel", IDCANCEL, kButton, 77, 51, 35, 15},
        {"BUTTON", "&Browse...", IDC_OPTS_BROWSE, kButton, 149, 51, 35, 15},
    },
};

// LBS_USETABSTOPS makes tab characters in an entry line up as columns. There is no sorting style,
// so entries stay in the order they are added, and without a multiple-selection style only one can
// be chosen. The list and the buttons fill the box exactly: 57 + 15 = 72.
const DLGTEMPLATE SelectUser = {
    kModal, 81, 20, 79, 72, "Select User", nullptr, 0,
    {
        {"LISTBOX", "", IDC_SELECT_LIST, kChild | LBS_NOTIFY | LBS_USETABSTOPS | WS_BORDER | WS_VSCROLL | WS_TABSTOP,
         0, 0, 79, 57},
        {"BUTTON", "&OK", IDOK, kDefaultButton, 0, 57, 39, 15},
        {"BUTTON", "&Cancel", IDCANCEL, kButton, 40, 57, 39, 15},
    },
};

// Template order is the tab order; the group box comes last, as it frames
// controls that come before it.
const DLGTEMPLATE SystemOptions = {
    kModal, 105, 19, 155, 123, "System Options", nullptr, 0,
    {
        {"STATIC", "&Mailer:", -1, kLabel, 3, 5, 25, 11},
        {"EDIT", "", IDC_SYS_MAILER, kScrollingField, 43, 3, 109, 12},
        {"STATIC", "&Machine:", IDC_SYS_MACHINE_LABEL, kLabel, 3, 20, 30, 11},
        {"EDIT", "", IDC_SYS_MACHINE, kScrollingField, 43, 18, 109, 12},
        {"STATIC", "&Domain:", -1, kLabel, 3, 35, 28, 10},
        {"EDIT", "", IDC_SYS_DOMAIN, kScrollingField, 43, 33, 109, 12},
        {"BUTTON", "Enable &Auto Check", IDC_SYS_AUTOCHECK, kCheckBox, 8, 60, 88, 12},
        {"STATIC", "E&very", IDC_SYS_EVERY, kLabel, 23, 75, 20, 12},
        {"EDIT", "", IDC_SYS_INTERVAL, kField, 48, 73, 20, 12},
        {"STATIC", "minute(s)", IDC_SYS_MINUTES, kLabel, 74, 75, 32, 12},
        {"BUTTON", "&Prompt before reloading", IDC_SYS_PROMPT, kCheckBox, 8, 85, 112, 12},
        {"BUTTON", "&OK", IDOK, kDefaultButton, 3, 105, 35, 15},
        {"BUTTON", "&Save", IDC_SYS_SAVE, kButton, 41, 105, 35, 15},
        {"BUTTON", "&Cancel", IDCANCEL, kButton, 79, 105, 35, 15},
        {"BUTTON", "&Browse...", IDC_SYS_BROWSE, kButton, 117, 105, 35, 15},
        {"BUTTON", "Auto Mailbox check", IDC_SYS_GROUP, kChild | BS_GROUPBOX, 3, 47, 149, 54},
    },
};

}  // namespace

void RegisterSettingsResources(HINSTANCE instance) {
    RegisterDialogResource(instance, IDD_ABOUT, &AboutBox);
    RegisterDialogResource(instance, IDD_USER, &UserOptions);
    RegisterDialogResource(instance, IDD_MAILOPTS, &MailboxOptions);
    RegisterDialogResource(instance, IDD_SELECTUSER, &SelectUser);
    // OK and Save are separate commands in this dialog, IDOK and IDC_SYS_SAVE, with OK the
    // default. The group box reaches from 47 to 47 + 54 = 101 and frames the controls between 60
    // and 97; it does not own them, so moving it leaves them where they are.
    RegisterDialogResource(instance, IDD_SYSTEM, &SystemOptions);
}
