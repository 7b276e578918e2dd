// Tells the display loop when to stop: each Poll empties SDL's queue and
// remembers whether SDL's quit event or a press of Escape or q was among the
// events (SDL posts the quit event when the window is closed or the process
// is asked to end, SIGINT and SIGTERM included; SDL's Wayland driver also
// posts it when the compositor goes away, which the window then reports as a
// failure); every other event is passed on to the window. Also gives the
// loop its wait.
#pragma once

#include <cstdint>

class CEvents {
public:
    CEvents();
    void Delay(uint32_t ms);
    bool IsQuit();
    void Poll();

private:
    bool m_quit;  // set by the first SDL_QUIT or closing key taken, never cleared
};

extern CEvents g_Events;
