// The program's display stage, in two steps so that main can release its
// image between them: the image goes into a window of its size, drawn
// through g_Screen, and then stays there until g_Events sees a request to
// close it. DisplayStageParts.h holds the loop's pieces that the tests drive.
#pragma once

#include "support/Color.h"

// Opens the window and copies the image (width x height, top row first) into
// its framebuffer, which holds every pixel from then on: the caller may
// release the image as soon as this returns. The framebuffer's preparation
// and the copy go in bands with a poll between; after a request to close
// among those events the rest is skipped, and the display loop only closes.
void PutImageOnScreen(const CColor* image, int width, int height);

// The display loop, then the window's close, on the window PutImageOnScreen
// opened: the framebuffer goes to the texture in bands of about 4 MiB, and
// then the window is presented until a request to close (see
// DisplayStageParts::RunDisplayLoop).
void RunDisplayLoop();
