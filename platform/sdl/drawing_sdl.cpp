// drawing_sdl.cpp — the SDL window system's drawing: device contexts, palettes, bitmaps, blits.
//
// For: window_sdl.cpp's windows. Depends on: SDL2 (window surfaces and pixel conversion),
// window_core.h (bitmap checks and layout). Drawing goes to the window's shared images on X11
// (shared_images_x11.cpp), else to its SDL surface: a 32-bit picture is copied as it is, other
// depths are converted as their layout says, the rows shared out between threads
// (parallel_rows.cpp); what was drawn is shown again when the window is uncovered. Handles name
// slots of fixed tables. On an X screen of 8 bits with a colour map (palette_screen_x11.cpp) a
// window has no SDL surface: it keeps a picture of screen pixels, each colour drawn as the nearest
// of the screen palette, which takes the entries of every palette realised.
//
// Does not: make DIB sections on file mappings, palettes of more than 256 entries, or blits other
// than SRCCOPY from a memory DC to a window; keep a screen palette on other screens (every
// realised entry shows as it is); draw pictures of more than 8 bits on a palette screen.
//
// Memory device contexts, DIB sections and compatible bitmaps serve only the surface kinds that
// the viewer never opens: they stay, and the window tests use them.
#include <cstring>

#include "platform/core/window_core.h"
#include "platform/platform.h"
#include "platform/sdl/window_sdl.h"

