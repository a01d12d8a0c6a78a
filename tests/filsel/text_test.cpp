// The library's text routines: splitting a typed text, taking over a
// pattern's extension, adding the default extension, the directory path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "filsel.h"

namespace {

// Table tests for routines that edit strings in place, so each row begins with fresh strings, and
// their starting values show whether a routine replaced or kept them. GetDefaultPath takes no
// arguments: it works from the process directory and writes through the global fi, so its fixture
// restores the first and clears the second.
struct SeparateCase {
    const char* typed;
    const char* pathBefore;
    const char* specBefore;
    const char* path;
    const char* spec;
};

// The cut falls after the last slash: "a/b/c?.d" gives "a/b/" and "c?.d". A text without a slash
// empties the path, as "old/" becomes "" for "*.txt".
TEST(FilselText, SeparateFileSplitsDirectoryAndPattern) {
    const SeparateCase cases[] = {
        {"*.txt", "old/", "*.old", "", "*.txt"},
        {"/home/ann/mail/*.txt", "", "*.old", "/home/ann/mail/", "*.txt"},
        {"sub/*.exe", "", "*", "sub/", "*.exe"},
        {"../*.exe", "", "*", "../", "*.exe"},
        {"/*", "x/", "*.old", "/", "*"},
        {"a/b/c?.d", "", "*", "a/b/", "c?.d"},
        // a directory alone keeps the pattern there was
        {"/home/ann/", "", "*.old", "/home/ann/", "*.old"},
    };
    for (const auto& c : cases) {
        std::string path = c.pathBefore, spec = c.specBefore;
        SeparateFile(0, path, spec, c.typed);
        EXPECT_EQ(path, c.path) << c.typed;
        EXPECT_EQ(spec, c.spec) << c.typed;
    }
}

// The extension runs from the first dot, so "*.tar.gz" gives ".tar.gz". With a wildcard in it, or
// no dot at all, the ".old" set before the call stays.
TEST(FilselText, ChangeDefExtTakesAPlainExtension) {
    const struct {
        const char* pattern;
        const char* ext;
    } cases[] = {
        {"*.txt", ".txt"},          {"*.*", ".old"},         {"data.t?t", ".old"},
        {"*", ".old"},              {"*.tar.gz", ".tar.gz"}, {"notes.*", ".old"},
        {"*.mailbox", ".mailbox"},  // whole: a cut extension would name other files
        {"", ".old"},
        {"*.", ""},  // names without an extension: nothing to add
    };
    for (const auto& c : cases) {
        std::string ext = ".old";
        ChangeDefExt(ext, c.pattern);
        EXPECT_EQ(ext, c.ext) << c.pattern;
    }
}

// Only the last path component counts: the dot in "mail.d/inbox" does not stop ".txt" being added,
// while a leading or trailing dot in the name itself does.
TEST(FilselText, AddExtOnlyToANameWithoutDot) {
    const struct {
        const char* name;
        const char* ext;
        const char* result;
    } cases[] = {
        {"inbox", ".txt", "inbox.txt"},
        {"inbox.", ".txt", "inbox."},
        {"inbox", "", "inbox"},
        {"notes.old", ".txt", "notes.old"},
        {".signature", ".txt", ".signature"},
        {"mail.d/inbox", ".txt", "mail.d/inbox.txt"},
        {"/home/ann/INBOX", ".mbx", "/home/ann/INBOX.mbx"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        AddExt(name, c.ext);
        EXPECT_EQ(name, c.result) << c.name << " + " << c.ext;
    }
}

class FilselPath : public ::testing::Test {
protected:
    void SetUp() override { saved_ = std::filesystem::current_path(); }
    void TearDown() override {
        std::filesystem::current_path(saved_);
        // fi pointed at a block local to the test body, which is gone by now.
        fi = nullptr;
    }
    std::filesystem::path saved_;
};

TEST_F(FilselPath, GetDefaultPathEndsWithSlashAndKeepsCase) {
    char templ[] = "/tmp/filsel-Path-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string dir = std::string(templ) + "/Mail Box";
    std::filesystem::create_directories(dir);
    FileInfoBlock block;
    // GetDefaultPath stores its result in the block fi points to, so this must come before the
    // call.
    fi = block.Point();

    // The root already ends in a slash and must not get a second one.
    const struct {
        std::string where;
        std::string path;
    } cases[] = {{dir, dir + "/"}, {"/", "/"}, {templ, std::string(templ) + "/"}};
    for (const auto& c : cases) {
        std::filesystem::current_path(c.where);
        GetDefaultPath();
        EXPECT_EQ(block.PathName, c.path);
    }
    // The last case leaves the process inside templ, so it moves out before the removal.
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(templ);
}

}  // namespace
