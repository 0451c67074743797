// shared_images_x11.cpp — presenting windows on an X screen of 24 or 32 bits through images in
// shared memory of our own, put on the screen without waiting for the server.
//
// For: drawing_sdl.cpp, on X11 where SDL would present a window's surface itself: SDL puts its
// one shared image and then waits until the server has copied it (XSync), so every frame paid
// for that copy on top of its own. Here each window has two shared images: a frame is drawn
// into the one the server is not reading, put with a completion event, and the program goes on
// while the server copies it; the next frame goes into the other image. The image put last
// always holds the whole window's picture, so a frame that covers only part of the window first
// takes the rest from it, and a window that is uncovered is put again from it.
//
// Depends on: XCB and its MIT-SHM extension, SDL2 (the X window behind an SDL window), System V
// shared memory. Does not: run where the server has no MIT-SHM or shares no memory with us (a
// remote display: SDL's own presenting is used there), on Wayland, on 8-bit screens
// (palette_screen_x11.cpp) or with pixels other than 32 bits in X's blue, green, red, unused.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <SDL_syswm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/sdl/window_sdl.h"

namespace platform::sdl {

namespace {

struct Image {
    xcb_shm_seg_t segment;
    BYTE* pixels;
    int reading;           // puts whose completion has not come yet
    unsigned int lastPut;  // the request number of the last, whose error would end it
    SDL_Rect stale;        // where the other image is newer than this one
};

struct Shared {
    HWND window;
    xcb_window_t drawable;
    xcb_gcontext_t context;
    int width;
    int height;
    Image images[2];
    int latest;  // the image put last: the whole picture; a frame is drawn into the other
};

struct Server {
    xcb_connection_t* connection;
    std::uint8_t completion;  // the event number of a finished put
    std::uint8_t depth;       // of the screen's default visual
    bool broken;              // the connection failed: SDL presents from now on
};

Server server;
Shared shared[core::MAX_WINDOWS];

xcb_window_t XWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<xcb_window_t>(info.info.x11.window);
}

void FreeImage(Image* image) {
    if (image->pixels) {
        xcb_shm_detach(server.connection, image->segment);
        shmdt(image->pixels);
    }
    *image = Image{};
}

void Forget(Shared* window) {
    for (Image& image : window->images) FreeImage(&image);
    if (window->context) xcb_free_gc(server.connection, window->context);
    xcb_flush(server.connection);
    *window = Shared{};
}

// A black image of `bytes` that the server has attached; false when it could not be made.
bool NewImage(Image* image, std::size_t bytes) {
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* pixels = shmat(id, nullptr, 0);
    xcb_shm_seg_t segment = xcb_generate_id(server.connection);
    xcb_generic_error_t* error =
        pixels == reinterpret_cast<void*>(-1)
            ? nullptr
            : xcb_request_check(server.connection,
                                xcb_shm_attach_checked(server.connection, segment, static_cast<std::uint32_t>(id), 0));
    // Marked for removal at once: the memory goes when both we and the server have let it go.
    shmctl(id, IPC_RMID, nullptr);
    if (pixels == reinterpret_cast<void*>(-1)) return false;
    if (error) {
        std::free(error);
        shmdt(pixels);
        return false;
    }
    *image = {segment, static_cast<BYTE*>(pixels), 0, 0, {0, 0, 0, 0}};
    return true;
}

// A put is over when its completion comes, or an error instead (a window gone meanwhile).
void Finished(const xcb_generic_event_t* event) {
    const bool failed = event->response_type == 0;
    if (!failed && (event->response_type & 0x7F) != server.completion) return;
    for (Shared& window : shared)
        for (Image& image : window.images) {
            if (!image.pixels || image.reading == 0) continue;
            if (failed ? reinterpret_cast<const xcb_generic_error_t*>(event)->full_sequence == image.lastPut
                       : reinterpret_cast<const xcb_shm_completion_event_t*>(event)->shmseg == image.segment)
                image.reading = failed ? 0 : image.reading - 1;
        }
}

// Waits until the server has copied `image`; false when the connection failed meanwhile.
bool Read(Image* image) {
    while (image->reading > 0) {
        xcb_generic_event_t* event = xcb_wait_for_event(server.connection);
        if (!event) {
            server.broken = true;
            return false;
        }
        Finished(event);
        std::free(event);
    }
    return true;
}

void Collect() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(server.connection)) {
        Finished(event);
        std::free(event);
    }
}

SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
    if (a.w <= 0 || a.h <= 0) return b;
    if (b.w <= 0 || b.h <= 0) return a;
    SDL_Rect both;
    SDL_UnionRect(&a, &b, &both);
    return both;
}

