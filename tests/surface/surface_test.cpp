// surface_test.cpp — surfaces of the four kinds on the headless desktop: what they allocate and
// ask of the window system, where their pixels land when presented, and what release gives back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_kernel.h"
#include "surface/surface.h"

using namespace platform;

namespace {

// Drives surface creation, presentation and release against a simulated desktop and kernel that
// log their calls, then checks the record, the logs and the screen pixels. The fixture opens a
// window and its DC, a test creates into the shared record, and TearDown releases it and expects
// no live object, block or fault, so each test also checks for leaks. Creation answers -1 on
// success and 0 on failure. The logs accumulate within a test, so a count or an index covers all
// calls since the last reset.
LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Compares field by field, so padding bytes left over from an earlier memset cannot matter. A
// field added to the record has to be added here too.
bool IsEmpty(const Surface& s) {
    return s.flags == 0 && s.bits == nullptr && s.stride == 0 && s.bytesPerPixel == 0 && s.width == 0 &&
           s.height == 0 && s.originX == 0 && s.originY == 0 && s.size == 0 && s.bitmapInfo == nullptr &&
           s.dc == nullptr && s.memoryDc == nullptr && s.bitmap == nullptr && s.previousBitmap == nullptr;
}

// Keeps the order of the log, so index 0 is the first block asked for. It reads calls, not live
// blocks.
std::vector<VirtualKernelCall> Allocations() {
    std::vector<VirtualKernelCall> found;
    for (const VirtualKernelCall& call : VirtualKernelCalls())
        if (call.kind == KERNEL_GLOBAL_ALLOC) found.push_back(call);
    return found;
}

// Sums both calls that can put a surface on the screen, so 0 rules out either path.
std::size_t Drawings() {
    return HeadlessCallCount(HEADLESS_SET_DI_BITS_TO_DEVICE) + HeadlessCallCount(HEADLESS_BIT_BLT);
}

// A popup at (0, 0) of the whole default screen, and its device context.
class SurfaceTest : public ::testing::Test {
protected:
    HWND window = nullptr;
    HDC dc = nullptr;
    Surface surface;

    void SetUp() override {
        VirtualKernelReset();
        // TearDown releases the record even when a test creates nothing, so it must start out
        // empty.
        surface = Surface{};
        OpenWindow(32);
    }
    // Overwrites the window and DC members, so a test that wants another depth first gives back
    // the old ones. The class is registered again each time, which relies on the reset just below.
    void OpenWindow(int screenBits) {
        HeadlessReset();
        HeadlessSetScreen(64, 48, screenBits);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = PlainProc;
        windowClass.lpszClassName = "S";
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, "S", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
        dc = GetDC(window);
    }
    void TearDown() override {
        // The surface goes first, while the window DC stored in its record is still valid.
        ReleaseSurface(&surface);
        ReleaseDC(window, dc);
        DestroyWindow(window);
        UnregisterClassA("S", nullptr);
        HeadlessLiveObjects live = HeadlessLive();
        EXPECT_EQ(live.windows + live.dcs + live.palettes + live.bitmaps + live.classes, 0);
        EXPECT_EQ(VirtualKernelLiveBlocks(), 0u);
        EXPECT_TRUE(HeadlessTakeFaults().empty()) << HeadlessDump();
    }
    void Fill(const Surface& s) {
        // Here x counts bytes, not pixels, and row padding stays untouched. Byte 0 of row 1
        // becomes 0x11 + 1 = 0x12. At the sizes used here no value reaches 256, so none is 0 and
        // drawn pixels differ from the blank screen.
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width * s.bytesPerPixel; ++x) s.bits[y * s.stride + x] = BYTE(0x11 * y + 7 * x + 1);
    }
    // The screen pixel at (x, y) holds the surface pixel (sx, sy), byte for byte.
    void ExpectOnScreen(const Surface& s, int sx, int sy, int x, int y) {
        DWORD expected = 0;
        // Joins at most three bytes, the lowest address least significant, and leaves out the
        // fourth. With 4 bytes per pixel, Fill gives pixel (0, 0) the bytes 01 08 0F 16, so
        // 0x0F0801 is expected.
        for (int i = std::min(s.bytesPerPixel, 3) - 1; i >= 0; --i)
            expected = (expected << 8) | s.bits[sy * s.stride + sx * s.bytesPerPixel + i];
        // A 16-bit DIB pixel has five bits per channel, so the top bit carries no colour.
        if (s.bytesPerPixel == 2) expected &= 0x7FFF;
        EXPECT_EQ(HeadlessScreenPixel(x, y), expected) << "surface pixel " << sx << ", " << sy;
    }
};

