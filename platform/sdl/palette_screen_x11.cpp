// palette_screen_x11.cpp — drawing on an X screen of 8 bits a pixel whose colours come from a
// colour map, for the SDL window system.
//
// For: drawing_sdl.cpp, on a screen whose default visual is PseudoColor or GrayScale at depth 8
// (Xvfb -screen 0 WxHx8, old hardware). SDL gives windows there no surface, and would give them a
// DirectColor visual whose 3-3-2 bits cannot show 256 greys. So our windows take the screen's own
// visual and its default colour map, in which the entries of the palette realised last (a grey
// ramp until then) are allocated as shared colours, and are drawn through an XCB connection of
// our own from pictures of pixel values. Sharing the default map, every other window keeps its
// colours and screenshots of the whole screen read ours right.
//
// Depends on: XCB, SDL2 (the X window behind an SDL window). Does not: run on other screens;
// map colours other than to the nearest palette entry; when the map is full, do better for an
// entry than the nearest colour already in it (Windows too maps a realised palette onto what the
// system palette has room for).
#include "platform/platform.h"
#include "platform/sdl/window_sdl.h"

#include <cstdint>
#include <cstdlib>

#include <SDL_syswm.h>
#include <xcb/xcb.h>

namespace platform::sdl {

namespace {

constexpr int CELLS = 256;

struct Entry {
    BYTE red, green, blue;
    std::uint32_t pixel;
    bool allocated;  // a cell of ours, given back when the palette changes
};

struct PaletteScreen {
    xcb_connection_t* connection;
    xcb_colormap_t colourMap;
    xcb_gcontext_t context;
    int scanlinePad;  // bits each row of an image is padded to
    int count;
    Entry palette[CELLS];
};

PaletteScreen screen;

// The default visual of the screen, when it is a colour-map visual of depth 8; else 0.
xcb_visualid_t PaletteVisual(const xcb_screen_t* root) {
    if (root->root_depth != 8) return 0;
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(root); depth.rem; xcb_depth_next(&depth))
        for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual))
            if (visual.data->visual_id == root->root_visual && (visual.data->_class == XCB_VISUAL_CLASS_PSEUDO_COLOR ||
                                                                visual.data->_class == XCB_VISUAL_CLASS_GRAY_SCALE))
                return root->root_visual;
    return 0;
}

xcb_window_t XWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<xcb_window_t>(info.info.x11.window);
}

int Distance(BYTE red, BYTE green, BYTE blue, int r, int g, int b) {
    return (red - r) * (red - r) + (green - g) * (green - g) + (blue - b) * (blue - b);
}

// An entry that found no free cell takes the cell of the map nearest to its colour.
void NearestCell(Entry* entry) {
    std::uint32_t pixels[CELLS];
    for (std::uint32_t i = 0; i < CELLS; ++i) pixels[i] = i;
    xcb_query_colors_reply_t* cells = xcb_query_colors_reply(
        screen.connection, xcb_query_colors(screen.connection, screen.colourMap, CELLS, pixels), nullptr);
    if (!cells) return;
    xcb_rgb_t* colours = xcb_query_colors_colors(cells);
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < xcb_query_colors_colors_length(cells); ++i) {
        int distance = Distance(entry->red, entry->green, entry->blue, colours[i].red >> 8, colours[i].green >> 8,
                                colours[i].blue >> 8);
        if (distance < bestDistance) best = i, bestDistance = distance;
    }
    entry->pixel = static_cast<std::uint32_t>(best);
    entry->red = static_cast<BYTE>(colours[best].red >> 8);
    entry->green = static_cast<BYTE>(colours[best].green >> 8);
    entry->blue = static_cast<BYTE>(colours[best].blue >> 8);
    std::free(cells);
}

}  // namespace

bool OpenPaletteScreen() {
    int number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < number && roots.rem; ++i) xcb_screen_next(&roots);
    xcb_visualid_t visual = roots.rem ? PaletteVisual(roots.data) : 0;
    if (!visual) {
        xcb_disconnect(connection);
        return false;
    }
    char id[16];
    SDL_snprintf(id, sizeof id, "0x%x", static_cast<unsigned>(visual));
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, id);

    screen.connection = connection;
    screen.scanlinePad = setup->bitmap_format_scanline_pad;
    screen.colourMap = roots.data->default_colormap;
    screen.context = xcb_generate_id(connection);
    xcb_create_gc(connection, screen.context, roots.data->root, 0, nullptr);
    PALETTEENTRY greys[CELLS];
    for (int i = 0; i < CELLS; ++i) greys[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    SetScreenColours(greys, CELLS);
    return true;
}

