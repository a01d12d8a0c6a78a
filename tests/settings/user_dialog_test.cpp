// The User Options dialog on the headless backend: the first start filled
// from the system, names that cannot work refused, programs picked with
// Browse quoted, and saving on the demo profile going to the real settings.
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include "platform/headless.h"
#include "resources/resources.h"
#include "settings/dialogs.h"
#include "settings/inifile.h"
#include "settings_fixture.h"
#include "common/program.h"

namespace {

std::string Text(HWND dlg, int id) {
    char buffer[8192] = {};
    GetDlgItemText(dlg, id, buffer, sizeof buffer);
    return buffer;
}

class UserDialog : public SettingsDir {
protected:
    void SetUp() override {
        SettingsDir::SetUp();
        headless::Install();
        RegisterSettingsResources(hInst);
        CurrentUser = UserRecord{};
        NewUser = UserRecord{};
        unsetenv("CORVANE_REAL_CONFIG_HOME");
    }
    void TearDown() override {
        headless::SetIdleHook(nullptr);
        unsetenv("CORVANE_REAL_CONFIG_HOME");
        unsetenv("MAIL");
        SettingsDir::TearDown();
    }
    // Runs the dialog, one step each time it waits for the user.
    int Run(std::vector<std::function<void(HWND)>> steps) {
        std::size_t next = 0;
        headless::SetIdleHook([&] {
            if (next < steps.size()) steps[next++](headless::ActiveWindow());
        });
        const int result = OpenDlg(0, USERDLGPROC, IDD_USER);
        headless::SetIdleHook(nullptr);
        EXPECT_EQ(next, steps.size());
        return result;
    }
    static void Cancel(HWND dlg) { headless::Press(GetDlgItem(dlg, IDCANCEL)); }
};

// No user saved yet: the login name, the password file's real name (up to
// its first comma) and $MAIL; nothing is written until Save.
TEST_F(UserDialog, FirstStartIsFilledFromTheSystem) {
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const std::string login = pw->pw_name;
    std::string real = pw->pw_gecos != nullptr ? pw->pw_gecos : "";
    real = real.substr(0, real.find(','));
    setenv("MAIL", "/var/spool/mail/someone", 1);
    CurrentUser.UserName = "No User";
    Run({[&](HWND dlg) {
             EXPECT_EQ(Text(dlg, IDC_USER_NAME), login);
             EXPECT_EQ(Text(dlg, IDC_USER_REALNAME), real);
             EXPECT_EQ(Text(dlg, IDC_USER_MAILBOX), "/var/spool/mail/someone");
             Cancel(dlg);
         }});
    EXPECT_FALSE(std::filesystem::exists(Path()));

    // Without $MAIL: the system spool's file when there is one.
    unsetenv("MAIL");
    const std::string spool = "/var/mail/" + login;
    Run({[&](HWND dlg) {
        EXPECT_EQ(Text(dlg, IDC_USER_MAILBOX), std::filesystem::exists(spool) ? spool : "");
        Cancel(dlg);
    }});

    // Once a user is saved, the dialog shows the current user as it is.
    WriteFile("[Users]\nann= \n");
    setenv("MAIL", "/var/spool/mail/someone", 1);
    Run({[&](HWND dlg) {
        EXPECT_EQ(Text(dlg, IDC_USER_NAME), "No User");
        EXPECT_EQ(Text(dlg, IDC_USER_MAILBOX), "");
        Cancel(dlg);
    }});
}

// A name with blanks at its ends, or one the settings file uses for itself,
// is refused with a message; the dialog stays and nothing is written.
TEST_F(UserDialog, NamesThatCannotWorkAreRefused) {
    const struct {
        const char* name;
        const char* box;
    } cases[] = {
        {"bob ", "A user name cannot begin or end with a blank."},
        {" bob", "A user name cannot begin or end with a blank."},
        {"Users", "This name is used by the settings file itself.\nPlease choose another user name."},
        {"CORVANE", "This name is used by the settings file itself.\nPlease choose another user name."},
        {"no user", "This name is used by the settings file itself.\nPlease choose another user name."},
    };
    CurrentUser.UserName = "ann";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t boxes = headless::Boxes().size();
        headless::AnswerNextBox(IDOK);
        Run({[&](HWND dlg) { headless::Type(GetDlgItem(dlg, IDC_USER_NAME), c.name); },
             [&](HWND dlg) { headless::Press(GetDlgItem(dlg, IDOK)); },
             [&](HWND dlg) {
                 ASSERT_EQ(headless::Boxes().size(), boxes + 1);
                 EXPECT_EQ(headless::Boxes().back().text, c.box);
                 EXPECT_EQ(headless::DialogDepth(), 1);
                 Cancel(dlg);
             }});
        EXPECT_FALSE(std::filesystem::exists(Path()));
    }
}