TEST_F(SurfaceTest, BadSizesAndDepthsGiveAnEmptyRecord) {
    struct Case {
        int bytesPerPixel, width, height;
    };
    // Each case breaks one rule: sizes start at 1, and depths run from 1 to 4 bytes.
    const Case cases[] = {{4, 0, 1}, {4, -1, 1}, {4, 1, 0},        {4, 1, -3},
                          {0, 1, 1}, {5, 1, 1},  {1, 65536, 65536}};  // 2^32 bytes would wrap a 32-bit size to 0
    for (const Case& c : cases) {
        std::memset(&surface, 0xCD, sizeof surface);  // creation clears what was there
        EXPECT_EQ(CreateSurface(&surface, SURFACE_OWN_BUFFER | SURFACE_DIB_PRESENT, nullptr, 0, c.bytesPerPixel,
                                c.width, c.height, 0, 0, dc),
                  0);
        EXPECT_TRUE(IsEmpty(surface)) << c.bytesPerPixel << " " << c.width << " " << c.height;
    }
    // The log spans the whole loop, so each refusal comes before any memory is asked for.
    EXPECT_EQ(Allocations().size(), 0u);
}

TEST_F(SurfaceTest, OwnBufferPresentedAsADibHasPaddedRowsAndATopDownHeader) {
    // Request 10 is the own-buffer bit 2 plus the DIB-present bit 8; success adds the ready bit 1,
    // giving 11.
    ASSERT_EQ(CreateSurface(&surface, 10, nullptr, 0, 3, 5, 2, 7, 9, dc), -1);
    EXPECT_EQ(surface.flags, 11u);
    // A row takes 5 * 3 = 15 bytes, rounded up to 16. The size field counts unpadded bytes, 15 * 2
    // = 30, while the block holds 16 * 2 = 32.
    EXPECT_EQ(surface.stride, 16);
    EXPECT_EQ(surface.size, 30);
    EXPECT_EQ(surface.originX, 7);
    EXPECT_EQ(surface.dc, dc);
    std::vector<VirtualKernelCall> blocks = Allocations();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].bytes, 32u);  // the pixels, not cleared
    EXPECT_EQ(blocks[0].flags, GMEM_FIXED);
    EXPECT_EQ(blocks[1].bytes, 40u);  // the header, zero-filled
    EXPECT_EQ(blocks[1].flags, GMEM_ZEROINIT);
    const BITMAPINFOHEADER& header = surface.bitmapInfo->bmiHeader;
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 5);
    // A negative height marks the rows as stored top down, so the first row in memory is the top
    // of the picture.
    EXPECT_EQ(header.biHeight, -2);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression + header.biSizeImage + header.biClrUsed + header.biClrImportant, 0u);

    // Creation overwrites the record without freeing what it names, so the old blocks must go
    // first or TearDown would find them still live.
    ReleaseSurface(&surface);
    EXPECT_EQ(CreateSurface(&surface, 10, nullptr, 0, 4, 5, 2, 0, 0, dc), -1);
    EXPECT_EQ(surface.stride, 20);  // already a multiple of 4
}

TEST_F(SurfaceTest, GreySurfacesCarryAGreyColourTable) {
    ASSERT_EQ(CreateSurface(&surface, 10, nullptr, 0, 1, 5, 2, 0, 0, dc), -1);
    EXPECT_EQ(surface.stride, 8);
    // The 40-byte header is followed by 256 colours of 4 bytes: 40 + 1024 = 1064.
    EXPECT_EQ(Allocations()[1].bytes, 1064u);
    EXPECT_EQ(surface.bitmapInfo->bmiHeader.biBitCount, 8);
    const auto* colours = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(surface.bitmapInfo) + 40);
    for (int i : {0, 1, 128, 255}) {
        EXPECT_EQ(colours[i].rgbBlue, i);
        EXPECT_EQ(colours[i].rgbGreen, i);
        EXPECT_EQ(colours[i].rgbRed, i);
        EXPECT_EQ(colours[i].rgbReserved, 0);
    }
}

