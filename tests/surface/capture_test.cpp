// capture_test.cpp — CaptureScreen and the Ctrl+S key of DisplayWindowProc on the headless
// desktop and the virtual kernel: the files written, byte for byte, what is not written, failed
// temporary blocks, and the key as the window procedure sees it, nested captures included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "display/display_state.h"
#include "display/window_proc.h"
#include "platform/headless/headless.h"
#include "platform/virtual/virtual_kernel.h"
#include "surface/capture.h"
#include "surface/save_dialog.h"
#include "tests/surface/dialog_fixture.h"

using namespace platform;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void Append16(Bytes* bytes, std::uint32_t value) {
    bytes->push_back(static_cast<std::uint8_t>(value));
    bytes->push_back(static_cast<std::uint8_t>(value >> 8));
}
void Append32(Bytes* bytes, std::uint32_t value) {
    Append16(bytes, value & 0xFFFF);
    Append16(bytes, value >> 16);
}

// The lowest free file descriptor: a file left open by the capture would take it.
int LowestFreeDescriptor() {
    int probe = ::dup(2);
    ::close(probe);
    return probe;
}

class CaptureTest : public DialogTest {
protected:
    fs::path directory;
    std::vector<std::uint8_t> pixels;
    Surface surface{};

    void SetUp() override {
        DialogTest::SetUp();
        directory = fs::temp_directory_path() / ("capture_test_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override {
        EXPECT_EQ(VirtualKernelLiveBlocks(), 0u);
        fs::remove_all(directory);
        DialogTest::TearDown();
    }
    std::string Path(const char* name) const { return (directory / name).string(); }
    static Bytes Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A surface whose pixel byte k of row r is 16 × r + k, in rows `stride` bytes apart; the
    // bytes between rows are 0xEE and must not reach the file.
    void MakeSurface(std::int32_t bytesPerPixel, std::int32_t width, std::int32_t height, std::int32_t stride) {
        pixels.assign(std::size_t(stride) * height, 0xEE);
        for (std::int32_t r = 0; r < height; ++r)
            for (std::int32_t k = 0; k < bytesPerPixel * width; ++k) pixels[r * stride + k] = std::uint8_t(16 * r + k);
        surface = Surface{};
        surface.flags = SURFACE_READY | SURFACE_CALLER_BUFFER;
        surface.bits = pixels.data();
        surface.stride = stride;
        surface.bytesPerPixel = bytesPerPixel;
        surface.width = width;
        surface.height = height;
    }
    // The file the published bitmap layout gives for that surface.
    Bytes ExpectedFile() const {
        const std::uint32_t out = surface.bytesPerPixel == 1 ? 1 : 3;
        const std::uint32_t rowLength = (out * surface.width + 3) / 4 * 4;
        const std::uint32_t table = out == 1 ? 1024 : 0;
        const std::uint32_t image = rowLength * surface.height;
        Bytes file = {'B', 'M'};
        Append32(&file, 54 + table + image);
        Append32(&file, 0);
        Append32(&file, 54 + table);
        Append32(&file, 40);
        Append32(&file, surface.width);
        Append32(&file, surface.height);
        Append16(&file, 1);
        Append16(&file, out * 8);
        Append32(&file, 0);
        Append32(&file, image);
        Append32(&file, 0);
        Append32(&file, 0);
        Append32(&file, out == 1 ? 256 : 0);
        Append32(&file, out == 1 ? 256 : 0);
        for (std::uint32_t i = 0; i < table / 4; ++i) Append32(&file, i * 0x010101u);
        for (std::int32_t r = surface.height - 1; r >= 0; --r) {
            for (std::int32_t x = 0; x < surface.width; ++x)
                for (std::uint32_t k = 0; k < out; ++k)
                    file.push_back(pixels[r * surface.stride + x * surface.bytesPerPixel + k]);
            for (std::uint32_t k = out * surface.width; k < rowLength; ++k) file.push_back(0);
        }
        return file;
    }
    void Choose(const std::string& path, DWORD filterIndex = 1) {
        answers = {HeadlessSaveAnswer{true, path, filterIndex}};
    }
};

TEST_F(CaptureTest, TheSurfaceIsWrittenByteForByteUnderTheChosenName) {
    struct Case {
        std::int32_t bytesPerPixel, width, height, stride;
        std::size_t fileSize;
    };
    const Case cases[] = {
        {1, 5, 2, 5, 1094},                         // rows of 5 pixel bytes and 3 zero bytes
        {1, 5, 2, 8, 1094},     {3, 5, 2, 15, 86},  // rows of 15 pixel bytes and 1 zero byte
        {3, 5, 2, 17, 86},      {4, 5, 2, 20, 86},  // the fourth byte is dropped
        {4, 4, 3, 16, 54 + 36},                     // no zero bytes needed
    };
    for (const Case& c : cases) {
        MakeSurface(c.bytesPerPixel, c.width, c.height, c.stride);
        Choose(Path("shot"));
        CaptureScreen(&surface, "Ecran");
        ASSERT_EQ(shownNames.size(), 1u);
        EXPECT_EQ(shownNames[0], "Ecran");
        const Bytes file = Read(Path("shot.bmp"));
        EXPECT_EQ(file.size(), c.fileSize) << c.bytesPerPixel << " " << c.stride;
        EXPECT_EQ(file, ExpectedFile()) << c.bytesPerPixel << " " << c.stride;
        // The first file row is the bottom surface row.
        const std::size_t offset = c.bytesPerPixel == 1 ? 1078 : 54;
        ASSERT_GT(file.size(), offset);
        EXPECT_EQ(file[offset], 16 * (c.height - 1));
        EXPECT_STREQ(rememberedFolder, (directory / "").string().c_str());  // the folder with its separator
        fs::remove(Path("shot.bmp"));
        shownNames.clear();
        shown.clear();
    }
}

// Each capture says on standard error what it wrote, or why it wrote nothing, which a message box
// in French says too; a cancelled dialog says nothing. What could not be written leaves the old
// file as it was.
TEST_F(CaptureTest, EachCaptureSaysWhatItWroteOrWhyNothing) {
    std::ofstream(Path("old.bmp"), std::ios::binary) << "old";
    struct Case {
        std::int32_t bytesPerPixel;
        bool chosen;
        DWORD filterIndex;
        const char* name;
        const char* said;  // after "raridize: " and before the line feed; "" for nothing
        const char* box;   // the box's reason, in French but for the system's where it has no French
    };
    const char* const noBitmapForm =
        "un \xE9"
        "cran de 2 octets par pixel n'a pas de forme bitmap";
    const Case cases[] = {
        {1, false, 1, "old.bmp", "", ""},  // cancelled
        {1, true, 2, "old.txt", "no capture written: the name @old.txt was refused: not a .bmp name",
         "ce n'est pas un nom en .bmp"},
        {2, true, 1, "old.bmp", "could not write @old.bmp: a screen of 2 bytes per pixel has no bitmap form",
         noBitmapForm},
        {2, true, 1, "new.bmp", "could not write @new.bmp: a screen of 2 bytes per pixel has no bitmap form",
         noBitmapForm},
        // The virtual kernel has the C library's texts only, as a system without a French catalogue.
        {3, true, 1, "missing/new.bmp", "could not write @missing/new.bmp: No such file or directory",
         "No such file or directory"},
        {3, true, 1, "new.bmp", "wrote @new.bmp", ""},
    };
    for (const Case& c : cases) {
        MakeSurface(c.bytesPerPixel, 5, 2, 5 * c.bytesPerPixel);
        answers = {HeadlessSaveAnswer{c.chosen, Path(c.name), c.filterIndex}};
        shown.clear();
        const std::size_t boxesBefore = HeadlessCallCount(HEADLESS_MESSAGE_BOX);
        testing::internal::CaptureStderr();
        CaptureScreen(&surface, "Ecran");
        const std::string said = testing::internal::GetCapturedStderr();
        std::string expected = c.said;
        if (!expected.empty()) expected = "raridize: " + expected.replace(expected.find('@'), 1, Path("")) + "\n";
        EXPECT_EQ(said, expected) << c.name;
        std::vector<HeadlessCall> boxes = HeadlessCallsOf(HEADLESS_MESSAGE_BOX);
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(boxesBefore));
        if (c.said[0] == 'w' || c.said[0] == '\0') {
            EXPECT_TRUE(boxes.empty()) << c.name;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes[0].caption, "Raridize - Erreur");
            EXPECT_EQ(boxes[0].text,
                      "Impossible d'\xE9"
                      "crire " +
                          Path(c.name) + " :\n" + c.box);
            EXPECT_EQ(boxes[0].flags, static_cast<DWORD>(MB_OK));
        }
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_EQ(Read(Path("old.bmp")), (Bytes{'o', 'l', 'd'})) << c.name;
        EXPECT_FALSE(fs::exists(Path("old.txt")));
        EXPECT_EQ(fs::exists(Path("new.bmp")), c.said[0] == 'w') << c.name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 2)
        << "only old.bmp and new.bmp, no temporary file";
}

