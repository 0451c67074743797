// save_dialog_test.cpp — AskSaveFileName on the headless desktop: the record the dialog sees,
// the extension rules and the remembered folder, the pumps around the dialog, the wait for the
// mouse buttons, and names too long for their buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/display_state.h"
#include "platform/headless/headless.h"
#include "platform/virtual/virtual_kernel.h"
#include "surface/save_dialog.h"
#include "tests/surface/dialog_fixture.h"

using namespace platform;

namespace {

constexpr std::size_t GUARD_BYTES = 16;
constexpr char GUARD = 0x5A;

// The caller's 1024-byte path buffer with guard bytes behind it.
struct GuardedPath {
    char path[DISPLAY_PATH_BYTES];
    char guard[GUARD_BYTES];

    explicit GuardedPath(const char* initial) {
        std::memset(this, GUARD, sizeof *this);
        std::strcpy(path, initial);
    }
    bool GuardIntact() const {
        for (char c : guard)
            if (c != GUARD) return false;
        return true;
    }
};

// The name of the last file the kernel was asked to make: the folder's probe.
std::string LastProbe() {
    std::string name;
    for (const VirtualKernelCall& call : VirtualKernelCalls())
        if (call.kind == KERNEL_CREATE_FILE) name = call.name;
    return name;
}

class SaveDialogTest : public DialogTest {
protected:
    std::int32_t Ask(std::int32_t kind, GuardedPath* buffer, const std::string& answer, DWORD filterIndex = 1) {
        answers = {HeadlessSaveAnswer{true, answer, filterIndex}};
        shown.clear();
        return AskSaveFileName(kind, buffer->path);
    }
};

TEST_F(SaveDialogTest, TheDialogSeesItsRecordFilledForEachKind) {
    struct Case {
        std::int32_t kind;
        std::string filter;
    };
    const Case cases[] = {
        {SAVE_TEXT, std::string("Texte\0*.txt\0\0", 13)},
        {SAVE_BITMAP, std::string("Bitmap\0*.bmp\0\0", 14)},
    };
    for (const Case& c : cases) {
        shown.clear();
        GuardedPath buffer("Ecran");
        EXPECT_EQ(AskSaveFileName(c.kind, buffer.path), 0);  // cancelled
        ASSERT_EQ(shown.size(), 1u);
        const OPENFILENAMEA& d = shown[0];
        EXPECT_EQ(d.lStructSize, sizeof(OPENFILENAMEA));
        EXPECT_EQ(d.hwndOwner, window);
        EXPECT_EQ(d.hInstance, programInstance);
        EXPECT_EQ(d.lpstrCustomFilter, nullptr);
        EXPECT_EQ(d.nMaxCustFilter, 0u);
        EXPECT_EQ(d.nFilterIndex, 0u);
        EXPECT_EQ(d.lpstrFile, buffer.path);
        EXPECT_EQ(d.nMaxFile, 1024u);
        EXPECT_EQ(d.lpstrFileTitle, nullptr);
        EXPECT_EQ(d.nMaxFileTitle, 0u);
        EXPECT_EQ(d.lpstrInitialDir, rememberedFolder);
        EXPECT_STREQ(d.lpstrTitle, "Enregistrer");
        EXPECT_EQ(d.Flags, 0x1804u);
        EXPECT_EQ(d.nFileOffset, 0);
        EXPECT_EQ(d.nFileExtension, 0);
        EXPECT_EQ(d.lpstrDefExt, nullptr);
        EXPECT_EQ(d.lCustData, 0);
        EXPECT_EQ(d.lpfnHook, nullptr);
        EXPECT_EQ(d.lpTemplateName, nullptr);

        // What the dialog read through those pointers, inner zeros of the filter list included.
        const HeadlessCall call = HeadlessCallsOf(HEADLESS_GET_SAVE_FILE_NAME).back();
        EXPECT_EQ(call.filter, c.filter);
        EXPECT_EQ(call.fileName, "Ecran");
        EXPECT_EQ(call.initialFolder, "C:\\Raridize\\");
        EXPECT_EQ(call.title, "Enregistrer");
    }
}

TEST_F(SaveDialogTest, TheChosenNameGetsItsKindsExtensionAndItsFolderIsRemembered) {
    struct Case {
        std::int32_t kind;
        const char* answer;
        DWORD filterIndex;
        std::int32_t result;
        const char* path;    // the buffer afterwards
        const char* folder;  // the remembered folder afterwards
    };
    const Case cases[] = {
        {SAVE_BITMAP, "C:\\Images\\Ecran", 1, -1, "C:\\Images\\Ecran.bmp", "C:\\Images\\"},
        {SAVE_BITMAP, "C:\\Images\\Ecran.BMP", 1, -1, "C:\\Images\\Ecran.BMP", "C:\\Images\\"},
        {SAVE_BITMAP, "C:\\Images\\Ecran.bMp", 1, -1, "C:\\Images\\Ecran.bMp", "C:\\Images\\"},
        {SAVE_BITMAP, "C:\\Images\\Ecran.txt", 1, -1, "C:\\Images\\Ecran.bmp", "C:\\Images\\"},
        {SAVE_BITMAP, "C:\\Images\\a.b.c", 1, -1, "C:\\Images\\a.b.bmp", "C:\\Images\\"},
        {SAVE_BITMAP, "C:\\Images\\Ecran.", 1, -1, "C:\\Images\\Ecran.bmp", "C:\\Images\\"},
        {SAVE_BITMAP, "C:\\Images\\Ecran.bmp.txt", 1, -1, "C:\\Images\\Ecran.bmp.bmp", "C:\\Images\\"},
        {SAVE_BITMAP, "C:\\Im.ages\\Ecran", 1, -1, "C:\\Im.ages\\Ecran.bmp", "C:\\Im.ages\\"},
        {SAVE_BITMAP, "Ecran", 1, -1, "Ecran.bmp", "Ecran\\"},
        {SAVE_TEXT, "C:\\Images\\notes.TXT", 1, -1, "C:\\Images\\notes.TXT", "C:\\Images\\"},
        {SAVE_TEXT, "C:\\Images\\notes.bmp", 1, -1, "C:\\Images\\notes.txt", "C:\\Images\\"},
        {SAVE_TEXT, "C:\\Images\\notes", 1, -1, "C:\\Images\\notes.txt", "C:\\Images\\"},
        // Forward slashes count like backslashes, in both rules.
        {SAVE_BITMAP, "C:/Images/Ecran", 1, -1, "C:/Images/Ecran.bmp", "C:/Images/"},
        {SAVE_BITMAP, "C:/Images/Ecran.txt", 1, -1, "C:/Images/Ecran.bmp", "C:/Images/"},
        {SAVE_BITMAP, "C:/Im.ages/Ecran", 1, -1, "C:/Im.ages/Ecran.bmp", "C:/Im.ages/"},
        {SAVE_BITMAP, "C:\\Images/sub\\a.b", 1, -1, "C:\\Images/sub\\a.bmp", "C:\\Images/sub\\"},
        {SAVE_BITMAP, "C:\\Images\\sub/a.b", 1, -1, "C:\\Images\\sub/a.bmp", "C:\\Images\\sub/"},
        // A name of the wrong kind under another filter is refused; its folder is remembered.
        {SAVE_BITMAP, "C:\\Images\\Ecran.txt", 2, 0, "C:\\Images\\Ecran.txt", "C:\\Images\\"},
        {SAVE_BITMAP, "C:\\Images\\Ecran", 0, 0, "C:\\Images\\Ecran", "C:\\Images\\"},
        {SAVE_TEXT, "D:\\notes.bmp", 3, 0, "D:\\notes.bmp", "D:\\"},
        // Under another filter a name of the right kind still passes.
        {SAVE_BITMAP, "C:\\Images\\Ecran.bmp", 2, -1, "C:\\Images\\Ecran.bmp", "C:\\Images\\"},
        // The empty name is accepted as it is under the first filter only.
        {SAVE_BITMAP, "", 1, -1, "", "\\"},
        {SAVE_BITMAP, "", 2, 0, "", "\\"},
    };
    for (const Case& c : cases) {
        SetFolder("C:\\Raridize\\");
        GuardedPath buffer("Ecran");
        EXPECT_EQ(Ask(c.kind, &buffer, c.answer, c.filterIndex), c.result) << c.answer;
        EXPECT_STREQ(buffer.path, c.path) << c.answer;
        EXPECT_STREQ(rememberedFolder, c.folder) << c.answer;
        EXPECT_TRUE(buffer.GuardIntact()) << c.answer;
    }
}

// The program's own folder first; where no file can be made there (an installed program), the
// user's pictures folder, else the home folder, until a name is chosen: then that name's folder.
TEST_F(SaveDialogTest, WhereTheProgramsFolderCannotBeWrittenTheFirstDialogOpensInTheUsersFolder) {
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "raridize-first-folder";
    std::filesystem::create_directories(scratch);
    const std::string program = (scratch / "").string();
    struct Case {
        bool writable;
        const char* pictures;
        const char* home;
        const char* opened;  // "" for the program's folder
    };
    const Case cases[] = {
        {true, "/home/me/Images", "/home/me", ""},
        {false, "/home/me/Images", "/home/me", "/home/me/Images"},
        {false, nullptr, "/home/me", "/home/me"},
        {false, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SetFolder(program);
        program.copy(displayState.modulePath, sizeof displayState.modulePath - 1);
        HeadlessSetUserFolder(CSIDL_MYPICTURES, c.pictures);
        HeadlessSetUserFolder(CSIDL_PROFILE, c.home);
        if (!c.writable) VirtualKernelFailCall(KERNEL_CREATE_FILE, 1);
        GuardedPath buffer("Ecran");
        EXPECT_EQ(Ask(SAVE_BITMAP, &buffer, "/elsewhere/shot.bmp"), -1);
        EXPECT_EQ(HeadlessCallsOf(HEADLESS_GET_SAVE_FILE_NAME).back().initialFolder,
                  *c.opened != '\0' ? std::string(c.opened) : program)
            << c.writable << " " << (c.pictures ? c.pictures : "-") << " " << (c.home ? c.home : "-");
        EXPECT_TRUE(std::filesystem::is_empty(scratch)) << "the folder's probe is gone";

        // Then the chosen name's folder, with no probe.
        const std::size_t made = VirtualKernelCallCount(KERNEL_CREATE_FILE);
        EXPECT_EQ(Ask(SAVE_BITMAP, &buffer, "/elsewhere/shot.bmp"), -1);
        EXPECT_EQ(HeadlessCallsOf(HEADLESS_GET_SAVE_FILE_NAME).back().initialFolder, "/elsewhere/");
        EXPECT_EQ(VirtualKernelCallCount(KERNEL_CREATE_FILE), made);
    }
    std::memset(displayState.modulePath, 0, sizeof displayState.modulePath);
    std::filesystem::remove_all(scratch);
}

// The probe judges the folder, not what an earlier run left in it: a probe of another run's name
// (or of this run's, from a process of the same number) stays untouched and the folder still
// counts as writable; one that cannot be removed again (a folder that only grows) does not.
TEST_F(SaveDialogTest, TheFoldersProbeIsNotFooledByAStaleProbeAndMustGoAgain) {
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "raridize-probe-folder";
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    const std::string program = (scratch / "").string();
    struct Case {
        const char* what;
        bool stale;       // probes of earlier runs stand in the folder
        bool removable;   // the probe can be removed again
        bool opensThere;  // the dialog opens in the program's folder
    };
    const Case cases[] = {
        {"a clean folder", false, true, true},
        {"stale probes", true, true, true},
        {"a probe that stays", false, false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> left;
        SetFolder(program);
        program.copy(displayState.modulePath, sizeof displayState.modulePath - 1);
        if (c.stale) {
            // One probe shows the names this run gives its probes; the next ones are left in the
            // folder, as a process of the same number would have left them, beside the old name.
            GuardedPath buffer("Ecran");
            Ask(SAVE_BITMAP, &buffer, "/elsewhere/shot.bmp");
            const std::string last = std::filesystem::path(LastProbe()).filename().string();  // "…-N.tmp"
            const std::size_t dash = last.rfind('-');
            const unsigned number = static_cast<unsigned>(std::stoul(last.substr(dash + 1)));
            left = {"~raridize-probe.tmp"};
            for (unsigned k = 1; k <= 3; ++k)
                left.push_back(last.substr(0, dash + 1) + std::to_string(number + k) + ".tmp");
            for (const std::string& name : left) std::ofstream(scratch / name) << "stale";
        }
        SetFolder(program);
        HeadlessSetUserFolder(CSIDL_MYPICTURES, "/home/me/Images");
        if (!c.removable) VirtualKernelFailCall(KERNEL_DELETE_FILE, 1);
        GuardedPath buffer("Ecran");
        EXPECT_EQ(Ask(SAVE_BITMAP, &buffer, "/elsewhere/shot.bmp"), -1) << c.what;
        EXPECT_EQ(HeadlessCallsOf(HEADLESS_GET_SAVE_FILE_NAME).back().initialFolder,
                  c.opensThere ? program : std::string("/home/me/Images"))
            << c.what;
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
            found.push_back(entry.path().filename().string());
            if (c.stale) {
                EXPECT_EQ(entry.file_size(), 5u) << c.what << ": " << found.back() << " was touched";
            }
        }
        EXPECT_EQ(found.size(), left.size() + (c.removable ? 0 : 1)) << c.what;
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
    }
    std::memset(displayState.modulePath, 0, sizeof displayState.modulePath);
    std::filesystem::remove_all(scratch);
}

TEST_F(SaveDialogTest, AnUnknownKindShowsNothingAndDispatchesNothing) {
    HeadlessPointer(window, WM_MOUSEMOVE, 7, 8, 0);
    for (std::int32_t kind : {0, 3, -1}) {
        GuardedPath buffer("Ecran");
        answers = {HeadlessSaveAnswer{true, "C:\\Images\\Ecran.bmp", 1}};
        EXPECT_EQ(AskSaveFileName(kind, buffer.path), 0) << kind;
        EXPECT_STREQ(buffer.path, "Ecran");
    }
    EXPECT_EQ(HeadlessCallCount(HEADLESS_GET_SAVE_FILE_NAME), 0u);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_PEEK_MESSAGE), 0u);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_GET_MESSAGE), 0u);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_DISPATCH_MESSAGE), 0u);
    EXPECT_EQ(HeadlessQueueLength(), 1u);
    EXPECT_STREQ(rememberedFolder, "C:\\Raridize\\");
}

