// The program's subsystems, one instance each.
#include "support/BinaryFile.h"
#include "support/ImageMemory.h"
#include "tga/TGA.h"

CBinaryFile g_BinaryFile;
CImageMemory g_ImageMemory;
TGA g_TGA;
