// The program's display stage, in two steps so that main can release its
// image between them: the image goes into a window of its size, drawn
// through g_Screen, and then stays there until g_Events sees a request to
// close it.
#pragma once

#include "support/Color.h"

// Opens the window and copies the image (width x height, top row first) into
// its framebuffer, which holds every pixel from then on: the caller may
// release the image as soon as this returns. The framebuffer's preparation
// and the copy go in bands with a poll between; after a request to close
// among those events the rest is skipped, and the display loop only closes.
void PutImageOnScreen(const CColor* image, int width, int height);

// The rows in one band of the first upload of an image this wide: about
// 4 MiB of pixels, and at least one row.
int BandRows(int width);

// The display loop, then the window's close. First the framebuffer (height
// rows) goes to the texture in bands of bandRows rows, taking every waiting
// event after each band; a request to close stops it there. Then each pass
// presents what the screen lacks, takes every waiting event and waits 50 ms,
// so that a still image leaves the processor idle.
void RunDisplayLoop(int height, int bandRows);
