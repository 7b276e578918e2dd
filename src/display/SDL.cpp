// CSDL (SDL.h): the checked SDL calls, the refusal to run without a display
// (and to try Wayland where it cannot connect), the software renderer tried
// where no accelerated one can start, where the window's OpenGL would draw,
// and the lost Wayland display.
#include "display/SDL.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Only X11 and Wayland builds ask the window's connection; on Windows
// SDL_syswm.h would bring windows.h, whose CreateWindow macro renames CSDL's.
#if defined(SDL_VIDEO_DRIVER_WAYLAND) || defined(SDL_VIDEO_DRIVER_X11)
#include <SDL_syswm.h>
#include <dlfcn.h>
#endif
#if defined(SDL_VIDEO_DRIVER_X11)
#include <sys/socket.h>
#endif

namespace {

// The one headless video driver SDL falls back to by itself, when no other
// could start: it shows nothing anywhere.
constexpr const char* kHeadlessDriver = "offscreen";

// When a display is named but SDL came up headless all the same, the display
// may only have been busy for a moment (an X server with a full listen queue
// refuses connections with EAGAIN or ECONNRESET), so Init tries again a few
// times over about a second.
constexpr int kDisplayRetries = 5;
constexpr uint32_t kDisplayRetryMs = 200;

bool IsSet(const char* variable) {
    const char* value = getenv(variable);
    return value != nullptr && value[0] != '\0';
}

bool CameUpHeadless() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && strcmp(driver, kHeadlessDriver) == 0;
}

constexpr const char* kWaylandDriver = "wayland";

// libwayland-client's own rule for finding the compositor's socket: a socket
// handed over in WAYLAND_SOCKET, an absolute path in WAYLAND_DISPLAY, or a
// name (WAYLAND_DISPLAY, else "wayland-0") inside XDG_RUNTIME_DIR, which must
// then be an absolute path. Where none of these holds, a connection attempt
// can only fail, and it says so on standard error.
bool WaylandCanConnect() {
    if (getenv("WAYLAND_SOCKET") != nullptr) return true;
    const char* display = getenv("WAYLAND_DISPLAY");
    if (display != nullptr && display[0] == '/') return true;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/';
}

// Where Wayland cannot connect, SDL is given every video driver it has but
// Wayland's, in its own order of preference, so that it never tries Wayland
// and standard error stays quiet. A driver the user names in SDL_VIDEODRIVER
// (set at all, even empty) is left to SDL as it is.
void SkipWaylandWhereItCannotConnect() {
    if (getenv("SDL_VIDEODRIVER") != nullptr || WaylandCanConnect()) return;
    std::string drivers;
    bool hasWayland = false;
    int count = SDL_GetNumVideoDrivers();
    for (int i = 0; i < count; ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (driver == nullptr) continue;
        if (strcmp(driver, kWaylandDriver) == 0) {
            hasWayland = true;
            continue;
        }
        if (!drivers.empty()) drivers += ',';
        drivers += driver;
    }
    // An SDL without Wayland (Windows, macOS) keeps its own choice.
    if (hasWayland && !drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

// The error libwayland-client has recorded on the window's connection to its
// compositor, 0 while the connection works. The library is asked only if SDL
// has already loaded it (it does so for its Wayland driver), so the program
// needs it nowhere else.
int WaylandConnectionError(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) return 0;
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return 0;
    using GetError = int (*)(struct wl_display*);
    auto getError = reinterpret_cast<GetError>(dlsym(library, "wl_display_get_error"));
    int error = getError != nullptr ? getError(info.info.wl.display) : 0;
    dlclose(library);
    return error;
#else
    (void)window;
    return 0;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
// What the window's X server offers (RendererChoice.h), asked through the
// libX11 that SDL has loaded for its X11 driver: three extension queries, a
// round trip each, and the socket's family. False where libX11 is not
// loaded.
bool AskXServer(Display* display, XServerOffer* offer) {
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return false;
    using QueryExtension = Bool (*)(Display*, const char*, int*, int*, int*);
    using ConnectionNumber = int (*)(Display*);
    auto query = reinterpret_cast<QueryExtension>(dlsym(library, "XQueryExtension"));
    auto connection = reinterpret_cast<ConnectionNumber>(dlsym(library, "XConnectionNumber"));
    bool asked = query != nullptr && connection != nullptr;
    if (asked) {
        auto offers = [&](const char* name) {
            int opcode, event, error;
            return query(display, name, &opcode, &event, &error) != 0;
        };
        offer->dri3 = offers("DRI3");
        offer->dri2 = offers("DRI2");
        offer->nvidiaGlx = offers("NV-GLX");
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        offer->local = getsockname(connection(display), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                       address.ss_family == AF_UNIX;
    }
    dlclose(library);
    return asked;
}
#endif

}  // namespace

void CSDL::Fatal(const char* name) {
    const char* text = SDL_GetError();
    printf("Error in %s : %s\n", name, text);
    exit(1);
}

// Unchecked: SDL refuses only a null function.
void CSDL::SetMemoryFunctions(SDL_malloc_func malloc, SDL_calloc_func calloc, SDL_realloc_func realloc,
                              SDL_free_func free) {
    SDL_SetMemoryFunctions(malloc, calloc, realloc, free);
}

// SDL_SetHint only declines when a stronger setting of the same hint exists
// (the user's environment variable), which is then meant to win.
void CSDL::SetHint(const char* name, const char* value) { SDL_SetHint(name, value); }

// Unchecked: it only fails where SDL has no OpenGL at all, and then no
// renderer uses the attribute.
void CSDL::GLSetAttribute(SDL_GLattr attribute, int value) { SDL_GL_SetAttribute(attribute, value); }

// The decision rests on the driver SDL came up on, not on the environment:
// Windows, macOS and KMSDRM consoles have real displays and no DISPLAY. A
// driver named in SDL_VIDEODRIVER is used as given, headless ones included.
void CSDL::Init(uint32_t flags) {
    if ((flags & SDL_INIT_VIDEO) != 0) SkipWaylandWhereItCannotConnect();
    if (SDL_Init(flags) != 0) Fatal("CSDL::Init");
    if ((flags & SDL_INIT_VIDEO) == 0 || IsSet("SDL_VIDEODRIVER") || !CameUpHeadless()) return;
    bool displayNamed = IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
    for (int retry = 0; displayNamed && retry < kDisplayRetries; ++retry) {
        // SDL_Init on a running subsystem only counts it once more: the video
        // subsystem has to be shut down to be started afresh.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Delay(kDisplayRetryMs);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) Fatal("CSDL::Init");
        if (!CameUpHeadless()) return;
    }
    SDL_SetError(displayNamed ? "No display is available: the display named in DISPLAY or WAYLAND_DISPLAY "
                                "cannot be opened"
                              : "No display is available: neither DISPLAY nor WAYLAND_DISPLAY is set");
    Fatal("CSDL::Init");
}

SDL_Window* CSDL::CreateWindow(const char* title, int x, int y, int w, int h, uint32_t flags) {
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
    if (window == nullptr) Fatal("CSDL::CreateWindow");
    return window;
}

void CSDL::DestroyWindow(SDL_Window* window) { SDL_DestroyWindow(window); }

// With index -1 SDL only tries the drivers that offer every flag asked for,
// so a request for acceleration never reaches its software renderer, which
// shows the same picture wherever the accelerated ones cannot start. On an
// indexed window it would show wrong colours, so there the failure stands.
// SDL_RENDER_DRIVER names the driver that SDL tries first in either attempt.
SDL_Renderer* CSDL::CreateRenderer(SDL_Window* window, int index, uint32_t flags) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags);
    if (renderer != nullptr) return renderer;
    if ((flags & SDL_RENDERER_ACCELERATED) == 0) Fatal("CSDL::CreateRenderer");
    // The second attempt overwrites SDL's error text; the first one's tells
    // more (why there is no accelerated renderer).
    std::string accelerated = SDL_GetError();
    uint32_t format = SDL_GetWindowPixelFormat(window);  // the macro reads its argument several times
    if (!SDL_ISPIXELFORMAT_INDEXED(format)) {
        uint32_t software = (flags & ~uint32_t(SDL_RENDERER_ACCELERATED)) | SDL_RENDERER_SOFTWARE;
        renderer = SDL_CreateRenderer(window, -1, software);
        if (renderer != nullptr) return renderer;
    }
    SDL_SetError("%s", accelerated.c_str());
    Fatal("CSDL::CreateRenderer");
}

