// surface.cpp — creating, presenting and releasing drawing surfaces of the four kinds.
#include "surface/surface.h"

#include <cstdint>

using namespace platform;

namespace {

constexpr SIZE_T HEADER_BYTES = sizeof(BITMAPINFOHEADER);                   // 40
constexpr SIZE_T GREY_HEADER_BYTES = HEADER_BYTES + 256 * sizeof(RGBQUAD);  // 1064

std::int64_t RoundUpTo4(std::int64_t bytes) { return (bytes + 3) & ~std::int64_t{3}; }

// The zero-filled bitmap-info block of a top-down image of the surface's size and depth, with
// the grey colour table at 1 byte per pixel. False when the block cannot be had.
bool BuildHeader(Surface* surface) {
    SIZE_T bytes = surface->bytesPerPixel == 1 ? GREY_HEADER_BYTES : HEADER_BYTES;
    auto* info = static_cast<BITMAPINFO*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes));
    if (info == nullptr) return false;
    info->bmiHeader.biSize = HEADER_BYTES;
    info->bmiHeader.biWidth = surface->width;
    info->bmiHeader.biHeight = -surface->height;  // row 0 of the buffer is the top row on the screen
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = WORD(8 * surface->bytesPerPixel);
    if (surface->bytesPerPixel == 1) {
        auto* colours = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(info) + HEADER_BYTES);
        for (int i = 0; i < 256; ++i) colours[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    surface->bitmapInfo = info;
    return true;
}

void ReleaseMemoryBitmap(const Surface* surface) {
    SelectObject(surface->memoryDc, surface->previousBitmap);
    DeleteObject(surface->bitmap);
    DeleteDC(surface->memoryDc);
}

std::int32_t PaddedStride(const Surface* surface) {
    return std::int32_t(RoundUpTo4(std::int64_t{surface->bytesPerPixel} * surface->width));
}

// A surface that has its pixels, and its header when it is presented as a DIB; -1. Otherwise
// whatever was acquired is released again; 0.
std::int32_t Finish(Surface* surface, bool dibPresent) {
    if (surface->bits == nullptr || (dibPresent && !BuildHeader(surface))) {
        ReleaseSurface(surface);
        return 0;
    }
    return -1;
}

std::int32_t CreateOwnBuffer(Surface* surface) {
    bool dibPresent = (surface->flags & SURFACE_DIB_PRESENT) != 0;
    if (dibPresent) surface->stride = PaddedStride(surface);
    surface->bits = static_cast<std::uint8_t*>(GlobalAlloc(GMEM_FIXED, SIZE_T(surface->stride) * surface->height));
    surface->flags |= SURFACE_READY;
    return Finish(surface, dibPresent);
}

std::int32_t CreateOnCallerBuffer(Surface* surface, std::uint8_t* buffer, std::int32_t stride) {
    surface->bits = buffer;
    surface->stride = stride;
    surface->flags |= SURFACE_READY;
    return Finish(surface, false);
}

// A DIB section that cannot be had gives way to a buffer of our own, presented as a DIB at the
// window's corner.
std::int32_t CreateDibSection(Surface* surface) {
    surface->flags = (surface->flags & ~SURFACE_DEVICE_BITMAP) | SURFACE_DIB_SECTION;
    surface->stride = PaddedStride(surface);
    if (!BuildHeader(surface)) {
        ReleaseSurface(surface);
        return 0;
    }
    surface->memoryDc = CreateCompatibleDC(surface->dc);
    void* bits = nullptr;
    surface->bitmap = CreateDIBSection(surface->memoryDc, surface->bitmapInfo, DIB_RGB_COLORS, &bits, nullptr, 0);
    surface->bits = static_cast<std::uint8_t*>(bits);
    if (surface->bitmap == nullptr) {
        if (surface->memoryDc != nullptr) DeleteDC(surface->memoryDc);
        surface->memoryDc = nullptr;
        Surface request = *surface;
        ReleaseSurface(surface);
        return CreateSurface(surface, SURFACE_OWN_BUFFER | SURFACE_DIB_PRESENT, nullptr, 0, request.bytesPerPixel,
                             request.width, request.height, 0, 0, request.dc);
    }
    surface->previousBitmap = SelectObject(surface->memoryDc, surface->bitmap);
    surface->flags |= SURFACE_READY;
    return Finish(surface, false);
}

