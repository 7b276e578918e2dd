// Brindlo: decodes "image2.tga", writes it back as "test.tga", reads that
// back and shows it. Every failure prints one line and exits with status 1
// from inside the subsystem that meets it, so main has no error handling.
#include <SDL_main.h>

#include <csignal>

#include "app/DisplayStage.h"
#include "support/ImageMemory.h"
#include "tga/TGA.h"

int main(int argc, char* argv[]) {
    (void)argc;
    (void)argv;
#ifdef SIGXFSZ
    // Past a file size limit (ulimit -f) a write then fails with EFBIG and is
    // reported like a full disk, instead of the signal killing the program
    // without a line.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    int width = 0;
    int height = 0;
    CColor* image = g_TGA.Load("image2.tga", width, height);

    // Round trip: from here on the program works on the image as read back
    // from the uncompressed 32-bit file, whatever form the input had.
    g_TGA.Save("test.tga", width, height, image, false);
    g_ImageMemory.ReleaseImage(image);
    image = g_TGA.Load("test.tga", width, height);

    // Display: the window's framebuffer takes every pixel, so the image is
    // released before the window is first drawn, which for a large image
    // takes as much memory again (the renderer's copy of the texture); then
    // the window, which knows its size, is shown until it is closed.
    PutImageOnScreen(image, width, height);
    g_ImageMemory.ReleaseImage(image);
    RunDisplayLoop();
    return 0;
}
