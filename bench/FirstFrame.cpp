// Preloaded (LD_PRELOAD) into a program to end it as soon as its first frame
// is on screen: the first SDL_RenderPresent runs, then the process exits
// with status 0 at once. The process's run time is then its time to the first
// frame, measured the same way for every program.
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
    using Present = void (*)(SDL_Renderer*);
    static Present real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
    real(renderer);
    // The present is queued to the X server; wait until it has been done.
    SDL_Rect one = {0, 0, 1, 1};
    uint32_t pixel;
    SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    _exit(0);
}
