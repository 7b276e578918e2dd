// The program's one window: an SDL window with an accelerated renderer, or
// SDL's software one where the display's OpenGL rasterises on the processor
// (RendererChoice.h) or no accelerated one can start (SDL.h), and, after
// CreateFramebuffer, a framebuffer made of an ARGB8888 texture and a CPU
// array of CColor of the window's size. Drawing stores colours in the array;
// Present sends the screen only what it lacks: the array goes to the texture
// when it changed since its last upload, and the texture is copied over the
// window and presented only when the window may not show it (the first pass,
// a new upload, a window or display event, a lost render target or device).
// A still image thus makes no SDL call between events. Without a framebuffer
// Clear paints the window through SDL's draw colour and Present always
// presents.
//
// CScreen also owns SDL's lifetime: Init starts the video subsystem (with
// text input off: the program reads keys, never text) and Close shuts SDL
// down. Every SDL call goes through g_SDL, so a failing one ends the process
// with its line.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "support/Color.h"

class CScreen {
public:
    // The long steps over the whole array (its zeroing in CreateFramebuffer,
    // a Clear of it, an upload, a copy into it) go in bands of about this
    // many bytes, so that events can be looked at between them. A band takes
    // a few milliseconds, and stays well under 50 on a machine that gives the
    // program a fraction of a core (the zeroing, the array's first touch, is
    // the slowest: each page is faulted in).
    static constexpr int64_t kBandBytes = int64_t(4) << 20;
    // Called between the window and the renderer in Init, and between two
    // bands of CreateFramebuffer's zeroing or of a Clear of the framebuffer;
    // a true result stops the step there, leaving the screen fit only for
    // Close.
    using Listener = bool (*)();

    CScreen();
    void Init(const char* title, int width, int height, Listener listen = nullptr);
    void CreateFramebuffer(Listener listen = nullptr);
    void Close();
    void Clear(CColor colour, Listener listen = nullptr);
    void Present();
    // Uploads rows top to top + count - 1 of the array to the texture, in one
    // SDL_UpdateTexture of that band, so that a caller can do other work
    // between the bands of a long upload. Bands sent in order from the top
    // row stand for the whole upload once the bottom row is in, and the next
    // Present then only copies and presents; if the array was drawn on since
    // the top band went up, or the bands stopped short, Present uploads it
    // whole.
    void UploadRows(int top, int count);
    // Told of every event that does not end the loop (by the event watcher):
    // what the event means for the window decides what the next Present does.
    void Notice(const SDL_Event& event);
    // Told of SDL's quit event: ends the program with a line if the window's
    // display connection has failed (see CSDL::CheckDisplay).
    void CheckDisplay();
    // The window's size as given to Init, which the framebuffer also has.
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Defined here, so that a loop over every pixel compiles to plain stores
    // and loads rather than a call for each.
    int Offset(int x, int y) { return x + y * m_width; }
    void SetPixel(int x, int y, CColor colour) {
        m_pixels[Offset(x, y)] = colour;
        m_changed = true;
    }
    CColor GetPixel(int x, int y) { return m_pixels[Offset(x, y)]; }

private:
    // m_width x m_height, formed in 64 bits: two int dimensions can overflow
    // an int product.
    int64_t PixelCount() const;
    void MakeTexture();
    // Stores colour in every element of the array, a band at a time with
    // listen (if any) asked between bands, and stops where it says so.
    void Fill(CColor colour, Listener listen);

    int m_width;
    int m_height;
    SDL_Window* m_window;
    bool m_framed;  // libdecor may draw the window's frame (see CSDL::ChooseFrame)
    SDL_Renderer* m_renderer;  // null while Init stopped before it
    SDL_Texture* m_texture;  // exists only together with m_pixels
    CColor* m_pixels;        // row-major, top row first; null without a framebuffer
    // What the next Present owes the screen, with a framebuffer.
    bool m_changed;       // the array differs from the texture: upload it
    int m_uploadedRows;   // rows from the top that the texture holds, unless m_changed
    bool m_stale;         // the window may not show the texture: copy and present
    bool m_textureLost;   // the renderer's device was reset: make the texture again
};

extern CScreen g_Screen;
