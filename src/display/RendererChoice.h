// Which of SDL's renderers draws the window. An accelerated renderer on a
// graphics card is the fastest way to put a picture on screen, but where the
// display's OpenGL rasterises on the processor (Mesa's llvmpipe or softpipe,
// under Xvfb, a VNC or remote desktop, a virtual machine without 3D), SDL's
// GL renderer pays for a GL context, a window-sized GL drawable, a texture
// in Mesa's memory and llvmpipe's drawing, and still reports itself as
// accelerated. SDL's software renderer shows the same pixels sooner and in
// less memory there, on X11 through SDL's native window framebuffer (MIT
// shared memory or XPutImage) rather than a GL texture.
//
// The rule is split in two pure steps, so that both can be checked case by
// case: what an X server offers says where its OpenGL would draw
// (GLKindOfXServer), and that answer with the user's variables gives the
// renderer to ask for (ChooseRenderer). Finding the facts (CSDL::DisplayGL)
// costs a few round trips to the server: no GL library is loaded and no
// context made.
#pragma once

#include <cstdint>

// Where the display's OpenGL would rasterise, as far as is known without
// starting it.
enum class GLKind {
    Cpu,       // on the processor: llvmpipe, softpipe, swrast
    Hardware,  // on a graphics card
    Unknown,   // not asked or no answer
};

// What an X server and the connection to it offer, of what decides where
// its OpenGL draws.
struct XServerOffer {
    bool local;      // the connection is a local socket, which can pass the
                     // file descriptors that direct rendering needs
    bool dri3;       // the DRI3 or DRI2 extension: Mesa's direct rendering
    bool dri2;       //   on the server's graphics device
    bool nvidiaGlx;  // NVIDIA's own GLX (the "NV-GLX" extension)
};

// Mesa reaches a graphics card only through DRI3 or DRI2 over a local socket;
// without them it rasterises with llvmpipe (or swrast) in the client, or the
// server does so itself (Xvfb's GLX). X servers offer DRI only where their
// device renders: Xvfb and Xvnc offer none, and Xorg's glamor, which DRI
// needs, refuses to run on llvmpipe. NVIDIA's driver needs no DRI.
GLKind GLKindOfXServer(const XServerOffer& offer);

// The window systems whose rules differ.
enum class WindowSystem { X11, Wayland, Other };

struct RendererChoice {
    uint32_t flags;          // SDL_RENDERER_ACCELERATED or SDL_RENDERER_SOFTWARE
    bool nativeFramebuffer;  // set SDL_FRAMEBUFFER_ACCELERATION to "0" first
};

// The renderer to ask SDL for. renderDriver and framebufferAcceleration are
// the user's SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION (null when
// unset), which SDL itself obeys: a named render driver is the first SDL
// tries for any request, and the user's framebuffer setting outweighs the
// program's.
RendererChoice ChooseRenderer(WindowSystem system, GLKind gl, const char* renderDriver,
                              const char* framebufferAcceleration);
