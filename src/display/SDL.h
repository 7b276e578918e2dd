// The one door to SDL2. Each method calls the SDL function it is named after
// with its arguments unchanged. Where that function can report a failure the
// method checks it on the spot and, on failure, prints
// "Error in CSDL::<method> : <SDL's error text>" and exits with status 1,
// tearing nothing down; so a caller never sees an SDL error. The destroy
// calls, presenting, waiting, shutting down, stopping text input and the
// event poll are passed through unchecked.
//
// Two methods do more than their SDL function:
// - Init refuses to run without a display: when SDL, left to choose its own
//   video driver, came up on its headless "offscreen" one, nothing the
//   program draws would ever be seen, so Init fails as if SDL_Init had.
//   Nor does Init let SDL try Wayland where libwayland-client could not
//   connect by its own rules (no WAYLAND_SOCKET, and no absolute
//   XDG_RUNTIME_DIR nor absolute WAYLAND_DISPLAY), unless SDL_VIDEODRIVER is
//   set: such an attempt only fails, with a line of libwayland's on stderr.
// - CreateRenderer, asked for an accelerated renderer that SDL cannot make
//   (an X server without GLX, such as a forwarded one), tries SDL's software
//   renderer once before it fails, unless the window's pixel format is
//   indexed. Its line then carries the accelerated attempt's error text.
//
// DisplayGL tells where the window's OpenGL would draw, without starting it
// (see RendererChoice.h): on X11 it asks the window's server, through the
// libX11 SDL has loaded; elsewhere, or when SDL cannot say, the answer is
// unknown. It also gives the window system.
//
// ChooseFrame, called after Init with the window's size, starts SDL's video
// subsystem again without libdecor where the window fits on no Wayland
// display (Decoration.h), and tells whether libdecor may draw the window's
// frame: then the frame shows a change (of focus, say) only when the window
// is next presented.
//
// CheckDisplay, called when SDL's quit event is taken, tells a broken
// connection to a Wayland compositor (which SDL also reports as a quit) from
// a request to close, and fails as "CSDL::PollEvent" on the former.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "display/RendererChoice.h"

class CSDL {
public:
    [[noreturn]] void Fatal(const char* name);
    void SetMemoryFunctions(SDL_malloc_func malloc, SDL_calloc_func calloc, SDL_realloc_func realloc,
                            SDL_free_func free);
    void SetHint(const char* name, const char* value);
    void GLSetAttribute(SDL_GLattr attribute, int value);
    void Init(uint32_t flags);
    bool ChooseFrame(int width, int height);
    SDL_Window* CreateWindow(const char* title, int x, int y, int w, int h, uint32_t flags);
    void DestroyWindow(SDL_Window* window);
    SDL_Renderer* CreateRenderer(SDL_Window* window, int index, uint32_t flags);
    void DestroyRenderer(SDL_Renderer* renderer);
    void Quit();
    void Delay(uint32_t ms);
    int PollEvent(SDL_Event* event);
    void CheckDisplay(SDL_Window* window);
    GLKind DisplayGL(SDL_Window* window, WindowSystem* system);
    void StopTextInput();
    void SetRenderDrawColor(SDL_Renderer* renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void RenderClear(SDL_Renderer* renderer);
    void RenderPresent(SDL_Renderer* renderer);
    SDL_Texture* CreateTexture(SDL_Renderer* renderer, uint32_t format, int access, int w, int h);
    void UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch);
    void DestroyTexture(SDL_Texture* texture);
    void RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect,
                    const SDL_Rect* dstrect);
};

extern CSDL g_SDL;