void CSDL::DestroyRenderer(SDL_Renderer* renderer) { SDL_DestroyRenderer(renderer); }

void CSDL::Quit() { SDL_Quit(); }

void CSDL::Delay(uint32_t ms) { SDL_Delay(ms); }

int CSDL::PollEvent(SDL_Event* event) { return SDL_PollEvent(event); }

// SDL's Wayland driver sends its quit event when the connection to the
// compositor breaks, just as when the window is closed. A broken connection
// is a lost display, not a request to close: it is reported as a failure of
// the event poll, where SDL met it.
void CSDL::CheckDisplay(SDL_Window* window) {
    int error = WaylandConnectionError(window);
    if (error == 0) return;
    SDL_SetError("The display was lost: the connection to the Wayland compositor failed (%s)", strerror(error));
    Fatal("CSDL::PollEvent");
}

GLKind CSDL::DisplayGL(SDL_Window* window, WindowSystem* system) {
    *system = WindowSystem::Other;
#if defined(SDL_VIDEO_DRIVER_WAYLAND) || defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return GLKind::Unknown;
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (info.subsystem == SDL_SYSWM_WAYLAND) *system = WindowSystem::Wayland;
#endif
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        *system = WindowSystem::X11;
        XServerOffer offer{};
        if (AskXServer(info.info.x11.display, &offer)) return GLKindOfXServer(offer);
    }
#endif
#else
    (void)window;
#endif
    return GLKind::Unknown;
}

void CSDL::StopTextInput() { SDL_StopTextInput(); }

void CSDL::SetRenderDrawColor(SDL_Renderer* renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (SDL_SetRenderDrawColor(renderer, r, g, b, a) != 0) Fatal("CSDL::SetRenderDrawColor");
}

void CSDL::RenderClear(SDL_Renderer* renderer) {
    if (SDL_RenderClear(renderer) != 0) Fatal("CSDL::RenderClear");
}

void CSDL::RenderPresent(SDL_Renderer* renderer) { SDL_RenderPresent(renderer); }

SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, uint32_t format, int access, int w, int h) {
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, access, w, h);
    if (texture == nullptr) Fatal("CSDL::CreateTexture");
    return texture;
}

void CSDL::UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
    if (SDL_UpdateTexture(texture, rect, pixels, pitch) != 0) Fatal("CSDL::UpdateTexture");
}

void CSDL::DestroyTexture(SDL_Texture* texture) { SDL_DestroyTexture(texture); }

void CSDL::RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect,
                      const SDL_Rect* dstrect) {
    if (SDL_RenderCopy(renderer, texture, srcrect, dstrect) != 0) Fatal("CSDL::RenderCopy");
}
