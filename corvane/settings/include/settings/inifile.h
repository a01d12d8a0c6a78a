// The settings file and the user record.
#pragma once

#include <climits>
#include <string>

// Room of each text, terminator included, as the settings file's readers
// cut them: a value keeps at most room - 1 characters.
constexpr int kUserNameRoom = 20;
constexpr int kRealNameRoom = 80;
constexpr int kAddressRoom = 255;  // an e-mail address: 254 characters at most
// Paths and commands take what the platform's paths can be: the settings
// file does not limit them, and a cut path names another file.
constexpr int kPathRoom = PATH_MAX;  // Mailbox, Pager, Editor, Signature, MailRead, MailSent
constexpr int kMailerRoom = PATH_MAX;
// Host and domain names are kept whole (a domain name has up to 253
// characters): a cut one would send mail from another address.
constexpr int kHostNameRoom = 1025;  // the platform's longest host name, terminator included
constexpr int kMachineRoom = kHostNameRoom;
constexpr int kDomainRoom = kHostNameRoom;
constexpr int kYesNoRoom = 10;

extern const char* const kSettingsFile;  // "corvane.ini"

struct UserRecord {
    std::string UserName;   // at most 19 characters
    std::string RealName;   // 79
    std::string Mailbox;    // kPathRoom - 1
    std::string Pager;
    std::string Editor;
    std::string Signature;
    std::string MailRead;
    std::string MailSent;
    std::string Address;    // the user's own e-mail address; empty: user name @ machine.domain
    bool QuoteReplies = true;  // a reply's edit file starts with the replied text, quoted
};

extern UserRecord CurrentUser;
extern UserRecord NewUser;

// The current user's mailbox file as it is opened: the record keeps the
// path as typed ("~/mail/inbox"), which names no file by itself.
std::string CurrentMailbox();

// System settings.
extern std::string Mailer;   // kMailerRoom - 1
extern std::string Machine;  // kMachineRoom - 1
extern std::string Domain;   // kDomainRoom - 1
extern int AutoCheck;
extern int PromptBeforeReload;
extern int Interval;  // minutes, 0 to 32767

UserRecord& GetDefaultUser(UserRecord&);
void SetDefaultUser(const std::string& name);
UserRecord& GetUserOptions(UserRecord&);
void SetUserOptions(const UserRecord&);
// The names of section "Users" in file order, each followed by a NUL, the
// list ended by one more NUL, all within `size` bytes.
char* GetUserList(char* buffer, int size);
void GetSystemSettings();
void SetSystemSettings();

// The demo profile: scripts/run points XDG_CONFIG_HOME at a profile under
// the build directory and names the user's own configuration directory in
// CORVANE_REAL_CONFIG_HOME.  Settings the user saves belong there, never in
// the build directory: the first save moves the program to the real
// settings file for the rest of the run (and, when `rereadSystem`, takes
// the system settings from it, so the demo's mailer stays behind).
bool OnDemoProfile();
// The demo profile's directory (the one its settings directory lies in);
// empty when the program does not run on it.
std::string DemoDirectory();
void LeaveDemoProfile(bool rereadSystem);
