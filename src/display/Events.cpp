#include "display/Events.h"

#include "display/SDL.h"

CEvents::CEvents() : m_quit(false) {}

void CEvents::Delay(uint32_t ms) { g_SDL.Delay(ms); }

bool CEvents::IsQuit() { return m_quit; }

// One event per call, no draining loop: anything but SDL_QUIT is dropped
// unread.
void CEvents::Poll() {
    SDL_Event event;
    if (g_SDL.PollEvent(&event) != 0 && event.type == SDL_QUIT) m_quit = true;
}
