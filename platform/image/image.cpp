#include "platform/image/image.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

// jpeglib.h expects size_t and FILE declared before it.
#include <jpeglib.h>

#include "platform/image/stb_decode.h"

namespace plat::image {
namespace {

bool SizeAllowed(std::size_t width, std::size_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height * 4 <= kMaxBytes;
}

void PutLe16(std::vector<BYTE>& out, unsigned v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}
void PutLe32(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

Error EncodePng(const Picture& picture, bool alpha, std::vector<BYTE>* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  std::vector<BYTE> rgb;
  const void* rows = picture.bgra.data();
  if (!alpha) {
    rgb.reserve(picture.bgra.size() / 4 * 3);
    for (std::size_t i = 0; i < picture.bgra.size(); i += 4) rgb.insert(rgb.end(), &picture.bgra[i], &picture.bgra[i] + 3);
    rows = rgb.data();
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows, 0, nullptr)) return Error::EncodeFailed;
  out->resize(size);
  if (!png_image_write_to_memory(&image, out->data(), &size, 0, rows, 0, nullptr)) {
    png_image_free(&image);
    return Error::EncodeFailed;
  }
  out->resize(size);
  return Error::None;
}

Error EncodeBmp(const Picture& picture, bool alpha, std::vector<BYTE>* out) {
  const std::size_t bytesPerPixel = alpha ? 4 : 3;
  const std::size_t stride = (picture.width * bytesPerPixel + 3) & ~std::size_t{3};
  const std::size_t imageSize = stride * picture.height;
  if (imageSize + 54 > 0xFFFFFFFFu) return Error::EncodeFailed;
  out->clear();
  out->reserve(54 + imageSize);
  // BITMAPFILEHEADER
  out->push_back('B');
  out->push_back('M');
  PutLe32(*out, static_cast<DWORD>(54 + imageSize));
  PutLe32(*out, 0);
  PutLe32(*out, 54);
  // BITMAPINFOHEADER: bottom-up rows, BI_RGB; at 32 bits the fourth byte is the alpha.
  PutLe32(*out, 40);
  PutLe32(*out, picture.width);
  PutLe32(*out, picture.height);
  PutLe16(*out, 1);
  PutLe16(*out, static_cast<unsigned>(bytesPerPixel * 8));
  PutLe32(*out, 0);
  PutLe32(*out, static_cast<DWORD>(imageSize));
  PutLe32(*out, 3780);  // 96 dpi in pixels per metre
  PutLe32(*out, 3780);
  PutLe32(*out, 0);
  PutLe32(*out, 0);
  for (UINT y = picture.height; y-- > 0;) {
    const BYTE* row = picture.Row(y);
    const std::size_t start = out->size();
    for (UINT x = 0; x < picture.width; ++x) out->insert(out->end(), row + x * 4, row + x * 4 + bytesPerPixel);
    out->resize(start + stride, 0);
  }
  return Error::None;
}

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Only plain data lives in this frame, so leaving it by longjmp skips no destructor.
bool CompressJpeg(const BYTE* bgra, UINT width, UINT height, int quality, unsigned char** data,
                  unsigned long* size) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, data, size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<BYTE*>(bgra) + static_cast<std::size_t>(info.next_scanline) * width * 4;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

Error EncodeJpeg(const Picture& picture, int quality, std::vector<BYTE>* out) {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  const bool ok = CompressJpeg(picture.bgra.data(), picture.width, picture.height, std::clamp(quality, 0, 100), &data, &size);
  if (ok && data) out->assign(data, data + size);
  std::free(data);
  return ok ? Error::None : Error::EncodeFailed;
}

}  // namespace

bool Sniff(const void* data, std::size_t size, Format* format) {
  const auto* b = static_cast<const BYTE*>(data);
  auto starts = [&](const char* magic, std::size_t n) { return size >= n && std::memcmp(b, magic, n) == 0; };
  Format found;
  if (starts("\x89PNG\r\n\x1a\n", 8)) {
    found = Format::Png;
  } else if (starts("\xFF\xD8\xFF", 3)) {
    found = Format::Jpeg;
  } else if (starts("BM", 2)) {
    found = Format::Bmp;
  } else if (starts("GIF87a", 6) || starts("GIF89a", 6)) {
    found = Format::Gif;
  } else {
    // TGA has no signature: only the decoder's own header check tells.
    int width = 0;
    int height = 0;
    if (size < 18 || size > INT_MAX || !detail::StbInfo(b, static_cast<int>(size), &width, &height)) return false;
    found = Format::Tga;
  }
  if (format) *format = found;
  return true;
}

Error Decode(const void* data, std::size_t size, Picture* out) {
  *out = Picture{};
  if (!data || size == 0 || size > INT_MAX) return Error::Unreadable;
  const auto* bytes = static_cast<const unsigned char*>(data);
  int width = 0;
  int height = 0;
  if (!detail::StbInfo(bytes, static_cast<int>(size), &width, &height)) return Error::Unreadable;
  if (width <= 0 || height <= 0) return Error::Unreadable;
  if (!SizeAllowed(static_cast<std::size_t>(width), static_cast<std::size_t>(height))) return Error::TooLarge;
  unsigned char* rgba = detail::StbLoadRgba(bytes, static_cast<int>(size), &width, &height);
  if (!rgba) return Error::Unreadable;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(rgba, detail::StbFree);
  // The header read above and the decode agree unless the data lies; trust neither alone.
  if (width <= 0 || height <= 0 || !SizeAllowed(static_cast<std::size_t>(width), static_cast<std::size_t>(height)))
    return Error::Unreadable;
  out->width = static_cast<UINT>(width);
  out->height = static_cast<UINT>(height);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  out->bgra.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    out->bgra[i * 4 + 0] = rgba[i * 4 + 2];
    out->bgra[i * 4 + 1] = rgba[i * 4 + 1];
    out->bgra[i * 4 + 2] = rgba[i * 4 + 0];
    out->bgra[i * 4 + 3] = rgba[i * 4 + 3];
  }
  return Error::None;
}

