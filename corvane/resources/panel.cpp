// The panel's resources: the program's name, its two icons, the main menu
// and the message list panel.
#include "resources/resources.h"
#include "shell/globals.h"

namespace {

// The program icon: a closed mailbox on its post, the flag down.
const char* const kMailboxIcon[] = {
    "32 32 10 1",
    ". c None",
    "B c #0000FF",
    "O c #808000",
    "c c #00FFFF",
    "g c #008000",
    "k c #000000",
    "n c #000080",
    "o c #800000",
    "r c #FF0000",
    "s c #C0C0C0",
    "................................",
    "................................",
    "................................",
    "................................",
    "......kkkkkkkkkkkkkkkkkk........",
    "...nkkkBBBBBBBBBBBBBBBBBkk......",
    "...knnkBBBBBBBBBBBBBBBBBBBk.....",
    "..knnnkccccccccccccccBBBBBBk....",
    "..knnnkBBBBBBBBBBBBBBBBBBBBk....",
    "..knnnkBBBBBBBBBBBBBBBBBBBBk....",
    "..knsnkBBBBBBBBBBBBBkkkkkkkk....",
    "..knsnkBBBBBBBBBBBBBrsrrrrrrk...",
    "..knnnkBBBBBBBBBBBBBrsrrrrrrk...",
    "..knnnkBBBBBBBBBBBBBkkkkkkkk....",
    "..knnnknnnnnnnnnnnnnnnnnnnnk....",
    "..knnnknnnnnnnnnnnnnnnnnnnnk....",
    "..knnnknnnnnnnnnnnnnnnnnnnnk....",
    "...kkkkkkkkkkkkkkkkkkkkkkkk.....",
    ".............kOoook.............",
    ".............kOoook.............",
    ".............kOoook.............",
    ".............kOoook.............",
    ".............kOoook.............",
    ".............kOoook.............",
    ".............kOoook.............",
    ".............kOoook.............",
    ".............kOoook.............",
    ".............kOoook.............",
    ".............kOoook.............",
    "........gggggkOoookggggg........",
    "......gggggggkOoookggggggg......",
    "......gggggggggggggggggggg......",
};

// New mail: the same mailbox open, letters inside and the flag raised.
const char* const kNewMailIcon[] = {
    "32 32 13 1",
    ". c None",
    "B c #0000FF",
    "O c #808000",
    "a c #808080",
    "c c #00FFFF",
    "g c #008000",
    "k c #000000",
    "n c #000080",
    "o c #800000",
    "r c #FF0000",
    "s c #C0C0C0",
    "w c #FFFFFF",
    "y c #FFFF00",
    ".....................kssrrrrrrrk",
    ".....................kssrrrrrrrk",
    ".....................kssrrrrrrrk",
    ".....................kssrrrrrrrk",
    "......kkkkkkkkkkkkkkkksskkkkkkkk",
    "....kkBBBBBBBBBBBBBBBksskk......",
    "kkkkkkkkkkkBBBBBBBBBBksskBk.....",
    "kawwwwwwwakccccccccccksskBBk....",
    "kwaawwwaawkBBBBBBBBBBksskBBk....",
    "kwwwawawwwkBBBBBBBBBBksskBBk....",
    "kwwwwawwwwkBBBBBBBBBBksskBBk....",
    "kkkkkkkkkkkkkBBBBBBBBkkkkBBk....",
    "..kayyyyyyyakBBBBBBBBksskBBk....",
    "..kyaayyyarrkBBBBBBBBBBBBBBk....",
    "..kyyyayayyyknnnnnnnnnnnnnnk....",
    "..kyyyyayyyyknnnnnnnnnnnnnnk....",
    "..kkkkkkkkkkknnnnnnnnnnnnnnk....",
    "knnkkkkkkkkkkkkkkkkkkkkkkkk.....",
    "knnk.........kOoook.............",
    "knnk.........kOoook.............",
    "knnk.........kOoook.............",
    "knnk.........kOoook.............",
    "knnk.........kOoook.............",
    "kssk.........kOoook.............",
    "knnk.........kOoook.............",
    "knnk.........kOoook.............",
    "knnk.........kOoook.............",
    "kkkk.........kOoook.............",
    ".............kOoook.............",
    "........gggggkOoookggggg........",
    "......gggggggkOoookggggggg......",
    "......gggggggggggggggggggg......",
};

// Copied into the menu below wherever a line is wanted. Objects of one file are initialised in the
// order they are defined, so this one has to stay above kMainMenu.
const MENUITEMTEMPLATE kSeparator{"", 0, MF_SEPARATOR, {}};

// Popups have the number 0, as they only open; the other entries carry the command number that
// reaches the window when they are chosen. The text after "\t" merely shows a shortcut, and
// writing one there does not make the key work. Marked letters need to differ only within one
// popup, which is why "&Delete" can stand under both User and Aliases.
const MENUTEMPLATE kMainMenu{{
    {"&File", 0, MF_POPUP,
     {
         {"&Open", IDM_OPEN, 0, {}},
         kSeparator,
         {"&Find...\tCtrl+F", IDM_FIND, 0, {}},
         {"Find &Next\tF3", IDM_FINDNEXT, 0, {}},
         kSeparator,
         {"System &Configurations...", IDM_SYSTEM, 0, {}},
         kSeparator,
         {"&Exit\tAlt+F4", IDM_EXIT, 0, {}},
     }},
    {"&User", 0, MF_POPUP,
     {
         {"&Create/Edit", IDM_USEREDIT, 0, {}},
         {"&Delete", IDM_USERDELETE, 0, {}},
         kSeparator,
         {"Change current &user", IDM_CHANGEUSER, 0, {}},
     }},
    {"&Aliases", 0, MF_POPUP,
     {
         {"&Create", IDM_ALIASCREATE, 0, {}},
         {"&Delete", IDM_ALIASDELETE, 0, {}},
         {"&View", IDM_ALIASVIEW, 0, {}},
         {"&Save aliases", IDM_ALIASSAVE, 0, {}},
     }},
    {"&Help", 0, MF_POPUP,
     {
         {"&Index\tF1", IDM_HELPINDEX, 0, {}},
         kSeparator,
         {"&Mail", IDM_HELPMAIL, 0, {}},
         {"&Reply", IDM_HELPREPLY, 0, {}},
         {"&Forward", IDM_HELPFORWARD, 0, {}},
         {"&Configurations", IDM_HELPCONFIG, 0, {}},
         kSeparator,
         {"&About Corvane...", IDM_ABOUT, 0, {}},
     }},
}};

// The panel itself is a child window too, so it has to be created inside a parent and cannot stand
// alone as the dialogs do.
constexpr DWORD kControl = WS_CHILD | WS_VISIBLE;
// Twelve buttons use this style, in six columns 52 units wide and two rows 15 high: the columns
// start at 1, 53, 105, 157, 209 and 261, and the last ends at 261 + 52 = 313, the panel's width.
// The template lists them column by column, so Tab goes down a column before moving right.
constexpr DWORD kButton = kControl | WS_TABSTOP | BS_PUSHBUTTON;
// An owner-drawn button paints nothing itself: its parent is sent WM_DRAWITEM and has to draw it,
// and a caption such as "BUTTON" does not appear by itself. Without WS_TABSTOP the keyboard passes
// these frames by. The three at the bottom adjoin each other, 1 + 54 = 55, 55 + 80 = 135 and 135 +
// 178 = 313, so widening one means moving the next.
constexpr DWORD kFrame = kControl | BS_OWNERDRAW;
// These texts lie inside the frames and have to move with them: the mailbox text spans 140 to 307,
// within the path frame's 135 to 313. The three counts share the bar at the top in the same way.
constexpr DWORD kText = kControl | SS_LEFT;
// With extended selection, Shift and Ctrl pick several messages, so code has to ask for the set of
// selected items and not for a single current one. LBS_NOTIFY reports double clicks and selection
// changes to the parent, and LBS_WANTKEYBOARDINPUT sends it WM_VKEYTOITEM for keys pressed in the
// list; its answer decides whether the list still acts on the key.
constexpr DWORD kList =
    kControl | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_EXTENDEDSEL | LBS_HASSTRINGS |
    LBS_WANTKEYBOARDINPUT;  // Enter reads, Delete marks deleted

// The buttons' letters (Alt+letter presses the button) are their own and
// none of the menu bar's (File, User, Aliases, Help): R e M n D t i p o l S W.
const DLGTEMPLATE kPanel{
    WS_CHILD | WS_VISIBLE | WS_BORDER,
    0, 1, 313, 123,
    "",
    nullptr,  // the system font
    0,
    {
        {"LISTBOX", "", IDC_LIST, kList, 3, 13, 308, 69},
        {"BUTTON", "&Read", IDC_READ, kButton, 1, 81, 52, 15},
        {"BUTTON", "H&eader", IDC_HEADER, kButton, 1, 96, 52, 15},
        {"BUTTON", "&Mark", IDC_MARK, kButton, 53, 81, 52, 15},
        {"BUTTON", "U&nRead", IDC_UNREAD, kButton, 53, 96, 52, 15},
        {"BUTTON", "&Delete", IDC_DELETE, kButton, 105, 81, 52, 15},
        {"BUTTON", "UnDele&te", IDC_UNDELETE, kButton, 105, 96, 52, 15},
        {"BUTTON", "Ma&il", IDC_MAIL, kButton, 157, 81, 52, 15},
        {"BUTTON", "Re&ply", IDC_REPLY, kButton, 157, 96, 52, 15},
        {"BUTTON", "F&orward", IDC_FORWARD, kButton, 209, 81, 52, 15},
        {"BUTTON", "Re&load", IDC_RELOAD, kButton, 209, 96, 52, 15},
        {"BUTTON", "&Save", IDC_SAVE, kButton, 261, 81, 52, 15},
        {"BUTTON", "&Write", IDC_WRITE, kButton, 261, 96, 52, 15},
        {"BUTTON", "", IDC_COUNTBAR, kFrame, 1, 0, 312, 12},
        {"BUTTON", "BUTTON", IDC_PATHFRAME, kFrame, 135, 111, 178, 12},
        {"BUTTON", "", IDC_USERFRAME, kFrame, 55, 111, 80, 12},
        {"BUTTON", "", IDC_DATEFRAME, kFrame, 1, 111, 54, 12},
        {"STATIC", "   0 Message", IDC_MSGCOUNT, kText, 5, 2, 60, 8},
        {"STATIC", "   0 Read", IDC_READCOUNT, kText, 136, 2, 60, 8},
        {"STATIC", "   0 Deleted", IDC_DELCOUNT, kText, 259, 2, 48, 8},
        {"STATIC", "", IDC_USERNAME, kText, 60, 113, 70, 8},
        {"STATIC", "", IDC_MAILBOX, kText, 140, 113, 167, 8},
        {"STATIC", "", IDC_DATE, kText, 5, 113, 45, 8},
    },
};

}  // namespace

void RegisterPanelResources(HINSTANCE instance) {
    // The string, the first icon and the menu all have the number 1. They do not clash, as each
    // kind of resource is numbered separately.
    RegisterStringResource(instance, IDS_APPNAME, "Corvane");
    // The icons are XPM pictures. The first line gives width, height, number of colours and
    // characters per pixel, so "32 32 10 1" means ten colour lines, then 32 rows of 32 characters.
    // A colour added to the table has to be counted there too; "None" is transparent.
    RegisterIconResource(instance, IDI_MAILBOX, kMailboxIcon);
    RegisterIconResource(instance, IDI_NEWMAIL, kNewMailIcon);
    RegisterMenuResource(instance, IDM_MAIN, &kMainMenu);
    RegisterDialogResource(instance, IDD_PANEL, &kPanel);
}
