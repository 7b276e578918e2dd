/*
 * Answers SDL calls from file-level state and writes a log line for each of them. A test sets that
 * state through namespace fake, runs code that links to the SDL definitions here, and reads the
 * lines back with Calls. Reset has to come first: until it has opened the log, Record drops its
 * lines. The functions that can be made to fail record their call before they choose a result, so
 * a failed call is in the log too. The state is plain static data without locks, so calls from
 * several threads at once are not supported.
 */
#include "display/FakeSDL.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>

namespace {

// -1 while no log is open.
int s_log = -1;
std::string s_logPath;
// Holds a single name, so a second Fail replaces the first. Empty means that no function fails.
std::string s_failing;
std::string s_error;
int s_status = -1;
std::deque<SDL_Event> s_events;
int s_emptyPollsBeforeQuit = -1;  // none: an empty queue stays empty
// Drivers still to come up, front first; SDL_Init copies the front into s_driver.
std::deque<std::string> s_drivers;
std::string s_driver;
std::vector<SDL_Rect> s_displays;
std::map<uint32_t, std::string> s_refusedRenderers;  // flags -> error text
uint32_t s_windowFormat;

// Distinct objects to hand out; the log names them instead of printing addresses.
char s_window, s_renderer, s_texture;
// Kept from the last SDL_CreateTexture that succeeded, because SDL_UpdateTexture with a null
// rectangle has to know how many pixels to read.
int s_textureWidth, s_textureHeight;

// Compares addresses only and never reads through the pointer. A non-null pointer to anything
// else, such as a caller's SDL_Rect, gives "?".
std::string Name(const void* p) {
    if (p == nullptr) return "NULL";
    if (p == &s_window) return "window";
    if (p == &s_renderer) return "renderer";
    if (p == &s_texture) return "texture";
    return "?";
}

// The line goes out in one write, newline included, with no buffer in the process that an _exit
// could lose. A short or failed write aborts, since a log with a call missing would mislead the
// test.
void Record(const std::string& line) {
    std::string text = line + "\n";
    if (s_log >= 0 && write(s_log, text.data(), text.size()) != ssize_t(text.size())) abort();
}

bool Fails(const char* function) { return s_failing == function; }

// Text beyond 255 characters is cut off. Lines that may grow longer, such as the pixels in
// SDL_UpdateTexture, are therefore joined from short pieces.
std::string FormatList(const char* format, va_list args) {
    char buffer[256];
    vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatList(format, args);
    va_end(args);
    return text;
}

}  // namespace

namespace fake {

// Closes the earlier log first, so that repeated calls do not use up descriptors. s_status and the
// texture size keep their old values: the status is read only once Fail has set it anew, and the
// size is set by SDL_CreateTexture.
void Reset(const std::string& logPath) {
    if (s_log >= 0) close(s_log);
    s_logPath = logPath;
    s_log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (s_log < 0) abort();
    s_failing.clear();
    s_error.clear();
    s_events.clear();
    s_emptyPollsBeforeQuit = -1;
    s_drivers.clear();
    s_driver = "x11";
    s_displays = {{0, 0, 1920, 1080}};
    s_refusedRenderers.clear();
    s_windowFormat = SDL_PIXELFORMAT_RGB888;
}

// Stays in force until the next Fail or Reset, not for one call. The error text is in place at
// once, even before the function is called.
void Fail(const std::string& function, const std::string& error, int status) {
    s_failing = function;
    s_error = error;
    s_status = status;
}

void RefuseRenderer(uint32_t flags, const std::string& error) { s_refusedRenderers[flags] = error; }

void WindowPixelFormat(uint32_t format) { s_windowFormat = format; }

void QueueEvents(const std::vector<uint32_t>& types) {
    s_events.clear();
    for (uint32_t type : types) {
        SDL_Event event{};
        event.type = type;
        s_events.push_back(event);
    }
}

void QueueEvent(const SDL_Event& event) { s_events.push_back(event); }

void QuitAfterEmptyPolls(int k) { s_emptyPollsBeforeQuit = k; }

// An empty list leaves the current driver as it is, since SDL_Init then takes nothing.
void VideoDrivers(const std::vector<std::string>& drivers) { s_drivers.assign(drivers.begin(), drivers.end()); }

void Displays(const std::vector<SDL_Rect>& bounds) { s_displays = bounds; }

// Opens the log by its path, so it also works while s_log is still open for writing.
std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::ifstream in(s_logPath);
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

}  // namespace fake