// A mailbox that is not there is refused, or made empty and private when
// the user agrees; a directory is no mailbox.
TEST_F(UserDialog, AMissingMailboxIsRefusedOrMadeEmpty) {
    CurrentUser.UserName = "ann";
    const std::string missing = root_ + "/mail/inbox";
    std::filesystem::create_directories(root_ + "/mail");
    const auto save = [&](const std::string& mailbox, int answer) {
        headless::AnswerNextBox(answer);
        const std::size_t boxes = headless::Boxes().size();
        std::string told;
        bool stayed = false;
        Run({[&](HWND dlg) { headless::Type(GetDlgItem(dlg, IDC_USER_MAILBOX), mailbox); },
             [&](HWND dlg) { headless::Press(GetDlgItem(dlg, IDOK)); },
             [&](HWND dlg) {
                 if (headless::Boxes().size() > boxes) told = headless::Boxes()[boxes].text;
                 stayed = true;
                 Cancel(dlg);
             }});
        return std::make_pair(told, stayed);
    };
    auto [told, stayed] = save(missing, IDNO);
    EXPECT_EQ(told, "The mailbox " + missing + " does not exist.\nCreate it as an empty mailbox?");
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(Path())) << "nothing is written";

    std::tie(told, stayed) = save(root_ + "/mail", IDOK);
    EXPECT_EQ(told, root_ + "/mail\nis not a mailbox file.");
    EXPECT_TRUE(stayed);

    // Yes: made empty and 0600, and the user is saved (the dialog ends, so
    // the last step is not taken).
    headless::AnswerNextBox(IDYES);
    headless::AnswerNextBox(IDNO);  // not loaded now
    Run({[&](HWND dlg) { headless::Type(GetDlgItem(dlg, IDC_USER_MAILBOX), missing); },
         [&](HWND dlg) { headless::Press(GetDlgItem(dlg, IDOK)); }});
    ASSERT_TRUE(std::filesystem::exists(missing));
    EXPECT_EQ(std::filesystem::file_size(missing), 0u);
    EXPECT_EQ(std::filesystem::status(missing).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(std::filesystem::exists(Path()));
}

TEST(ProgramWord, QuotedWhenItHoldsBlanks) {
    EXPECT_EQ(ProgramWord("/usr/bin/corvane-view"), "/usr/bin/corvane-view");
    EXPECT_EQ(ProgramWord("/opt/my tools/view"), "\"/opt/my tools/view\"");
    EXPECT_EQ(ProgramWord("/opt/a\"b c\\d"), "\"/opt/a\\\"b c\\\\d\"");
    EXPECT_EQ(ProgramWord("/opt/back\\slash"), "/opt/back\\slash");
}

// On the demo profile a save goes to the user's own settings file, never
// into the demo's under the build directory, and the program stays there.
TEST_F(UserDialog, SavingOnTheDemoProfileWritesTheRealSettings) {
    // As scripts/demo-profile makes it: DIR/config, its files in DIR.
    const std::string real = root_ + "/real";
    const std::string demo = root_ + "/demo";
    std::filesystem::create_directories(demo + "/config/corvane");
    const std::string demoIni = "[Corvane]\nUSER=Demo\nMAILER=corvane-send --mbox /x/outbox\n[Demo]\nMAILBOX=" + demo +
                                "/mailbox\nMAILREAD=" + demo + "/read.mbox\nMAILSENT=" + demo +
                                "/sent.mbox\nSIGNATURE FILE=" + demo + "/signature.txt\n";
    std::ofstream(demo + "/config/corvane/corvane.ini") << demoIni;
    std::ofstream(root_ + "/mbox") << "";
    setenv("XDG_CONFIG_HOME", (demo + "/config").c_str(), 1);
    setenv("CORVANE_REAL_CONFIG_HOME", real.c_str(), 1);
    CurrentUser.UserName = "Demo";
    GetUserOptions(CurrentUser);
    GetSystemSettings();
    EXPECT_TRUE(OnDemoProfile());
    headless::AnswerNextBox(IDNO);  // not the default user now
    Run({[&](HWND dlg) {
             // The demo's files are not offered for a user of one's own.
             EXPECT_EQ(NewUser.MailRead, "");
             EXPECT_EQ(NewUser.MailSent, "");
             EXPECT_EQ(NewUser.Signature, "");
             EXPECT_EQ(NewUser.Mailbox.find(demo), std::string::npos) << NewUser.Mailbox;
             headless::Type(GetDlgItem(dlg, IDC_USER_NAME), "alee");
         },
         [&](HWND dlg) { headless::Type(GetDlgItem(dlg, IDC_USER_MAILBOX), root_ + "/mbox"); },
         [&](HWND dlg) { headless::Press(GetDlgItem(dlg, IDOK)); }});
    EXPECT_FALSE(OnDemoProfile());
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), real);
    std::ifstream in(real + "/corvane/corvane.ini");
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[alee]\nMAILBOX=" + root_ + "/mbox\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("MAILREAD=\nMAILSENT=\nSIGNATURE FILE=\n"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find(demo), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("[Users]\nalee= \n"), std::string::npos) << text.str();
    std::ifstream demoIn(demo + "/config/corvane/corvane.ini");
    std::ostringstream demoText;
    demoText << demoIn.rdbuf();
    EXPECT_EQ(demoText.str(), demoIni);
    EXPECT_EQ(Mailer, "corvane-send");  // the demo's mailer stayed behind
}


