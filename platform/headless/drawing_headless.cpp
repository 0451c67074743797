// drawing_headless.cpp — the headless desktop's drawing: device contexts, palettes, bitmaps,
// blits, and the screen's pixels as tests read them (headless.h says how each call behaves).
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/core/window_core.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_desktop.h"
#include "platform/platform.h"

namespace platform {

using namespace headless;

namespace {

// ---- Pixels ------------------------------------------------------------------------------------

// Rows of pixels of any depth, row 0 at `top`, the next `rowStep` bytes on (negative bottom-up).
struct Canvas {
    // Borrowed, like `colours`: it points into the framebuffer, a bitmap's pixels or the caller's
    // own image, so a canvas is good only until that storage is freed or resized.
    BYTE* top = nullptr;
    std::ptrdiff_t rowStep = 0;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    // Read for one-byte pixels alone; deeper pixels carry their colour themselves.
    const RGBQUAD* colours = nullptr;
    int colourCount = 0;
};

// A canvas seen through a device context: where the context's (0, 0) lies on it and what part of
// it the context may touch.
struct Device {
    Canvas canvas;
    // The origin is added to a context's coordinates to give canvas coordinates. The clip edges
    // are already in canvas coordinates, with right and bottom exclusive.
    int originX = 0;
    int originY = 0;
    int clipLeft = 0;
    int clipTop = 0;
    int clipRight = 0;
    int clipBottom = 0;
};

// Widens five bits to eight by repeating the top three bits at the bottom, so that 0 stays 0 and
// 31 becomes 255; 16 gives 128 + 4 = 132. The mask drops higher bits, so a caller can pass a pixel
// merely shifted into place.
BYTE Expand5(unsigned value) { return BYTE(((value & 31) << 3) | ((value & 31) >> 2)); }

// Does not check x and y: Transfer asks Inside first, and HeadlessScreenColour makes its own
// bounds test. A new caller must do the same.
Colour ReadPixel(const Canvas& canvas, int x, int y) {
    const BYTE* pixel = canvas.top + y * canvas.rowStep + std::ptrdiff_t{x} * BytesOf(canvas.bitsPerPixel);
    switch (BytesOf(canvas.bitsPerPixel)) {
        case 1:
            // An index past the end of a short table reads as black instead of reaching beyond the
            // table.
            if (*pixel < canvas.colourCount) {
                const RGBQUAD& entry = canvas.colours[*pixel];
                return Colour{entry.rgbRed, entry.rgbGreen, entry.rgbBlue};
            }
            return Colour{0, 0, 0};
        case 2: {
            // Low byte first, five bits per colour with red on top: the bytes 00 7C make 0x7C00,
            // whose red is 31 and so reads as 255, with green and blue 0. The highest bit is
            // ignored.
            unsigned value = pixel[0] | (pixel[1] << 8);
            return Colour{Expand5(value >> 10), Expand5(value >> 5), Expand5(value)};
        }
        default: return Colour{pixel[2], pixel[1], pixel[0]};
    }
}

// Compares squared distances in red, green and blue. The strict comparison lets the lowest index
// win a tie, and an empty table gives 0. The result is a byte, so the table must not hold more
// than 256 colours.
BYTE NearestEntry(const Canvas& canvas, Colour colour) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < canvas.colourCount; ++i) {
        long red = long{canvas.colours[i].rgbRed} - colour.red;
        long green = long{canvas.colours[i].rgbGreen} - colour.green;
        long blue = long{canvas.colours[i].rgbBlue} - colour.blue;
        long distance = red * red + green * green + blue * blue;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return BYTE(best);
}

// Writes colours into a canvas; one-byte pixels take the nearest colour of its table, found once
// per colour and call.
struct PixelWriter {
    // A reference, so the canvas must outlive the writer. Its colour table must not change
    // meanwhile either, or the remembered matches would be stale.
    const Canvas& canvas;
    std::unordered_map<DWORD, BYTE> nearest;

