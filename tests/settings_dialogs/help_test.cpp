// The help pages as the help window finds them: every key of the Help menu
// has a topic, and every link between the pages leads to a page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Both tests read the help directory straight from disk, without starting the program. Contents
// loads a file, and Keys turns the tab-separated "keys" file into a map from menu key to page
// file. The first test looks up a fixed list of keys in that map and checks the heading of the
// page each one names; the second collects the link targets from the .html files and resolves them
// against the same directory.
const fs::path kHelp = CORVANE_HELP_DIR;

// A file that cannot be opened gives an empty string, not an error, so callers that need the file
// check for empty.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::map<std::string, std::string> Keys() {
    std::map<std::string, std::string> keys;
    std::istringstream in(Contents(kHelp / "keys"));
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        EXPECT_NE(tab, std::string::npos) << "no tab in: " << line;
        // EXPECT does not leave the loop, so a line without a tab is skipped here; otherwise it
        // would go in whole as both key and value.
        if (tab == std::string::npos) continue;
        EXPECT_TRUE(keys.emplace(line.substr(0, tab), line.substr(tab + 1)).second) << "twice: " << line;
    }
    return keys;
}

TEST(HelpPages, EveryKeyOfTheHelpMenuHasItsTopic) {
    ASSERT_TRUE(fs::is_regular_file(kHelp / "index.html"));
    const auto keys = Keys();
    const std::map<std::string, std::string> wanted = {
        {"Mailing a message", "Mailing a message"},
        {"Replying to a message", "Replying to a message"},
        {"Forwarding a message", "Forwarding a message"},
        {"System options", "System options"},
    };
    // With equal sizes and each wanted key found below, the file can hold no key outside the list.
    EXPECT_EQ(keys.size(), wanted.size());
    for (const auto& [key, title] : wanted) {
        SCOPED_TRACE(key);
        const auto it = keys.find(key);
        ASSERT_NE(it, keys.end());
        const std::string page = Contents(kHelp / it->second);
        ASSERT_FALSE(page.empty()) << it->second;
        EXPECT_NE(page.find("<h1>" + title + "</h1>"), std::string::npos) << "the page of another topic";
    }
}

TEST(HelpPages, EveryLinkLeadsToAPage) {
    // Group 1 stops at '#': "a.html#top" gives "a.html", and "#top" gives an empty target, which
    // is skipped below.
    const std::regex link(R"((?:href|src)="([^"#]*)(#[^"]*)?")");
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(kHelp)) {
        if (entry.path().extension() != ".html") continue;
        ++pages;
        const std::string page = Contents(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_NE(page.find("<title>"), std::string::npos);
        EXPECT_NE(page.find("charset=\"utf-8\""), std::string::npos);
        for (auto m = std::sregex_iterator(page.begin(), page.end(), link); m != std::sregex_iterator(); ++m) {
            const std::string target = (*m)[1];
            if (target.empty()) continue;
            EXPECT_EQ(target.find(':'), std::string::npos) << "a link out of the help: " << target;
            EXPECT_TRUE(fs::is_regular_file(kHelp / target)) << "no page " << target;
        }
    }
    // Without this, an empty directory would pass.
    EXPECT_GT(pages, 4);
}

}  // namespace