TEST_F(SaveDialogTest, OnePollBeforeTheDialogAndOneAfterItAndNothingPresented) {
    HeadlessPointer(window, WM_MOUSEMOVE, 10, 1, 0);
    HeadlessPointer(window, WM_MOUSEMOVE, 20, 2, 0);
    HeadlessPointer(window, WM_MOUSEMOVE, 30, 3, 0);
    std::int32_t pointerAtDialog = 0;
    std::size_t queuedAtDialog = 0;
    HeadlessSetSaveDialogScript([&](const OPENFILENAMEA&) {
        pointerAtDialog = inputState.pointerX;
        queuedAtDialog = HeadlessQueueLength();
        return HeadlessSaveAnswer{true, "C:\\Images\\Ecran", 1};
    });
    GuardedPath buffer("Ecran");
    EXPECT_EQ(AskSaveFileName(SAVE_BITMAP, buffer.path), -1);
    EXPECT_EQ(pointerAtDialog, 10);
    EXPECT_EQ(queuedAtDialog, 2u);
    EXPECT_EQ(inputState.pointerX, 20);
    EXPECT_EQ(HeadlessQueueLength(), 1u);
    EXPECT_EQ(
        CallsAmong({HEADLESS_PEEK_MESSAGE, HEADLESS_GET_MESSAGE, HEADLESS_GET_SAVE_FILE_NAME}),
        (std::vector<HeadlessCallKind>{HEADLESS_PEEK_MESSAGE, HEADLESS_GET_SAVE_FILE_NAME, HEADLESS_PEEK_MESSAGE}));
    for (const HeadlessCall& peek : HeadlessCallsOf(HEADLESS_PEEK_MESSAGE)) EXPECT_EQ(peek.flags, PM_REMOVE);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_SET_DI_BITS_TO_DEVICE), 0u);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_BIT_BLT), 0u);
}

