// Placeholder until this module is written.
#include "settings/inifile.h"

const char* const kSettingsFile = "corvane.ini";
UserRecord CurrentUser;
UserRecord NewUser;
std::string Mailer;
std::string Machine;
std::string Domain;
int AutoCheck = 0;
int PromptBeforeReload = 0;
int Interval = 0;
UserRecord& GetDefaultUser(UserRecord& r) { return r; }
void SetDefaultUser(const std::string&) {}
UserRecord& GetUserOptions(UserRecord& r) { return r; }
void SetUserOptions(const UserRecord&) {}
char* GetUserList(char* b, int) { return b; }
void GetSystemSettings() {}
void SetSystemSettings() {}
