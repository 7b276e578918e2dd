// A minimal SDL2_image viewer, the yardstick for the time to the first frame:
// IMG_Load, a texture from the surface, one copy and one present, then a
// plain event loop until the window is closed.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>

int main(int argc, char* argv[]) {
    const char* path = argc > 1 ? argv[1] : "image2.tga";
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        printf("SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface* surface = IMG_Load(path);
    if (surface == nullptr) {
        printf("IMG_Load: %s\n", IMG_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("viewer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          surface->w, surface->h, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTextureFromSurface(renderer, surface) : nullptr;
    if (texture == nullptr) {
        printf("SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_FreeSurface(surface);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    for (SDL_Event event;;) {
        if (SDL_WaitEvent(&event) && event.type == SDL_QUIT) break;
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
