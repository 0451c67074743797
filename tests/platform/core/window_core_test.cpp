// window_core_test.cpp — the window system's own rules that the SDL backend and the headless
// desktop share: the queue and its filters, key state, bitmap checks, the frame, the classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/window_core.h"

using namespace platform;
using namespace platform::core;

namespace {

HWND WindowNumber(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

MSG Message(HWND window, UINT message, WPARAM wParam = 0) { return MSG{window, message, wParam, 0, 0, {}}; }

std::vector<UINT> Messages(const MessageQueue& queue) {
    std::vector<UINT> messages;
    for (int i = 0; i < queue.length; ++i) messages.push_back(queue.entries[i].message.message);
    return messages;
}

struct Queue : ::testing::Test {
    MessageQueue queue{};
    KeyState keys{};
};

TEST_F(Queue, TakesTheFirstMessageThatPassesTheWindowAndRangeFilters) {
    HWND a = WindowNumber(0x10), b = WindowNumber(0x20);
    Post(&queue, Message(a, WM_MOUSEMOVE), 0, false);
    Post(&queue, Message(b, WM_KEYDOWN, 'S'), 0, false);
    Post(&queue, Message(a, WM_LBUTTONDOWN), 0, false);
    Post(&queue, Message(a, WM_KEYUP, 'S'), 0, false);

    struct Case {
        HWND window;
        UINT filterMin, filterMax;
        int found;
    };
    const Case cases[] = {
        {nullptr, 0, 0, 0},                  // everything
        {b, 0, 0, 1},                        // one window's
        {nullptr, WM_KEYDOWN, WM_KEYUP, 1},  // a range of numbers, both ends included
        {a, WM_KEYDOWN, WM_KEYUP, 3},        // both filters at once
        {nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, 2},
        {b, WM_MOUSEMOVE, WM_RBUTTONUP, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(queue, c.window, c.filterMin, c.filterMax), c.found) << c.filterMin << " " << c.filterMax;

    MSG taken{};
    EXPECT_TRUE(Take(&queue, &keys, &taken, a, WM_KEYDOWN, WM_KEYUP, false));  // a peek leaves it
    EXPECT_EQ(queue.length, 4);
    EXPECT_TRUE(Take(&queue, &keys, &taken, a, WM_KEYDOWN, WM_KEYUP, true));
    EXPECT_EQ(taken.message, UINT{WM_KEYUP});
    EXPECT_EQ(Messages(queue), (std::vector<UINT>{WM_MOUSEMOVE, WM_KEYDOWN, WM_LBUTTONDOWN}));
    EXPECT_FALSE(Take(&queue, &keys, &taken, a, WM_KEYDOWN, WM_KEYUP, true));

    ForgetWindow(&queue, a);
    EXPECT_EQ(Messages(queue), (std::vector<UINT>{WM_KEYDOWN}));
}

// A move replaces the move waiting last, as Windows coalesces them; one that waits ahead of other
// input (a key pressed after it) stays ahead of it, so that the input keeps its order.
TEST_F(Queue, KeepsItsOrderAFrontPostAndMergesATrailingMouseMoveAndRefusesWhenFull) {
    HWND a = WindowNumber(0x10), b = WindowNumber(0x11);
    Post(&queue, Message(a, WM_MOUSEMOVE, 1), 0, false);
    DropMouseMove(&queue, a);
    Post(&queue, Message(a, WM_MOUSEMOVE, 2), 0, false);
    Post(&queue, Message(a, WM_KEYDOWN, 'S'), 0, false);
    DropMouseMove(&queue, a);
    Post(&queue, Message(a, WM_MOUSEMOVE, 3), 0, false);
    DropMouseMove(&queue, b);  // another window's move is its own
    Post(&queue, Message(b, WM_MOUSEMOVE, 4), 0, false);
    Post(&queue, Message(a, WM_CHAR), 0, true);  // taken next, as a translated character is
    EXPECT_EQ(Messages(queue), (std::vector<UINT>{WM_CHAR, WM_MOUSEMOVE, WM_KEYDOWN, WM_MOUSEMOVE, WM_MOUSEMOVE}));
    EXPECT_EQ(queue.entries[1].message.wParam, 2u);  // the latest position before the key
    EXPECT_EQ(queue.entries[3].message.wParam, 3u);
    EXPECT_EQ(queue.entries[4].message.wParam, 4u);

    while (queue.length < QUEUE_SIZE) ASSERT_TRUE(Post(&queue, Message(a, WM_KEYDOWN, 'A'), 0, false));
    EXPECT_FALSE(Post(&queue, Message(a, WM_KEYUP, 'A'), 0, false));
    EXPECT_FALSE(Post(&queue, Message(a, WM_KEYUP, 'A'), 0, true));
    EXPECT_EQ(queue.entries[0].message.message, UINT{WM_CHAR});
    EXPECT_EQ(queue.entries[QUEUE_SIZE - 1].message.message, UINT{WM_KEYDOWN});
}

TEST_F(Queue, AsyncKeyStateIsDownNowAndPressedSinceTheLastQuery) {
    EXPECT_EQ(AsyncKeyState(&keys, 'C'), 0);
    EXPECT_FALSE(KeyArrives(&keys, 'C', true));
    EXPECT_TRUE(KeyArrives(&keys, 'C', true));  // auto-repeat: it was down already
    EXPECT_EQ(AsyncKeyState(&keys, 'C') & 0xFFFF, 0x8001);
    EXPECT_EQ(AsyncKeyState(&keys, 'C') & 0xFFFF, 0x8000);
    KeyArrives(&keys, 'C', false);
    EXPECT_EQ(AsyncKeyState(&keys, 'C'), 0);
    KeyArrives(&keys, 'C', true);
    KeyArrives(&keys, 'C', false);
    EXPECT_EQ(AsyncKeyState(&keys, 'C'), 1);  // pressed and let go between two queries
    EXPECT_EQ(AsyncKeyState(&keys, 'C'), 0);
    EXPECT_EQ(AsyncKeyState(&keys, -1), 0);
    EXPECT_EQ(AsyncKeyState(&keys, 256), 0);
    EXPECT_EQ(MessageKeyState(keys, 1000), 0);

    EXPECT_EQ(KeyFlags(true, false), LPARAM{0x00000001});
    EXPECT_EQ(KeyFlags(true, true), LPARAM{0x40000001});
    EXPECT_EQ(std::uint32_t(KeyFlags(false, true)), 0xC0000001u);
}

TEST_F(Queue, GetKeyStateFollowsTheMessagesTakenWithTheModifiersHeldWhenEachWasPosted) {
    HWND a = WindowNumber(0x10);
    auto press = [&](int key, bool down) {
        bool wasDown = KeyArrives(&keys, key, down);
        MSG message = Message(a, down ? WM_KEYDOWN : WM_KEYUP, WPARAM(key));
        message.lParam = KeyFlags(down, wasDown);
        Post(&queue, message, HeldModifiers(keys), false);
    };
    press(VK_CONTROL, true);
    press('S', true);
    press(VK_CONTROL, false);
    Post(&queue, Message(a, WM_MOUSEMOVE), HeldModifiers(keys), false);
    EXPECT_EQ(MessageKeyState(keys, VK_CONTROL), 0);  // nothing taken yet

    MSG taken{};
    std::vector<int> controlWhileHandled;
    while (Take(&queue, &keys, &taken, nullptr, 0, 0, true))
        controlWhileHandled.push_back(MessageKeyState(keys, VK_CONTROL) & 0x8000 ? 1 : 0);
    EXPECT_EQ(controlWhileHandled, (std::vector<int>{1, 1, 0, 0}));

    // Key-downs taken ahead of an earlier message still say which modifiers went with them.
    Post(&queue, Message(a, WM_LBUTTONDOWN), HeldModifiers(keys), false);
    press(VK_SHIFT, true);
    press('G', true);
    ASSERT_TRUE(Take(&queue, &keys, &taken, nullptr, WM_KEYDOWN, WM_KEYDOWN, true));
    EXPECT_EQ(taken.wParam, WPARAM{VK_SHIFT});
    ASSERT_TRUE(Take(&queue, &keys, &taken, nullptr, WM_KEYDOWN, WM_KEYDOWN, true));
    EXPECT_NE(MessageKeyState(keys, 'G') & 0x8000, 0);
    EXPECT_NE(MessageKeyState(keys, VK_SHIFT) & 0x8000, 0);
    // The button went down before Shift was pressed: taking it now puts Shift back up.
    ASSERT_TRUE(Take(&queue, &keys, &taken, nullptr, 0, 0, true));
    EXPECT_EQ(MessageKeyState(keys, VK_SHIFT), 0);
    EXPECT_NE(MessageKeyState(keys, 'G') & 0x8000, 0);
}

BITMAPINFO Header(LONG width, LONG height, WORD bits) {
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, bits, BI_RGB, 0, 0, 0, 0, 0};
    return info;
}

TEST(Dib, OnlyWholeUncompressedHeadersOfTheFourDepthsAreUsable) {
    struct Case {
        const char* name;
        BITMAPINFO info;
        UINT usage;
        bool usable;
    };
    Case cases[] = {
        {"8 bits, top-down", Header(640, -480, 8), DIB_RGB_COLORS, true},
        {"16 bits, bottom-up", Header(3, 1, 16), DIB_RGB_COLORS, true},
        {"24 bits", Header(1, 1, 24), DIB_RGB_COLORS, true},
        {"32 bits", Header(16384, 16384, 32), DIB_RGB_COLORS, true},
        {"4 bits", Header(8, 8, 4), DIB_RGB_COLORS, false},
        {"palette indices", Header(8, 8, 8), 1, false},
        {"no width", Header(0, 8, 32), DIB_RGB_COLORS, false},
        {"negative width", Header(-8, 8, 32), DIB_RGB_COLORS, false},
        {"no height", Header(8, 0, 32), DIB_RGB_COLORS, false},
        {"a height with no opposite", Header(8, INT32_MIN, 32), DIB_RGB_COLORS, false},
        {"rows beyond an int", Header(0x20000000, 1, 32), DIB_RGB_COLORS, false},
    };
    cases[0].info.bmiHeader.biClrUsed = 16;
    for (Case& c : cases) EXPECT_EQ(UsableDib(&c.info, c.usage), c.usable) << c.name;

    BITMAPINFO info = Header(8, 8, 32);
    info.bmiHeader.biCompression = 3;
    EXPECT_FALSE(UsableDib(&info, DIB_RGB_COLORS));
    info = Header(8, 8, 32);
    info.bmiHeader.biPlanes = 2;
    EXPECT_FALSE(UsableDib(&info, DIB_RGB_COLORS));
    info = Header(8, 8, 32);
    info.bmiHeader.biSize = 12;  // an older, shorter header
    EXPECT_FALSE(UsableDib(&info, DIB_RGB_COLORS));
    EXPECT_FALSE(UsableDib(nullptr, DIB_RGB_COLORS));
}

TEST(Dib, RowsAreRoundedAndTheColourTableFollowsTheHeader) {
    EXPECT_EQ(DibStride(3, 24), 12);  // 9 bytes, to 32-bit words
    EXPECT_EQ(DibStride(5, 8), 8);
    EXPECT_EQ(DibStride(16, 32), 64);
    EXPECT_EQ(DeviceStride(5, 8), 6);  // device bitmaps: to 16-bit words
    EXPECT_EQ(DeviceStride(3, 24), 10);
    EXPECT_EQ(DibStride(0x7FFFFFFF, 32), std::int64_t{0x7FFFFFFF} * 4);  // no overflow

    BITMAPINFO info = Header(4, -2, 8);
    EXPECT_EQ(DibColourCount(info.bmiHeader), 256);
    info.bmiHeader.biClrUsed = 20;
    EXPECT_EQ(DibColourCount(info.bmiHeader), 20);
    info.bmiHeader.biClrUsed = 300;  // more than the depth has: all of them
    EXPECT_EQ(DibColourCount(info.bmiHeader), 256);
    EXPECT_EQ(DibColourCount(Header(4, 2, 32).bmiHeader), 0);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(DibColours(&info)), reinterpret_cast<const BYTE*>(&info) + 40);
    EXPECT_EQ(DibHeight(info.bmiHeader), 2);
    EXPECT_TRUE(DibTopDown(info.bmiHeader));
    EXPECT_FALSE(DibTopDown(Header(4, 2, 8).bmiHeader));
}

TEST(Frame, ACaptionedWindowDrawsInsideItsBorderAndBelowItsCaption) {
    Area client = ClientArea(WS_CAPTION | WS_SYSMENU, Area{100, 50, 40, 60});
    EXPECT_EQ(client.x, 103);
    EXPECT_EQ(client.y, 72);
    EXPECT_EQ(client.width, 34);
    EXPECT_EQ(client.height, 35);
    Area popup = ClientArea(WS_POPUP, Area{-5, 0, 640, 480});
    EXPECT_EQ(popup.x, -5);
    EXPECT_EQ(popup.width, 640);
    // Only both bits of WS_CAPTION make a caption.
    EXPECT_EQ(ClientArea(0x00800000, Area{0, 0, 10, 10}).width, 10);

    EXPECT_EQ(SystemMetric(SM_CXSCREEN, 800, 600), 800);
    EXPECT_EQ(SystemMetric(SM_CYSCREEN, 800, 600), 600);
    EXPECT_EQ(SystemMetric(SM_CXEDGE, 800, 600), 2);
    EXPECT_EQ(SystemMetric(SM_CYEDGE, 800, 600), 2);
    EXPECT_EQ(SystemMetric(SM_CYCAPTION, 800, 600), 19);
    EXPECT_EQ(SystemMetric(77, 800, 600), 0);
}

TEST(Blit, SetDIBitsToDeviceCountsItsSourceRowsFromTheTopOfTheScanLinesGiven) {
    // A picture of 10 rows; the blit asks for `height` rows from sourceY, which counts from the
    // top of a top-down picture and from the bottom of a bottom-up one.
    struct Case {
        LONG biHeight;
        UINT startScan, scanLines;
        int sourceY, height;
        int lines, top;  // rows `bits` holds; the first row drawn, from the top of those (none: as asked)
    } cases[] = {
        {-10, 0, 10, 2, 5, 10, 2},
        {10, 0, 10, 2, 5, 10, 3},  // whole pictures
        {-10, 4, 3, 5, 1, 3, 1},
        {10, 4, 3, 5, 1, 3, 1},  // a band of rows 4 to 6
        {10, 0, 10, 0, 10, 10, 0},
        {10, 8, 100, 8, 2, 2, 0},  // a band that runs past the picture
        {-10, 10, 1, 0, 1, 0, 0},
        {10, 11, 1, 0, 1, 0, 0},                          // none of the picture's rows
        {10, 0, 10, 0, 0x7FFFFFFF, 10, 10 - 0x7FFFFFFF},  // a side as long as an int holds
    };
    for (const Case& c : cases) {
        BITMAPINFOHEADER header{};
        header.biWidth = 4;
        header.biHeight = c.biHeight;
        Blit blit = {1, 2, 3, c.height, 4, c.sourceY};
        EXPECT_EQ(DibScanLines(header, c.startScan, c.scanLines, &blit), c.lines) << c.biHeight << " " << c.startScan;
        EXPECT_EQ(blit.sourceY, c.top) << c.biHeight << " " << c.startScan;
        EXPECT_EQ(blit.x, 1);
        EXPECT_EQ(blit.sourceX, 4);
    }
    EXPECT_EQ(DibSide(7), 7);
    EXPECT_EQ(DibSide(0x7FFFFFFFu), 0x7FFFFFFF);
    EXPECT_EQ(DibSide(0xFFFFFFFFu), 0x7FFFFFFF);
}

TEST(Blit, IsCutToThePictureAndTheDrawingArea) {
    // A picture of 100 × 50 onto a drawing area of 80 × 60.
    struct Case {
        Blit asked;
        bool left;
        Blit cut;
    } cases[] = {
        {{10, 10, 20, 20, 5, 5}, true, {10, 10, 20, 20, 5, 5}},    // inside both
        {{10, 10, 20, 20, -5, -3}, true, {15, 13, 15, 17, 0, 0}},  // before the picture's corner
        {{-4, -6, 20, 20, 5, 5}, true, {0, 0, 16, 14, 9, 11}},     // before the area's corner
        {{0, 0, 200, 200, 90, 40}, true, {0, 0, 10, 10, 90, 40}},  // past the picture's edges
        {{70, 55, 30, 30, 0, 0}, true, {70, 55, 10, 5, 0, 0}},     // past the area's edges
        {{-10, 0, 10, 10, 0, 0}, false, {}},                       // wholly before the area
        {{0, 0, 10, 10, 100, 0}, false, {}},                       // wholly past the picture
        {{0, 0, 0, 10, 0, 0}, false, {}},                          // nothing asked
    };
    for (const Case& c : cases) {
        Blit blit = c.asked;
        ASSERT_EQ(ClipBlit(&blit, 100, 50, 80, 60), c.left) << c.asked.x << "," << c.asked.y;
        if (!c.left) continue;
        EXPECT_EQ(blit.x, c.cut.x);
        EXPECT_EQ(blit.y, c.cut.y);
        EXPECT_EQ(blit.width, c.cut.width);
        EXPECT_EQ(blit.height, c.cut.height);
        EXPECT_EQ(blit.sourceX, c.cut.sourceX);
        EXPECT_EQ(blit.sourceY, c.cut.sourceY);
    }
}

LRESULT Procedure(HWND, UINT, WPARAM, LPARAM) { return 0; }

WNDCLASSEXA ClassRecord(const char* name) {
    WNDCLASSEXA record{};
    record.cbSize = sizeof record;
    record.lpfnWndProc = Procedure;
    record.lpszClassName = name;
    return record;
}

TEST(Classes, NamesIgnoreLetterCaseAndBelongToTheirInstance) {
    ClassTable table{};
    HINSTANCE one = reinterpret_cast<HINSTANCE>(0x1000), two = reinterpret_cast<HINSTANCE>(0x2000);
    WNDCLASSEXA record = ClassRecord("WKVO");
    ATOM atom = AddClass(&table, &record, one);
    EXPECT_GE(atom, 0xC000);
    EXPECT_EQ(AddClass(&table, &record, one), 0);  // the same name and instance twice
    WNDCLASSEXA lower = ClassRecord("wkvo");
    EXPECT_EQ(AddClass(&table, &lower, one), 0);
    EXPECT_NE(AddClass(&table, &lower, two), 0);  // another instance may use it

    WindowClass* found = FindClass(&table, "Wkvo", one);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "WKVO");
    EXPECT_EQ(found->procedure, &Procedure);
    EXPECT_EQ(ClassIndex(table, found), atom - 0xC000);
    EXPECT_EQ(FindClass(&table, "WKVO", nullptr), nullptr);
    EXPECT_EQ(FindClassForWindow(&table, "WKVO", nullptr), found);  // no instance: any
    EXPECT_EQ(FindClassForWindow(&table, "WKVO", reinterpret_cast<HINSTANCE>(0x3000)), nullptr);
    EXPECT_EQ(FindClass(&table, nullptr, one), nullptr);

