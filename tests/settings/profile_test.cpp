// The private profile functions: reading values, key lists and numbers,
// writing in place, appending keys and sections, creating the file.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings_fixture.h"

namespace {

// Only the bare name is passed. The profile functions place it in the corvane directory under the
// configuration home.
constexpr const char* kFile = "corvane.ini";

// Reads one value and checks the buffer rules on the way. The buffer has 8 spare bytes filled with
// X, so a write at index size shows. The return value must be the text's length without its NUL:
// size 5 on "/var/mail/ann" gives "/var" and 4. The size must be at least 1, or there is no room
// for the NUL that got relies on.
std::string Get(const char* section, const char* key, const char* def, int size = 128) {
    std::vector<char> buf(static_cast<std::size_t>(size) + 8, 'X');
    const int n = GetPrivateProfileString(section, key, def, buf.data(), size, kFile);
    const std::string got(buf.data());
    EXPECT_EQ(n, static_cast<int>(got.size()));
    EXPECT_EQ(buf[static_cast<std::size_t>(size)], 'X') << "wrote past the buffer";
    return got;
}

// The bytes a key list occupies, up to and including its double NUL.
std::string KeyList(const char* section, int size) {
    std::vector<char> buf(static_cast<std::size_t>(size) + 8, 'X');
    // A null key asks for the names of all keys in the section, each ended by a NUL, with one more
    // NUL after the last.
    GetPrivateProfileString(section, nullptr, nullptr, buf.data(), size, kFile);
    EXPECT_EQ(buf[static_cast<std::size_t>(size)], 'X') << "wrote past the buffer";
    // Starts at 1 because each byte is compared with the one before it. An empty list is two NULs
    // and is found at once, giving 2 bytes.
    for (int i = 1; i < size; ++i)
        if (buf[i] == '\0' && buf[i - 1] == '\0') return std::string(buf.data(), static_cast<std::size_t>(i + 1));
    ADD_FAILURE() << "key list not ended by two NULs";
    return {};
}

using Profile = SettingsDir;

TEST_F(Profile, PathFollowsXdgConfigHomeElseHome) {
    EXPECT_EQ(ProfileFilePath(kFile), root_ + "/corvane/corvane.ini");
    // The fixture has set the variable; without it the path must fall back to HOME.
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Has to stop the test, since building a std::string from a null pointer is undefined.
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(ProfileFilePath(kFile), std::string(home) + "/.config/corvane/corvane.ini");
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(ProfileFilePath(kFile), std::string(home) + "/.config/corvane/corvane.ini");
}

TEST_F(Profile, ReadsValuesAndDefaults) {
    // Mixes the awkward forms: blanks around the equals sign, both kinds of line end, a key given
    // twice, of which the first counts, and a line without an equals sign that must not hide the
    // key after it.
    WriteFile(
        "[Corvane]\n"
        "USER=ann\n"
        "MAILER = corvane-send -v \n"
        "EMPTY=\n"
        "\n"
        "[ann]\r\n"
        "MAILBOX=/var/mail/ann\r\n"
        "mailbox=/second/is/not/read\n"
        "junk line without equals\n"
        "REAL NAME=Ann Example\n");
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        // The whole buffer size, closing NUL included: 7 leaves 6 characters, so "a long default"
        // becomes "a long", and 1 leaves none.
        int size;
        std::string want;
    } cases[] = {
        {"Corvane", "USER", "dflt", 128, "ann"},
        {"corvane", "user", "dflt", 128, "ann"},                  // names compare without case
        {"Corvane", "MAILER", nullptr, 128, "corvane-send -v"},    // blanks around key and value dropped
        {"Corvane", "EMPTY", "dflt", 128, ""},                     // present but empty: not the default
        {"Corvane", "MISSING", "dflt", 128, "dflt"},               // missing key
        {"Corvane", "MISSING", nullptr, 128, ""},                  // no default reads as empty
        {"Nobody", "USER", "dflt", 128, "dflt"},                   // missing section
        {"ann", "MAILBOX", nullptr, 128, "/var/mail/ann"},         // CR LF line ends read
        {"ANN", "Real Name", nullptr, 128, "Ann Example"},
        {"ann", "MAILBOX", nullptr, 5, "/var"},                    // cut to size - 1
        {"ann", "MAILBOX", nullptr, 1, ""},
        {"ann", "MISSING", "a long default", 7, "a long"},         // the default is cut too
        {"ann", "USER", "dflt", 128, "dflt"},                      // keys belong to their section only
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get(c.section, c.key, c.def, c.size), c.want) << c.section << "/" << c.key << " size " << c.size;
}

