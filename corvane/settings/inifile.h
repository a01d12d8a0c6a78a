// The settings file and the user record.
#pragma once

#include <string>

// Room of each text, terminator included, as the settings file's readers
// cut them: a value keeps at most room - 1 characters.
constexpr int kUserNameRoom = 20;
constexpr int kRealNameRoom = 80;
constexpr int kPathRoom = 128;  // Mailbox, Pager, Editor, Signature, MailRead, MailSent
constexpr int kMailerRoom = 128;
constexpr int kMachineRoom = 80;
constexpr int kDomainRoom = 128;
constexpr int kYesNoRoom = 10;

extern const char* const kSettingsFile;  // "corvane.ini"

struct UserRecord {
    std::string UserName;   // at most 19 characters
    std::string RealName;   // 79
    std::string Mailbox;    // 127
    std::string Pager;      // 127
    std::string Editor;     // 127
    std::string Signature;  // 127
    std::string MailRead;   // 127
    std::string MailSent;   // 127
};

extern UserRecord CurrentUser;
extern UserRecord NewUser;

// System settings.
extern std::string Mailer;   // 127
extern std::string Machine;  // 79
extern std::string Domain;   // 127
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