// Both buttons are down when the dialog closes; the idle script of GetMessageA keeps them down
// for two waits, then releases the left one, keeps the right one for another wait, and releases it.
class ButtonWaitTest : public SaveDialogTest {
protected:
    void AskWithButtonsHeld(bool chosen, std::int32_t result, const char* folder) {
        DisplayWindowProc(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        DisplayWindowProc(window, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 0);
        int waits = 0;
        HeadlessSetIdleScript([&] {
            ++waits;
            if (waits == 3)
                HeadlessPointer(window, WM_LBUTTONUP, 0, 0, MK_RBUTTON);
            else if (waits == 5)
                HeadlessPointer(window, WM_RBUTTONUP, 0, 0, 0);
            else
                HeadlessPointer(window, WM_MOUSEMOVE, 0, 0, waits < 3 ? MK_LBUTTON | MK_RBUTTON : MK_RBUTTON);
        });
        answers = {HeadlessSaveAnswer{chosen, "C:\\Images\\Ecran.bmp", 1}};
        GuardedPath buffer("Ecran");
        EXPECT_EQ(AskSaveFileName(SAVE_BITMAP, buffer.path), result);
        EXPECT_EQ(waits, 5);
        EXPECT_EQ(inputState.leftButton, 0);
        EXPECT_EQ(inputState.rightButton, 0);
        EXPECT_STREQ(rememberedFolder, folder);
        const std::vector<HeadlessCallKind> expected = {
            HEADLESS_PEEK_MESSAGE, HEADLESS_GET_SAVE_FILE_NAME, HEADLESS_PEEK_MESSAGE, HEADLESS_GET_MESSAGE,
            HEADLESS_GET_MESSAGE,  HEADLESS_GET_MESSAGE,        HEADLESS_GET_MESSAGE,  HEADLESS_GET_MESSAGE,
        };
        EXPECT_EQ(CallsAmong({HEADLESS_PEEK_MESSAGE, HEADLESS_GET_MESSAGE, HEADLESS_GET_SAVE_FILE_NAME}), expected);
        HeadlessSetIdleScript(nullptr);
    }
};

TEST_F(ButtonWaitTest, ACancelReturnsOnlyOnceBothButtonsAreUpAndKeepsTheFolder) {
    AskWithButtonsHeld(false, 0, "C:\\Raridize\\");
}

TEST_F(ButtonWaitTest, AChosenNameReturnsOnlyOnceBothButtonsAreUp) { AskWithButtonsHeld(true, -1, "C:\\Images\\"); }

TEST_F(SaveDialogTest, ANameOrFolderTooLongForItsBufferIsRefused) {
    struct Case {
        std::string answer;
        std::int32_t result;
        std::string path;
        std::string folder;
    };
    const std::string longName(1019 - 3, 'a');  // after "C:\": 1019 characters in all
    const std::string bare1022(1022, 'b');
    const std::string bare1023(1023, 'b');
    const Case cases[] = {
        {"C:\\" + longName, -1, "C:\\" + longName + ".bmp", "C:\\"},           // ends at byte 1023
        {"C:\\" + longName + "a", 0, "C:\\" + longName + "a", "C:\\"},         // one more would not fit
        {"C:\\" + longName + "abcd", 0, "C:\\" + longName + "abcd", "C:\\"},   // 1023 characters
        {"C:\\" + longName + ".txt", -1, "C:\\" + longName + ".bmp", "C:\\"},  // replaced in place
        {"C:\\" + longName + "a.tx", 0, "C:\\" + longName + "a.tx", "C:\\"},
        {"C:\\" + longName + ".bmp", -1, "C:\\" + longName + ".bmp", "C:\\"},  // already right
        // A folder is the name with a backslash appended when the name has no separator.
        {bare1022, 0, bare1022, bare1022 + "\\"},
        {bare1023, 0, bare1023, "C:\\Raridize\\"},
        {bare1023.substr(0, 1019) + ".bmp", 0, bare1023.substr(0, 1019) + ".bmp", "C:\\Raridize\\"},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.answer.size(), 1023u);
        SetFolder("C:\\Raridize\\");
        GuardedPath buffer("Ecran");
        EXPECT_EQ(Ask(SAVE_BITMAP, &buffer, c.answer), c.result) << c.answer.size();
        EXPECT_EQ(std::string(buffer.path), c.path) << c.answer.size();
        EXPECT_EQ(std::string(rememberedFolder), c.folder) << c.answer.size();
        EXPECT_TRUE(buffer.GuardIntact()) << c.answer.size();
        EXPECT_EQ(rememberedFolder[DISPLAY_PATH_BYTES - 1], '\0');
    }
}

}  // namespace