// The SDL functions, with the signatures of SDL's headers (C linkage from there).

const char* SDL_GetError(void) {
    Record("SDL_GetError");
    return s_error.c_str();
}

int SDL_SetError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // FormatList builds the text in its own buffer before s_error changes, so an argument may be
    // the pointer SDL_GetError returned.
    s_error = FormatList(format, args);
    va_end(args);
    Record("SDL_SetError(" + s_error + ")");
    return -1;
}

int SDL_SetMemoryFunctions(SDL_malloc_func, SDL_calloc_func, SDL_realloc_func, SDL_free_func) {
    Record("SDL_SetMemoryFunctions");
    return 0;
}

SDL_bool SDL_SetHint(const char* name, const char* value) {
    Record(Format("SDL_SetHint(%s,%s)", name, value));
    return SDL_TRUE;
}

int SDL_GL_SetAttribute(SDL_GLattr attr, int value) {
    Record(Format("SDL_GL_SetAttribute(%d,%d)", int(attr), value));
    return 0;
}

int SDL_Init(Uint32 flags) {
    Record(Format("SDL_Init(0x%x)", flags));
    if (Fails("SDL_Init")) return s_status;
    // With {"wayland", "x11"} the first SDL_Init brings up wayland, and the second and later ones
    // x11. An SDL_Init that fails has returned above and uses up no driver.
    if (!s_drivers.empty()) {
        s_driver = s_drivers.front();
        if (s_drivers.size() > 1) s_drivers.pop_front();
    }
    return 0;
}

const char* SDL_GetCurrentVideoDriver(void) {
    Record("SDL_GetCurrentVideoDriver");
    return s_driver.c_str();
}

// The drivers of Debian's SDL 2.26, in its order of preference.
const char* const kVideoDrivers[] = {"x11", "wayland", "KMSDRM", "offscreen", "dummy", "evdev"};

int SDL_GetNumVideoDrivers(void) {
    Record("SDL_GetNumVideoDrivers");
    return int(sizeof kVideoDrivers / sizeof kVideoDrivers[0]);
}

// The index must be from 0 to 5, one below the count SDL_GetNumVideoDrivers gives.
const char* SDL_GetVideoDriver(int index) {
    Record(Format("SDL_GetVideoDriver(%d)", index));
    return kVideoDrivers[index];
}

int SDL_GetNumVideoDisplays(void) {
    Record("SDL_GetNumVideoDisplays");
    return int(s_displays.size());
}

// An index outside the list makes at() throw std::out_of_range instead of returning an SDL error.
int SDL_GetDisplayBounds(int displayIndex, SDL_Rect* rect) {
    Record(Format("SDL_GetDisplayBounds(%d)", displayIndex));
    *rect = s_displays.at(size_t(displayIndex));
    return 0;
}

// No window of the stand-in belongs to a real window system.
SDL_bool SDL_GetWindowWMInfo(SDL_Window* window, SDL_SysWMinfo* info) {
    Record("SDL_GetWindowWMInfo(" + Name(window) + ")");
    info->subsystem = SDL_SYSWM_UNKNOWN;
    return SDL_FALSE;
}

void SDL_QuitSubSystem(Uint32 flags) { Record(Format("SDL_QuitSubSystem(0x%x)", flags)); }

void SDL_Quit(void) { Record("SDL_Quit"); }

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    Record(Format("SDL_CreateWindow(%s,0x%x,0x%x,%d,%d,0x%x)", title, x, y, w, h, flags));
    return Fails("SDL_CreateWindow") ? nullptr : reinterpret_cast<SDL_Window*>(&s_window);
}

void SDL_DestroyWindow(SDL_Window* window) { Record("SDL_DestroyWindow(" + Name(window) + ")"); }

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
    Record(Format("SDL_CreateRenderer(%s,%d,0x%x)", Name(window).c_str(), index, flags));
    // Flags must match as a whole: refusing SDL_RENDERER_ACCELERATED (2) still lets 6 through,
    // which adds SDL_RENDERER_PRESENTVSYNC (4). This comes before Fails, so a refusal's error text
    // replaces the one from Fail.
    auto refused = s_refusedRenderers.find(flags);
    if (refused != s_refusedRenderers.end()) {
        s_error = refused->second;
        return nullptr;
    }
    return Fails("SDL_CreateRenderer") ? nullptr : reinterpret_cast<SDL_Renderer*>(&s_renderer);
}

