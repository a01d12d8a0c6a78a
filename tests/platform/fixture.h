// Shared set-up for the layer's tests: a fresh headless layer, a frame
// class whose procedure records what it receives, and dialog procedures
// that tests fill in.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/backend.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace test {

constexpr HINSTANCE kInst = 0x7001;  // the tests' own resources live under this instance

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Logged>& Log() {
    static std::vector<Logged> log;
    return log;
}

// A test may take over a message: return true and set the result.
using Hook = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
inline Hook& FrameHook() {
    static Hook hook;
    return hook;
}

inline LRESULT RecordingProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    Log().push_back({h, msg, w, l});
    LRESULT r = 0;
    if (FrameHook() && FrameHook()(h, msg, w, l, &r)) return r;
    return DefWindowProc(h, msg, w, l);
}

// Dialog procedures: each records into the log and asks its hook.
using DlgHook = std::function<BOOL(HWND, UINT, WPARAM, LPARAM)>;
inline DlgHook& DialogHook(int which) {
    static DlgHook hooks[3];
    return hooks[which];
}
template <int N>
BOOL DlgProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    Log().push_back({h, msg, w, l});
    return DialogHook(N) ? DialogHook(N)(h, msg, w, l) : FALSE;
}

// WM_COMMAND notifications as (id, code), in order.
inline std::vector<std::pair<int, int>> Commands() {
    std::vector<std::pair<int, int>> out;
    for (const Logged& m : Log())
        if (m.msg == WM_COMMAND) out.emplace_back(static_cast<int>(m.wParam), HIWORD(static_cast<std::uintptr_t>(m.lParam)));
    return out;
}

inline std::vector<UINT> Messages(HWND h) {
    std::vector<UINT> out;
    for (const Logged& m : Log())
        if (m.hwnd == h) out.push_back(m.msg);
    return out;
}

inline std::string Text(HWND h) {
    char buf[512];
    GetWindowText(h, buf, sizeof buf);
    return buf;
}

class Layer : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Install();
        Log().clear();
        FrameHook() = nullptr;
        for (int i = 0; i < 3; ++i) DialogHook(i) = nullptr;
        WNDCLASS wc;
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = kInst;
        wc.lpszClassName = "TestFrame";
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    void TearDown() override {
        FrameHook() = nullptr;
        for (int i = 0; i < 3; ++i) DialogHook(i) = nullptr;
    }

    HWND MakeFrame(const char* caption = "Main", DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX) {
        HWND h = CreateWindow("TestFrame", caption, style, 10, 0, 400, 400, 0, 0, kInst, nullptr);
        EXPECT_NE(h, 0u);
        ShowWindow(h, SW_SHOWNORMAL);
        return h;
    }

    // Runs the program's loop until WM_QUIT.
    static int RunLoop() {
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        return static_cast<int>(msg.wParam);
    }

    // An idle hook that plays the given steps, one each time the program
    // waits; after the last it ends the loop.
    static void Script(std::vector<std::function<void()>> steps) {
        auto shared = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
        auto next = std::make_shared<std::size_t>(0);
        headless::SetIdleHook([shared, next] {
            if (*next < shared->size()) (*shared)[(*next)++]();
            else PostQuitMessage(0);
        });
    }
};

inline DLGITEMTEMPLATE Item(const char* cls, const char* text, int id, DWORD style, int x = 0, int y = 0,
                            int cx = 40, int cy = 12) {
    return DLGITEMTEMPLATE{cls, text, id, style, x, y, cx, cy};
}

}  // namespace test