Error DecodeFile(const std::string& path, Picture* out) {
  *out = Picture{};
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return Error::FileNotFound;
  const std::streamoff length = file.tellg();
  if (length < 0) return Error::FileNotFound;
  // A picture file of the largest allowed size never needs more than its raw pixels and headers.
  if (static_cast<std::uint64_t>(length) > kMaxBytes + (std::size_t{1} << 20)) return Error::TooLarge;
  std::vector<BYTE> data(static_cast<std::size_t>(length));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(data.data()), length)) return Error::Unreadable;
  return Decode(data.data(), data.size(), out);
}

Error Encode(const Picture& picture, Format format, const EncodeOptions& options, std::vector<BYTE>* out) {
  out->clear();
  if (!SizeAllowed(picture.width, picture.height) ||
      picture.bgra.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
    return Error::EncodeFailed;
  switch (format) {
    case Format::Png:
      return EncodePng(picture, options.alpha, out);
    case Format::Jpeg:
      return EncodeJpeg(picture, options.jpegQuality, out);
    case Format::Bmp:
      return EncodeBmp(picture, options.alpha, out);
    case Format::Tga:
    case Format::Gif:
      break;
  }
  return Error::EncodeFailed;
}

Error EncodeFile(const Picture& picture, Format format, const EncodeOptions& options, const std::string& path) {
  std::vector<BYTE> data;
  if (Error e = Encode(picture, format, options, &data); e != Error::None) return e;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return Error::WriteFailed;
  const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  if (std::fclose(file) != 0 || !written) {
    ::unlink(path.c_str());
    return Error::WriteFailed;
  }
  return Error::None;
}

}  // namespace plat::image