bool OnPaletteScreen() { return screen.connection != nullptr; }

void SetScreenColours(const PALETTEENTRY* entries, int count) {
    for (int i = 0; i < screen.count; ++i)
        if (screen.palette[i].allocated)
            xcb_free_colors(screen.connection, screen.colourMap, 0, 1, &screen.palette[i].pixel);
    screen.count = SDL_min(count, CELLS);
    // The entries are asked for coarse to fine (in the order of their bit-reversed numbers), so
    // that when the map runs out of free cells, those left without one lie between entries that
    // have one: a grey ramp then loses a level here and there, never a whole end of the ramp.
    int order[CELLS];
    int asking = 0;
    for (int k = 0; k < CELLS; ++k) {
        int reversed = 0;
        for (int bit = 0; bit < 8; ++bit) reversed |= ((k >> bit) & 1) << (7 - bit);
        if (reversed < screen.count) order[asking++] = reversed;
    }
    // Every request first, then every answer: one round trip for the whole palette.
    xcb_alloc_color_cookie_t asked[CELLS];
    for (int k = 0; k < asking; ++k) {
        const PALETTEENTRY& wanted = entries[order[k]];
        asked[k] = xcb_alloc_color(screen.connection, screen.colourMap, static_cast<std::uint16_t>(wanted.peRed * 257),
                                   static_cast<std::uint16_t>(wanted.peGreen * 257),
                                   static_cast<std::uint16_t>(wanted.peBlue * 257));
    }
    for (int k = 0; k < asking; ++k) {
        int i = order[k];
        Entry& entry = screen.palette[i];
        entry = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue, 0, false};
        xcb_alloc_color_reply_t* cell = xcb_alloc_color_reply(screen.connection, asked[k], nullptr);
        if (cell) {
            entry = {static_cast<BYTE>(cell->red >> 8), static_cast<BYTE>(cell->green >> 8),
                     static_cast<BYTE>(cell->blue >> 8), cell->pixel, true};
            std::free(cell);
        } else {
            NearestCell(&entry);
        }
    }
    xcb_flush(screen.connection);
}

BYTE NearestScreenPixel(BYTE red, BYTE green, BYTE blue) {
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < screen.count && bestDistance > 0; ++i) {
        const Entry& entry = screen.palette[i];
        int distance = Distance(red, green, blue, entry.red, entry.green, entry.blue);
        if (distance < bestDistance) best = i, bestDistance = distance;
    }
    return static_cast<BYTE>(screen.palette[best].pixel);
}

void ShowPixels(SDL_Window* window, const BYTE* pixels, int stride, int x, int y, int width, int height) {
    xcb_window_t target = XWindowOf(window);
    if (!target || width <= 0 || height <= 0) return;
    // SDL gave the window a colour map of its own, with none of our colours in it.
    xcb_change_window_attributes(screen.connection, target, XCB_CW_COLORMAP, &screen.colourMap);
    // Rows padded as the server expects them, in bands that fit one request.
    int rowBytes = (width * 8 + screen.scanlinePad - 1) / screen.scanlinePad * screen.scanlinePad / 8;
    int requestBytes = static_cast<int>(SDL_min(xcb_get_maximum_request_length(screen.connection), 1u << 20)) * 4;
    int bandRows = SDL_max(1, SDL_min(height, (requestBytes - 64) / rowBytes));
    BYTE* band = static_cast<BYTE*>(SDL_calloc(static_cast<size_t>(bandRows), static_cast<size_t>(rowBytes)));
    if (!band) return;
    for (int top = 0; top < height; top += bandRows) {
        int rows = SDL_min(bandRows, height - top);
        for (int row = 0; row < rows; ++row)
            SDL_memcpy(band + row * rowBytes, pixels + (y + top + row) * stride + x, static_cast<size_t>(width));
        xcb_put_image(screen.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, target, screen.context,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y + top), 0, 8, static_cast<std::uint32_t>(rows * rowBytes), band);
    }
    SDL_free(band);
    xcb_flush(screen.connection);
}

}  // namespace platform::sdl
