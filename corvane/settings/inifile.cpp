// INIFILE: the settings file corvane.ini, the user record and the system
// settings.  Each routine reads or writes a fixed list of keys through the
// private profile functions; the order of the writes fixes the order of the
// lines in a section the program creates.
#include "settings/inifile.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mailbox/mailbox.h"
#include "platform/platform.h"

const char* const kSettingsFile = "corvane.ini";
UserRecord CurrentUser;
UserRecord NewUser;
std::string Mailer;
std::string Machine;
std::string Domain;
int AutoCheck = 0;
int PromptBeforeReload = 0;
int Interval = 0;

std::string CurrentMailbox() { return ExpandHome(CurrentUser.Mailbox); }

namespace {

constexpr const char* kSystemSection = "Corvane";
constexpr const char* kUsersSection = "Users";
constexpr const char* kDefaultPager = "corvane-view";
constexpr const char* kDefaultEditor = "corvane-pad";
constexpr const char* kDefaultMailer = "corvane-send";
constexpr int kIntervalMax = 32767;

// Reads a key into a text of `room` bytes: at most room - 1 characters.
std::string ReadKey(const char* section, const char* key, const char* defaultValue, int room) {
    std::vector<char> buffer(static_cast<std::size_t>(room), '\0');
    GetPrivateProfileString(section, key, defaultValue, buffer.data(), room, kSettingsFile);
    return buffer.data();
}

constexpr const char* kAddressKey = "E-MAIL ADDRESS";
constexpr const char* kQuoteKey = "QUOTE REPLIES";  // "Yes" unless set to "No"

void WriteKey(const char* section, const char* key, const std::string& value) {
    WritePrivateProfileString(section, key, value.c_str(), kSettingsFile);
}

// "Yes" in any mix of case is yes; everything else, "Y" and "1" too, is no.
int ReadYesNo(const char* key, const char* defaultValue) {
    const std::string text = ReadKey(kSystemSection, key, defaultValue, kYesNoRoom);
    if (text.size() != 3) return 0;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return (lower(text[0]) == 'y' && lower(text[1]) == 'e' && lower(text[2]) == 's') ? 1 : 0;
}

const char* YesNo(int flag) { return flag != 0 ? "Yes" : "No"; }

}  // namespace

UserRecord& GetDefaultUser(UserRecord& user) {
    user.UserName = ReadKey(kSystemSection, "USER", nullptr, kUserNameRoom);
    return user;
}

void SetDefaultUser(const std::string& name) { WriteKey(kSystemSection, "USER", name); }

UserRecord& GetUserOptions(UserRecord& user) {
    const char* section = user.UserName.c_str();
    user.Mailbox = ReadKey(section, "MAILBOX", nullptr, kPathRoom);
    user.RealName = ReadKey(section, "REAL NAME", nullptr, kRealNameRoom);
    user.Pager = ReadKey(section, "PAGER", kDefaultPager, kPathRoom);
    user.Editor = ReadKey(section, "EDITOR", kDefaultEditor, kPathRoom);
    user.MailRead = ReadKey(section, "MAILREAD", nullptr, kPathRoom);
    user.MailSent = ReadKey(section, "MAILSENT", nullptr, kPathRoom);
    user.Signature = ReadKey(section, "SIGNATURE FILE", nullptr, kPathRoom);
    user.Address = ReadKey(section, kAddressKey, nullptr, kAddressRoom);
    user.QuoteReplies = strcasecmp(ReadKey(section, kQuoteKey, "Yes", kYesNoRoom).c_str(), "No") != 0;
    return user;
}

void SetUserOptions(const UserRecord& user) {
    const char* section = user.UserName.c_str();
    WriteKey(section, "MAILBOX", user.Mailbox);
    WriteKey(section, "REAL NAME", user.RealName);
    WriteKey(section, "PAGER", user.Pager);
    WriteKey(section, "EDITOR", user.Editor);
    WriteKey(section, "MAILREAD", user.MailRead);
    WriteKey(section, "MAILSENT", user.MailSent);
    WriteKey(section, "SIGNATURE FILE", user.Signature);
    // Written only when set, so that the files of users who never set one stay as they were.
    WritePrivateProfileString(section, kAddressKey, user.Address.empty() ? nullptr : user.Address.c_str(), kSettingsFile);
    WritePrivateProfileString(section, kQuoteKey, user.QuoteReplies ? nullptr : "No", kSettingsFile);
    WriteKey(kUsersSection, section, " ");
}

char* GetUserList(char* buffer, int size) {
    GetPrivateProfileString(kUsersSection, nullptr, nullptr, buffer, size, kSettingsFile);
    return buffer;
}

void GetSystemSettings() {
    Mailer = ReadKey(kSystemSection, "MAILER", kDefaultMailer, kMailerRoom);
    Machine = ReadKey(kSystemSection, "MACHINE NAME", nullptr, kMachineRoom);
    Domain = ReadKey(kSystemSection, "DOMAIN NAME", nullptr, kDomainRoom);
    AutoCheck = ReadYesNo("AUTO CHECK", "No");
    PromptBeforeReload = ReadYesNo("PROMPT", "Yes");
    // Interval is a 16-bit count of minutes: a larger value is taken as the
    // largest one rather than wrapping into a negative interval.
    const UINT minutes = GetPrivateProfileInt(kSystemSection, "INTERVAL", 0, kSettingsFile);
    Interval = minutes > static_cast<UINT>(kIntervalMax) ? kIntervalMax : static_cast<int>(minutes);
}

void SetSystemSettings() {
    WriteKey(kSystemSection, "MAILER", Mailer);
    WriteKey(kSystemSection, "MACHINE NAME", Machine);
    WriteKey(kSystemSection, "DOMAIN NAME", Domain);
    WriteKey(kSystemSection, "AUTO CHECK", YesNo(AutoCheck));
    WriteKey(kSystemSection, "PROMPT", YesNo(PromptBeforeReload));
    char number[16];
    std::snprintf(number, sizeof number, "%d", Interval);
    WriteKey(kSystemSection, "INTERVAL", number);
}

namespace {
constexpr const char* kRealConfigVariable = "CORVANE_REAL_CONFIG_HOME";
}

bool OnDemoProfile() {
    const char* real = std::getenv(kRealConfigVariable);
    return real != nullptr && real[0] == '/';
}

std::string DemoDirectory() {
    if (!OnDemoProfile()) return std::string();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string dir = config != nullptr ? config : "";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::size_t slash = dir.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : dir.substr(0, slash);
}

void LeaveDemoProfile(bool rereadSystem) {
    if (!OnDemoProfile()) return;
    const std::string real = std::getenv(kRealConfigVariable);
    setenv("XDG_CONFIG_HOME", real.c_str(), 1);
    unsetenv(kRealConfigVariable);
    if (rereadSystem) GetSystemSettings();
}
