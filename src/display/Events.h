// Tells the display loop when to stop: takes at most one event from SDL's
// queue per Poll and remembers whether SDL's quit event was among them (SDL
// posts it when the window is closed or the process is asked to end). Also
// gives the loop its wait.
#pragma once

#include <cstdint>

class CEvents {
public:
    CEvents();
    void Delay(uint32_t ms);
    bool IsQuit();
    void Poll();

private:
    bool m_quit;  // set by the first SDL_QUIT taken, never cleared
};

extern CEvents g_Events;