bool Covers(const SDL_Rect& outer, const SDL_Rect& inner) {
    return inner.w <= 0 || inner.h <= 0 ||
           (inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
            inner.y + inner.h <= outer.y + outer.h);
}

void Put(Shared* window, int index, const SDL_Rect& area) {
    Image& image = window->images[index];
    xcb_void_cookie_t put = xcb_shm_put_image(
        server.connection, window->drawable, window->context, static_cast<std::uint16_t>(window->width),
        static_cast<std::uint16_t>(window->height), static_cast<std::uint16_t>(area.x),
        static_cast<std::uint16_t>(area.y), static_cast<std::uint16_t>(area.w), static_cast<std::uint16_t>(area.h),
        static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y), server.depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
        1, image.segment, 0);
    xcb_flush(server.connection);
    ++image.reading;
    image.lastPut = put.sequence;
}

// The shared images of `window` at its size now, made or made again (black) as needed; null where
// the window is not presented through them.
Shared* SharedOf(HWND window) {
    if (!server.connection || server.broken) return nullptr;
    int index = core::WindowIndex(window);
    if (index < 0) return nullptr;
    Shared* own = &shared[index];
    int width = 0, height = 0;
    SDL_GetWindowSize(window->device->sdl, &width, &height);
    if (own->window == window && own->width == width && own->height == height) return own;
    if (own->window) {
        for (Image& image : own->images) Read(&image);
        Forget(own);
    }
    xcb_window_t drawable = XWindowOf(window->device->sdl);
    if (!drawable || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return nullptr;
    own->window = window;
    own->drawable = drawable;
    own->width = width;
    own->height = height;
    own->context = xcb_generate_id(server.connection);
    xcb_create_gc(server.connection, own->context, drawable, 0, nullptr);
    std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (!NewImage(&own->images[0], bytes) || !NewImage(&own->images[1], bytes)) {
        Forget(own);
        server.broken = true;  // no shared memory with this server: SDL presents
        return nullptr;
    }
    return own;
}

}  // namespace

bool OpenSharedImages() {
    int number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &number);
    const xcb_query_extension_reply_t* extension =
        xcb_connection_has_error(connection) ? nullptr : xcb_get_extension_data(connection, &xcb_shm_id);
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number && roots.rem; ++i) xcb_screen_next(&roots);
    if (!extension || !extension->present || !roots.rem ||
        (roots.data->root_depth != 24 && roots.data->root_depth != 32)) {
        xcb_disconnect(connection);
        return false;
    }
    server = {connection, static_cast<std::uint8_t>(extension->first_event + XCB_SHM_COMPLETION),
              roots.data->root_depth, false};
    return true;
}

bool SharedTarget(HWND window, int* width, int* height) {
    Shared* own = SharedOf(window);
    if (!own) return false;
    *width = own->width;
    *height = own->height;
    return true;
}

BYTE* BeginShared(HWND window, const SDL_Rect& area) {
    Shared* own = SharedOf(window);
    if (!own) return nullptr;
    Collect();
    int next = 1 - own->latest;
    Image& image = own->images[next];
    if (!Read(&image)) return nullptr;
    // What the image lacks outside the area comes from the image put last, which the server
    // only reads.
    if (!Covers(area, image.stale)) {
        const Image& latest = own->images[own->latest];
        const SDL_Rect& stale = image.stale;
        std::size_t pitch = static_cast<std::size_t>(own->width) * 4;
        for (int row = stale.y; row < stale.y + stale.h; ++row)
            std::memcpy(image.pixels + row * pitch + stale.x * 4, latest.pixels + row * pitch + stale.x * 4,
                        static_cast<std::size_t>(stale.w) * 4);
    }
    return image.pixels;
}

void EndShared(HWND window, const SDL_Rect& area) {
    Shared* own = &shared[core::WindowIndex(window)];  // BeginShared made it
    int drawn = 1 - own->latest;
    own->images[1 - drawn].stale = Union(own->images[1 - drawn].stale, area);
    own->images[drawn].stale = {0, 0, 0, 0};
    own->latest = drawn;
    Put(own, drawn, area);
}

bool ShowSharedAgain(HWND window) {
    int index = core::WindowIndex(window);
    if (index < 0 || !server.connection || server.broken || shared[index].window != window) return false;
    Shared* own = SharedOf(window);
    if (!own) return false;
    Put(own, own->latest, {0, 0, own->width, own->height});
    return true;
}

void ForgetSharedImages(HWND window) {
    for (Shared& own : shared)
        if (own.window == window) {
            for (Image& image : own.images) Read(&image);
            Forget(&own);
        }
}

}  // namespace platform::sdl
