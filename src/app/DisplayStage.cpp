// The display stage (DisplayStage.h): the image copied into the window's
// framebuffer, then the display loop with its banded first upload
// (DisplayStageParts.h).
#include "app/DisplayStage.h"

#include <algorithm>
#include <cstdint>

#include "app/DisplayStageParts.h"
#include "display/Events.h"
#include "display/Screen.h"

namespace {

// A quit request (the window closed, SIGTERM, SIGINT) reaches the program only
// as SDL's quit event, taken when events are polled. Once the window exists,
// each pass over a 1 GiB framebuffer (zeroing, clearing, copying the image in,
// the first upload) takes from a fraction of a second to seconds, so each goes
// in bands of about 4 MiB (CScreen::kBandBytes), a few milliseconds each, with
// a poll between, and a quit ends the program through Close before anything more is
// done or presented.
bool QuitRequested() {
    g_Events.Poll();
    return g_Events.IsQuit();
}

}  // namespace

void PutImageOnScreen(const CColor* image, int width, int height) {
    // SDL's start-up calls (window, renderer, texture) each take from
    // milliseconds to seconds on a large window; a request made during one
    // ends the program when that call returns.
    g_Screen.Init("Brindlo", width, height, QuitRequested);
    if (g_Events.IsQuit() || QuitRequested()) return;
    g_Screen.CreateFramebuffer(QuitRequested);
    if (g_Events.IsQuit()) return;
    g_Screen.Clear(CColor(0, 0, 0, 255), QuitRequested);
    if (g_Events.IsQuit()) return;
    int bandRows = DisplayStageParts::BandRows(width);
    for (int top = 0; top < height; top += bandRows) {
        if (top > 0 && QuitRequested()) return;
        int bottom = std::min(height, top + bandRows);
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < width; ++x) g_Screen.SetPixel(x, y, image[x + int64_t(y) * width]);
        }
    }
}

void RunDisplayLoop() {
    DisplayStageParts::RunDisplayLoop(g_Screen.Height(), DisplayStageParts::BandRows(g_Screen.Width()));
}

namespace DisplayStageParts {

int BandRows(int width) {
    int64_t rowBytes = std::max<int64_t>(1, int64_t(width) * int64_t(sizeof(CColor)));
    return int(std::max<int64_t>(1, CScreen::kBandBytes / rowBytes));
}

void RunDisplayLoop(int height, int bandRows) {
    for (int top = 0; top < height && !g_Events.IsQuit(); top += bandRows) {
        g_Screen.UploadRows(top, std::min(bandRows, height - top));
        g_Events.Poll();
    }
    while (!g_Events.IsQuit()) {
        g_Screen.Present();
        g_Events.Poll();
        g_Events.Delay(50);
    }
    g_Screen.Close();
}

}  // namespace DisplayStageParts
