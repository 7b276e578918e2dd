// The display stage (DisplayStage.h): the image copied into the window's
// framebuffer, then the display loop with its banded first upload.
#include "app/DisplayStage.h"

#include <algorithm>
#include <cstdint>

#include "display/Events.h"
#include "display/Screen.h"

namespace {

// A quit request (the window closed, SIGTERM, SIGINT) reaches the program only
// as SDL's quit event, taken when events are polled, and a whole 1 GiB
// framebuffer takes about a second to go up and the present after it much
// longer. So the first upload goes in bands of about 16 MiB, each a few tens of
// milliseconds, with a poll after each, and a quit ends the program before
// anything is presented.
constexpr int64_t kBandBytes = int64_t(16) << 20;

}  // namespace

void PutImageOnScreen(const CColor* image, int width, int height) {
    g_Screen.Init("Brindlo", width, height);
    g_Screen.CreateFramebuffer();
    g_Screen.Clear(CColor(0, 0, 0, 255));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) g_Screen.SetPixel(x, y, image[x + int64_t(y) * width]);
    }
}

int BandRows(int width) {
    int64_t rowBytes = std::max<int64_t>(1, int64_t(width) * int64_t(sizeof(CColor)));
    return int(std::max<int64_t>(1, kBandBytes / rowBytes));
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
