// The renderer rule as a table: what the window's X server offers (or that
// nothing could be asked) and the user's SDL_RENDER_DRIVER and
// SDL_FRAMEBUFFER_ACCELERATION give the renderer asked for and whether the
// program sets SDL_FRAMEBUFFER_ACCELERATION to "0". The real servers (Xvfb
// with and without GLX, weston) are run end to end.
#include <gtest/gtest.h>

#include <SDL.h>

#include "display/RendererChoice.h"

namespace {

struct RuleCase {
    const char* name;
    WindowSystem system;
    bool asked;  // the X server answered; otherwise where OpenGL draws is unknown
    XServerOffer offer;
    const char* renderDriver;  // the user's variables, null when unset
    const char* framebufferAcceleration;
    uint32_t flags;
    bool nativeFramebuffer;
};

constexpr uint32_t kAccelerated = SDL_RENDERER_ACCELERATED;
constexpr uint32_t kSoftware = SDL_RENDERER_SOFTWARE;
// local, DRI3, DRI2, NV-GLX
constexpr XServerOffer kXvfb = {true, false, false, false};
constexpr XServerOffer kXorgDri3 = {true, true, false, false};
constexpr XServerOffer kXorgDri2 = {true, false, true, false};
constexpr XServerOffer kNvidia = {true, false, false, true};
constexpr XServerOffer kRemoteXorg = {false, true, true, false};
constexpr XServerOffer kRemoteNvidia = {false, false, false, true};
constexpr XServerOffer kNone = {false, false, false, false};

const RuleCase kRules[] = {
    // Where OpenGL draws.
    {"Xvfb or Xvnc, GLX or not", WindowSystem::X11, true, kXvfb, nullptr, nullptr, kSoftware, true},
    {"a local server with DRI3", WindowSystem::X11, true, kXorgDri3, nullptr, nullptr, kAccelerated, false},
    {"a local server with DRI2", WindowSystem::X11, true, kXorgDri2, nullptr, nullptr, kAccelerated, false},
    {"NVIDIA's GLX", WindowSystem::X11, true, kNvidia, nullptr, nullptr, kAccelerated, false},
    {"a remote server: no DRI over TCP", WindowSystem::X11, true, kRemoteXorg, nullptr, nullptr, kSoftware, true},
    {"a remote NVIDIA server", WindowSystem::X11, true, kRemoteNvidia, nullptr, nullptr, kAccelerated, false},
    {"X11, no answer", WindowSystem::X11, false, kNone, nullptr, nullptr, kAccelerated, false},
    {"Wayland", WindowSystem::Wayland, false, kNone, nullptr, nullptr, kAccelerated, false},
    {"another system", WindowSystem::Other, false, kNone, nullptr, nullptr, kAccelerated, false},
    // The user's word: a named driver is SDL's first try for any request.
    {"GL forced on Xvfb", WindowSystem::X11, true, kXvfb, "opengl", nullptr, kAccelerated, true},
    {"software named on Xvfb", WindowSystem::X11, true, kXvfb, "software", nullptr, kAccelerated, true},
    {"an empty driver is unset", WindowSystem::X11, true, kXvfb, "", nullptr, kSoftware, true},
    {"software named with DRI3", WindowSystem::X11, true, kXorgDri3, "software", nullptr, kAccelerated, false},
    {"software named on Wayland", WindowSystem::Wayland, false, kNone, "software", nullptr, kAccelerated, false},
    {"the user's framebuffer setting on Xvfb", WindowSystem::X11, true, kXvfb, nullptr, "1", kSoftware, false},
    {"an empty framebuffer setting is the user's", WindowSystem::X11, true, kXvfb, nullptr, "", kSoftware, false},
    {"both set on Xvfb", WindowSystem::X11, true, kXvfb, "opengl", "0", kAccelerated, false},
};

TEST(RendererChoice, TheRuleCaseByCase) {
    for (const RuleCase& c : kRules) {
        SCOPED_TRACE(c.name);
        GLKind gl = c.asked ? GLKindOfXServer(c.offer) : GLKind::Unknown;
        RendererChoice choice = ChooseRenderer(c.system, gl, c.renderDriver, c.framebufferAcceleration);
        EXPECT_EQ(choice.flags, c.flags);
        EXPECT_EQ(choice.nativeFramebuffer, c.nativeFramebuffer);
    }
}

}  // namespace