namespace platform {

struct HPALETTE__ {
    bool used;
    int selections;  // device contexts holding it
    WORD count;
    PALETTEENTRY entries[256];
};

struct HBITMAP__ {
    bool used;
    int selections;
    LONG width;
    LONG height;
    LONG stride;
    WORD bitsPixel;
    bool topDown;   // the first row in memory is the top row
    Uint32 format;  // SDL's name of the pixel layout; 8 bits are indices into `colours`
    BYTE* pixels;
    RGBQUAD colours[256];
};

struct HDC__ {
    bool used;
    bool memory;
    HWND window;  // of a window DC: the window drawn on; null for the screen or a window gone
    HBITMAP bitmap;
    HPALETTE palette;
};

namespace {

using core::LiveSlot;
using core::NewSlot;

constexpr int MAX_DCS = 32;
constexpr int MAX_BITMAPS = 32;
constexpr int MAX_PALETTES = 16;

HDC__ dcs[MAX_DCS];
HBITMAP__ bitmaps[MAX_BITMAPS];
HPALETTE__ palettes[MAX_PALETTES];

// What a window shows on a palette screen, kept to be shown again when it is uncovered.
struct PixelPicture {
    HWND window;
    int width;
    int height;
    BYTE* pixels;  // rows `width` bytes apart
};
PixelPicture pixelPictures[8];

// What a memory DC holds before anything is selected into it, as on Windows: a 1 × 1 monochrome
// bitmap and the default palette. Selecting them back frees the program's objects for deletion.
HBITMAP__ stockBitmap = {true, 0, 1, 1, 2, 1, true, SDL_PIXELFORMAT_INDEX8, nullptr, {}};
HPALETTE__ stockPalette = {true, 0, 0, {}};

HBITMAP LiveBitmap(const void* handle) { return handle == &stockBitmap ? &stockBitmap : LiveSlot(bitmaps, handle); }
HPALETTE LivePalette(const void* handle) {
    return handle == &stockPalette ? &stockPalette : LiveSlot(palettes, handle);
}

// ---- Drawing ------------------------------------------------------------------------------------

// A picture to draw from: rows `stride` bytes apart, top row first or last.
struct Picture {
    const BYTE* bits;
    ptrdiff_t stride;
    int width;
    int height;
    bool topDown;
    Uint32 format;
    const RGBQUAD* colours;  // 8 bits a pixel: the colour of each index
    int colourCount;
};

Uint32 Xrgb(const RGBQUAD& colour) {
    return (static_cast<Uint32>(colour.rgbRed) << 16) | (static_cast<Uint32>(colour.rgbGreen) << 8) | colour.rgbBlue;
}

const BYTE* PictureRow(const Picture& picture, int row) {
    int stored = picture.topDown ? row : picture.height - 1 - row;
    return picture.bits + stored * picture.stride;
}

// The window's picture on a palette screen, of the window's size (a new one, black, when there
// was none or the size changed); null when memory is short.
PixelPicture* PixelPictureOf(HWND window) {
    int width = 0, height = 0;
    SDL_GetWindowSize(window->device->sdl, &width, &height);
    PixelPicture* free = nullptr;
    for (PixelPicture& picture : pixelPictures) {
        if (picture.window == window && picture.width == width && picture.height == height) return &picture;
        if (picture.window == window) {
            SDL_free(picture.pixels);
            picture = PixelPicture{};
        }
        if (!picture.window && !free) free = &picture;
    }
    if (!free) return nullptr;
    BYTE* pixels = static_cast<BYTE*>(SDL_malloc(static_cast<size_t>(width) * static_cast<size_t>(height)));
    if (!pixels) return nullptr;
    std::memset(pixels, sdl::NearestScreenPixel(0, 0, 0), static_cast<size_t>(width) * static_cast<size_t>(height));
    *free = {window, width, height, pixels};
    return free;
}

// Draw's work on a palette screen, the blit already cut to the picture and the window.
int DrawPixels(PixelPicture* target, const core::Blit& blit, const Picture& picture) {
    if (SDL_BYTESPERPIXEL(picture.format) != 1) return 0;
    BYTE lookup[256] = {};
    for (int i = 0; i < picture.colourCount; ++i)
        lookup[i] =
            sdl::NearestScreenPixel(picture.colours[i].rgbRed, picture.colours[i].rgbGreen, picture.colours[i].rgbBlue);
    for (int row = 0; row < blit.height; ++row) {
        const BYTE* in = PictureRow(picture, blit.sourceY + row) + blit.sourceX;
        BYTE* out = target->pixels + (blit.y + row) * target->width + blit.x;
        for (int i = 0; i < blit.width; ++i) out[i] = lookup[in[i]];
    }
    sdl::ShowPixels(target->window->device->sdl, target->pixels, target->width, blit.x, blit.y, blit.width,
                    blit.height);
    return blit.height;
}

// Rows of a picture converted into the window's picture: rows `first` to first + count − 1 of
// the rectangle drawn, each on its own, so that they can be shared out between threads.
struct Conversion {
    const Picture* picture;
    int sourceX;
    int sourceY;
    int width;
    Uint32 lookup[256];  // 8 bits a pixel: the colour of each index
    Uint32 targetFormat;
    int targetBytes;
    int pitch;
    BYTE* out;  // the rectangle's top-left pixel
};

void ConvertRows(void* context, int first, int count) {
    const Conversion& c = *static_cast<const Conversion*>(context);
    const Picture& picture = *c.picture;
    int bytes = SDL_BYTESPERPIXEL(picture.format);
    Uint32 chunk[256];
    for (int row = first; row < first + count; ++row) {
        const BYTE* in = PictureRow(picture, c.sourceY + row) + c.sourceX * bytes;
        BYTE* rowOut = c.out + static_cast<ptrdiff_t>(row) * c.pitch;
        if (bytes != 1) {  // a 32-bit picture on a 32-bit screen is a copy
            SDL_ConvertPixels(c.width, 1, picture.format, in, static_cast<int>(picture.stride), c.targetFormat, rowOut,
                              c.pitch);
            continue;
        }
        for (int done = 0; done < c.width; done += 256) {
            int length = SDL_min(256, c.width - done);
            for (int i = 0; i < length; ++i) chunk[i] = c.lookup[in[done + i]];
            SDL_ConvertPixels(length, 1, SDL_PIXELFORMAT_XRGB8888, chunk, length * 4, c.targetFormat,
                              rowOut + done * c.targetBytes, c.pitch);
        }
    }
}

// Copies `blit` of the picture, cut to the picture and the window: into the window's shared
// images where it has them (shared_images_x11.cpp), else into its SDL surface. The rows drawn; −1
// when the window has nothing to draw on.
int Draw(HWND window, core::Blit blit, const Picture& picture) {
    PixelPicture* kept = sdl::OnPaletteScreen() ? PixelPictureOf(window) : nullptr;
    int sharedWidth = 0, sharedHeight = 0;
    bool shared = !kept && sdl::SharedTarget(window, &sharedWidth, &sharedHeight);
    SDL_Surface* target = kept || shared ? nullptr : SDL_GetWindowSurface(window->device->sdl);
    if (!kept && !shared && !target) return -1;
    int targetWidth = kept ? kept->width : shared ? sharedWidth : target->w;
    int targetHeight = kept ? kept->height : shared ? sharedHeight : target->h;
    if (!core::ClipBlit(&blit, picture.width, picture.height, targetWidth, targetHeight)) return 0;
    if (kept) {
        int drawn = DrawPixels(kept, blit, picture);
        window->device->presented = window->device->presented || drawn > 0;
        return drawn;
    }

    SDL_Rect rectangle = {blit.x, blit.y, blit.width, blit.height};
    BYTE* pixels = shared ? sdl::BeginShared(window, rectangle) : static_cast<BYTE*>(target->pixels);
    if (!pixels) return -1;
    Conversion conversion{};
    conversion.picture = &picture;
    conversion.sourceX = blit.sourceX;
    conversion.sourceY = blit.sourceY;
    conversion.width = blit.width;
    conversion.targetFormat = shared ? Uint32{SDL_PIXELFORMAT_XRGB8888} : target->format->format;
    conversion.targetBytes = shared ? 4 : target->format->BytesPerPixel;
    conversion.pitch = shared ? sharedWidth * 4 : target->pitch;
    conversion.out = pixels + blit.y * conversion.pitch + blit.x * conversion.targetBytes;
    for (int i = 0; i < picture.colourCount && SDL_BYTESPERPIXEL(picture.format) == 1; ++i)
        conversion.lookup[i] = Xrgb(picture.colours[i]);
    sdl::ForRows(blit.height, static_cast<std::size_t>(blit.width) * conversion.targetBytes, ConvertRows, &conversion);
    if (shared)
        sdl::EndShared(window, rectangle);
    else
        SDL_UpdateWindowSurfaceRects(window->device->sdl, &rectangle, 1);
    window->device->presented = true;
    return blit.height;
}

// The SDL layout of a DIB of `bits` bits a pixel; 0 for depths we do not draw.
Uint32 DibFormat(int bits) {
    switch (bits) {
        case 8: return SDL_PIXELFORMAT_INDEX8;
        case 16: return SDL_PIXELFORMAT_XRGB1555;
        case 24: return SDL_PIXELFORMAT_BGR24;
        case 32: return SDL_PIXELFORMAT_XRGB8888;
        default: return 0;
    }
}

LONG DibStride(const BITMAPINFOHEADER& header) {
    return static_cast<LONG>(core::DibStride(header.biWidth, header.biBitCount));
}

HWND DrawableWindow(HDC dc) {
    HDC__* context = LiveSlot(dcs, dc);
    return context && !context->memory ? core::LiveWindow(context->window) : nullptr;
}

}  // namespace

void sdl::ForgetWindowDcs(HWND window) {
    sdl::ForgetSharedImages(window);
    for (HDC__& dc : dcs)
        if (dc.used && dc.window == window) dc.window = nullptr;
    for (PixelPicture& picture : pixelPictures)
        if (picture.window == window) {
            SDL_free(picture.pixels);
            picture = PixelPicture{};
        }
}

void sdl::ShowAgain(HWND window) {
    if (sdl::ShowSharedAgain(window)) return;
    if (!sdl::OnPaletteScreen()) {
        if (SDL_GetWindowSurface(window->device->sdl))
            SDL_UpdateWindowSurface(window->device->sdl);  // made black at first
        return;
    }
    if (const PixelPicture* picture = PixelPictureOf(window))
        ShowPixels(window->device->sdl, picture->pixels, picture->width, 0, 0, picture->width, picture->height);
}

// ---- Device contexts, palettes, bitmaps ---------------------------------------------------------

HDC GetDC(HWND window) {
    if (window && !core::LiveWindow(window)) return nullptr;
    HDC dc = NewSlot(dcs);
    if (!dc) return nullptr;
    dc->window = window;
    dc->palette = &stockPalette;
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    HDC__* context = LiveSlot(dcs, dc);
    if (!context || context->memory) return 0;
    --context->palette->selections;
    context->used = false;
    return 1;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!LiveSlot(dcs, dc)) return 0;
    return index == BITSPIXEL ? sdl::ScreenBits() : 0;
}

