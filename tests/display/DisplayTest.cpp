// The display classes against the stand-in SDL: the failure line of every
// checked call, the exact calls each operation makes, the software renderer
// after a refused accelerated one, the framebuffer array, the first upload in
// bands, what each pass of the display loop sends to SDL, the event watcher
// with the keys that close the window, and the refusal to run without a
// display. The real SDL is exercised end to end under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/DisplayStage.h"
#include "app/DisplayStageParts.h"
#include "common/Child.h"
#include "common/TgaBytes.h"
#include "display/Decoration.h"
#include "display/Events.h"
#include "display/FakeSDL.h"
#include "display/SDL.h"
#include "display/SDLMemory.h"
#include "display/Screen.h"

namespace {

using Calls = std::vector<std::string>;

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With SDL_VIDEODRIVER unset, Init asks which driver SDL came up on;
        // with a runtime folder, it leaves SDL free to try Wayland.
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_SOCKET");
        setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
        fake::Reset(m_dir.File("calls.log"));
    }
    TempDir m_dir;
};

// What main does with a 2 x 2 image.
void ShowTwoByTwo(CScreen& screen) {
    const CColor image[4] = {CColor(0x11223344u), CColor(0x55667788u), CColor(0x99aabbccu),
                             CColor(0xddeeff00u)};
    screen.Init("Brindlo", 2, 2);
    screen.CreateFramebuffer();
    screen.Clear(CColor(0, 0, 0, 255));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) screen.SetPixel(x, y, image[x + y * 2]);
    screen.Present();
    screen.Close();
}

// A window without a framebuffer, cleared to red 1, green 2, blue 3, alpha 4.
void ClearWithoutFramebuffer(CScreen& screen) {
    screen.Init("Brindlo", 2, 2);
    screen.Clear(CColor(1, 2, 3, 4));
    screen.Present();
    screen.Close();
}

// The calls that open a width x height window. The stand-in's window belongs
// to no window system, so the renderer is the accelerated one. The display
// stage (polls) looks at the events after the window and after the renderer.
Calls Open(int width, int height, bool polls = false) {
    Calls calls = {"SDL_SetMemoryFunctions",
                   "SDL_SetHint(SDL_VIDEO_ALLOW_SCREENSAVER,1)",
                   "SDL_Init(0x20)",
                   "SDL_GetCurrentVideoDriver",
                   "SDL_GetCurrentVideoDriver",
                   "SDL_StopTextInput",
                   "SDL_GL_SetAttribute(6,0)",  // no depth buffer
                   "SDL_CreateWindow(Brindlo,0x1fff0000,0x1fff0000," + std::to_string(width) + "," +
                       std::to_string(height) + ",0x4)"};
    if (polls) calls.push_back("SDL_PollEvent");
    calls.insert(calls.end(), {"SDL_GetWindowWMInfo(window)", "SDL_CreateRenderer(window,-1,0x2)"});
    if (polls) calls.push_back("SDL_PollEvent");
    return calls;
}
const Calls kOpen = Open(2, 2);
const Calls kCloseWindow = {"SDL_DestroyRenderer(renderer)", "SDL_DestroyWindow(window)", "SDL_Quit"};

Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(DisplayTest, FramebufferWindowMakesExactlyTheseCalls) {
    CScreen screen;
    ShowTwoByTwo(screen);
    EXPECT_EQ(fake::Calls(),
              Join({kOpen,
                    {"SDL_CreateTexture(renderer,0x16362004,0,2,2)",
                     "SDL_UpdateTexture(texture,NULL,8,[11223344 55667788][99aabbcc ddeeff00])",
                     "SDL_RenderCopy(renderer,texture,NULL,NULL)", "SDL_RenderPresent(renderer)",
                     "SDL_DestroyTexture(texture)"},
                    kCloseWindow}));
}

TEST_F(DisplayTest, WithoutFramebufferClearDrawsPresentOnlyPresentsCloseKeepsNoTexture) {
    CScreen screen;
    ClearWithoutFramebuffer(screen);
    EXPECT_EQ(fake::Calls(), Join({kOpen,
                                   {"SDL_SetRenderDrawColor(renderer,1,2,3,4)", "SDL_RenderClear(renderer)",
                                    "SDL_RenderPresent(renderer)"},
                                   kCloseWindow}));
}

TEST_F(DisplayTest, FramebufferStartsAsZeroWordsAndClearFillsItWithoutSDL) {
    CScreen screen;
    screen.Init("Brindlo", 10, 3);
    screen.CreateFramebuffer();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(screen.GetPixel(x, y).Word(), 0u) << x << "," << y;

    size_t callsBefore = fake::Calls().size();
    screen.Clear(CColor(1, 2, 3, 4));
    EXPECT_EQ(fake::Calls().size(), callsBefore);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(screen.GetPixel(x, y).Word(), 0x04010203u) << x << "," << y;

    EXPECT_EQ(screen.Offset(1, 2), 21);
    screen.SetPixel(1, 2, CColor(0xcafef00du));
    EXPECT_EQ(screen.GetPixel(1, 2).Word(), 0xcafef00du);
    EXPECT_EQ(screen.GetPixel(0, 2).Word(), 0x04010203u);
    screen.Close();
}

// Each checked call, made to fail: its exact line, status 1, and nothing but
// SDL_GetError called after it (nothing torn down).
struct FailureCase {
    const char* function;
    void (*scenario)(CScreen&);
    int status;  // what a failing status function returns
    const char* error;
    const char* line;
};

