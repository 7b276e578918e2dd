// The display loop's pieces, which the public RunDisplayLoop (DisplayStage.h)
// puts together for the window's size, and the seam its tests use to run
// the loop with bands of any height; nothing else includes this.
#pragma once

namespace DisplayStageParts {

// The rows in one band of the first upload of an image this wide: about
// 4 MiB of pixels, and at least one row.
int BandRows(int width);

// The display loop, then the window's close. First the framebuffer (height
// rows) goes to the texture in bands of bandRows rows, taking every waiting
// event after each band; a request to close stops it there. Then each pass
// presents what the screen lacks, takes every waiting event and waits 50 ms,
// so that a still image leaves the processor idle.
void RunDisplayLoop(int height, int bandRows);

}  // namespace DisplayStageParts