    // Like ReadPixel, trusts the caller to have checked that x and y lie on the canvas.
    void Put(int x, int y, Colour colour) {
        BYTE* pixel = canvas.top + y * canvas.rowStep + std::ptrdiff_t{x} * BytesOf(canvas.bitsPerPixel);
        switch (BytesOf(canvas.bitsPerPixel)) {
            case 1: {
                DWORD key = (DWORD{colour.red} << 16) | (DWORD{colour.green} << 8) | colour.blue;
                auto found = nearest.find(key);
                // NearestEntry walks the whole table, so its answer is kept by colour: an area of
                // one colour costs one walk, however many pixels it has.
                if (found == nearest.end()) found = nearest.emplace(key, NearestEntry(canvas, colour)).first;
                pixel[0] = found->second;
                break;
            }
            case 2: {
                // The low three bits of each part are lost: a red of 200 is stored as 25 and reads
                // back through Expand5 as 206. Tests comparing colours on such a screen must allow
                // for this.
                unsigned value = ((colour.red >> 3) << 10) | ((colour.green >> 3) << 5) | (colour.blue >> 3);
                pixel[0] = BYTE(value);
                pixel[1] = BYTE(value >> 8);
                break;
            }
            case 3:
                pixel[0] = colour.blue;
                pixel[1] = colour.green;
                pixel[2] = colour.red;
                break;
            default:
                pixel[0] = colour.blue;
                pixel[1] = colour.green;
                pixel[2] = colour.red;
                // The spare byte is cleared, so HeadlessScreenPixel gives 0x00RRGGBB for a pixel
                // drawn here at four bytes.
                pixel[3] = 0;
                break;
        }
    }
};

// Built afresh for each use, so it follows the desktop's current size, depth and palette. Do not
// keep one across a change of the framebuffer.
Canvas ScreenCanvas() {
    Desktop& desktop = TheDesktop();
    Canvas canvas;
    canvas.top = desktop.framebuffer.data();
    canvas.width = int(desktop.screen.width);
    canvas.height = int(desktop.screen.height);
    canvas.bitsPerPixel = int(desktop.screen.bitsPerPixel);
    // Screen rows follow one another without padding: 101 pixels of three bytes take 303 bytes,
    // not 304.
    canvas.rowStep = std::ptrdiff_t{canvas.width} * BytesOf(canvas.bitsPerPixel);
    canvas.colours = desktop.screenPalette.data();
    canvas.colourCount = int(desktop.screenPalette.size());
    return canvas;
}

Canvas BitmapCanvas(Bitmap& bitmap) {
    Canvas canvas;
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.bitsPerPixel = bitmap.bitsPerPixel;
    // In a bottom-up bitmap the top row is stored last. With 3 rows and a stride of 8, `top` is at
    // byte 16 and the step is -8, so row 2 falls on byte 0. Widening before the multiplication
    // keeps the offset from overflowing an int.
    canvas.top = bitmap.pixels.data() + (bitmap.topDown ? 0 : std::ptrdiff_t{bitmap.height - 1} * bitmap.stride);
    canvas.rowStep = bitmap.topDown ? bitmap.stride : -std::ptrdiff_t{bitmap.stride};
    canvas.colours = bitmap.colours.data();
    canvas.colourCount = int(bitmap.colours.size());
    return canvas;
}

Device WholeCanvas(const Canvas& canvas) {
    Device device;
    device.canvas = canvas;
    device.clipRight = canvas.width;
    device.clipBottom = canvas.height;
    return device;
}

// What a device context draws on; false when it draws nowhere (a memory context holding only its
// stock bitmap, the context of a window that is hidden or gone).
bool DeviceOf(const Dc& dc, Device* device) {
    // A memory context draws on the bitmap selected into it, looked up by handle at the time of
    // drawing.
    if (dc.memory) {
        Bitmap* bitmap = LiveBitmap(dc.bitmap);
        if (bitmap == nullptr) return false;
        *device = WholeCanvas(BitmapCanvas(*bitmap));
        return true;
    }
    *device = WholeCanvas(ScreenCanvas());
    if (dc.window == 0) return true;
    // The window is looked up at each drawing call, not when GetDC made the context, so a context
    // kept while its window moves or is hidden follows the window's present state.
    Window* window = LiveWindow(dc.window);
    if (window == nullptr || !window->visible) return false;
    core::Area client = ClientArea(*window);
    device->originX = client.x;
    device->originY = client.y;
    // The clip is cut to the screen but the origin is not. A client area 100 wide at x = -20 keeps
    // its origin at -20 and gets the clip 0 to 80, so the context's pixel 20 lands in screen
    // column 0.
    device->clipLeft = std::max(client.x, 0);
    device->clipTop = std::max(client.y, 0);
    device->clipRight = std::min(client.x + client.width, device->canvas.width);
    device->clipBottom = std::min(client.y + client.height, device->canvas.height);
    return true;
}

// Takes canvas coordinates. For an area wholly off the screen the right edge is not beyond the
// left one, or the bottom not below the top, so no point passes.
bool Inside(const Device& device, int x, int y) {
    return x >= device.clipLeft && x < device.clipRight && y >= device.clipTop && y < device.clipBottom;
}

// Copies `blit` from `from` to `to`, both in the coordinates of their device contexts, converting
// each pixel; what lies outside either is left.
void Transfer(const Device& to, const Device& from, const core::Blit& blit) {
    if (blit.width <= 0 || blit.height <= 0) return;
    struct Move {
        int x, y;
        Colour colour;
    };
    // Within one canvas everything is read before anything is written, as the areas may overlap.
    bool sameCanvas = from.canvas.top == to.canvas.top;
    // Filled only when source and target are the same canvas. Moving an area down by one row
    // directly would overwrite row 1 before it was read for row 2, and the first row would be
    // smeared over the rest.
    std::vector<Move> moves;
    PixelWriter writer{to.canvas, {}};
    for (int row = 0; row < blit.height; ++row)
        for (int column = 0; column < blit.width; ++column) {
            int sourceX = from.originX + blit.sourceX + column, sourceY = from.originY + blit.sourceY + row;
            int targetX = to.originX + blit.x + column, targetY = to.originY + blit.y + row;
            // Testing pixel by pixel at both ends keeps the remaining pixels aligned when one side
            // is cut off; a skipped target pixel keeps its old value.
            if (!Inside(from, sourceX, sourceY) || !Inside(to, targetX, targetY)) continue;
            // Pixels travel as colours, not as stored values, so bitmaps with different depths or
            // tables can be mixed. An index can change on the way: if entries 3 and 7 hold the
            // same colour, 7 is written as 3.
            Colour colour = ReadPixel(from.canvas, sourceX, sourceY);
            if (sameCanvas)
                moves.push_back(Move{targetX, targetY, colour});
            else
                writer.Put(targetX, targetY, colour);
        }
    for (const Move& move : moves) writer.Put(move.x, move.y, move.colour);
}

}  // namespace