TEST_F(Profile, MissingFileGivesDefaults) {
    EXPECT_EQ(Get("Corvane", "USER", "dflt"), "dflt");
    // The number read returns an unsigned value, hence 7u.
    EXPECT_EQ(GetPrivateProfileInt("Corvane", "INTERVAL", 7, kFile), 7u);
    EXPECT_EQ(KeyList("Users", 16), std::string("\0\0", 2));
    EXPECT_FALSE(Exists()) << "reading must not create the file";
}

TEST_F(Profile, KeyListInFileOrderAndCut) {
    // [users] at the end matches [Users] without case, yet dan is not listed: the list comes from
    // the first matching section and ends at the next header.
    WriteFile("[Users]\nann= \nbob= \n[Other]\ncid=1\n[users]\ndan= \n");
    struct Case {
        int size;
        std::string want;
    } cases[] = {
        {64, std::string("ann\0bob\0\0", 9)},
        {9, std::string("ann\0bob\0\0", 9)},   // exactly fits
        {8, std::string("ann\0bo\0\0", 8)},    // cut, still two NULs
        {6, std::string("ann\0\0", 5)},
        {3, std::string("a\0\0", 3)},
        {2, std::string("\0\0", 2)},
    };
    // Two bytes are always kept for the NULs. Size 8 leaves 6 for "ann", a NUL and "bo". Size 6
    // leaves 4, which ends exactly after ann, so the list closes with the first pair of NULs and
    // is 5 bytes long. Size 2 has no room for any name.
    for (const auto& c : cases) EXPECT_EQ(KeyList("Users", c.size), c.want) << "size " << c.size;
    EXPECT_EQ(KeyList("OTHER", 64), std::string("cid\0\0", 5));
    EXPECT_EQ(KeyList("Missing", 64), std::string("\0\0", 2));
}

TEST_F(Profile, IntReadsLeadingDecimalNumber) {
    WriteFile(
        "[s]\nplain=15\ntrail=42 minutes\nletters=abc\nneg=-5\nempty=\nspaced = 9 \n"
        "huge=99999999999999999999\nzero=0\n");
    struct Case {
        const char* key;
        UINT want;
    } cases[] = {
        {"plain", 15}, {"trail", 42}, {"letters", 0}, {"neg", 0}, {"empty", 0},
        {"spaced", 9}, {"huge", 4294967295u}, {"zero", 0}, {"missing", 77},
    };
    // The default 77 is for a missing key only. A key that is present but empty, negative or not a
    // number gives 0, and "42 minutes" stops at the blank. A number too large is held to
    // 4294967295, the highest 32-bit value.
    for (const auto& c : cases) EXPECT_EQ(GetPrivateProfileInt("s", c.key, 77, kFile), c.want) << c.key;
    EXPECT_EQ(GetPrivateProfileInt("nosection", "plain", 3, kFile), 3u);
}

TEST_F(Profile, WriteCreatesFileAndDirectory) {
    // The fixture makes only the temporary root, so the first write has to create the corvane
    // directory as well as the file.
    ASSERT_FALSE(std::filesystem::exists(Dir()));
    EXPECT_TRUE(WritePrivateProfileString("Corvane", "USER", "No User", kFile));
    EXPECT_EQ(ReadFile(), "[Corvane]\nUSER=No User\n");
    EXPECT_EQ(Get("Corvane", "USER", nullptr), "No User");
}

TEST_F(Profile, WriteReplacesInPlaceAndAppends) {
    // All lines come in with CR LF and go out with LF, even those no write has touched.
    WriteFile("; kept as it was\r\n[Corvane]\r\nUSER=ann\r\nMAILER=x\r\n\r\n[ann]\r\nMAILBOX=/m\r\n");
    EXPECT_TRUE(WritePrivateProfileString("corvane", "user", "bob", kFile));       // in place, name kept
    // The new key goes after the section's last key and before the blank line, so the gap to the
    // next section stays in place.
    EXPECT_TRUE(WritePrivateProfileString("Corvane", "PROMPT", "Yes", kFile));     // end of its section
    EXPECT_TRUE(WritePrivateProfileString("ann", "PAGER", "corvane-pad", kFile));  // end of the last section
    EXPECT_TRUE(WritePrivateProfileString("Users", "ann", " ", kFile));            // new section at the end
    EXPECT_EQ(ReadFile(),
              "; kept as it was\n"
              "[Corvane]\n"
              "USER=bob\n"
              "MAILER=x\n"
              "PROMPT=Yes\n"
              "\n"
              "[ann]\n"
              "MAILBOX=/m\n"
              "PAGER=corvane-pad\n"
              "\n"
              "[Users]\n"
              "ann= \n");
    // Writing again changes nothing but the value.
    EXPECT_TRUE(WritePrivateProfileString("Users", "ANN", " ", kFile));
    // ANN was matched to ann, so the list still holds one name in its first spelling.
    EXPECT_EQ(KeyList("Users", 64), std::string("ann\0\0", 5));
}

