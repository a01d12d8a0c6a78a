// INIFILE: the user record and the system settings over the settings file.
#include <climits>
#include <string>

#include "settings/inifile.h"
#include "settings_fixture.h"

namespace {

// The settings are globals that outlive a test. SetUp gives them values that no getter should
// return, so a getter that leaves one untouched is caught.
class IniFile : public SettingsDir {
protected:
    void SetUp() override {
        SettingsDir::SetUp();
        Mailer = Machine = Domain = "stale";
        AutoCheck = PromptBeforeReload = Interval = -1;
    }
};

// The values differ from the built-in defaults, so a default cannot pass for a stored value.
// MailRead is empty on purpose: it shows that an empty key is written and read back as empty.
UserRecord Filled(const std::string& name) {
    UserRecord u;
    u.UserName = name;
    u.RealName = "Ann Example";
    u.Mailbox = "/var/mail/" + name;
    u.Pager = "less";
    u.Editor = "vi";
    u.Signature = "/home/" + name + "/.sig";
    u.MailRead = "";
    u.MailSent = "/home/" + name + "/sent";
    return u;
}

TEST_F(IniFile, NoSettingsFileGivesDefaults) {
    UserRecord u;
    u.UserName = "junk";
    // With no USER key the name is cleared, not left as the caller had it.
    GetDefaultUser(u);
    EXPECT_EQ(u.UserName, "");
    u.UserName = "ann";
    u.Mailbox = u.RealName = u.MailRead = u.MailSent = u.Signature = "stale";
    // UserName is the input that selects the section, so it stays while the other fields are
    // overwritten, here with defaults.
    GetUserOptions(u);
    EXPECT_EQ(u.UserName, "ann");
    EXPECT_EQ(u.Mailbox, "");
    EXPECT_EQ(u.RealName, "");
    EXPECT_EQ(u.Pager, "corvane-view");
    EXPECT_EQ(u.Editor, "corvane-pad");
    EXPECT_EQ(u.MailRead, "");
    EXPECT_EQ(u.MailSent, "");
    EXPECT_EQ(u.Signature, "");
    GetSystemSettings();
    EXPECT_EQ(Mailer, "corvane-send");
    EXPECT_EQ(Machine, "");
    EXPECT_EQ(Domain, "");
    EXPECT_EQ(AutoCheck, 0);
    EXPECT_EQ(PromptBeforeReload, 1);
    EXPECT_EQ(Interval, 0);
    // Reading the settings must not create the file.
    EXPECT_FALSE(Exists());
}

TEST_F(IniFile, SaveUserWritesKeysInOrderOnce) {
    SetUserOptions(Filled("ann"));
    // Saving ann again must replace her keys in place, with no second section or list entry.
    SetUserOptions(Filled("ann"));
    SetUserOptions(Filled("bob"));
    // [Users] stands after [ann] because a user's own keys are written before the name is listed.
    // Bob's name then joins the existing [Users], while his section goes to the end of the file.
    EXPECT_EQ(ReadFile(),
              "[ann]\n"
              "MAILBOX=/var/mail/ann\n"
              "REAL NAME=Ann Example\n"
              "PAGER=less\n"
              "EDITOR=vi\n"
              "MAILREAD=\n"
              "MAILSENT=/home/ann/sent\n"
              "SIGNATURE FILE=/home/ann/.sig\n"
              "\n"
              "[Users]\n"
              "ann= \n"
              "bob= \n"
              "\n"
              "[bob]\n"
              "MAILBOX=/var/mail/bob\n"
              "REAL NAME=Ann Example\n"
              "PAGER=less\n"
              "EDITOR=vi\n"
              "MAILREAD=\n"
              "MAILSENT=/home/bob/sent\n"
              "SIGNATURE FILE=/home/bob/.sig\n");
    char list[512];
    GetUserList(list, sizeof list);
    // Each name ends in a NUL and one more ends the list: 4 + 4 + 1 = 9 bytes. The explicit length
    // is needed because a plain literal would stop at the first NUL.
    EXPECT_EQ(std::string(list, 9), std::string("ann\0bob\0\0", 9));

    UserRecord back;
    back.UserName = "ANN";  // sections compare without case
    GetUserOptions(back);
    UserRecord want = Filled("ann");
    want.UserName = "ANN";
    EXPECT_EQ(back.Mailbox, want.Mailbox);
    EXPECT_EQ(back.RealName, want.RealName);
    EXPECT_EQ(back.Pager, want.Pager);
    EXPECT_EQ(back.Editor, want.Editor);
    EXPECT_EQ(back.MailRead, "");  // written empty: not a default
    EXPECT_EQ(back.MailSent, want.MailSent);
    EXPECT_EQ(back.Signature, want.Signature);
}

TEST_F(IniFile, UserListCutToItsBuffer) {
    WriteFile("[Users]\nann= \nbob= \n");
    // The whole list needs 9 bytes, so in 8 the last name loses a letter: "ann" and its NUL take
    // 4, "bo" takes 2, and the two closing NULs are kept.
    char list[8];
    GetUserList(list, sizeof list);
    EXPECT_EQ(std::string(list, 8), std::string("ann\0bo\0\0", 8));
}

// Names and the real name keep their rooms; paths and the mailer are read
// whole up to the platform's path length, so a long path names its file;
// machine and domain names whole, so the sender's address is not cut.
TEST_F(IniFile, FieldsAreCutToTheirRoom) {
    const std::string longText(300, 'p');
    // Longer than the platform allows, to show that even paths have a limit; the 300 characters
    // above stay within it.
    const std::string longerThanAnyPath(PATH_MAX + 50, 'q');
    WriteFile("[Corvane]\nUSER=" + std::string(25, 'u') + "\nMAILER=" + longText + "\nMACHINE NAME=" + longText +
              "\nDOMAIN NAME=" + longText + "\n[" + "ann]\nREAL NAME=" + longText + "\nMAILBOX=" + longText +
              "\nPAGER=" + longText + "\nSIGNATURE FILE=" + longerThanAnyPath + "\n");
    UserRecord u;
    GetDefaultUser(u);
    // Of 25 letters 19 are kept, and below, 79 of the real name's 300. The mailbox and pager, just
    // as long, come back whole.
    EXPECT_EQ(u.UserName, std::string(19, 'u'));
    u.UserName = "ann";
    GetUserOptions(u);
    EXPECT_EQ(u.RealName.size(), 79u);
    EXPECT_EQ(u.Mailbox, longText);
    EXPECT_EQ(u.Pager, longText);
    // One less than PATH_MAX, since that constant counts the closing NUL.
    EXPECT_EQ(u.Signature.size(), static_cast<std::size_t>(PATH_MAX - 1));
    GetSystemSettings();
    EXPECT_EQ(Mailer, longText);
    EXPECT_EQ(Machine, longText);
    EXPECT_EQ(Domain, longText);
}

TEST_F(IniFile, YesNoAndIntervalValues) {
    struct Case {
        std::string autoCheck;  // empty: key missing
        std::string prompt;
        std::string interval;
        int wantAuto, wantPrompt, wantInterval;
    } cases[] = {
        {"yes", "NO", "15", 1, 0, 15},
        {"Y", "yEs", "abc", 0, 1, 0},
        {"YES", "1", "", 1, 0, 0},
        {"No", "", "40000", 0, 1, 32767},  // missing PROMPT stays on; INTERVAL capped
        {"", "Yes please", "-3", 0, 0, 0},
        {"Yes ", "no", "32767", 1, 0, 32767},
    };
    // Only a whole "yes" in any case turns a switch on: "Y", "1" and "Yes please" do not, though a
    // blank at the end does no harm. An interval that is no number or is negative becomes 0, and
    // 40000 becomes 32767.
    for (const auto& c : cases) {
        std::string text = "[Corvane]\n";
        // An empty column leaves its key out of the file, which is how the defaults are reached:
        // off for AUTO CHECK, on for PROMPT, 0 for INTERVAL.
        if (!c.autoCheck.empty()) text += "AUTO CHECK=" + c.autoCheck + "\n";
        if (!c.prompt.empty()) text += "PROMPT=" + c.prompt + "\n";
        if (!c.interval.empty()) text += "INTERVAL=" + c.interval + "\n";
        WriteFile(text);
        GetSystemSettings();
        EXPECT_EQ(AutoCheck, c.wantAuto) << text;
        EXPECT_EQ(PromptBeforeReload, c.wantPrompt) << text;
        EXPECT_EQ(Interval, c.wantInterval) << text;
    }
}

TEST_F(IniFile, SystemSettingsWrittenInOrderAfterUser) {
    // The default user is saved first, which puts USER at the head of the section; the system
    // settings follow it.
    SetDefaultUser("No User");
    Mailer = "corvane-send";
    Machine = "box";
    Domain = "example.org";
    AutoCheck = 1;
    PromptBeforeReload = 0;
    Interval = 15;
    SetSystemSettings();
    EXPECT_EQ(ReadFile(),
              "[Corvane]\n"
              "USER=No User\n"
              "MAILER=corvane-send\n"
              "MACHINE NAME=box\n"
              "DOMAIN NAME=example.org\n"
              "AUTO CHECK=Yes\n"
              "PROMPT=No\n"
              "INTERVAL=15\n");
    // The globals still hold what was just saved, so they are overwritten to make sure the values
    // below come from the file.
    Mailer = Machine = Domain = "";
    AutoCheck = PromptBeforeReload = Interval = -1;
    GetSystemSettings();
    EXPECT_EQ(Mailer, "corvane-send");
    EXPECT_EQ(Machine, "box");
    EXPECT_EQ(Domain, "example.org");
    EXPECT_EQ(AutoCheck, 1);
    EXPECT_EQ(PromptBeforeReload, 0);
    EXPECT_EQ(Interval, 15);
    UserRecord u;
    // Saving the system settings must leave the USER key in the same section as it was.
    GetDefaultUser(u);
    EXPECT_EQ(u.UserName, "No User");
}

}  // namespace
