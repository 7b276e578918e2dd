// A stand-in for the SDL functions the display calls, linked into a test in
// place of libSDL2. It records every call with its arguments, one line each,
// in a log file (written straight through, so a child that exits mid-way
// leaves a complete record), can make one function fail with a chosen error
// text, serves a queue of events to SDL_PollEvent, comes up on the
// video drivers it is given, one for each SDL_Init, reports the displays it
// is given, refuses renderers by their flags and reports a chosen pixel
// format for the window.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

// Starts a fresh log at logPath; no failure, empty event queue.
void Reset(const std::string& logPath);

// The next calls of `function` (an SDL name such as "SDL_RenderCopy") fail:
// creators return null, status functions return `status`. SDL_GetError then
// returns `error`.
void Fail(const std::string& function, const std::string& error, int status = -1);

// SDL_CreateRenderer refuses to make a renderer with exactly these flags,
// setting SDL's error text to `error`; other flags still get one.
void RefuseRenderer(uint32_t flags, const std::string& error);

// What SDL_GetWindowPixelFormat returns; Reset makes it RGB888.
void WindowPixelFormat(uint32_t format);

// Replaces the queue with events of these types and nothing else set.
void QueueEvents(const std::vector<uint32_t>& types);
// Adds one event, as given, at the end of the queue.
void QueueEvent(const SDL_Event& event);
// After k polls have found the queue empty, the next poll that finds it empty
// takes a quit event instead: a loop that polls until the queue is empty once
// a pass then sees the quit in its (k + 1)-th pass.
void QuitAfterEmptyPolls(int k);

// The driver SDL_GetCurrentVideoDriver reports after each SDL_Init, in turn;
// the last one stays. Reset makes it "x11".
void VideoDrivers(const std::vector<std::string>& drivers);

// The displays' bounds that SDL_GetNumVideoDisplays and SDL_GetDisplayBounds
// report; Reset gives one of 1920 x 1080.
void Displays(const std::vector<SDL_Rect>& bounds);

// The recorded calls, oldest first.
std::vector<std::string> Calls();

}  // namespace fake
