#include "app/DisplayStage.h"

#include <cstdint>

#include "display/Events.h"
#include "display/Screen.h"

void PutImageOnScreen(const CColor* image, int width, int height) {
    g_Screen.Init("Brindlo", width, height);
    g_Screen.CreateFramebuffer();
    g_Screen.Clear(CColor(0, 0, 0, 255));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) g_Screen.SetPixel(x, y, image[x + int64_t(y) * width]);
    }
}

void RunDisplayLoop() {
    while (!g_Events.IsQuit()) {
        g_Screen.Present();
        g_Events.Poll();
        g_Events.Delay(50);
    }
    g_Screen.Close();
}
