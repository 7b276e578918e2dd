// The display classes against the stand-in SDL: the failure line of every
// checked call, the exact calls each operation makes, the framebuffer array
// and the event watcher. The real SDL is exercised end to end under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/Child.h"
#include "common/TgaBytes.h"
#include "display/Events.h"
#include "display/FakeSDL.h"
#include "display/SDL.h"
#include "display/Screen.h"

namespace {

using Calls = std::vector<std::string>;

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(m_dir.File("calls.log")); }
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

const Calls kOpen = {
    "SDL_Init(0x20)",
    "SDL_CreateWindow(Brindlo,0x1fff0000,0x1fff0000,2,2,0x4)",
    "SDL_CreateRenderer(window,-1,0x2)",
};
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
    {"SDL_CreateRenderer", ShowTwoByTwo, 0, "no renderer", "Error in CSDL::CreateRenderer : no renderer\n"},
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

// k other events queued ahead of the quit event: IsQuit turns true at the
// (k + 1)-th Poll and stays true while later polls take and drop more events.
TEST_F(DisplayTest, QuitIsSeenAfterTheEventsAheadOfItAndStays) {
    for (int k : {0, 1, 3}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        fake::Reset(m_dir.File("calls.log"));
        std::vector<uint32_t> queue(size_t(k), SDL_KEYDOWN);
        queue.push_back(SDL_QUIT);
        queue.push_back(SDL_MOUSEMOTION);
        fake::QueueEvents(queue);

        CEvents events;
        for (int pass = 0; pass < k; ++pass) {
            events.Poll();
            EXPECT_FALSE(events.IsQuit()) << "after poll " << pass + 1;
        }
        events.Poll();
        EXPECT_TRUE(events.IsQuit());
        events.Poll();  // the mouse event
        events.Poll();  // an empty queue
        EXPECT_TRUE(events.IsQuit());
        EXPECT_EQ(fake::Calls(), Calls(size_t(k) + 3, "SDL_PollEvent"));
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

}  // namespace