TEST_F(SurfaceTest, PresentedFramesLandAtTheOriginInTheScreensBytes) {
    struct Case {
        int screenBits, bytesPerPixel;
    };
    for (const Case& c : {Case{32, 4}, Case{32, 3}, Case{24, 3}, Case{16, 2}, Case{8, 1}}) {
        SCOPED_TRACE(c.screenBits);
        // On the first pass the record is still empty and this does nothing; later it must precede
        // the reopening, which resets the desktop.
        ReleaseSurface(&surface);
        ReleaseDC(window, dc);
        DestroyWindow(window);
        OpenWindow(c.screenBits);
        ASSERT_EQ(CreateSurface(&surface, 10, nullptr, 0, c.bytesPerPixel, 5, 3, 2, 1, dc), -1);
        Fill(surface);
        PresentSurface(&surface);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) ExpectOnScreen(surface, x, y, 2 + x, 1 + y);
        // The surface covers columns 2 to 6, so column 7 is the first one past its right edge.
        EXPECT_EQ(HeadlessScreenPixel(7, 1), 0u);  // nothing beyond the surface
        const HeadlessCall drawn = HeadlessCallsOf(HEADLESS_SET_DI_BITS_TO_DEVICE).back();
        EXPECT_EQ(drawn.dc, dc);
        EXPECT_EQ(drawn.pointer, surface.bits);
        EXPECT_EQ(drawn.scanLines, 3u);
    }
}

TEST_F(SurfaceTest, OwnBufferAloneIsPackedAndNeverDrawn) {
    ASSERT_EQ(CreateSurface(&surface, SURFACE_OWN_BUFFER, nullptr, 0, 3, 5, 2, 0, 0, dc), -1);
    EXPECT_EQ(surface.flags, 3u);
    // Without the DIB-present bit rows are not padded, 5 * 3 = 15, and no header is made to draw
    // with.
    EXPECT_EQ(surface.stride, 15);
    EXPECT_EQ(surface.bitmapInfo, nullptr);
    ASSERT_EQ(Allocations().size(), 1u);
    EXPECT_EQ(Allocations()[0].bytes, 30u);
    PresentSurface(&surface);
    EXPECT_EQ(Drawings(), 0u);
}

TEST_F(SurfaceTest, CallerBuffersKeepTheCallersStrideAndAreNeverFreed) {
    // A null buffer is refused even though the stride of 64 would hold a row of 20 bytes.
    EXPECT_EQ(CreateSurface(&surface, SURFACE_CALLER_BUFFER, nullptr, 64, 4, 5, 2, 0, 0, dc), 0);
    EXPECT_TRUE(IsEmpty(surface));

    std::vector<BYTE> pixels(100, 0x5A);
    ASSERT_EQ(CreateSurface(&surface, SURFACE_CALLER_BUFFER | SURFACE_DIB_PRESENT, pixels.data(), 7, 4, 5, 2, 0, 0, dc),
              -1);
    EXPECT_EQ(surface.bits, pixels.data());
    // 7 is neither the row's 20 bytes nor a multiple of 4, so it can only be the value passed in.
    EXPECT_EQ(surface.stride, 7);
    EXPECT_EQ(surface.flags, 0x0Du);
    EXPECT_EQ(surface.bitmapInfo, nullptr);  // so the surface is never drawn
    PresentSurface(&surface);
    EXPECT_EQ(Drawings(), 0u);
    ReleaseSurface(&surface);
    EXPECT_TRUE(IsEmpty(surface));
    // The count is taken after the release, which emptied the record but left the pixels to the
    // vector that owns them.
    EXPECT_EQ(VirtualKernelCallCount(KERNEL_GLOBAL_FREE), 0u);
    EXPECT_EQ(VirtualKernelCallCount(KERNEL_GLOBAL_ALLOC), 0u);
}