TEST_F(CaptureTest, ATemporaryBlockThatCannotBeHadEndsTheCaptureWithTheOldFileKept) {
    struct Case {
        std::int32_t bytesPerPixel;
        unsigned failedAllocation;  // the grey table, or the row
    };
    const Case cases[] = {{1, 1}, {1, 2}, {3, 1}};
    for (const Case& c : cases) {
        MakeSurface(c.bytesPerPixel, 5, 2, 5 * c.bytesPerPixel);
        std::ofstream(Path("shot.bmp"), std::ios::binary) << "old";
        Choose(Path("shot.bmp"));
        VirtualKernelReset();
        VirtualKernelFailAllocationNumber(c.failedAllocation);
        const int freeBefore = LowestFreeDescriptor();
        ASSERT_GE(freeBefore, 0);
        CaptureScreen(&surface, "Ecran");
        EXPECT_EQ(LowestFreeDescriptor(), freeBefore) << "the file was left open";
        EXPECT_EQ(VirtualKernelLiveBlocks(), 0u);
        EXPECT_EQ(VirtualKernelCallCount(KERNEL_GLOBAL_ALLOC), c.failedAllocation);
        EXPECT_EQ(Read(Path("shot.bmp")), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1)
            << "a temporary file was left behind";
        shown.clear();
    }
}