// ---- The screen, as tests read it ----------------------------------------------------------------

DWORD HeadlessScreenPixel(int x, int y) {
    Canvas screen = ScreenCanvas();
    // Outside the screen the answer is 0, which a test cannot tell from a pixel whose stored value
    // is 0.
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return 0;
    const BYTE* pixel = screen.top + y * screen.rowStep + std::ptrdiff_t{x} * BytesOf(screen.bitsPerPixel);
    DWORD value = 0;
    // Joins the stored bytes with the first as the lowest: 10 20 30 in memory gives 0x302010. On a
    // one-byte screen the result is the palette index, not a colour.
    for (int i = BytesOf(screen.bitsPerPixel) - 1; i >= 0; --i) value = (value << 8) | pixel[i];
    return value;
}

// Gives 0xRRGGBB at any depth, taking one-byte pixels through the current screen palette, so its
// answer can change after RealizePalette without any drawing.
DWORD HeadlessScreenColour(int x, int y) {
    Canvas screen = ScreenCanvas();
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return 0;
    Colour colour = ReadPixel(screen, x, y);
    return (DWORD{colour.red} << 16) | (DWORD{colour.green} << 8) | colour.blue;
}

PALETTEENTRY HeadlessScreenPaletteEntry(int index) {
    // The mask wraps the index into 0 to 255: 256 reads entry 0 and -1 reads entry 255.
    const RGBQUAD& entry = TheDesktop().screenPalette[index & 0xFF];
    return PALETTEENTRY{entry.rgbRed, entry.rgbGreen, entry.rgbBlue, 0};
}