// The user's own address: entering the empty field offers the login name
// at the domain; what is saved is kept under its own key, and goes again
// when emptied; a text that is no address is refused.
TEST_F(UserDialog, TheUsersAddressIsOfferedCheckedAndSaved) {
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const std::string login = pw->pw_name;
    Machine = "pc7";
    Domain = "example.org";
    CurrentUser.UserName = "alee";
    CurrentUser.Mailbox = Path("mbox");
    std::filesystem::create_directories(std::filesystem::path(CurrentUser.Mailbox).parent_path());
    std::ofstream(CurrentUser.Mailbox) << "";
    SetUserOptions(CurrentUser);
    const auto stored = [] {
        UserRecord read;
        read.UserName = "alee";
        return GetUserOptions(read).Address;
    };

    // Looked at and left: the offer is not saved.
    Run({[&](HWND dlg) {
             EXPECT_EQ(Text(dlg, IDC_USER_ADDRESS), "");
             headless::Focus(GetDlgItem(dlg, IDC_USER_ADDRESS));
         },
         [&](HWND dlg) {
             EXPECT_EQ(Text(dlg, IDC_USER_ADDRESS), login + "@example.org");
             headless::Type(GetDlgItem(dlg, IDC_USER_ADDRESS), "");
         },
         [&](HWND dlg) { headless::Press(GetDlgItem(dlg, IDC_USER_SAVE)); }});
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(ReadFile().find("E-MAIL ADDRESS"), std::string::npos) << ReadFile();

    // Not an address: refused with the dialog kept open.
    for (const char* bad : {"ann smith@example.org", "ann", "Ann <ann@example.org>", "a@b@c"}) {
        const std::size_t boxes = headless::Boxes().size();
        headless::AnswerNextBox(IDOK);
        Run({[&](HWND dlg) { headless::Type(GetDlgItem(dlg, IDC_USER_ADDRESS), bad); },
             [&](HWND dlg) { headless::Press(GetDlgItem(dlg, IDC_USER_SAVE)); },
             [&](HWND dlg) {
                 ASSERT_EQ(headless::Boxes().size(), boxes + 1) << bad;
                 EXPECT_NE(headless::Boxes().back().text.find("is not an e-mail address"), std::string::npos);
                 Cancel(dlg);
             }});
        EXPECT_EQ(stored(), "") << bad;
    }

    // Saved, then in use; emptied, the key goes.
    Run({[&](HWND dlg) { headless::Type(GetDlgItem(dlg, IDC_USER_ADDRESS), " ann.smith@example.org "); },
         [&](HWND dlg) { headless::Press(GetDlgItem(dlg, IDC_USER_SAVE)); }});
    EXPECT_EQ(stored(), "ann.smith@example.org");
    EXPECT_EQ(CurrentUser.Address, "ann.smith@example.org");
    Run({[&](HWND dlg) {
             EXPECT_EQ(Text(dlg, IDC_USER_ADDRESS), "ann.smith@example.org");
             headless::Type(GetDlgItem(dlg, IDC_USER_ADDRESS), "");
         },
         [&](HWND dlg) { headless::Press(GetDlgItem(dlg, IDC_USER_SAVE)); }});
    EXPECT_EQ(ReadFile().find("E-MAIL ADDRESS"), std::string::npos) << ReadFile();
    EXPECT_EQ(CurrentUser.Address, "");
}

// Quoting replies: on for a user who never set it, kept as "No" when
// turned off, and the key gone again when turned back on.
TEST_F(UserDialog, QuotingRepliesIsOnUnlessTurnedOff) {
    CurrentUser.UserName = "alee";
    SetUserOptions(CurrentUser);
    UserRecord read;
    read.UserName = "alee";
    EXPECT_TRUE(GetUserOptions(read).QuoteReplies);
    CurrentUser = read;
    for (const bool on : {false, true}) {
        Run({[&](HWND dlg) {
                 EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_USER_QUOTE), on ? 0u : 1u);
                 headless::Press(GetDlgItem(dlg, IDC_USER_QUOTE));
             },
             [&](HWND dlg) { headless::Press(GetDlgItem(dlg, IDC_USER_SAVE)); }});
        EXPECT_EQ(GetUserOptions(read).QuoteReplies, on);
        EXPECT_EQ(CurrentUser.QuoteReplies, on);
        EXPECT_EQ(ReadFile().find("QUOTE REPLIES=No") != std::string::npos, !on) << ReadFile();
    }
}

}  // namespace