HDC CreateCompatibleDC(HDC dc) {
    if (dc && !LiveSlot(dcs, dc)) return nullptr;
    HDC memory = NewSlot(dcs);
    if (!memory) return nullptr;
    memory->memory = true;
    memory->bitmap = &stockBitmap;
    memory->palette = &stockPalette;
    return memory;
}

BOOL DeleteDC(HDC dc) {
    HDC__* context = LiveSlot(dcs, dc);
    if (!context || !context->memory) return FALSE;  // a window's DC goes back with ReleaseDC
    --context->bitmap->selections;
    --context->palette->selections;
    context->used = false;
    return TRUE;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palNumEntries == 0 || palette->palNumEntries > 256) return nullptr;
    HPALETTE created = NewSlot(palettes);
    if (!created) return nullptr;
    created->count = palette->palNumEntries;
    std::memcpy(created->entries, palette->palPalEntry, palette->palNumEntries * sizeof(PALETTEENTRY));
    return created;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    HDC__* context = LiveSlot(dcs, dc);
    HPALETTE selected = LivePalette(palette);
    if (!context || !selected) return nullptr;
    HPALETTE previous = context->palette;
    --previous->selections;
    ++selected->selections;
    context->palette = selected;
    return previous;
}

// Every entry of the palette shows as it is; on a palette screen they become the screen's colours.
UINT RealizePalette(HDC dc) {
    HDC__* context = LiveSlot(dcs, dc);
    if (!context) return 0;
    if (sdl::OnPaletteScreen() && context->palette->count > 0)
        sdl::SetScreenColours(context->palette->entries, context->palette->count);
    return context->palette->count;
}

