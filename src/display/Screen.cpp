#include "display/Screen.h"

#include <cstring>

#include "display/SDL.h"

// CColor lies in memory as 0xAARRGGBB, which is ARGB8888 on a little-endian
// machine, so the array is uploaded to the texture as it is.
static_assert(SDL_BYTEORDER == SDL_LIL_ENDIAN, "the framebuffer is uploaded without conversion");

// Only the pixel pointer has a start value; Init and CreateFramebuffer set the rest.
CScreen::CScreen() : m_pixels(nullptr) {}

void CScreen::Init(const char* title, int width, int height) {
    g_SDL.Init(SDL_INIT_VIDEO);
    m_width = width;
    m_height = height;
    m_window = g_SDL.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                  SDL_WINDOW_SHOWN);
    m_renderer = g_SDL.CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED);
}

void CScreen::CreateFramebuffer() {
    // The texture comes first: a size SDL refuses ends the program before any
    // memory is taken for the array.
    m_texture = g_SDL.CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                    m_width, m_height);
    size_t count = size_t(PixelCount());
    // Every element starts as the word 0, not as CColor's opaque black: the
    // array comes from CColor's array allocation function without the default
    // construction that the zeroing would overwrite at once (one pass over
    // the fresh memory, not two); Close releases it with array delete.
    CColor* pixels = static_cast<CColor*>(CColor::operator new[](count * sizeof(CColor)));
    memset(static_cast<void*>(pixels), 0, count * sizeof(CColor));
    m_pixels = pixels;
}

void CScreen::Close() {
    if (m_pixels != nullptr) {
        delete[] m_pixels;
        g_SDL.DestroyTexture(m_texture);
    }
    g_SDL.DestroyRenderer(m_renderer);
    g_SDL.DestroyWindow(m_window);
    g_SDL.Quit();
}

void CScreen::Clear(CColor colour) {
    if (m_pixels == nullptr) {
        g_SDL.SetRenderDrawColor(m_renderer, colour.r, colour.g, colour.b, colour.a);
        g_SDL.RenderClear(m_renderer);
        return;
    }
    int64_t count = PixelCount();
    for (int64_t i = 0; i < count; ++i) m_pixels[i] = colour;
}

void CScreen::Present() {
    if (m_pixels != nullptr) {
        g_SDL.UpdateTexture(m_texture, nullptr, m_pixels, m_width * int(sizeof(CColor)));
        g_SDL.RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    }
    g_SDL.RenderPresent(m_renderer);
}

int64_t CScreen::PixelCount() const { return int64_t(m_width) * int64_t(m_height); }