// The key as the window procedure gets it from the pump; GetKeyState follows the key messages taken.
class CaptureKeyTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        MakeSurface(1, 5, 2, 8);
        displaySurface = surface;
    }
    void PumpAll() {
        while (HeadlessQueueLength() != 0) PumpDisplay(PUMP_POLL);
    }
};

std::int32_t hookAnswer = 0;
std::int32_t KeyDownHook(HWND, UINT message, WPARAM, LPARAM) { return message == WM_KEYDOWN ? hookAnswer : 0; }

TEST_F(CaptureKeyTest, CtrlSStartsTheCaptureNamedEcranAndTheKeyGoesOn) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, bool>> keys;  // in order: key, down
        std::int32_t hook;                       // -1: no hook
        bool captured;
    };
    const Case cases[] = {
        {"Ctrl+S", {{VK_CONTROL, true}, {'S', true}}, -1, true},
        {"Ctrl+Shift+S", {{VK_CONTROL, true}, {VK_SHIFT, true}, {'S', true}}, -1, true},
        {"Shift+Ctrl+S", {{VK_SHIFT, true}, {VK_CONTROL, true}, {'S', true}}, -1, true},
        {"S", {{'S', true}}, -1, false},
        {"Shift+S", {{VK_SHIFT, true}, {'S', true}}, -1, false},
        {"Ctrl released before S", {{VK_CONTROL, true}, {VK_CONTROL, false}, {'S', true}}, -1, false},
        {"Ctrl pressed after S", {{'S', true}, {VK_CONTROL, true}}, -1, false},
        {"Ctrl+S, the hook declines", {{VK_CONTROL, true}, {'S', true}}, 0, true},
        {"Ctrl+S, the hook takes it", {{VK_CONTROL, true}, {'S', true}}, 1, false},
    };
    for (const Case& c : cases) {
        shown.clear();
        shownNames.clear();
        const std::size_t first = HeadlessCalls().size();
        hookAnswer = c.hook;
        displayState.messageHook = c.hook < 0 ? nullptr : KeyDownHook;
        Choose(Path("shot"));

        for (const auto& [key, down] : c.keys) down ? HeadlessKeyDown(window, key) : HeadlessKeyUp(window, key);
        PumpAll();
        EXPECT_EQ(shown.size(), c.captured ? 1u : 0u) << c.name;
        EXPECT_EQ(fs::exists(Path("shot.bmp")), c.captured) << c.name;
        if (c.captured) {
            EXPECT_EQ(shownNames[0], "Ecran");
            EXPECT_EQ(Read(Path("shot.bmp")), ExpectedFile());
        }
        // The S key-down reaches DefWindowProcA unless the hook took it, after the capture.
        bool passedOn = false;
        bool dialogFirst = false;
        bool dialogSeen = false;
        for (std::size_t i = first; i < HeadlessCalls().size(); ++i) {
            const HeadlessCall& call = HeadlessCalls()[i];
            if (call.kind == HEADLESS_GET_SAVE_FILE_NAME) dialogSeen = true;
            if (call.kind == HEADLESS_DEF_WINDOW_PROC && call.message == WM_KEYDOWN && call.wParam == 'S') {
                passedOn = true;
                dialogFirst = dialogSeen;
            }
        }
        EXPECT_EQ(passedOn, c.hook != 1) << c.name;
        EXPECT_EQ(dialogFirst, c.captured) << c.name;
        fs::remove(Path("shot.bmp"));
        displayState.messageHook = nullptr;
        for (int key : {int(VK_CONTROL), int(VK_SHIFT), int('S')}) HeadlessKeyUp(window, key);
        PumpAll();
    }
}

