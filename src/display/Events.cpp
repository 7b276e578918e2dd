// CEvents (Events.h): the closing keys and the poll that empties SDL's
// event queue on each pass of the display loop.
#include "display/Events.h"

#include "display/SDL.h"
#include "display/Screen.h"

namespace {

// Escape and q close the window as image viewers do. Key codes, not scan
// codes, so that q is the key labelled q on any layout; any modifiers, and
// auto-repeats too.
bool IsClosingKey(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN && (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_q);
}

}  // namespace

CEvents::CEvents() : m_quit(false) {}

void CEvents::Delay(uint32_t ms) { g_SDL.Delay(ms); }

bool CEvents::IsQuit() { return m_quit; }

// Takes every event waiting, so that a quit request behind a burst of mouse
// motion is seen on this pass, and SDL's queue never fills up and drops one.
// The window learns of the others: some mean it must be drawn again.
void CEvents::Poll() {
    SDL_Event event;
    while (g_SDL.PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            // Also what SDL sends when it loses a Wayland display: that one
            // ends the program as a failure here.
            g_Screen.CheckDisplay();
            m_quit = true;
        } else if (IsClosingKey(event)) {
            m_quit = true;
        } else {
            g_Screen.Notice(event);
        }
    }
}
