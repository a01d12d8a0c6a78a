// One copy per user session, between real processes: a second start shows
// the first copy's window and ends with 0; what a dead copy left behind
// does not stop a new one.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "qt/qtx11.h"

extern char** environ;

namespace qttest {

namespace {

class Copies : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(runtime.isValid()); }
    void TearDown() override {
        for (pid_t pid : started) {
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

    // The probe, on the offscreen platform, with the test's runtime directory.
    // `display` names the display it believes it is on (offscreen all the same).
    pid_t Start(const std::string& report, const char* option = nullptr, const char* value = nullptr,
                const char* display = nullptr) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
                std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
                env.emplace_back(*e);
        }
        env.push_back("XDG_RUNTIME_DIR=" + runtime.path().toStdString());
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
        if (display) env.push_back(std::string("DISPLAY=") + display);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = COPY_PROBE;
        std::string reportArg = report;
        std::string optionArg = option ? option : "";
        std::string valueArg = value ? value : "";
        std::vector<char*> argv{program.data(), reportArg.data()};
        if (option) argv.push_back(optionArg.data());
        if (value) argv.push_back(valueArg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
        started.push_back(pid);
        return pid;
    }

    // The exit status, or -1 when it did not end in time.
    static int Ended(pid_t pid, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool Says(const std::string& path, const std::string& line, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            if (Read(path).find(line + "\n") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string File(const char* name) const { return runtime.filePath(name).toStdString(); }

    QTemporaryDir runtime;
    std::vector<pid_t> started;
};

}  // namespace

TEST_F(Copies, SecondStartShowsTheFirstCopyAndEndsWithZero) {
    const pid_t first = Start(File("first"));
    ASSERT_GT(first, 0);
    ASSERT_TRUE(Says(File("first"), "ready", 15000)) << Read(File("first"));

    const pid_t second = Start(File("second"));
    ASSERT_GT(second, 0);
    EXPECT_EQ(Ended(second, 15000), 0);
    EXPECT_EQ(Read(File("second")), "second\n") << "no window of its own";

    EXPECT_EQ(Ended(first, 15000), 0) << Read(File("first"));
    EXPECT_EQ(Read(File("first")), "ready\nshown\n");

    // The lock and the socket live in a private directory of the user's.
    struct stat st {};
    ASSERT_EQ(::lstat((runtime.path().toStdString() + "/corvane").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

TEST_F(Copies, ALaterCopyHandsItsRequestToTheFirstCopysWindow) {
    const pid_t first = Start(File("first"));
    ASSERT_GT(first, 0);
    ASSERT_TRUE(Says(File("first"), "ready", 15000)) << Read(File("first"));

    // Bytes as a mailto: link brings them: blanks, UTF-8, a line end.
    const std::string request = "mailto:a@example.org,b@example.org?subject=Gr\xc3\xbc\xc3\x9f" "e\nline 2";
    const pid_t second = Start(File("second"), "--hand", request.c_str());
    ASSERT_GT(second, 0);
    EXPECT_EQ(Ended(second, 15000), 0);
    EXPECT_EQ(Read(File("second")), "handed\nsecond\n");
    EXPECT_EQ(Ended(first, 15000), 0) << Read(File("first"));
    EXPECT_EQ(Read(File("first")), "ready\ndata 7 " + request + "\nshown\n");
}

TEST_F(Copies, EachDisplayHasItsOwnFirstCopy) {
    const pid_t one = Start(File("one"), nullptr, nullptr, ":71");
    ASSERT_TRUE(Says(File("one"), "ready", 15000)) << Read(File("one"));
    // Another display, or another screen of it, as another user session would.
    const pid_t two = Start(File("two"), nullptr, nullptr, ":72.0");
    ASSERT_GT(two, 0);
    ASSERT_TRUE(Says(File("two"), "ready", 15000)) << Read(File("two")) << ": it did not run as a first copy";

    // A later copy on the first display shows that display's copy alone;
    // screen .1 of :71 is still :71.
    const pid_t later = Start(File("later"), nullptr, nullptr, ":71.1");
    EXPECT_EQ(Ended(later, 15000), 0);
    EXPECT_EQ(Read(File("later")), "second\n");
    EXPECT_EQ(Ended(one, 15000), 0);
    EXPECT_EQ(Read(File("one")), "ready\nshown\n");
    EXPECT_EQ(Read(File("two")), "ready\n") << "the other display's copy was not asked";
}

TEST_F(Copies, WhatADeadCopyLeftDoesNotStopANewStart) {
    // A socket nobody listens on and the lock file, as a killed copy leaves them.
    const std::string dir = runtime.path().toStdString() + "/corvane";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    std::ofstream(dir + "/corvane-probe.lock") << "";
    const std::string socketPath = dir + "/corvane-probe.socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    const pid_t copy = Start(File("copy"), "--quit-when-ready");
    ASSERT_GT(copy, 0);
    EXPECT_EQ(Ended(copy, 15000), 0);
    EXPECT_EQ(Read(File("copy")), "ready\n") << "it ran as the first copy";

    // And a copy that ended leaves the way free for the next.
    const pid_t next = Start(File("next"), "--quit-when-ready");
    EXPECT_EQ(Ended(next, 15000), 0);
    EXPECT_EQ(Read(File("next")), "ready\n");
}

// A launcher's startup id ends in the time of the user's action; the
// message that ends its startup names it, quoted where it must be.
TEST(StartupIds, TimeAndRemoval) {
    const struct {
        const char* id;
        std::uint32_t time;
    } times[] = {
        {"launcher-4711-host_TIME123456", 123456},
        {"_TIME4294967295", 4294967295u},
        {"x_TIME4294967296", 0},  // past 32 bits: no time at all, not a wrapped one
        {"x_TIME12a", 0},
        {"x_TIME", 0},
        {"x_TIME1_TIME7", 7},
        {"no-time-here", 0},
        {"", 0},
    };
    for (const auto& c : times) EXPECT_EQ(qtui::StartupTime(c.id), c.time) << c.id;

    EXPECT_EQ(qtui::StartupRemoveMessage("a_TIME1"), "remove: ID=a_TIME1");
    EXPECT_EQ(qtui::StartupRemoveMessage("say\"hi\"\\x"), "remove: ID=\"say\\\"hi\\\"\\\\x\"");
}

}  // namespace qttest
