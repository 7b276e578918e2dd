// The rule of Decoration.h, and CSDL::ChooseFrame, which applies it by
// starting SDL's video subsystem again without libdecor.
#include "display/Decoration.h"

#include <cstdlib>
#include <cstring>

#include "display/SDL.h"

namespace Decoration {

bool LeftOff(const char* driver, bool userSet, int width, int height, const std::vector<SDL_Rect>& displays) {
    if (driver == nullptr || strcmp(driver, "wayland") != 0 || userSet || displays.empty()) return false;
    for (const SDL_Rect& display : displays)
        if (width <= display.w && height <= display.h) return false;
    return true;
}

}  // namespace Decoration

// SDL decides on libdecor once, when its Wayland driver starts, and the
// displays are known only after that; so a window that fits on none has the
// video subsystem started again with the hint set (a new connection to the
// compositor, tens of milliseconds, before any window exists). On Wayland
// libdecor may still draw the frame of a window that fits (unless the
// compositor decorates it), so the answer is true there.
bool CSDL::ChooseFrame(int width, int height) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || strcmp(driver, "wayland") != 0) return false;
    std::vector<SDL_Rect> displays;
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) == 0) displays.push_back(bounds);
    }
    bool userSet = getenv(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR) != nullptr;
    if (!Decoration::LeftOff(driver, userSet, width, height, displays)) return true;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    Init(SDL_INIT_VIDEO);
    return false;
}
