// Where the window goes without the frame that libdecor draws for it on
// Wayland. A Wayland window is decorated by its own program unless the
// compositor offers to do it: SDL then has libdecor draw a title bar, borders
// and a shadow around the window, each frame drawn into buffers as large as
// the window and drawn again on every change of focus. For a window that
// fits on no display the frame lies past the screen's edge, as it would on
// X11, while its buffers cost more than the picture itself (two of about
// 1 GiB each around a 16384 x 16384 window, and seconds of drawing). Such a
// window is shown without libdecor: SDL's hint
// SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR set to 0 before its video subsystem
// starts, which a compositor that decorates windows itself still does. A
// user who sets that variable is obeyed either way.
#pragma once

#include <SDL.h>

#include <vector>

namespace Decoration {

// Whether a width x height window on the video driver named driver (SDL's
// name, null if none) goes without libdecor's frame: on "wayland", when the
// user has not set SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR (userSet false) and the
// window is wider or taller than every display (their bounds; with none known,
// the frame stays).
bool LeftOff(const char* driver, bool userSet, int width, int height, const std::vector<SDL_Rect>& displays);

}  // namespace Decoration
