// The sender's domain when the settings name none: the system's mail name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "outgoing/address.h"

namespace {

// Checks that ReadMailName accepts a file's first line only as a single host name, and that
// SenderAddress prefers the host and domain it is given over the system's mail name.
TEST(MailName, TheFirstLineAsOneHostName) {
    const std::string path = (std::filesystem::temp_directory_path() / "corvane-mailname-test").string();
    const struct {
        const char* content;
        const char* name;
    } cases[] = {
        {"example.org\n", "example.org"},
        {"mail.example.org", "mail.example.org"},
        {"example.org \r\nsecond.example.org\n", "example.org"},
        {"", ""},
        {"\n", ""},
        {"two words\n", ""},
        {"ann@example.org\n", ""},
    };
    for (const auto& c : cases) {
        // The stream is a temporary, closed at the end of this statement, so the content is on
        // file before ReadMailName opens it; opening also drops the case before.
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_EQ(ReadMailName(path.c_str()), c.name) << c.content;
    }
    std::remove(path.c_str());
    EXPECT_EQ(ReadMailName(path.c_str()), "") << "a missing file";
}

TEST(MailName, TheSettingsComeFirst) {
    EXPECT_EQ(SenderAddress("ann", "pc7", "lab"), "ann@pc7.lab");
    EXPECT_EQ(SenderAddress("ann", "", "example.org"), "ann@example.org");
    EXPECT_EQ(SenderAddress("ann", "pc7", ""), "ann@pc7");
    // Neither set: the system's mail name where it has one.
    const std::string system = ReadMailName(kMailNameFile);
    // Depends on the machine: with no mail name there, nothing is checked.
    if (!system.empty()) EXPECT_EQ(SenderAddress("ann", "", ""), "ann@" + system);
}

}  // namespace
