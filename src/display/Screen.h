// The program's one window: an SDL window with an accelerated renderer and,
// after CreateFramebuffer, a framebuffer made of an ARGB8888 texture and a CPU
// array of CColor of the window's size. Drawing stores colours in the array;
// Present uploads the whole array, copies it over the window and presents.
// Without a framebuffer Clear paints the window through SDL's draw colour.
//
// CScreen also owns SDL's lifetime: Init starts the video subsystem and Close
// shuts SDL down. Every SDL call goes through g_SDL, so a failing one ends the
// process with its line.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "support/Color.h"

class CScreen {
public:
    CScreen();
    void Init(const char* title, int width, int height);
    void CreateFramebuffer();
    void Close();
    void Clear(CColor colour);
    void Present();
    // Defined here, so that a loop over every pixel compiles to plain stores
    // and loads rather than a call for each.
    int Offset(int x, int y) { return x + y * m_width; }
    void SetPixel(int x, int y, CColor colour) { m_pixels[Offset(x, y)] = colour; }
    CColor GetPixel(int x, int y) { return m_pixels[Offset(x, y)]; }

private:
    // m_width x m_height, formed in 64 bits: two int dimensions can overflow
    // an int product.
    int64_t PixelCount() const;

    int m_width;
    int m_height;
    SDL_Window* m_window;
    SDL_Renderer* m_renderer;
    SDL_Texture* m_texture;  // exists only together with m_pixels
    CColor* m_pixels;        // row-major, top row first; null without a framebuffer
};

extern CScreen g_Screen;
