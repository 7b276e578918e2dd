// The program's subsystems, one instance each.
#include "support/BinaryFile.h"
#include "tga/TGA.h"

CBinaryFile g_BinaryFile;
TGA g_TGA;
