// The renderer rule (RendererChoice.h): where an X server's OpenGL draws,
// and the renderer asked for on each window system.
#include "display/RendererChoice.h"

#include <SDL.h>

namespace {

bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

// SDL 2.26's Wayland driver has no native window framebuffer: its software
// renderer presents through a GL texture all the same, and with
// SDL_FRAMEBUFFER_ACCELERATION at "0" it has no window surface at all, so
// the software renderer cannot start. The accelerated renderer stays, and
// the hint is left alone.
RendererChoice ChooseOnWayland() { return {SDL_RENDERER_ACCELERATED, false}; }

}  // namespace

GLKind GLKindOfXServer(const XServerOffer& offer) {
    if (offer.nvidiaGlx) return GLKind::Hardware;
    if (offer.local && (offer.dri3 || offer.dri2)) return GLKind::Hardware;
    return GLKind::Cpu;
}

RendererChoice ChooseRenderer(WindowSystem system, GLKind gl, const char* renderDriver,
                              const char* framebufferAcceleration) {
    if (system == WindowSystem::Wayland) return ChooseOnWayland();
    bool cpu = system == WindowSystem::X11 && gl == GLKind::Cpu;
    RendererChoice choice;
    // A driver the user names is tried first by SDL, whatever the request;
    // asking for acceleration keeps SDL's fallback to the others (and
    // CSDL::CreateRenderer's to software) behind it.
    choice.flags = cpu && !IsSet(renderDriver) ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
    // Only SDL's software renderer draws into the window framebuffer, so the
    // hint is harmless where another renderer starts. The user's setting,
    // even an empty one, is SDL's to read.
    choice.nativeFramebuffer = cpu && framebufferAcceleration == nullptr;
    return choice;
}
