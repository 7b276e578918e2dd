// CScreen (Screen.h): the window, its framebuffer, and the uploads and
// presents that the display loop and the window's events ask for.
#include "display/Screen.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "display/RendererChoice.h"
#include "display/SDL.h"
#include "display/SDLMemory.h"
#include "support/ImageMemory.h"

// CColor lies in memory as 0xAARRGGBB, which is ARGB8888 on a little-endian
// machine, so the array is uploaded to the texture as it is.
static_assert(SDL_BYTEORDER == SDL_LIL_ENDIAN, "the framebuffer is uploaded without conversion");

// The window is drawn only when told: an idle window makes no SDL call but
// the event poll and the wait, so a still image costs next to no CPU time
// and sends no picture to a remote X display. Accepted: on Windows SDL
// notices a Direct3D device lost while nothing is drawn only when it next
// presents, so such a loss is mended at the next window event (a window that
// is uncovered, restored or moved is drawn again) rather than at once.

// Only the pixel pointer has a start value; Init and CreateFramebuffer set the rest.
CScreen::CScreen() : m_pixels(nullptr) {}

void CScreen::Init(const char* title, int width, int height, Listener listen) {
    // Before SDL's first allocation: its large blocks then come from huge
    // pages (SDLMemory.h).
    g_SDL.SetMemoryFunctions(SDLMemory::Malloc, SDLMemory::Calloc, SDLMemory::Realloc, SDLMemory::Free);
    // SDL keeps the screen awake while it runs unless told otherwise; a
    // window showing a still image should let the screen blank and lock.
    g_SDL.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    g_SDL.Init(SDL_INIT_VIDEO);
    m_framed = g_SDL.ChooseFrame(width, height);
    // SDL starts taking text input with the video subsystem; an input method
    // would then take keys such as q for its own composition.
    g_SDL.StopTextInput();
    m_width = width;
    m_height = height;
    m_renderer = nullptr;
    // SDL asks OpenGL for a 16-bit depth buffer by default, which its
    // renderers never use; with a CPU rasteriser it is memory all the same,
    // half the window's size in bytes (512 MiB at 16384 x 16384).
    g_SDL.GLSetAttribute(SDL_GL_DEPTH_SIZE, 0);
    m_window = g_SDL.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                  SDL_WINDOW_SHOWN);
    if (listen != nullptr && listen()) return;
    // The window surface that SDL's software renderer draws into is made
    // with the renderer, so the hint still decides how it reaches the window.
    WindowSystem system;
    GLKind gl = g_SDL.DisplayGL(m_window, &system);
    RendererChoice choice =
        ChooseRenderer(system, gl, getenv("SDL_RENDER_DRIVER"), getenv("SDL_FRAMEBUFFER_ACCELERATION"));
    if (choice.nativeFramebuffer) g_SDL.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    m_renderer = g_SDL.CreateRenderer(m_window, -1, choice.flags);
}

void CScreen::CreateFramebuffer(Listener listen) {
    // The texture comes first: a size SDL refuses ends the program before any
    // memory is taken for the array.
    MakeTexture();
    size_t count = size_t(PixelCount());
    // Every element starts as the word 0: image memory comes unwritten, and
    // the zeroing (Fill, in bands) is its one pass; Close releases it.
    m_pixels = g_ImageMemory.NewImage(count);
    if (m_pixels == nullptr) throw std::bad_alloc();
    // The texture's contents are undefined until the first upload, and the
    // first Present always presents.
    m_changed = true;
    m_uploadedRows = 0;
    m_stale = true;
    m_textureLost = false;
    Fill(CColor(0u), listen);
}

void CScreen::MakeTexture() {
    m_texture = g_SDL.CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                    m_width, m_height);
}

void CScreen::Close() {
    if (m_pixels != nullptr) {
        g_ImageMemory.ReleaseImage(m_pixels);
        g_SDL.DestroyTexture(m_texture);
    }
    if (m_renderer != nullptr) g_SDL.DestroyRenderer(m_renderer);
    g_SDL.DestroyWindow(m_window);
    g_SDL.Quit();
}