// A device bitmap of another depth than the screen's, or one that cannot be had, gives way to a
// DIB section at the window's corner.
std::int32_t CreateDeviceBitmap(Surface* surface) {
    if (GetDeviceCaps(surface->dc, BITSPIXEL) == 8 * surface->bytesPerPixel) {
        surface->memoryDc = CreateCompatibleDC(surface->dc);
        surface->bitmap = CreateCompatibleBitmap(surface->dc, surface->width, surface->height);
        if (surface->bitmap != nullptr) {
            BITMAP description{};
            GetObjectA(surface->bitmap, sizeof description, &description);
            surface->stride = description.bmWidthBytes;
            surface->bits = static_cast<std::uint8_t*>(description.bmBits);
            surface->bytesPerPixel = (description.bmBitsPixel + 7) / 8;
            surface->width = description.bmWidth;
            surface->height = description.bmHeight;
            surface->flags |= SURFACE_READY;
            surface->previousBitmap = SelectObject(surface->memoryDc, surface->bitmap);
            return Finish(surface, false);
        }
        if (surface->memoryDc != nullptr) DeleteDC(surface->memoryDc);
    }
    Surface request = *surface;
    return CreateSurface(surface, SURFACE_DIB_SECTION, nullptr, 0, request.bytesPerPixel, request.width, request.height,
                         0, 0, request.dc);
}

}  // namespace

std::int32_t CreateSurface(Surface* surface, std::uint32_t flags, std::uint8_t* buffer, std::int32_t stride,
                           std::int32_t bytesPerPixel, std::int32_t width, std::int32_t height, std::int32_t originX,
                           std::int32_t originY, HDC dc) {
    *surface = Surface{};
    if (width <= 0 || height <= 0 || bytesPerPixel < 1 || bytesPerPixel > 4) return 0;
    // Sizes are 32-bit: a request whose rounded rows do not fit would allocate a wrapped, too
    // small block.
    if (RoundUpTo4(std::int64_t{bytesPerPixel} * width) * height > INT32_MAX) return 0;
    // What every kind starts from: the request as given, with rows of bytesPerPixel × width bytes.
    const std::int64_t row = std::int64_t{bytesPerPixel} * width;
    surface->flags = flags;
    surface->stride = std::int32_t(row);
    surface->bytesPerPixel = bytesPerPixel;
    surface->width = width;
    surface->height = height;
    surface->originX = originX;
    surface->originY = originY;
    surface->size = std::int32_t(row * height);
    surface->dc = dc;
    if (flags & SURFACE_OWN_BUFFER) return CreateOwnBuffer(surface);
    if (flags & SURFACE_CALLER_BUFFER) return CreateOnCallerBuffer(surface, buffer, stride);
    if (flags & SURFACE_DIB_SECTION) return CreateDibSection(surface);
    if (flags & SURFACE_DEVICE_BITMAP) return CreateDeviceBitmap(surface);
    return 0;  // no kind: nothing acquired
}

void PresentSurface(const Surface* surface) {
    if (surface->flags == 0) return;
    if (surface->flags & SURFACE_DIB_SECTION) {
        if (!BitBlt(surface->dc, surface->originX, surface->originY, surface->width, surface->height, surface->memoryDc,
                    0, 0, SRCCOPY))
            return;
    }
    if (surface->flags & SURFACE_DEVICE_BITMAP) {
        if (!BitBlt(surface->dc, surface->originX, surface->originY, surface->width, surface->height, surface->memoryDc,
                    0, 0, SRCCOPY))
            return;
    }
    if ((surface->flags & SURFACE_DIB_PRESENT) && surface->bitmapInfo != nullptr)
        SetDIBitsToDevice(surface->dc, surface->originX, surface->originY, DWORD(surface->width),
                          DWORD(surface->height), 0, 0, 0, UINT(surface->height), surface->bits, surface->bitmapInfo,
                          DIB_RGB_COLORS);
}

void ReleaseSurface(Surface* surface) {
    if (surface->bits != nullptr && (surface->flags & SURFACE_OWN_BUFFER)) GlobalFree(surface->bits);
    if (surface->bitmapInfo != nullptr) GlobalFree(surface->bitmapInfo);
    bool callerBuffer = (surface->flags & SURFACE_CALLER_BUFFER) != 0;
    if ((surface->flags & SURFACE_DIB_SECTION) && !callerBuffer && surface->bitmap != nullptr)
        ReleaseMemoryBitmap(surface);
    if ((surface->flags & SURFACE_DEVICE_BITMAP) && !callerBuffer && surface->bitmap != nullptr)
        ReleaseMemoryBitmap(surface);
    *surface = Surface{};
}