namespace {

// A bitmap of zeroed pixels in the layout of a DIB of `bitsPixel` bits; null when none can be had.
HBITMAP NewBitmap(LONG width, LONG height, LONG stride, int bitsPixel, bool topDown) {
    HBITMAP bitmap = NewSlot(bitmaps);
    if (!bitmap) return nullptr;
    bitmap->pixels = static_cast<BYTE*>(SDL_calloc(static_cast<size_t>(height), static_cast<size_t>(stride)));
    if (!bitmap->pixels) {
        bitmap->used = false;
        return nullptr;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = stride;
    bitmap->bitsPixel = static_cast<WORD>(bitsPixel);
    bitmap->topDown = topDown;
    bitmap->format = DibFormat(bitsPixel);
    return bitmap;
}

}  // namespace

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits) *bits = nullptr;
    if ((dc && !LiveSlot(dcs, dc)) || section || !core::UsableDib(info, usage)) return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    HBITMAP bitmap = NewBitmap(header.biWidth, core::DibHeight(header), DibStride(header), header.biBitCount,
                               core::DibTopDown(header));
    if (!bitmap) return nullptr;
    std::memcpy(bitmap->colours, core::DibColours(info),
                static_cast<size_t>(core::DibColourCount(header)) * sizeof(RGBQUAD));
    if (bits) *bits = bitmap->pixels;
    return bitmap;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    HDC__* context = LiveSlot(dcs, dc);
    int bits = sdl::ScreenBits();
    if (!context || width <= 0 || height <= 0 || !DibFormat(bits)) return nullptr;
    // A bitmap of the screen's depth in the layout of a DIB of that depth, top row first, rows
    // rounded to 2 bytes as Windows rounds device bitmaps; its description carries the address.
    LONG stride = static_cast<LONG>(core::DeviceStride(width, bits));
    HBITMAP bitmap = NewBitmap(width, height, stride, bits, true);
    if (!bitmap) return nullptr;
    // On an 8-bit screen the indices mean the colours of the palette that the DC holds.
    for (int i = 0; i < context->palette->count; ++i) {
        const PALETTEENTRY& entry = context->palette->entries[i];
        bitmap->colours[i] = {entry.peBlue, entry.peGreen, entry.peRed, 0};
    }
    return bitmap;
}