void CScreen::Clear(CColor colour, Listener listen) {
    if (m_pixels == nullptr) {
        g_SDL.SetRenderDrawColor(m_renderer, colour.r, colour.g, colour.b, colour.a);
        g_SDL.RenderClear(m_renderer);
        return;
    }
    Fill(colour, listen);
    m_changed = true;
}

void CScreen::Fill(CColor colour, Listener listen) {
    int64_t count = PixelCount();
    int64_t band = kBandBytes / int64_t(sizeof(CColor));
    for (int64_t start = 0; start < count; start += band) {
        if (start > 0 && listen != nullptr && listen()) return;
        int64_t end = std::min(count, start + band);
        for (int64_t i = start; i < end; ++i) m_pixels[i] = colour;
    }
}

void CScreen::Present() {
    if (m_pixels == nullptr) {
        g_SDL.RenderPresent(m_renderer);
        return;
    }
    if (m_textureLost) {
        // A reset device takes every texture's contents with it; the object
        // is released and made again from the array.
        g_SDL.DestroyTexture(m_texture);
        MakeTexture();
        m_textureLost = false;
        m_changed = true;
    }
    if (m_changed || m_uploadedRows < m_height) {
        g_SDL.UpdateTexture(m_texture, nullptr, m_pixels, m_width * int(sizeof(CColor)));
        m_changed = false;
        m_uploadedRows = m_height;
        m_stale = true;
    }
    if (!m_stale) return;
    // The whole window is covered by the copy, so the target is not cleared
    // first.
    g_SDL.RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    g_SDL.RenderPresent(m_renderer);
    m_stale = false;
}

void CScreen::UploadRows(int top, int count) {
    if (top == 0) {
        // The bands start over from the array as it stands: a SetPixel from
        // here on marks it changed again.
        m_changed = false;
        m_uploadedRows = 0;
    }
    SDL_Rect band = {0, top, m_width, count};
    g_SDL.UpdateTexture(m_texture, &band, m_pixels + int64_t(top) * m_width, m_width * int(sizeof(CColor)));
    if (top == m_uploadedRows) m_uploadedRows += count;
    m_stale = true;
}

namespace {

// The window events that tell of the pointer, the window's place or a request
// to close: none of them touches what the window shows (a window system that
// uncovers part of a window says so with an exposure). A compositor sends
// some whenever a window is mapped, and each present of a large window costs
// a copy of the whole picture, so they leave it as it is.
bool LeavesPictureAsItIs(uint8_t windowEvent) {
    switch (windowEvent) {
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_ENTER:
    case SDL_WINDOWEVENT_LEAVE:
    case SDL_WINDOWEVENT_CLOSE:
    case SDL_WINDOWEVENT_TAKE_FOCUS:
    case SDL_WINDOWEVENT_HIT_TEST:
        return true;
    default:
        return false;
    }
}

bool IsFocusChange(uint8_t windowEvent) {
    return windowEvent == SDL_WINDOWEVENT_FOCUS_GAINED || windowEvent == SDL_WINDOWEVENT_FOCUS_LOST;
}

}  // namespace

void CScreen::Notice(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT:
        // Of any other kind: SDL skips presents while the window is hidden
        // or minimised, and some systems never say that it was exposed
        // again, only that it was shown or restored.
        // A change of focus, likewise, unless the program draws the
        // window's frame, whose new look (an active or inactive title bar)
        // reaches the screen with the window's next present.
        if (LeavesPictureAsItIs(event.window.event)) break;
        if (IsFocusChange(event.window.event) && !m_framed) break;
        m_stale = true;
        break;
    case SDL_DISPLAYEVENT:
        // A display connected, taken away or turned may leave the window
        // showing nothing of the image.
        m_stale = true;
        break;
    case SDL_RENDER_TARGETS_RESET:
        // The texture's contents are gone: upload, which also redraws.
        m_changed = true;
        break;
    case SDL_RENDER_DEVICE_RESET:
        m_textureLost = true;
        break;
    default:
        break;
    }
}

void CScreen::CheckDisplay() { g_SDL.CheckDisplay(m_window); }

int64_t CScreen::PixelCount() const { return int64_t(m_width) * int64_t(m_height); }
