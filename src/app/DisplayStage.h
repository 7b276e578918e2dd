// The program's display stage, in two steps so that main can release its
// image between them: the image goes into a window of its size, drawn
// through g_Screen, and then stays there until g_Events sees a request to
// close it.
#pragma once

#include "support/Color.h"

// Opens the window and copies the image (width x height, top row first) into
// its framebuffer, which holds every pixel from then on: the caller may
// release the image as soon as this returns.
void PutImageOnScreen(const CColor* image, int width, int height);

// The display loop, then the window's close. Each pass presents what the
// screen lacks, takes every waiting event and then waits 50 ms, so that a
// still image leaves the processor idle.
void RunDisplayLoop();