const FailureCase kFailures[] = {
    {"SDL_Init", ShowTwoByTwo, -1, "no video", "Error in CSDL::Init : no video\n"},
    {"SDL_Init", ShowTwoByTwo, 1, "", "Error in CSDL::Init : \n"},
    {"SDL_CreateWindow", ShowTwoByTwo, 0, "no window", "Error in CSDL::CreateWindow : no window\n"},
    {"SDL_CreateTexture", ShowTwoByTwo, 0, "too big", "Error in CSDL::CreateTexture : too big\n"},
    {"SDL_UpdateTexture", ShowTwoByTwo, -1, "lost", "Error in CSDL::UpdateTexture : lost\n"},
    {"SDL_RenderCopy", ShowTwoByTwo, -1, "no copy", "Error in CSDL::RenderCopy : no copy\n"},
    {"SDL_RenderCopy", ShowTwoByTwo, 2, "positive", "Error in CSDL::RenderCopy : positive\n"},
    {"SDL_SetRenderDrawColor", ClearWithoutFramebuffer, -1, "bad colour",
     "Error in CSDL::SetRenderDrawColor : bad colour\n"},
    {"SDL_RenderClear", ClearWithoutFramebuffer, 1, "no clear", "Error in CSDL::RenderClear : no clear\n"},
};

TEST_F(DisplayTest, EveryCheckedCallFailsWithItsLineAndStopsAtOnce) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(std::string(c.function) + " returning " + std::to_string(c.status));
        fake::Reset(m_dir.File("calls.log"));
        fake::Fail(c.function, c.error, c.status);
        ChildResult result = RunInChild([&] {
            CScreen screen;
            c.scenario(screen);
        });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, c.line);

        Calls calls = fake::Calls();
        auto failing = std::find_if(calls.begin(), calls.end(), [&](const std::string& call) {
            return call.rfind(c.function, 0) == 0;
        });
        ASSERT_NE(failing, calls.end());
        EXPECT_EQ(Calls(failing + 1, calls.end()), Calls{"SDL_GetError"});
    }
}

// The renderer Init asks for is accelerated; when SDL cannot make one, its
// software renderer is tried once, except on an indexed window. The calls
// from the first SDL_CreateRenderer on, and how Init ends.
struct RendererCase {
    const char* name;
    std::vector<std::pair<uint32_t, const char*>> refused;  // renderer flags and SDL's error for them
    uint32_t windowFormat;
    Calls calls;
    const char* line;  // null when Init succeeds
};

const char* const kAccelerated = "SDL_CreateRenderer(window,-1,0x2)";
const char* const kSoftware = "SDL_CreateRenderer(window,-1,0x1)";
const char* const kWindowFormat = "SDL_GetWindowPixelFormat(window)";
const char* const kNoGL = "Error in CSDL::CreateRenderer : Couldn't find matching render driver\n";
const Calls kNoFallback = {kAccelerated, "SDL_GetError", kWindowFormat,
                           "SDL_SetError(Couldn't find matching render driver)", "SDL_GetError"};

const RendererCase kRenderers[] = {
    {"accelerated", {}, SDL_PIXELFORMAT_RGB888, {kAccelerated}, nullptr},
    {"software after accelerated refused",
     {{SDL_RENDERER_ACCELERATED, "Couldn't find matching render driver"}},
     SDL_PIXELFORMAT_RGB888,
     {kAccelerated, "SDL_GetError", kWindowFormat, kSoftware},
     nullptr},
    {"an unknown window format is not indexed",
     {{SDL_RENDERER_ACCELERATED, "Couldn't find matching render driver"}},
     SDL_PIXELFORMAT_UNKNOWN,
     {kAccelerated, "SDL_GetError", kWindowFormat, kSoftware},
     nullptr},
    {"both refused: the accelerated attempt's error",
     {{SDL_RENDERER_ACCELERATED, "Couldn't find matching render driver"},
      {SDL_RENDERER_SOFTWARE, "Out of memory"}},
     SDL_PIXELFORMAT_RGB888,
     {kAccelerated, "SDL_GetError", kWindowFormat, kSoftware,
      "SDL_SetError(Couldn't find matching render driver)", "SDL_GetError"},
     kNoGL},
    {"an 8-bit indexed window: no software attempt",
     {{SDL_RENDERER_ACCELERATED, "Couldn't find matching render driver"}},
     SDL_PIXELFORMAT_INDEX8,
     kNoFallback,
     kNoGL},
    {"a 1-bit indexed window: no software attempt",
     {{SDL_RENDERER_ACCELERATED, "Couldn't find matching render driver"}},
     SDL_PIXELFORMAT_INDEX1MSB,
     kNoFallback,
     kNoGL},
};

TEST_F(DisplayTest, RefusedAcceleratedRendererFallsBackToSoftwareOnce) {
    for (const RendererCase& c : kRenderers) {
        SCOPED_TRACE(c.name);
        fake::Reset(m_dir.File("calls.log"));
        ChildResult result = RunInChild([&] {
            for (const auto& refusal : c.refused) fake::RefuseRenderer(refusal.first, refusal.second);
            fake::WindowPixelFormat(c.windowFormat);
            g_Screen.Init("Brindlo", 2, 2);
        });
        EXPECT_EQ(result.status, c.line ? 1 : 0);
        EXPECT_EQ(result.output, c.line ? c.line : "");
        Calls calls = fake::Calls();
        auto first = std::find(calls.begin(), calls.end(), kAccelerated);
        EXPECT_EQ(Calls(first, calls.end()), c.calls);
    }
}

// A 2 x 2 window with a framebuffer cleared to opaque black, on g_Screen.
void OpenBlackTwoByTwo() {
    g_Screen.Init("Brindlo", 2, 2);
    g_Screen.CreateFramebuffer();
    g_Screen.Clear(CColor(0, 0, 0, 255));
}