Uint32 SDL_GetWindowPixelFormat(SDL_Window* window) {
    Record("SDL_GetWindowPixelFormat(" + Name(window) + ")");
    return s_windowFormat;
}

void SDL_DestroyRenderer(SDL_Renderer* renderer) { Record("SDL_DestroyRenderer(" + Name(renderer) + ")"); }

SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    Record(Format("SDL_CreateTexture(%s,0x%x,%d,%d,%d)", Name(renderer).c_str(), format, access, w, h));
    if (Fails("SDL_CreateTexture")) return nullptr;
    s_textureWidth = w;
    s_textureHeight = h;
    return reinterpret_cast<SDL_Texture*>(&s_texture);
}

// Records the rectangle as {x,y,w,h} (NULL for the whole texture) and the
// uploaded pixels as words, row by row.
int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
    SDL_Rect whole = {0, 0, s_textureWidth, s_textureHeight};
    std::string area = rect == nullptr ? "NULL" : Format("{%d,%d,%d,%d}", rect->x, rect->y, rect->w, rect->h);
    if (rect == nullptr) rect = &whole;
    std::string line = Format("SDL_UpdateTexture(%s,%s,%d,", Name(texture).c_str(), area.c_str(), pitch);
    for (int y = 0; y < rect->h; ++y) {
        // The pitch counts bytes from row to row and may exceed 4 * w; bytes past the width are
        // not logged.
        const auto* row = reinterpret_cast<const uint8_t*>(pixels) + y * pitch;
        for (int x = 0; x < rect->w; ++x) {
            uint32_t word = 0;
            // Builds the word from its lowest byte up, so the log is the same on any host: bytes
            // 10 20 30 FF give ff302010.
            for (int k = 0; k < 4; ++k) word |= uint32_t(row[4 * x + k]) << (8 * k);
            line += Format("%s%08x", x == 0 ? "[" : " ", word);
        }
        line += "]";
    }
    Record(line + ")");
    return Fails("SDL_UpdateTexture") ? s_status : 0;
}

void SDL_DestroyTexture(SDL_Texture* texture) { Record("SDL_DestroyTexture(" + Name(texture) + ")"); }

int SDL_SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    Record(Format("SDL_SetRenderDrawColor(%s,%d,%d,%d,%d)", Name(renderer).c_str(), r, g, b, a));
    return Fails("SDL_SetRenderDrawColor") ? s_status : 0;
}

int SDL_RenderClear(SDL_Renderer* renderer) {
    Record("SDL_RenderClear(" + Name(renderer) + ")");
    return Fails("SDL_RenderClear") ? s_status : 0;
}

int SDL_RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect,
                   const SDL_Rect* dstrect) {
    // Rectangles appear as NULL or "?", so the log tells whether one was passed but not its
    // values.
    Record("SDL_RenderCopy(" + Name(renderer) + "," + Name(texture) + "," + Name(srcrect) + "," +
           Name(dstrect) + ")");
    return Fails("SDL_RenderCopy") ? s_status : 0;
}

void SDL_RenderPresent(SDL_Renderer* renderer) { Record("SDL_RenderPresent(" + Name(renderer) + ")"); }

int SDL_PollEvent(SDL_Event* event) {
    Record("SDL_PollEvent");
    // With k = 2 and no events, two polls return 0 and count down to 0, and the third puts the
    // quit in the queue and returns it. The count then goes to -1, so there is one quit for each
    // QuitAfterEmptyPolls. Polls that deliver an event do not count.
    if (s_events.empty() && s_emptyPollsBeforeQuit == 0) {
        s_emptyPollsBeforeQuit = -1;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        s_events.push_back(quit);
    }
    if (s_events.empty()) {
        if (s_emptyPollsBeforeQuit > 0) --s_emptyPollsBeforeQuit;
        return 0;
    }
    *event = s_events.front();
    s_events.pop_front();
    return 1;
}

void SDL_StopTextInput(void) { Record("SDL_StopTextInput"); }

void SDL_Delay(Uint32 ms) { Record(Format("SDL_Delay(%u)", ms)); }