// ---- Device contexts, palettes, bitmaps --------------------------------------------------------

HDC GetDC(HWND window) {
    // The call is logged before its arguments are checked, so refused calls are in the log too,
    // and every return goes through Done with the call's number. The other calls below keep the
    // same pattern.
    std::size_t call = Log(HEADLESS_GET_DC);
    At(call).window = window;
    // A null window is accepted and stands for the whole screen; DeviceOf recognises it by the
    // window id 0.
    if (window != nullptr && LiveWindow(Id(window)) == nullptr) {
        Fault("GetDC(%p): not a live window", static_cast<void*>(window));
        return Done(call, HDC{nullptr});
    }
    if (Failing(HEADLESS_FAIL_GET_DC)) return Done(call, HDC{nullptr});
    std::uintptr_t dc = NewHandle(DC_HANDLE);
    TheDesktop().dcs[dc] = Dc{Id(window), false, STOCK_BITMAP, STOCK_PALETTE};
    return Done(call, As<HDC>(dc));
}

int ReleaseDC(HWND window, HDC dc) {
    std::size_t call = Log(HEADLESS_RELEASE_DC);
    At(call).window = window;
    At(call).dc = dc;
    Dc* found = LiveDc(Id(dc));
    // A context must go back with the same window it was got for, and a memory context is refused
    // here because DeleteDC ends those.
    if (found == nullptr || found->memory || found->window != Id(window)) {
        Fault("ReleaseDC(%p, %p): not a device context that GetDC gave for that window", static_cast<void*>(window),
              static_cast<void*>(dc));
        return Done(call, 0);
    }
    TheDesktop().dcs.erase(Id(dc));
    return Done(call, 1);
}