TEST_F(SurfaceTest, DibSectionsArePresentedFromTheirMemoryDc) {
    ASSERT_EQ(CreateSurface(&surface, SURFACE_DIB_SECTION | SURFACE_DEVICE_BITMAP, nullptr, 0, 4, 3, 2, 10, 20, dc),
              -1);
    EXPECT_EQ(surface.flags, 0x21u);  // a DIB section never keeps the device-bitmap bit
    EXPECT_EQ(surface.stride, 12);
    EXPECT_NE(surface.memoryDc, nullptr);
    const HeadlessCall section = HeadlessCallsOf(HEADLESS_CREATE_DIB_SECTION)[0];
    EXPECT_EQ(section.dc, surface.memoryDc);
    EXPECT_EQ(section.pointer, surface.bitmapInfo);
    Fill(surface);
    PresentSurface(&surface);
    const HeadlessCall blit = HeadlessCallsOf(HEADLESS_BIT_BLT)[0];
    EXPECT_EQ(blit.sourceDc, surface.memoryDc);
    EXPECT_EQ(blit.flags, SRCCOPY);
    ExpectOnScreen(surface, 0, 0, 10, 20);
    ExpectOnScreen(surface, 2, 1, 12, 21);

    ReleaseSurface(&surface);
    // The log also holds the creation, whose select comes first. Release then selects the previous
    // bitmap back, because GDI does not delete a bitmap while it is selected into a DC, and
    // deletes the bitmap before the DC.
    std::vector<HeadlessCallKind> order;
    for (const HeadlessCall& call : HeadlessCalls())
        if (call.kind == HEADLESS_SELECT_OBJECT || call.kind == HEADLESS_DELETE_OBJECT ||
            call.kind == HEADLESS_DELETE_DC)
            order.push_back(call.kind);
    EXPECT_EQ(order, (std::vector<HeadlessCallKind>{HEADLESS_SELECT_OBJECT, HEADLESS_SELECT_OBJECT,
                                                    HEADLESS_DELETE_OBJECT, HEADLESS_DELETE_DC}));
}

TEST_F(SurfaceTest, AFailingBlitEndsThatPresentation) {
    ASSERT_EQ(CreateSurface(&surface, SURFACE_DIB_SECTION | SURFACE_DIB_PRESENT, nullptr, 0, 4, 3, 2, 0, 0, dc), -1);
    // With both bits set, one presentation draws twice: the blit from the memory DC, then the DIB
    // from memory.
    PresentSurface(&surface);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_SET_DI_BITS_TO_DEVICE), 1u);  // after the blit
    HeadlessFail(HEADLESS_FAIL_BIT_BLT);
    PresentSurface(&surface);
    // The failed blit is logged too, hence 2, while the second drawing is skipped and its count
    // stays at 1.
    EXPECT_EQ(HeadlessCallCount(HEADLESS_BIT_BLT), 2u);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_SET_DI_BITS_TO_DEVICE), 1u);
}

TEST_F(SurfaceTest, DeviceBitmapsTakeTheirLayoutFromTheBitmapsDescription) {
    ReleaseDC(window, dc);
    DestroyWindow(window);
    // A device bitmap takes the screen's depth, so 24 bits are needed to match the 3 bytes per
    // pixel requested.
    OpenWindow(24);
    // Must follow OpenWindow, which resets the desktop.
    HeadlessDescribeBitmapBits(true);
    ASSERT_EQ(CreateSurface(&surface, SURFACE_DEVICE_BITMAP, nullptr, 0, 3, 6, 2, 4, 5, dc), -1);
    EXPECT_EQ(surface.flags, 0x81u);
    // 6 * 3 = 18 is already even; rounding to 32-bit words would give 20.
    EXPECT_EQ(surface.stride, 18);  // rows of whole 16-bit words, not of 32-bit ones
    EXPECT_EQ(surface.originX, 4);
    EXPECT_EQ(surface.bitmapInfo, nullptr);
    Fill(surface);
    PresentSurface(&surface);
    ExpectOnScreen(surface, 5, 1, 9, 6);
}

TEST_F(SurfaceTest, ADeviceBitmapWithoutAPixelAddressFailsAndGivesAllBack) {
    // Here the depths match and the bitmap is made, so the missing address is a plain failure with
    // no fallback to a DIB section.
    EXPECT_EQ(CreateSurface(&surface, SURFACE_DEVICE_BITMAP, nullptr, 0, 4, 6, 2, 0, 0, dc), 0);
    EXPECT_TRUE(IsEmpty(surface));
    EXPECT_EQ(HeadlessCallCount(HEADLESS_DELETE_OBJECT), 1u);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_DELETE_DC), 1u);
}

