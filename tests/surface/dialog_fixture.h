// dialog_fixture.h — a headless desktop with the display window of DisplayWindowProc, its
// records filled as OpenDisplay leaves them, and a Save dialog script that records what each
// dialog was shown and answers from a list.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_state.h"
#include "display/window_proc.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "tests/display/desktop_fixture.h"

inline platform::HINSTANCE const programInstance = reinterpret_cast<platform::HINSTANCE>(std::uintptr_t{0x400000});

class DialogTest : public DesktopTest {
protected:
    platform::HWND window = nullptr;
    std::vector<platform::HeadlessSaveAnswer> answers;  // one per dialog, in order; cancel when used up
    std::vector<platform::OPENFILENAMEA> shown;         // each dialog's record as it was opened
    std::vector<std::string> shownNames;                // lpstrFile of each, as it was opened

    void SetUp() override {
        DesktopTest::SetUp();
        platform::WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DisplayWindowProc;
        windowClass.lpszClassName = "WKVO";
        platform::RegisterClassExA(&windowClass);
        window = platform::CreateWindowExA(0, "WKVO", "Raridize", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, 320,
                                           200, nullptr, nullptr, nullptr, nullptr);
        displayState.windowHandle = window;
        displayState.instance = programInstance;
        SetFolder("C:\\Raridize\\");
        platform::HeadlessSetSaveDialogScript([this](const platform::OPENFILENAMEA& dialog) {
            shown.push_back(dialog);
            shownNames.emplace_back(dialog.lpstrFile);
            const std::size_t number = shown.size() - 1;
            return number < answers.size() ? answers[number] : platform::HeadlessSaveAnswer{false, {}, 1};
        });
    }
    void TearDown() override {
        platform::DestroyWindow(window);
        platform::UnregisterClassA("WKVO", nullptr);
        DesktopTest::TearDown();
    }
    static void SetFolder(const std::string& folder) {
        std::memset(rememberedFolder, 0, sizeof rememberedFolder);
        folder.copy(rememberedFolder, sizeof rememberedFolder - 1);
    }
};