TEST_F(Profile, LineEndsInNamesAndValuesAreCut) {
    // Names and values end at their first line break. Written whole, this value would have put an
    // [Evil] section with a USER key of its own into the file.
    EXPECT_TRUE(WritePrivateProfileString("Corvane", "MAILER", "send\n[Evil]\nUSER=x", kFile));
    EXPECT_TRUE(WritePrivateProfileString("Sec\r\nX", "KEY\nY=1", "v\r\n", kFile));
    EXPECT_EQ(ReadFile(), "[Corvane]\nMAILER=send\n\n[Sec]\nKEY=v\n");
    EXPECT_EQ(Get("Evil", "USER", "none"), "none");
}

TEST_F(Profile, NamesThatLookLikeSectionsStayKeys) {
    // These keys are stored as lines such as "[x]= ", which begin like a section header. Reading
    // them back must not take them for one, or the list would end early and bob would be lost.
    for (const char* user : {"[x]", "[y", "a]"}) EXPECT_TRUE(WritePrivateProfileString("Users", user, " ", kFile));
    EXPECT_TRUE(WritePrivateProfileString("Users", "bob", " ", kFile));
    EXPECT_TRUE(WritePrivateProfileString("[odd] name", "k", "[v]", kFile));
    // The length 15 is 4 + 3 + 3 + 4 bytes for the names with their NULs, and 1 for the closing
    // NUL.
    EXPECT_EQ(KeyList("Users", 64), std::string("[x]\0[y\0a]\0bob\0\0", 15));
    EXPECT_EQ(Get("[odd] name", "k", nullptr), "[v]");
}

TEST_F(Profile, NullValueRemovesKeyNullKeyRemovesSection) {
    WriteFile("[a]\nk=1\nl=2\n[b]\nm=3\n");
    EXPECT_TRUE(WritePrivateProfileString("a", "k", nullptr, kFile));
    EXPECT_EQ(ReadFile(), "[a]\nl=2\n[b]\nm=3\n");
    // With a null key the header goes together with the keys still under it, and the section name
    // is matched without case here too.
    EXPECT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, kFile));
    EXPECT_EQ(ReadFile(), "[b]\nm=3\n");
}

TEST_F(Profile, RewriteKeepsModeAndFollowsSymlink) {
    WriteFile("[a]\nk=1\n", "real.ini");
    // A mode that a newly made file would not usually get, so the check below shows it was carried
    // over and not set by chance.
    chmod(Path("real.ini").c_str(), 0640);
    std::filesystem::create_symlink(Path("real.ini"), Path());
    // The write goes through the link: the target must change, and the link must not be replaced
    // by a plain file.
    EXPECT_TRUE(WritePrivateProfileString("a", "k", "2", kFile));
    EXPECT_TRUE(std::filesystem::is_symlink(Path()));
    EXPECT_EQ(ReadFile("real.ini"), "[a]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(stat(Path("real.ini").c_str(), &st), 0);
    // The mask leaves out the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Dir())) ++entries;
    // The link and its target are the only two entries expected.
    EXPECT_EQ(entries, 2);
}

TEST_F(Profile, FailedWriteReturnsFalseAndKeepsFile) {
    WriteFile("[a]\nk=1\n");
    // Permission bits do not hold root back, so the write would succeed there and the test would
    // prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
    // Only the directory becomes read-only; the file keeps its own mode. The refusal therefore
    // shows that a save needs to write in the directory and not just in the file.
    chmod(Dir().c_str(), 0500);
    EXPECT_FALSE(WritePrivateProfileString("a", "k", "2", kFile));
    // Write permission is given back before the checks, so that the fixture can remove the
    // directory later.
    chmod(Dir().c_str(), 0700);
    EXPECT_EQ(ReadFile(), "[a]\nk=1\n");
}

TEST_F(Profile, FailedWriteWhenDirectoryCannotBeMade) {
    // The settings directory's place is taken by a plain file.
    WriteFile("", "ignored");
    std::filesystem::remove_all(Dir());
    // The unnamed stream is closed at the end of the statement, so the plain file exists before
    // the write is tried.
    std::ofstream(Dir()) << "not a directory";
    EXPECT_FALSE(WritePrivateProfileString("a", "k", "2", kFile));
}

}  // namespace
