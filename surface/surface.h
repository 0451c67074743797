// surface.h — the drawing surface: a block of pixels the program draws into directly, and what
// it takes to copy that block to a window.
//
// A surface is one of four kinds, chosen by the SURFACE_* flags given to CreateSurface: a pixel
// buffer of its own, a buffer the caller supplies, a DIB section in a memory device context, or a
// device-compatible bitmap in a memory device context. Independently of the kind, SURFACE_DIB_PRESENT
// presents the pixels with SetDIBitsToDevice from a bitmap-info header the surface keeps. A DIB
// section that cannot be made falls back to an own buffer, a device bitmap to a DIB section; both
// fallbacks lie at origin (0, 0). The viewer opens only its own buffer presented as a DIB; the
// other three kinds are no dead code: they stay as the surface defines them, and tests use them.
//
// Pixels: row 0 is the top row, rows `stride` bytes apart; 4 bytes are blue, green, red, unused;
// 3 are blue, green, red; 2 are one 5-5-5 value; 1 is a grey level.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr std::uint32_t SURFACE_READY = 0x01;
constexpr std::uint32_t SURFACE_OWN_BUFFER = 0x02;
constexpr std::uint32_t SURFACE_CALLER_BUFFER = 0x04;
constexpr std::uint32_t SURFACE_DIB_PRESENT = 0x08;
constexpr std::uint32_t SURFACE_DIB_SECTION = 0x20;
constexpr std::uint32_t SURFACE_DEVICE_BITMAP = 0x80;

// All zero is the empty surface.
struct Surface {
    std::uint32_t flags;
    std::uint8_t* bits;  // first byte of the top row; null without a buffer
    std::int32_t stride;
    std::int32_t bytesPerPixel;
    std::int32_t width;
    std::int32_t height;
    std::int32_t originX;  // where the top-left corner goes in the window's drawing area
    std::int32_t originY;
    std::int32_t size;                 // bytesPerPixel × width × height, rows not rounded
    platform::BITMAPINFO* bitmapInfo;  // owned: header, and for 1 byte per pixel the grey colours
    platform::HDC dc;                  // the window's device context, not owned
    platform::HDC memoryDc;            // owned
    platform::HBITMAP bitmap;          // owned, selected into memoryDc
    platform::HGDIOBJ previousBitmap;  // what memoryDc held before, put back at release
};

// Fills `surface` (empty or released: its content is overwritten, not freed). `buffer` and
// `stride` count only with SURFACE_CALLER_BUFFER. −1 when the surface is ready, 0 when not.
std::int32_t CreateSurface(Surface* surface, std::uint32_t flags, std::uint8_t* buffer, std::int32_t stride,
                           std::int32_t bytesPerPixel, std::int32_t width, std::int32_t height, std::int32_t originX,
                           std::int32_t originY, platform::HDC dc);
// Copies the surface to its device context.
void PresentSurface(const Surface* surface);
// Frees what the surface owns and empties it.
void ReleaseSurface(Surface* surface);
