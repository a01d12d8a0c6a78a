// A private settings directory for each test: XDG_CONFIG_HOME points at a
// fresh temporary directory, so the profile functions never touch the
// user's own settings.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class SettingsDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be an array of its own
        // and not a pointer to a literal.
        char templ[] = "/tmp/corvane-settings-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root_ = templ;
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    // Clears up even after a test that changed permissions or failed halfway. The error code
    // overloads keep a failed removal from throwing.
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
        unsetenv("XDG_CONFIG_HOME");
    }
    std::string Dir() const { return root_ + "/corvane"; }
    std::string Path(const std::string& file = "corvane.ini") const { return Dir() + "/" + file; }
    void WriteFile(const std::string& text, const std::string& file = "corvane.ini") const {
        // Makes the directory on demand, so a test that never calls this starts without one.
        std::filesystem::create_directories(Dir());
        std::ofstream(Path(file), std::ios::binary) << text;
    }
    // Gives an empty string for a missing file too; Exists tells the two apart. Binary mode keeps
    // line ends as they are stored.
    std::string ReadFile(const std::string& file = "corvane.ini") const {
        std::ifstream in(Path(file), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& file = "corvane.ini") const { return std::filesystem::exists(Path(file)); }

    std::string root_;
};
