// Brindlo: decodes "image2.tga", writes it back as "test.tga", reads that
// back and shows it. Every failure prints one line and exits with status 1
// from inside the subsystem that meets it, so main has no error handling.
#include <SDL_main.h>

#include "display/Events.h"
#include "display/Screen.h"
#include "tga/TGA.h"

int main(int argc, char* argv[]) {
    (void)argc;
    (void)argv;
    int width = 0;
    int height = 0;
    CColor* image = g_TGA.Load("image2.tga", width, height);

    // Round trip: from here on the program works on the image as read back
    // from the uncompressed 32-bit file, whatever form the input had.
    g_TGA.Save("test.tga", width, height, image, false);
    if (image != nullptr) delete[] image;
    image = g_TGA.Load("test.tga", width, height);

    // Display: show the image in a window of its size until SDL's quit event.
    g_Screen.Init("Brindlo", width, height);
    g_Screen.CreateFramebuffer();
    g_Screen.Clear(CColor(0, 0, 0, 255));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) g_Screen.SetPixel(x, y, image[x + int64_t(y) * width]);
    }
    while (!g_Events.IsQuit()) {
        g_Screen.Present();
        g_Events.Poll();
        g_Events.Delay(50);
    }
    g_Screen.Close();

    if (image != nullptr) delete[] image;
    return 0;
}
