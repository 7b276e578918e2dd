// The peer program: the program's work before its window, done with
// stb_image and stb_image_write. It decodes "image2.tga" to 32-bit pixels,
// writes them to "test.tga" as an uncompressed 32-bit TGA, and decodes that
// file again. Prints one line and exits 1 on a failure.
#include <cstdio>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

int main() {
    int width, height, channels;
    unsigned char* image = stbi_load("image2.tga", &width, &height, &channels, 4);
    if (image == nullptr) {
        printf("image2.tga : %s\n", stbi_failure_reason());
        return 1;
    }
    stbi_write_tga_with_rle = 0;
    if (!stbi_write_tga("test.tga", width, height, 4, image)) {
        printf("test.tga : write failed\n");
        return 1;
    }
    stbi_image_free(image);
    image = stbi_load("test.tga", &width, &height, &channels, 4);
    if (image == nullptr) {
        printf("test.tga : %s\n", stbi_failure_reason());
        return 1;
    }
    stbi_image_free(image);
    return 0;
}
