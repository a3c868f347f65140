// The one file that holds stb_image's code; the rest of the module sees only these calls.
#pragma once

namespace plat::image::detail {

bool StbInfo(const unsigned char* data, int size, int* width, int* height);
// RGBA rows, or null; free with StbFree.
unsigned char* StbLoadRgba(const unsigned char* data, int size, int* width, int* height);
void StbFree(unsigned char* pixels);

}  // namespace plat::image::detail