// One pass of the display loop, as main makes it.
void Pass() {
    g_Screen.Present();
    g_Events.Poll();
    g_Events.Delay(50);
}

// k other events queued ahead of the quit event: the first Poll takes them
// all, so the loop ends after one pass; IsQuit stays true while later polls
// take more events.
TEST_F(DisplayTest, QuitBehindOtherEventsEndsTheLoopOnTheFirstPoll) {
    for (int k : {0, 1, 1000}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        fake::Reset(m_dir.File("calls.log"));
        ChildResult result = RunInChild([k] {
            std::vector<uint32_t> queue(size_t(k), SDL_MOUSEMOTION);
            queue.push_back(SDL_QUIT);
            queue.push_back(SDL_KEYDOWN);
            fake::QueueEvents(queue);
            g_Screen.Init("Brindlo", 2, 2);
            g_Screen.CreateFramebuffer();
            int passes = 0;
            while (!g_Events.IsQuit()) {
                Pass();
                ++passes;
            }
            g_Events.Poll();
            if (!g_Events.IsQuit()) _exit(3);
            _exit(passes);
        });
        EXPECT_EQ(result.status, 1) << "passes";
        Calls calls = fake::Calls();
        // k + 3 events and an empty queue, then one more empty poll.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SDL_PollEvent"), k + 4);
    }
}

