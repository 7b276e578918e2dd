// The program's display stage: the image in a window of its size, drawn
// through g_Screen, until g_Events sees a request to close it.
#pragma once

#include "support/Color.h"

// Opens the window, copies the image (width x height, top row first) into its
// framebuffer, runs the display loop and closes the window. Each pass of the
// loop presents what the screen lacks, takes every waiting event and then
// waits 50 ms, so that a still image leaves the processor idle.
void ShowImage(const CColor* image, int width, int height);