int GetObjectA(HGDIOBJ object, int size, void* description) {
    HBITMAP bitmap = LiveBitmap(object);
    if (!bitmap) return 0;
    if (!description) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP record = {0, bitmap->width, bitmap->height, bitmap->stride, 1, bitmap->bitsPixel, bitmap->pixels};
    std::memcpy(description, &record, sizeof record);
    return sizeof(BITMAP);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    HDC__* context = LiveSlot(dcs, dc);
    HBITMAP bitmap = LiveBitmap(object);
    // Bitmaps go into memory DCs, one DC at a time; palettes go in with SelectPalette.
    if (!context || !context->memory || !bitmap) return nullptr;
    if (bitmap != &stockBitmap && bitmap->selections > 0 && context->bitmap != bitmap) return nullptr;
    HBITMAP previous = context->bitmap;
    --previous->selections;
    ++bitmap->selections;
    context->bitmap = bitmap;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (object == &stockBitmap || object == &stockPalette) return TRUE;
    if (HBITMAP bitmap = LiveSlot(bitmaps, object)) {
        if (bitmap->selections > 0) return FALSE;  // still selected into a DC
        SDL_free(bitmap->pixels);
        bitmap->used = false;
        return TRUE;
    }
    if (HPALETTE palette = LiveSlot(palettes, object)) {
        if (palette->selections > 0) return FALSE;
        palette->used = false;
        return TRUE;
    }
    return FALSE;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD operation) {
    HWND window = DrawableWindow(destination);
    HDC__* memory = LiveSlot(dcs, source);
    if (!window || !memory || !memory->memory || memory->bitmap == &stockBitmap || operation != SRCCOPY) return FALSE;
    const HBITMAP__& bitmap = *memory->bitmap;
    Picture picture = {bitmap.pixels,  bitmap.stride, bitmap.width,   bitmap.height,
                       bitmap.topDown, bitmap.format, bitmap.colours, 256};
    return Draw(window, {x, y, width, height, sourceX, sourceY}, picture) >= 0 ? TRUE : FALSE;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    HWND window = DrawableWindow(dc);
    if (!window || !bits || !core::UsableDib(info, usage) || scanLines == 0) return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    core::Blit blit = {x, y, core::DibSide(width), core::DibSide(height), sourceX, sourceY};
    int lines = core::DibScanLines(header, startScan, scanLines, &blit);
    if (lines == 0) return 0;
    Picture picture = {static_cast<const BYTE*>(bits),   DibStride(header),
                       static_cast<int>(header.biWidth), lines,
                       core::DibTopDown(header),         DibFormat(header.biBitCount),
                       core::DibColours(info),           core::DibColourCount(header)};
    int drawn = Draw(window, blit, picture);
    return drawn > 0 ? drawn : 0;
}

}  // namespace platform
