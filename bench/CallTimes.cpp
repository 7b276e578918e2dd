// Preloaded (LD_PRELOAD) into the program to time its SDL calls: each call
// of the functions below writes one line to standard error, "CALL start
// duration" in seconds of CLOCK_MONOTONIC, so that the time a single call
// keeps the program from looking at its events can be read off, and the
// gaps between calls (the program's own work) too.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstdio>
#include <ctime>

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Report(const char* name, double start) { fprintf(stderr, "%s %.6f %.6f\n", name, start, Now() - start); }

}  // namespace

// One wrapper per function: the same body with the function's own types.
#define TIMED(result, name, parameters, arguments)                       \
    extern "C" result name parameters {                                 \
        static auto real = Real<result(*) parameters>(#name);            \
        double start = Now();                                           \
        result value = real arguments;                                  \
        Report(#name, start);                                           \
        return value;                                                   \
    }
#define TIMED_VOID(name, parameters, arguments)                          \
    extern "C" void name parameters {                                   \
        static auto real = Real<void(*) parameters>(#name);              \
        double start = Now();                                           \
        real arguments;                                                 \
        Report(#name, start);                                           \
    }

TIMED(int, SDL_Init, (Uint32 flags), (flags))
TIMED(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
      (title, x, y, w, h, flags))
TIMED(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo* info), (window, info))
TIMED(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags), (window, index, flags))
TIMED(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
      (renderer, format, access, w, h))
TIMED(int, SDL_UpdateTexture, (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),
      (texture, rect, pixels, pitch))
TIMED(int, SDL_RenderCopy, (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst),
      (renderer, texture, src, dst))
TIMED_VOID(SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))
TIMED_VOID(SDL_DestroyTexture, (SDL_Texture * texture), (texture))
TIMED_VOID(SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))
TIMED_VOID(SDL_DestroyWindow, (SDL_Window * window), (window))
TIMED_VOID(SDL_Quit, (void), ())