    found->used = false;
    EXPECT_EQ(FindClass(&table, "WKVO", one), nullptr);
    EXPECT_NE(AddClass(&table, &record, one), 0);
}

TEST(Classes, IncompleteRecordsAndAFullTableAreRefused) {
    ClassTable table{};
    WNDCLASSEXA record = ClassRecord("A");
    record.cbSize = 12;
    EXPECT_EQ(AddClass(&table, &record, nullptr), 0);
    record = ClassRecord("A");
    record.lpfnWndProc = nullptr;
    EXPECT_EQ(AddClass(&table, &record, nullptr), 0);
    record = ClassRecord(nullptr);
    EXPECT_EQ(AddClass(&table, &record, nullptr), 0);
    std::string longest(255, 'x'), tooLong(256, 'x');
    record = ClassRecord(tooLong.c_str());
    EXPECT_EQ(AddClass(&table, &record, nullptr), 0);
    record = ClassRecord(longest.c_str());
    EXPECT_NE(AddClass(&table, &record, nullptr), 0);
    EXPECT_EQ(AddClass(&table, nullptr, nullptr), 0);

    std::vector<std::string> names;
    for (int i = 1; i < MAX_CLASSES; ++i) names.push_back("C" + std::to_string(i));
    for (const std::string& name : names) {
        record = ClassRecord(name.c_str());
        EXPECT_NE(AddClass(&table, &record, nullptr), 0) << name;
    }
    record = ClassRecord("one too many");
    EXPECT_EQ(AddClass(&table, &record, nullptr), 0);
}

TEST(Text, WindowsCodesBecomeUtf8) {
    char out[3 * 4 + 1];
    EXPECT_EQ(Utf8FromAnsi("\x80\xE9"
                           "a\x81",
                           out),
              3u + 2u + 1u + 2u);
    EXPECT_STREQ(out,
                 "\xE2\x82\xAC\xC3\xA9"
                 "a\xC2\x81");
}

// A copy takes its block from the caller's allocator, room for the longest conversion.
std::size_t askedBytes;
char block[64];
void* FromBlock(std::size_t bytes) { return (askedBytes = bytes) <= sizeof block ? block : nullptr; }

TEST(Text, ACopyComesFromTheCallersAllocator) {
    EXPECT_EQ(Utf8Copy("\x80\xE9", FromBlock), block);
    EXPECT_EQ(askedBytes, 3u * 2u + 1u);
    EXPECT_STREQ(block, "\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(Utf8Copy(std::string(64, 'a').c_str(), FromBlock), nullptr);  // no block to be had
    askedBytes = 0;
    EXPECT_EQ(Utf8Copy(nullptr, FromBlock), nullptr);
    EXPECT_EQ(askedBytes, 0u);
}

}  // namespace
