// The display subsystems, one instance each. They live apart from Globals.cpp
// so that the codec and its tests build and link without SDL.
#include "display/Events.h"
#include "display/SDL.h"
#include "display/Screen.h"

CSDL g_SDL;
CScreen g_Screen;
CEvents g_Events;