// The system's dialog runs its own message loop; a Ctrl+S taken there runs a second capture
// inside the first, which writes its file before the first dialog has even closed.
TEST_F(CaptureKeyTest, ACtrlSWhileTheDialogIsOpenStartsANestedCapture) {
    int depth = 0;
    int deepest = 0;
    bool innerWrittenFirst = false;
    std::vector<std::string> names;
    HeadlessSetSaveDialogScript([&](const OPENFILENAMEA& dialog) {
        names.emplace_back(dialog.lpstrFile);
        deepest = std::max(deepest, ++depth);
        HeadlessSaveAnswer answer{true, Path("inner.bmp"), 1};
        if (depth == 1) {
            HeadlessKeyDown(window, 'S');
            HeadlessRunModalLoop();
            innerWrittenFirst = fs::exists(Path("inner.bmp")) && !fs::exists(Path("outer.bmp"));
            answer.path = Path("outer.bmp");
        }
        --depth;
        return answer;
    });
    HeadlessKeyDown(window, VK_CONTROL);
    HeadlessKeyDown(window, 'S');
    PumpAll();
    EXPECT_EQ(deepest, 2);
    EXPECT_EQ(names, (std::vector<std::string>{"Ecran", "Ecran"}));
    EXPECT_TRUE(innerWrittenFirst);
    EXPECT_EQ(Read(Path("inner.bmp")), ExpectedFile());
    EXPECT_EQ(Read(Path("outer.bmp")), ExpectedFile());
}

}  // namespace