int GetDeviceCaps(HDC dc, int index) {
    std::size_t call = Log(HEADLESS_GET_DEVICE_CAPS);
    At(call).dc = dc;
    At(call).index = index;
    if (LiveDc(Id(dc)) == nullptr) {
        Fault("GetDeviceCaps(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, 0);
    }
    // The colour depth is the one capability answered; any other index gives 0.
    return Done(call, index == BITSPIXEL ? int(TheDesktop().screen.bitsPerPixel) : 0);
}

HDC CreateCompatibleDC(HDC dc) {
    std::size_t call = Log(HEADLESS_CREATE_COMPATIBLE_DC);
    At(call).dc = dc;
    if (dc != nullptr && LiveDc(Id(dc)) == nullptr) {
        Fault("CreateCompatibleDC(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, HDC{nullptr});
    }
    if (Failing(HEADLESS_FAIL_COMPATIBLE_DC)) return Done(call, HDC{nullptr});
    std::uintptr_t memory = NewHandle(DC_HANDLE);
    // The new context holds the stock bitmap, so blits to or from it touch no pixels until
    // SelectObject gives it a real one.
    TheDesktop().dcs[memory] = Dc{0, true, STOCK_BITMAP, STOCK_PALETTE};
    return Done(call, As<HDC>(memory));
}

BOOL DeleteDC(HDC dc) {
    std::size_t call = Log(HEADLESS_DELETE_DC);
    At(call).dc = dc;
    Dc* found = LiveDc(Id(dc));
    if (found == nullptr || !found->memory) {
        Fault("DeleteDC(%p): not a live memory device context", static_cast<void*>(dc));
        return Done(call, FALSE);
    }
    // The bitmap must be let go before the context is erased. Otherwise it would stay marked as
    // selected into a context that is gone, and both DeleteObject and selection into another
    // context would refuse it.
    if (Bitmap* held = LiveBitmap(found->bitmap)) held->selectedInto = 0;
    TheDesktop().dcs.erase(Id(dc));
    return Done(call, TRUE);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    std::size_t call = Log(HEADLESS_CREATE_PALETTE);
    At(call).pointer = palette;
    if (palette == nullptr) return Done(call, HPALETTE{nullptr});
    int entries = palette->palNumEntries;
    // Four bytes of version and count, then four per entry: a palette of 256 colours takes 1028
    // bytes.
    Copy(call, palette, 4 + 4 * std::size_t(entries));
    if (palette->palVersion != 0x300 || entries < 1 || entries > 256 || Failing(HEADLESS_FAIL_CREATE_PALETTE))
        return Done(call, HPALETTE{nullptr});
    std::uintptr_t made = NewHandle(PALETTE_HANDLE);
    TheDesktop().palettes[made].assign(palette->palPalEntry, palette->palPalEntry + entries);
    return Done(call, As<HPALETTE>(made));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    std::size_t call = Log(HEADLESS_SELECT_PALETTE);
    At(call).dc = dc;
    At(call).object = palette;
    At(call).flags = DWORD(forceBackground);
    Dc* found = LiveDc(Id(dc));
    // The stock palette has no entry in the desktop's palettes, so it is recognised by its handle
    // alone.
    bool known = Id(palette) == STOCK_PALETTE || TheDesktop().palettes.count(Id(palette)) != 0;
    if (found == nullptr || !known) {
        Fault("SelectPalette(%p, %p): not a live device context and palette", static_cast<void*>(dc),
              static_cast<void*>(palette));
        return Done(call, HPALETTE{nullptr});
    }
    std::uintptr_t previous = found->palette;
    // Selecting changes no screen colours; that waits for RealizePalette. The palette itself is
    // not marked as in use, which is why DeleteObject has to search the contexts for it.
    found->palette = Id(palette);
    return Done(call, As<HPALETTE>(previous));
}

UINT RealizePalette(HDC dc) {
    std::size_t call = Log(HEADLESS_REALIZE_PALETTE);
    At(call).dc = dc;
    Dc* found = LiveDc(Id(dc));
    if (found == nullptr) {
        Fault("RealizePalette(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, UINT{0});
    }
    auto palette = TheDesktop().palettes.find(found->palette);
    // Nothing is realized for the stock palette, for a memory context or on a screen whose pixels
    // are not one byte; the count returned is then 0.
    if (palette == TheDesktop().palettes.end() || found->memory || BytesOf(int(TheDesktop().screen.bitsPerPixel)) != 1)
        return Done(call, UINT{0});
    // Entry i goes to screen slot i, and slots beyond the palette's size keep their colours. The
    // framebuffer is untouched: pixels already drawn take on the new colours through their
    // indices.
    for (std::size_t i = 0; i < palette->second.size(); ++i) {
        const PALETTEENTRY& entry = palette->second[i];
        TheDesktop().screenPalette[i] = RGBQUAD{entry.peBlue, entry.peGreen, entry.peRed, 0};
    }
    return Done(call, UINT(palette->second.size()));
}

namespace {

void CopyInfo(std::size_t call, const BITMAPINFO* info) {
    if (info == nullptr) return;
    // A size field smaller than the plain header is raised to it, so a header claiming 12 bytes is
    // still logged with its full 40, followed by four bytes for each table colour.
    DWORD headerSize =
        info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ? sizeof(BITMAPINFOHEADER) : info->bmiHeader.biSize;
    Copy(call, info, headerSize + 4 * std::size_t(core::DibColourCount(info->bmiHeader)));
}

}  // namespace

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    std::size_t call = Log(HEADLESS_CREATE_DIB_SECTION);
    At(call).dc = dc;
    At(call).index = int(usage);
    At(call).pointer = info;
    At(call).flags = offset;
    CopyInfo(call, info);
    // Cleared before the checks, so that the caller finds null there after any refusal.
    if (bits != nullptr) *bits = nullptr;
    if (dc != nullptr && LiveDc(Id(dc)) == nullptr) {
        Fault("CreateDIBSection(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, HBITMAP{nullptr});
    }
    if (section != nullptr) Fault("CreateDIBSection: file-mapping sections are not kept here");
    // UsableDib has to come before the header is read below.
    if (!core::UsableDib(info, usage) || bits == nullptr || section != nullptr || Failing(HEADLESS_FAIL_DIB_SECTION))
        return Done(call, HBITMAP{nullptr});
    const BITMAPINFOHEADER& header = info->bmiHeader;
    int height = core::DibHeight(header);
    std::int64_t stride = core::DibStride(header.biWidth, header.biBitCount);
    // Multiplied in 64 bits: 65536 by 65536 pixels of four bytes would overflow an int and could
    // slip under the limit.
    if (stride * height > std::int64_t(LARGEST_BITMAP)) return Done(call, HBITMAP{nullptr});
    std::uintptr_t made = NewHandle(BITMAP_HANDLE);
    Bitmap& bitmap = TheDesktop().bitmaps[made];
    bitmap = Bitmap{header.biWidth, height, header.biBitCount, int(stride), core::DibTopDown(header), true, {}, {}, 0};
    // The address of this buffer is handed to the caller, who draws straight into it, so `pixels`
    // must not be resized for as long as the bitmap lives.
    bitmap.pixels.assign(std::size_t(stride * height), 0);
    const RGBQUAD* colours = core::DibColours(info);
    bitmap.colours.assign(colours, colours + core::DibColourCount(header));
    *bits = bitmap.pixels.data();
    return Done(call, As<HBITMAP>(made));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    std::size_t call = Log(HEADLESS_CREATE_COMPATIBLE_BITMAP);
    At(call).dc = dc;
    At(call).width = width;
    At(call).height = height;
    if (LiveDc(Id(dc)) == nullptr) {
        Fault("CreateCompatibleBitmap(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, HBITMAP{nullptr});
    }
    int bitsPerPixel = 8 * BytesOf(int(TheDesktop().screen.bitsPerPixel));
    std::int64_t stride = core::DeviceStride(width, bitsPerPixel);
    // The sides are tested first, so the stride worked out above counts only when both are
    // positive.
    if (width <= 0 || height <= 0 || stride * height > std::int64_t(LARGEST_BITMAP) ||
        Failing(HEADLESS_FAIL_COMPATIBLE_BITMAP))
        return Done(call, HBITMAP{nullptr});
    std::uintptr_t made = NewHandle(BITMAP_HANDLE);
    Bitmap& bitmap = TheDesktop().bitmaps[made];
    // The colour table is a copy of the screen's palette as it is now. A later RealizePalette does
    // not reach it, and blits between the two then match by nearest colour.
    bitmap = Bitmap{width, height, bitsPerPixel, int(stride), true, false, {}, TheDesktop().screenPalette, 0};
    bitmap.pixels.assign(std::size_t(stride * height), 0);
    return Done(call, As<HBITMAP>(made));
}

int GetObjectA(HGDIOBJ object, int size, void* description) {
    std::size_t call = Log(HEADLESS_GET_OBJECT);
    At(call).object = object;
    At(call).index = size;
    At(call).pointer = description;
    if (Bitmap* bitmap = LiveBitmap(Id(object))) {
        // A null description asks how much room is needed; a buffer too small for the whole
        // structure gets nothing written and 0 returned.
        if (description == nullptr) return Done(call, int(sizeof(BITMAP)));
        if (size < int(sizeof(BITMAP))) return Done(call, 0);
        BITMAP described{0,
                         bitmap->width,
                         bitmap->height,
                         bitmap->stride,
                         1,
                         WORD(bitmap->bitsPerPixel),
                         bitmap->dibSection || TheDesktop().describeBits ? bitmap->pixels.data() : nullptr};
        std::memcpy(description, &described, sizeof described);
        return Done(call, int(sizeof(BITMAP)));
    }
    auto palette = TheDesktop().palettes.find(Id(object));
    // For a palette the answer is its number of entries, in two bytes.
    if (palette != TheDesktop().palettes.end() && description != nullptr && size >= 2) {
        WORD entries = WORD(palette->second.size());
        std::memcpy(description, &entries, sizeof entries);
        return Done(call, 2);
    }
    Fault("GetObjectA(%p): not a live bitmap or palette", object);
    return Done(call, 0);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    std::size_t call = Log(HEADLESS_SELECT_OBJECT);
    At(call).dc = dc;
    At(call).object = object;
    Dc* found = LiveDc(Id(dc));
    Bitmap* bitmap = LiveBitmap(Id(object));
    if (found == nullptr || (bitmap == nullptr && Id(object) != STOCK_BITMAP)) {
        Fault("SelectObject(%p, %p): not a live device context and bitmap", static_cast<void*>(dc), object);
        return Done(call, HGDIOBJ{nullptr});
    }
    if (!found->memory) {
        Fault("SelectObject(%p, %p): a bitmap goes only into a memory device context", static_cast<void*>(dc), object);
        return Done(call, HGDIOBJ{nullptr});
    }
    // Refused without a Fault, unlike the misuses above. Selecting a bitmap again into the context
    // that already holds it passes.
    if (bitmap != nullptr && bitmap->selectedInto != 0 && bitmap->selectedInto != Id(dc))
        return Done(call, HGDIOBJ{nullptr});  // a bitmap is in one device context at a time
    std::uintptr_t previous = found->bitmap;
    // The old bitmap is released before the new one is marked. When both are the same bitmap, the
    // opposite order would leave it marked free while still selected.
    if (Bitmap* held = LiveBitmap(previous)) held->selectedInto = 0;
    found->bitmap = Id(object);
    if (bitmap != nullptr) bitmap->selectedInto = Id(dc);
    return Done(call, As<HGDIOBJ>(previous));
}

BOOL DeleteObject(HGDIOBJ object) {
    std::size_t call = Log(HEADLESS_DELETE_OBJECT);
    At(call).object = object;
    std::uintptr_t id = Id(object);
    // Deleting a stock object succeeds and changes nothing.
    if (id == STOCK_BITMAP || id == STOCK_PALETTE) return Done(call, TRUE);
    if (TheDesktop().palettes.count(id) != 0) {
        for (const auto& [handle, dc] : TheDesktop().dcs)
            if (dc.palette == id) {
                Fault("DeleteObject(%p): the palette is still selected into device context %#zx", object,
                      std::size_t(handle));
                return Done(call, FALSE);
            }
        TheDesktop().palettes.erase(id);
        return Done(call, TRUE);
    }
    if (Bitmap* bitmap = LiveBitmap(id)) {
        // One field is enough to check, as SelectObject lets a bitmap into one context at a time.
        if (bitmap->selectedInto != 0) {
            Fault("DeleteObject(%p): the bitmap is still selected into device context %#zx", object,
                  std::size_t(bitmap->selectedInto));
            return Done(call, FALSE);
        }
        // This frees the pixels too, so the address that CreateDIBSection gave out ends here.
        TheDesktop().bitmaps.erase(id);
        return Done(call, TRUE);
    }
    Fault("DeleteObject(%p): not a live palette or bitmap", object);
    return Done(call, FALSE);
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD operation) {
    std::size_t call = Log(HEADLESS_BIT_BLT);
    HeadlessCall& logged = At(call);
    logged.dc = destination;
    logged.x = x;
    logged.y = y;
    logged.width = width;
    logged.height = height;
    logged.sourceDc = source;
    logged.sourceX = sourceX;
    logged.sourceY = sourceY;
    logged.flags = operation;
    Dc* to = LiveDc(Id(destination));
    Dc* from = LiveDc(Id(source));
    if (to == nullptr || from == nullptr) {
        Fault("BitBlt(%p, ..., %p): not live device contexts", static_cast<void*>(destination),
              static_cast<void*>(source));
        return Done(call, FALSE);
    }
    if (operation != SRCCOPY) {
        Fault("BitBlt: only SRCCOPY is drawn here, not %#x", unsigned{operation});
        return Done(call, FALSE);
    }
    if (Failing(HEADLESS_FAIL_BIT_BLT)) return Done(call, FALSE);
    Device target, origin;
    // Where either context has nothing to draw on, no pixel changes but the call still returns
    // TRUE; a test must look at the screen to know whether anything was drawn.
    if (DeviceOf(*to, &target) && DeviceOf(*from, &origin))
        Transfer(target, origin, {x, y, width, height, sourceX, sourceY});
    return Done(call, TRUE);
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    std::size_t call = Log(HEADLESS_SET_DI_BITS_TO_DEVICE);
    HeadlessCall& logged = At(call);
    logged.dc = dc;
    logged.x = x;
    logged.y = y;
    logged.width = int(width);
    logged.height = int(height);
    logged.sourceX = sourceX;
    logged.sourceY = sourceY;
    logged.startScan = startScan;
    logged.scanLines = scanLines;
    logged.pointer = bits;
    logged.index = int(usage);
    CopyInfo(call, info);
    Dc* found = LiveDc(Id(dc));
    if (found == nullptr) {
        Fault("SetDIBitsToDevice(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, 0);
    }
    // An unusable image returns 0 without a Fault, while a dead context or a partial image reports
    // one.
    if (bits == nullptr || !core::UsableDib(info, usage)) return Done(call, 0);
    const BITMAPINFOHEADER& header = info->bmiHeader;
    int imageHeight = core::DibHeight(header);
    if (startScan != 0 || scanLines < UINT(imageHeight)) {
        Fault("SetDIBitsToDevice: only whole images are drawn here (first scan line 0, all %d lines)", imageHeight);
        return Done(call, 0);
    }
    Canvas image;
    image.width = header.biWidth;
    image.height = imageHeight;
    image.bitsPerPixel = header.biBitCount;
    std::ptrdiff_t stride = std::ptrdiff_t(core::DibStride(header.biWidth, header.biBitCount));
    BYTE* first = static_cast<BYTE*>(const_cast<void*>(bits));  // only read
    // The canvas lies directly over the caller's bits, without a copy, and is used within this
    // call alone. A negative height means the first row in memory is the top one.
    image.top = header.biHeight < 0 ? first : first + (imageHeight - 1) * stride;
    image.rowStep = header.biHeight < 0 ? stride : -stride;
    image.colours = core::DibColours(info);
    image.colourCount = core::DibColourCount(header);
    // The sides are the call's unsigned values read as ints: a side beyond what an int holds draws
    // nothing.
    core::Blit blit = {x, y, int(width), int(height), sourceX, sourceY};
    // Takes the blit by address, so it has to run before Transfer reads it.
    core::DibScanLines(header, startScan, scanLines, &blit);
    Device target;
    if (DeviceOf(*found, &target)) Transfer(target, WholeCanvas(image), blit);
    // The image's full line count is returned even when clipping or a hidden window kept pixels
    // from being drawn.
    return Done(call, imageHeight);
}

}  // namespace platform
