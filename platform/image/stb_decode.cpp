// The decoders of stb_image, built here for BMP, TGA and GIF only. PNG and JPEG are left to
// libpng and libjpeg: this version of stb inflates past the end of its input without bound and
// reads outside its Huffman tables on damaged JPEG data.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

#include "platform/image/stb_decode.h"

namespace plat::image::detail {

bool StbInfo(const unsigned char* data, int size, int* width, int* height) {
  int comp = 0;
  return stbi_info_from_memory(data, size, width, height, &comp) != 0;
}

unsigned char* StbLoadRgba(const unsigned char* data, int size, int* width, int* height) {
  int comp = 0;
  return stbi_load_from_memory(data, size, width, height, &comp, 4);
}

void StbFree(unsigned char* pixels) { stbi_image_free(pixels); }

}  // namespace plat::image::detail