TEST_F(SurfaceTest, DeviceBitmapFallsBackToADibSectionAtTheOrigin) {
    // The screen has 32 bits, the request 3 bytes per pixel; then a bitmap that cannot be made.
    for (unsigned failure : {0u, unsigned{HEADLESS_FAIL_COMPATIBLE_BITMAP}}) {
        ReleaseSurface(&surface);
        HeadlessFail(failure);
        // The second pass asks for the screen's own depth, so that the injected failure, not a
        // mismatch, causes the fallback.
        int bytesPerPixel = failure == 0 ? 3 : 4;
        ASSERT_EQ(CreateSurface(&surface, SURFACE_DEVICE_BITMAP | SURFACE_DIB_PRESENT, nullptr, 0, bytesPerPixel, 5, 2,
                                8, 9, dc),
                  -1);
        // The fallback also drops the DIB-present bit that was requested.
        EXPECT_EQ(surface.flags, SURFACE_DIB_SECTION | SURFACE_READY);
        EXPECT_EQ(surface.originX, 0);
        EXPECT_EQ(surface.originY, 0);
        EXPECT_EQ(surface.stride, failure == 0 ? 16 : 20);
    }
    EXPECT_EQ(HeadlessCallCount(HEADLESS_DELETE_DC), 2u);  // the failed bitmap's memory DC, and the first release
}

TEST_F(SurfaceTest, DibSectionFallsBackToAnOwnBufferAtTheOrigin) {
    HeadlessFail(HEADLESS_FAIL_DIB_SECTION);
    // The failure stays set for both passes. The device-bitmap request falls twice: its 3 bytes do
    // not match the 32-bit screen, then the section fails.
    for (std::uint32_t request : {SURFACE_DIB_SECTION, SURFACE_DEVICE_BITMAP}) {
        ReleaseSurface(&surface);
        ASSERT_EQ(CreateSurface(&surface, request, nullptr, 0, 3, 5, 2, 8, 9, dc), -1);
        // 11 includes the DIB-present bit, which neither request had; the fallback adds it so that
        // the buffer can be drawn.
        EXPECT_EQ(surface.flags, 11u);
        EXPECT_EQ(surface.originX, 0);
        EXPECT_EQ(surface.originY, 0);
        EXPECT_EQ(surface.memoryDc, nullptr);
        ASSERT_NE(surface.bitmapInfo, nullptr);
        EXPECT_EQ(surface.bitmapInfo->bmiHeader.biBitCount, 24);
    }
    EXPECT_EQ(VirtualKernelLiveBlocks(), 2u);  // one pixel buffer and one header
}

TEST_F(SurfaceTest, BlocksThatCannotBeHadLeaveNothingBehind) {
    struct Case {
        std::uint32_t flags;
        // The size singles out one block: 16 * 2 = 32 is the pixels, 40 the header. When the own
        // buffer's header fails, the pixels are already held and must be freed.
        SIZE_T failingBlock;
    };
    // The pixel buffer; the own buffer's header; the DIB section's header.
    for (const Case& c : {Case{10, 32}, Case{10, 40}, Case{SURFACE_DIB_SECTION, 40}}) {
        VirtualKernelReset();
        VirtualKernelFailAllocationsOfSize(c.failingBlock);
        EXPECT_EQ(CreateSurface(&surface, c.flags, nullptr, 0, 3, 5, 2, 0, 0, dc), 0);
        EXPECT_TRUE(IsEmpty(surface));
        EXPECT_EQ(VirtualKernelLiveBlocks(), 0u);
        EXPECT_EQ(HeadlessLive().bitmaps, 0);
    }
}

TEST_F(SurfaceTest, ARequestWithoutAKindAcquiresNothing) {
    // 0x50 is 0x40 plus 0x10, neither of which names a kind of surface.
    EXPECT_EQ(CreateSurface(&surface, SURFACE_DIB_PRESENT | 0x50, nullptr, 0, 4, 5, 2, 1, 1, dc), 0);
    EXPECT_EQ(surface.bits, nullptr);
    // Unlike other failures, this one leaves the record filled in, though without the ready bit;
    // only the release empties it.
    EXPECT_EQ(surface.flags, 0x58u);  // what step 3 stored stays
    EXPECT_EQ(surface.width, 5);
    PresentSurface(&surface);
    ReleaseSurface(&surface);
    EXPECT_TRUE(IsEmpty(surface));
    EXPECT_EQ(Drawings() + Allocations().size() + HeadlessCallCount(HEADLESS_CREATE_COMPATIBLE_DC), 0u);
}

TEST_F(SurfaceTest, EmptyRecordsPresentAndReleaseToNothing) {
    surface = Surface{};
    // Opening the window has already logged calls, so the log is compared with its present length
    // instead of 0.
    std::size_t before = HeadlessCalls().size();
    PresentSurface(&surface);
    ReleaseSurface(&surface);
    EXPECT_TRUE(IsEmpty(surface));
    EXPECT_EQ(HeadlessCalls().size(), before);
    EXPECT_EQ(VirtualKernelCalls().size(), 0u);
}

}  // namespace