// The program's own display stage, not a copy of its loop: the first pass
// draws the image (after the upload's one band and its poll); each pass, the
// one that takes the quit included, polls until the queue is empty and then
// waits 50 ms; an idle pass makes no other call; the pass that takes the quit
// is the last.
TEST_F(DisplayTest, DisplayLoopWaitsAfterEveryPollUntilQuit) {
    for (int k : {0, 1, 4}) {
        SCOPED_TRACE("quit in pass " + std::to_string(k + 1));
        fake::Reset(m_dir.File("calls.log"));
        ChildResult result = RunInChild([k] {
            // Released before the loop, as main does: the window shows its
            // own copy (the sanitizer build would see a later read).
            CColor* image =
                new CColor[4]{CColor(0x11223344u), CColor(0x55667788u), CColor(0x99aabbccu), CColor(0xddeeff00u)};
            fake::QuitAfterEmptyPolls(k + 3);  // the band's poll is the third
            PutImageOnScreen(image, 2, 2);
            delete[] image;
            RunDisplayLoop();
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "");
        Calls passes;
        for (int i = 0; i < k; ++i) passes.insert(passes.end(), {"SDL_PollEvent", "SDL_Delay(50)"});
        // The quit event is taken, the display connection checked, then the
        // queue found empty.
        passes.insert(passes.end(), {"SDL_PollEvent", "SDL_GetWindowWMInfo(window)", "SDL_PollEvent", "SDL_Delay(50)"});
        EXPECT_EQ(fake::Calls(),
                  Join({Open(2, 2, true),
                        {"SDL_CreateTexture(renderer,0x16362004,0,2,2)",
                         "SDL_UpdateTexture(texture,{0,0,2,2},8,[11223344 55667788][99aabbcc ddeeff00])",
                         "SDL_PollEvent", "SDL_RenderCopy(renderer,texture,NULL,NULL)", "SDL_RenderPresent(renderer)"},
                        passes, {"SDL_DestroyTexture(texture)"}, kCloseWindow}));
    }
}

// About 4 MiB of rows per band, never none.
TEST_F(DisplayTest, BandRowsHoldAbout4MiB) {
    const std::pair<int, int> kWidths[] = {{16384, 64}, {4096, 256}, {1000, 1048}, {65535, 16}, {1, 1048576},
                                           {0, 4194304}};
    for (const auto& c : kWidths) EXPECT_EQ(DisplayStageParts::BandRows(c.first), c.second) << "width " << c.first;
}

// The first upload of a 2 x 3 image in bands of bandRows rows, with a poll
// after each: a quit taken by the poll after band k stops the upload there
// and ends the program without a present; without one, the bands stand for
// the upload and the first pass only copies and presents.
struct BandCase {
    int bandRows;
    int quitAfterBand;  // 0: no quit during the upload
    Calls bands;        // the uploads, in order, when nothing stops them
};

const char* const kRow0 = "[11223344 55667788]";
const char* const kRow1 = "[99aabbcc ddeeff00]";
const char* const kRow2 = "[01020304 05060708]";
std::string Band(const char* rect, std::initializer_list<const char*> rows) {
    std::string line = std::string("SDL_UpdateTexture(texture,") + rect + ",8,";
    for (const char* row : rows) line += row;
    return line + ")";
}

const BandCase kBands[] = {
    {1, 0, {Band("{0,0,2,1}", {kRow0}), Band("{0,1,2,1}", {kRow1}), Band("{0,2,2,1}", {kRow2})}},
    {2, 0, {Band("{0,0,2,2}", {kRow0, kRow1}), Band("{0,2,2,1}", {kRow2})}},
    {3, 0, {Band("{0,0,2,3}", {kRow0, kRow1, kRow2})}},
    {1000, 0, {Band("{0,0,2,3}", {kRow0, kRow1, kRow2})}},
    {1, 1, {Band("{0,0,2,1}", {kRow0}), Band("{0,1,2,1}", {kRow1}), Band("{0,2,2,1}", {kRow2})}},
    {1, 2, {Band("{0,0,2,1}", {kRow0}), Band("{0,1,2,1}", {kRow1}), Band("{0,2,2,1}", {kRow2})}},
    {1, 3, {Band("{0,0,2,1}", {kRow0}), Band("{0,1,2,1}", {kRow1}), Band("{0,2,2,1}", {kRow2})}},
    {2, 1, {Band("{0,0,2,2}", {kRow0, kRow1}), Band("{0,2,2,1}", {kRow2})}},
    {3, 1, {Band("{0,0,2,3}", {kRow0, kRow1, kRow2})}},
};

TEST_F(DisplayTest, FirstUploadGoesInBandsAndStopsOnQuit) {
    for (const BandCase& c : kBands) {
        SCOPED_TRACE("bands of " + std::to_string(c.bandRows) + " rows, quit after band " +
                     std::to_string(c.quitAfterBand));
        fake::Reset(m_dir.File("calls.log"));
        ChildResult result = RunInChild([&] {
            CColor* image = new CColor[6]{CColor(0x11223344u), CColor(0x55667788u), CColor(0x99aabbccu),
                                          CColor(0xddeeff00u), CColor(0x01020304u), CColor(0x05060708u)};
            // Without a quit during the upload, the first pass's poll takes it.
            int bands = int(c.bands.size());
            fake::QuitAfterEmptyPolls(2 + (c.quitAfterBand > 0 ? c.quitAfterBand - 1 : bands));
            PutImageOnScreen(image, 2, 3);
            delete[] image;
            DisplayStageParts::RunDisplayLoop(3, c.bandRows);
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "");
        Calls expected = Join({Open(2, 3, true), {"SDL_CreateTexture(renderer,0x16362004,0,2,3)"}});
        for (int i = 0; i < int(c.bands.size()); ++i) {
            expected.push_back(c.bands[size_t(i)]);
            if (i + 1 == c.quitAfterBand) {
                expected.insert(expected.end(), {"SDL_PollEvent", "SDL_GetWindowWMInfo(window)", "SDL_PollEvent"});
                break;
            }
            expected.push_back("SDL_PollEvent");
        }
        if (c.quitAfterBand == 0)
            expected.insert(expected.end(), {"SDL_RenderCopy(renderer,texture,NULL,NULL)", "SDL_RenderPresent(renderer)",
                                             "SDL_PollEvent", "SDL_GetWindowWMInfo(window)", "SDL_PollEvent",
                                             "SDL_Delay(50)"});
        expected.insert(expected.end(), {"SDL_DestroyTexture(texture)"});
        expected.insert(expected.end(), kCloseWindow.begin(), kCloseWindow.end());
        EXPECT_EQ(fake::Calls(), expected);
    }
}

TEST_F(DisplayTest, EmptyQueueLeavesQuitFalseAndDelayForwards) {
    ChildResult result = RunInChild([] {
        CEvents events;
        events.Poll();
        events.Delay(50);
        if (events.IsQuit()) _exit(2);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(fake::Calls(), (Calls{"SDL_PollEvent", "SDL_Delay(50)"}));
}

// Which key events end the display loop as the close button does: a press
// of Escape or q by key code, whatever the modifiers and the scan code, and
// its auto-repeats; never a release, another key or text.
struct KeyCase {
    const char* name;
    uint32_t type;  // SDL_KEYDOWN, SDL_KEYUP or SDL_TEXTINPUT (of the text "q")
    SDL_Keycode sym;
    SDL_Scancode scancode;
    uint16_t mod;
    uint8_t repeat;
    bool quits;
};

const KeyCase kKeys[] = {
    {"Escape", SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, 0, true},
    {"q", SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_Q, KMOD_NONE, 0, true},
    {"Shift+q with Caps Lock on", SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_Q, KMOD_LSHIFT | KMOD_CAPS, 0, true},
    {"Ctrl+AltGr+Escape", SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_LCTRL | KMOD_RALT, 0, true},
    {"Escape repeated", SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, 1, true},
    {"q repeated", SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_Q, KMOD_NONE, 1, true},
    {"q on AZERTY, where A is on QWERTY", SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_A, KMOD_NONE, 0, true},
    {"Escape released", SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, 0, false},
    {"q released", SDL_KEYUP, SDLK_q, SDL_SCANCODE_Q, KMOD_NONE, 0, false},
    {"a on AZERTY, where Q is on QWERTY", SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_Q, KMOD_NONE, 0, false},
    {"w", SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W, KMOD_NONE, 0, false},
    {"Space", SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, 0, false},
    {"Ctrl+c", SDL_KEYDOWN, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, 0, false},
    {"the text q", SDL_TEXTINPUT, SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, KMOD_NONE, 0, false},
};

SDL_Event MakeEvent(const KeyCase& c) {
    SDL_Event event{};
    event.type = c.type;
    if (c.type == SDL_TEXTINPUT) {
        event.text.text[0] = 'q';
        return event;
    }
    event.key.state = c.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = c.repeat;
    event.key.keysym.scancode = c.scancode;
    event.key.keysym.sym = c.sym;
    event.key.keysym.mod = c.mod;
    return event;
}

TEST_F(DisplayTest, EscapeAndQPressedEndTheLoop) {
    for (const KeyCase& c : kKeys) {
        SCOPED_TRACE(c.name);
        fake::Reset(m_dir.File("calls.log"));
        ChildResult result = RunInChild([&] {
            CEvents events;
            fake::QueueEvent(MakeEvent(c));
            events.Poll();
            _exit(events.IsQuit() ? 7 : 0);
        });
        EXPECT_EQ(result.status, c.quits ? 7 : 0) << "7: quit";
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(fake::Calls(), (Calls{"SDL_PollEvent", "SDL_PollEvent"}));
    }
}

// After a first pass, something happens; the calls of the two passes that
// follow show what reaches the screen: each change is uploaded once, a copy
// and a present follow only what may have left the window showing something
// else, and a pass after nothing calls only the poll and the wait, however
// long ago the last present was.
struct PassCase {
    const char* name;
    std::vector<uint32_t> events;  // queued for the second pass's Poll
    bool draw;                     // a SetPixel before the second pass
    int idleMs;                    // a pause before the second pass
    Calls calls;                   // of the second and third passes
};

const char* const kWholeBlack = "SDL_UpdateTexture(texture,NULL,8,[ff000000 ff000000][ff000000 ff000000])";
const char* const kUpload = "SDL_UpdateTexture(texture,NULL,8,[ff000000 cafef00d][ff000000 ff000000])";
const char* const kCopy = "SDL_RenderCopy(renderer,texture,NULL,NULL)";
const char* const kPresent = "SDL_RenderPresent(renderer)";
const char* const kPoll = "SDL_PollEvent";
const char* const kDelay = "SDL_Delay(50)";

const PassCase kPasses[] = {
    {"nothing", {}, false, 0, {kPoll, kDelay, kPoll, kDelay}},
    // A long idle spell: nothing is drawn again unprompted.
    {"nothing for 5 s", {}, false, 5000, {kPoll, kDelay, kPoll, kDelay}},
    {"pointer and keys", {SDL_MOUSEMOTION, SDL_MOUSEMOTION, SDL_KEYDOWN}, false, 0,
     {kPoll, kPoll, kPoll, kPoll, kDelay, kPoll, kDelay}},
    {"a pixel drawn", {}, true, 0, {kUpload, kCopy, kPresent, kPoll, kDelay, kPoll, kDelay}},
    {"a window event", {SDL_WINDOWEVENT}, false, 0, {kPoll, kPoll, kDelay, kCopy, kPresent, kPoll, kDelay}},
    {"a display event", {SDL_DISPLAYEVENT}, false, 0, {kPoll, kPoll, kDelay, kCopy, kPresent, kPoll, kDelay}},
    {"render targets reset", {SDL_RENDER_TARGETS_RESET}, false, 0,
     {kPoll, kPoll, kDelay, kWholeBlack, kCopy, kPresent, kPoll, kDelay}},
    {"render device reset", {SDL_RENDER_DEVICE_RESET}, false, 0,
     {kPoll, kPoll, kDelay, "SDL_DestroyTexture(texture)", "SDL_CreateTexture(renderer,0x16362004,0,2,2)",
      kWholeBlack, kCopy, kPresent, kPoll, kDelay}},
    // Several reasons in one pass still make one upload, one copy, one present.
    {"a pixel and every kind of news", {SDL_WINDOWEVENT, SDL_RENDER_TARGETS_RESET, SDL_WINDOWEVENT}, true, 0,
     {kUpload, kCopy, kPresent, kPoll, kPoll, kPoll, kPoll, kDelay, kUpload, kCopy, kPresent, kPoll, kDelay}},
};

TEST_F(DisplayTest, EachPassSendsOnlyWhatChanged) {
    for (const PassCase& c : kPasses) {
        SCOPED_TRACE(c.name);
        fake::Reset(m_dir.File("calls.log"));
        ChildResult result = RunInChild([&] {
            OpenBlackTwoByTwo();
            Pass();
            if (c.draw) g_Screen.SetPixel(1, 0, CColor(0xcafef00du));
            fake::QueueEvents(c.events);
            std::this_thread::sleep_for(std::chrono::milliseconds(c.idleMs));
            Pass();
            Pass();
        });
        ASSERT_EQ(result.status, 0);
        // The first pass ends with these five calls; the case's calls follow.
        const Calls firstPassEnd = {kWholeBlack, kCopy, kPresent, kPoll, kDelay};
        Calls calls = fake::Calls();
        ASSERT_GE(calls.size(), firstPassEnd.size() + c.calls.size());
        auto secondPass = calls.end() - ptrdiff_t(c.calls.size());
        EXPECT_EQ(Calls(secondPass - ptrdiff_t(firstPassEnd.size()), secondPass), firstPassEnd)
            << "the first pass always uploads and presents";
        EXPECT_EQ(Calls(secondPass, calls.end()), c.calls);
    }
}

// Window events that tell of the pointer, the window's place or a close
// request leave the picture as it is: the pass after one calls only the poll
// and the wait. So does a change of focus, unless libdecor may draw the
// window's frame (on Wayland), whose new look shows only with a present. Any
// other kind (shown, exposed, restored, resized, one SDL may add) has the
// window copied and presented again.
struct WindowEventCase {
    uint8_t event;
    bool redraws;        // on X11
    bool redrawsFramed;  // on Wayland, libdecor drawing the frame
};

const WindowEventCase kWindowEvents[] = {
    {SDL_WINDOWEVENT_MOVED, false, false},       {SDL_WINDOWEVENT_ENTER, false, false},
    {SDL_WINDOWEVENT_LEAVE, false, false},       {SDL_WINDOWEVENT_CLOSE, false, false},
    {SDL_WINDOWEVENT_TAKE_FOCUS, false, false},  {SDL_WINDOWEVENT_HIT_TEST, false, false},
    {SDL_WINDOWEVENT_FOCUS_GAINED, false, true}, {SDL_WINDOWEVENT_FOCUS_LOST, false, true},
    {SDL_WINDOWEVENT_NONE, true, true},          {SDL_WINDOWEVENT_SHOWN, true, true},
    {SDL_WINDOWEVENT_EXPOSED, true, true},       {SDL_WINDOWEVENT_SIZE_CHANGED, true, true},
    {SDL_WINDOWEVENT_RESTORED, true, true},      {SDL_WINDOWEVENT_MAXIMIZED, true, true},
    {SDL_WINDOWEVENT_DISPLAY_CHANGED, true, true},
};

TEST_F(DisplayTest, WindowEventsRedrawOnlyWhereThePictureMayBeGone) {
    for (const char* driver : {"x11", "wayland"}) {
        for (const WindowEventCase& c : kWindowEvents) {
            SCOPED_TRACE(std::string(driver) + ", window event " + std::to_string(c.event));
            fake::Reset(m_dir.File("calls.log"));
            ChildResult result = RunInChild([&] {
                fake::VideoDrivers({driver});
                OpenBlackTwoByTwo();
                Pass();
                fake::Reset(m_dir.File("calls.log"));
                SDL_Event event{};
                event.type = SDL_WINDOWEVENT;
                event.window.event = c.event;
                fake::QueueEvent(event);
                Pass();
                Pass();
            });
            ASSERT_EQ(result.status, 0);
            Calls expected = {kPoll, kPoll, kDelay, kPoll, kDelay};
            if (strcmp(driver, "x11") == 0 ? c.redraws : c.redrawsFramed)
                expected.insert(expected.begin() + 3, {kCopy, kPresent});
            EXPECT_EQ(fake::Calls(), expected);
        }
    }
}

// Bands stand for the whole upload only when they went up in order from the
// top to the bottom row with nothing drawn since the top band; otherwise
// Present uploads the array whole. The calls of that Present.
struct BandPresentCase {
    const char* name;
    std::vector<std::pair<int, int>> bands;  // top, count
    int drawAfterBand;                       // a SetPixel after that many bands; -1 for none
    Calls present;
};


const BandPresentCase kBandPresents[] = {
    {"every band", {{0, 1}, {1, 1}}, -1, {kCopy, kPresent}},
    {"one band for both rows", {{0, 2}}, -1, {kCopy, kPresent}},
    {"stopped short", {{0, 1}}, -1, {kWholeBlack, kCopy, kPresent}},
    {"bottom band first", {{1, 1}, {0, 1}}, -1, {kWholeBlack, kCopy, kPresent}},
    {"drawn between the bands", {{0, 1}, {1, 1}}, 1, {kUpload, kCopy, kPresent}},
    {"drawn after the bands", {{0, 1}, {1, 1}}, 2, {kUpload, kCopy, kPresent}},
    {"drawn before the bands", {{0, 1}, {1, 1}}, 0, {kCopy, kPresent}},
};

TEST_F(DisplayTest, BandsStandForTheUploadOnlyWhenComplete) {
    for (const BandPresentCase& c : kBandPresents) {
        SCOPED_TRACE(c.name);
        fake::Reset(m_dir.File("calls.log"));
        ChildResult result = RunInChild([&] {
            OpenBlackTwoByTwo();
            for (size_t i = 0; i <= c.bands.size(); ++i) {
                if (int(i) == c.drawAfterBand) g_Screen.SetPixel(1, 0, CColor(0xcafef00du));
                if (i < c.bands.size()) g_Screen.UploadRows(c.bands[i].first, c.bands[i].second);
            }
            fake::Reset(m_dir.File("calls.log"));
            g_Screen.Present();
        });
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(fake::Calls(), c.present);
    }
}

// Whether Init accepts the driver SDL came up on: only when SDL chose the
// headless "offscreen" driver by itself does it try again (while a display
// is named) and then fail with a line of its own.
struct DriverCase {
    const char* videoDriver;  // SDL_VIDEODRIVER, or null for unset
    const char* display;      // DISPLAY, or null for unset
    const char* wayland;      // WAYLAND_DISPLAY, or null for unset
    std::vector<std::string> drivers;  // what SDL comes up on at each SDL_Init
    int retries;
    const char* line;  // null when Init succeeds
};

const char* const kNoDisplayNamed =
    "Error in CSDL::Init : No display is available: neither DISPLAY nor WAYLAND_DISPLAY is set\n";
const char* const kDisplayUnreachable =
    "Error in CSDL::Init : No display is available: the display named in DISPLAY or WAYLAND_DISPLAY cannot be "
    "opened\n";

const DriverCase kDrivers[] = {
    {nullptr, ":0", nullptr, {"x11"}, 0, nullptr},
    {nullptr, ":0", nullptr, {"offscreen", "offscreen", "x11"}, 2, nullptr},
    {nullptr, nullptr, "wayland-0", {"offscreen", "wayland"}, 1, nullptr},
    {"", ":0", nullptr, {"offscreen", "x11"}, 1, nullptr},
    {nullptr, ":0", nullptr, {"offscreen"}, 5, kDisplayUnreachable},
    {nullptr, nullptr, nullptr, {"offscreen"}, 0, kNoDisplayNamed},
    {"", "", "", {"offscreen"}, 0, kNoDisplayNamed},
    // Windows, macOS and KMSDRM consoles have no DISPLAY.
    {nullptr, nullptr, nullptr, {"windows"}, 0, nullptr},
    // A driver the user names is used as given.
    {"offscreen", nullptr, nullptr, {"offscreen"}, 0, nullptr},
    {"dummy", ":0", nullptr, {"dummy"}, 0, nullptr},
    {"x11,offscreen", ":0", nullptr, {"offscreen"}, 0, nullptr},
};

void SetOrUnset(const char* variable, const char* value) {
    if (value == nullptr)
        unsetenv(variable);
    else
        setenv(variable, value, 1);
}

TEST_F(DisplayTest, InitRefusesTheHeadlessDriverUnlessAskedFor) {
    for (const DriverCase& c : kDrivers) {
        SCOPED_TRACE(std::string("SDL_VIDEODRIVER=") + (c.videoDriver ? c.videoDriver : "(unset)") +
                     " DISPLAY=" + (c.display ? c.display : "(unset)") +
                     " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "(unset)") + ", first driver " + c.drivers[0]);
        fake::Reset(m_dir.File("calls.log"));
        ChildResult result = RunInChild([&] {
            SetOrUnset("SDL_VIDEODRIVER", c.videoDriver);
            SetOrUnset("DISPLAY", c.display);
            SetOrUnset("WAYLAND_DISPLAY", c.wayland);
            fake::VideoDrivers(c.drivers);
            g_SDL.Init(SDL_INIT_VIDEO);
        });
        EXPECT_EQ(result.status, c.line ? 1 : 0);
        EXPECT_EQ(result.output, c.line ? c.line : "");

        // Each retry shuts video down, waits and starts it again.
        Calls calls = fake::Calls();
        Calls retries;
        for (auto it = calls.begin(); it != calls.end(); ++it)
            if (*it == "SDL_QuitSubSystem(0x20)") retries.insert(retries.end(), it, std::min(it + 3, calls.end()));
        Calls expected;
        for (int i = 0; i < c.retries; ++i)
            expected.insert(expected.end(), {"SDL_QuitSubSystem(0x20)", "SDL_Delay(200)", "SDL_Init(0x20)"});
        EXPECT_EQ(retries, expected);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SDL_Init(0x20)"), c.retries + 1);
    }
}

// Where libwayland-client could not connect by its own rules, Init gives
// SDL every driver but Wayland's, in SDL's order, before SDL_Init; elsewhere,
// and whenever SDL_VIDEODRIVER is set, it leaves SDL's choice alone.
struct WaylandRuleCase {
    const char* socket;       // WAYLAND_SOCKET, or null for unset
    const char* wayland;      // WAYLAND_DISPLAY, or null for unset
    const char* runtime;      // XDG_RUNTIME_DIR, or null for unset
    const char* videoDriver;  // SDL_VIDEODRIVER, or null for unset
    bool skipsWayland;
};

const WaylandRuleCase kWaylandRules[] = {
    {nullptr, nullptr, nullptr, nullptr, true},
    {nullptr, "wayland-1", nullptr, nullptr, true},
    {nullptr, nullptr, "", nullptr, true},
    {nullptr, nullptr, "run/user/0", nullptr, true},
    {nullptr, "", nullptr, nullptr, true},
    {nullptr, nullptr, "/run/user/0", nullptr, false},
    {nullptr, "/run/user/0/wayland-0", nullptr, nullptr, false},
    {"3", nullptr, nullptr, nullptr, false},
    {nullptr, nullptr, nullptr, "wayland", false},
    {nullptr, nullptr, nullptr, "", false},
};

TEST_F(DisplayTest, InitSkipsWaylandOnlyWhereItCannotConnect) {
    auto shown = [](const char* value) { return std::string(value ? "\"" + std::string(value) + "\"" : "(unset)"); };
    for (const WaylandRuleCase& c : kWaylandRules) {
        SCOPED_TRACE("WAYLAND_SOCKET=" + shown(c.socket) + " WAYLAND_DISPLAY=" + shown(c.wayland) +
                     " XDG_RUNTIME_DIR=" + shown(c.runtime) + " SDL_VIDEODRIVER=" + shown(c.videoDriver));
        fake::Reset(m_dir.File("calls.log"));
        ChildResult result = RunInChild([&] {
            SetOrUnset("WAYLAND_SOCKET", c.socket);
            SetOrUnset("WAYLAND_DISPLAY", c.wayland);
            SetOrUnset("XDG_RUNTIME_DIR", c.runtime);
            SetOrUnset("SDL_VIDEODRIVER", c.videoDriver);
            setenv("DISPLAY", ":0", 1);
            g_SDL.Init(SDL_INIT_VIDEO);
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "");
        Calls calls = fake::Calls();
        Calls beforeInit(calls.begin(), std::find(calls.begin(), calls.end(), "SDL_Init(0x20)"));
        Calls expected;
        if (c.skipsWayland) {
            expected = {"SDL_GetNumVideoDrivers"};
            for (int i = 0; i < 6; ++i) expected.push_back("SDL_GetVideoDriver(" + std::to_string(i) + ")");
            expected.push_back("SDL_SetHint(SDL_VIDEODRIVER,x11,KMSDRM,offscreen,dummy,evdev)");
        }
        EXPECT_EQ(beforeInit, expected);
    }
}

// Whether the window goes without libdecor's frame: only on Wayland, only
// where it fits on no display (wider or taller than each), and never where
// the user has set SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR.
struct DecorationCase {
    const char* name;
    const char* driver;
    bool userSet;
    int width, height;
    std::vector<SDL_Rect> displays;
    bool leftOff;
};

const DecorationCase kDecorations[] = {
    {"fits", "wayland", false, 1920, 1080, {{0, 0, 1920, 1080}}, false},
    {"wider", "wayland", false, 1921, 100, {{0, 0, 1920, 1080}}, true},
    {"taller", "wayland", false, 100, 1081, {{0, 0, 1920, 1080}}, true},
    {"fits on the second display", "wayland", false, 3000, 2000, {{0, 0, 1920, 1080}, {1920, 0, 3840, 2160}}, false},
    {"wider than one, taller than the other", "wayland", false, 3000, 2000,
     {{0, 0, 3840, 1080}, {0, 1080, 1920, 2160}}, true},
    {"no display known", "wayland", false, 16384, 16384, {}, false},
    {"the user's setting", "wayland", true, 16384, 16384, {{0, 0, 1920, 1080}}, false},
    {"X11", "x11", false, 16384, 16384, {{0, 0, 1920, 1080}}, false},
    {"no driver", nullptr, false, 16384, 16384, {{0, 0, 1920, 1080}}, false},
};

TEST_F(DisplayTest, WaylandFrameIsLeftOffOnlyWhereTheWindowFitsOnNoDisplay) {
    for (const DecorationCase& c : kDecorations) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decoration::LeftOff(c.driver, c.userSet, c.width, c.height, c.displays), c.leftOff);
    }
}

// Leaving the frame off is SDL's video subsystem started again with the
// hint set, before any window exists; a window that fits, or a user's
// SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR (read from the environment), changes
// nothing. ChooseFrame tells whether libdecor may draw the frame: on
// Wayland, where it is not left off.
TEST_F(DisplayTest, LeavingTheFrameOffStartsVideoAgainWithoutLibdecor) {
    struct Case {
        int width;
        const char* userSetting;  // null: unset
        bool leftOff;
    };
    for (const Case& c : {Case{1920, nullptr, false}, Case{1921, nullptr, true}, Case{1921, "1", false}}) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", user's setting " +
                     (c.userSetting != nullptr ? c.userSetting : "unset"));
        fake::Reset(m_dir.File("calls.log"));
        ChildResult result = RunInChild([&] {
            if (c.userSetting != nullptr) setenv(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, c.userSetting, 1);
            else unsetenv(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR);
            fake::VideoDrivers({"wayland"});
            g_SDL.Init(SDL_INIT_VIDEO);
            _exit(g_SDL.ChooseFrame(c.width, 1080) ? 7 : 0);
        });
        EXPECT_EQ(result.status, c.leftOff ? 0 : 7) << "7: framed";
        EXPECT_EQ(result.output, "");
        Calls expected = {"SDL_Init(0x20)", "SDL_GetCurrentVideoDriver", "SDL_GetCurrentVideoDriver",
                          "SDL_GetNumVideoDisplays", "SDL_GetDisplayBounds(0)"};
        if (c.leftOff)
            expected.insert(expected.end(), {"SDL_QuitSubSystem(0x20)",
                                             "SDL_SetHint(SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR,0)", "SDL_Init(0x20)",
                                             "SDL_GetCurrentVideoDriver"});
        EXPECT_EQ(fake::Calls(), expected);
    }
}

// SDL's memory functions: blocks of 2 MiB and more start on a 2 MiB boundary
// (where images come from huge pages), calloc's read as zeros, realloc keeps
// the contents from a mapping to the C heap and within the C heap, and free
// takes either kind.
TEST_F(DisplayTest, SdlMemoryServesLargeBlocksFromAlignedMappings) {
    const size_t kLarge = (size_t(2) << 20) + 100;
    auto* large = static_cast<unsigned char*>(SDLMemory::Calloc(kLarge, 1));
    ASSERT_NE(large, nullptr);
#ifndef BRINDLO_PLAIN_ALLOC
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % (size_t(2) << 20), 0u);
#endif
    EXPECT_EQ(std::count(large, large + kLarge, 0), ptrdiff_t(kLarge));
    for (size_t i = 0; i < kLarge; ++i) large[i] = static_cast<unsigned char>(i % 251);
    auto* larger = static_cast<unsigned char*>(SDLMemory::Realloc(large, 2 * kLarge));
    ASSERT_NE(larger, nullptr);
    auto* small = static_cast<unsigned char*>(SDLMemory::Realloc(larger, 1000));
    ASSERT_NE(small, nullptr);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(small[i], i % 251) << i;
    auto* grown = static_cast<unsigned char*>(SDLMemory::Realloc(small, kLarge));
    ASSERT_NE(grown, nullptr);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(grown[i], i % 251) << i;
    SDLMemory::Free(grown);
    SDLMemory::Free(SDLMemory::Malloc(10));
    SDLMemory::Free(nullptr);
    EXPECT_EQ(SDLMemory::Calloc(SIZE_MAX / 2, 3), nullptr);
}

// A request to close taken during the display's start-up ends the program
// with 0 through Close: nothing more is made, uploaded or presented. Poll 1
// comes between the window and the renderer, poll 2 between the renderer and
// the texture; a 2048 x 4096 image is eight bands of each pass, so polls 3
// to 9 come between the zeroing's bands, 10 to 16 between the clear's and
// 17 to 23 between the copy's.
TEST_F(DisplayTest, QuitDuringStartUpClosesAtOnce) {
    const int kWidth = 2048, kHeight = 4096;
    // Every call up to the copy's last poll, when nothing stops them.
    Calls untilCopied = Join({Open(kWidth, kHeight, true), {"SDL_CreateTexture(renderer,0x16362004,0,2048,4096)"}});
    untilCopied.insert(untilCopied.end(), 21, "SDL_PollEvent");
    for (int quitAtPoll : {1, 2, 3, 9, 10, 16, 17, 23}) {
        SCOPED_TRACE("quit taken by poll " + std::to_string(quitAtPoll));
        fake::Reset(m_dir.File("calls.log"));
        ChildResult result = RunInChild([&] {
            CColor* image = new CColor[size_t(kWidth) * kHeight];
            fake::QuitAfterEmptyPolls(quitAtPoll - 1);
            PutImageOnScreen(image, kWidth, kHeight);
            delete[] image;
            RunDisplayLoop();
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "");
        auto cut = untilCopied.begin();
        for (int polls = 0; polls < quitAtPoll; ++cut) polls += *cut == "SDL_PollEvent";
        Calls expected(untilCopied.begin(), cut);
        // The quit's display check, the queue found empty, then Close.
        expected.insert(expected.end(), {"SDL_GetWindowWMInfo(window)", "SDL_PollEvent"});
        if (quitAtPoll > 2) expected.push_back("SDL_DestroyTexture(texture)");
        if (quitAtPoll > 1) expected.push_back("SDL_DestroyRenderer(renderer)");
        expected.insert(expected.end(), {"SDL_DestroyWindow(window)", "SDL_Quit"});
        EXPECT_EQ(fake::Calls(), expected);
    }
}

}  // namespace
