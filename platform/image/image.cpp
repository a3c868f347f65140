/*
 * Turns encoded image bytes into a BGRA Picture and writes Pictures back as PNG, JPEG or BMP.
 * Decode asks Sniff for the format, then sends PNG to libpng, JPEG to libjpeg and the rest to the
 * stb wrapper. On each path the header's size must pass SizeAllowed and Plausible before the
 * pixels are allocated. Encode checks the picture once on behalf of its three encoders, which rely
 * on that. DecodeFile and EncodeFile add the file access around both.
 */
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

// Declared ahead of its definition because DecompressJpeg needs it first.
bool Plausible(Format format, const BYTE* data, std::size_t size, std::size_t width, std::size_t height);

// The sides are tested before the product, so the product is at most 16384 * 16384 * 4 = 2^30 and
// cannot overflow. 8192 x 8192 takes exactly 256 MB and passes; 16384 x 16384 passes the side test
// but fails the byte limit.
bool SizeAllowed(std::size_t width, std::size_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height * 4 <= kMaxBytes;
}

// Writes the low byte first whatever the byte order of the machine.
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
    // Three of every four bytes are kept: blue, green and red, without alpha.
    rgb.reserve(picture.bgra.size() / 4 * 3);
    for (std::size_t i = 0; i < picture.bgra.size(); i += 4) rgb.insert(rgb.end(), &picture.bgra[i], &picture.bgra[i] + 3);
    rows = rgb.data();
  }
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes into a buffer
  // of that size. The row stride of 0 means that rows follow each other without padding.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows, 0, nullptr)) return Error::EncodeFailed;
  out->resize(size);
  if (!png_image_write_to_memory(&image, out->data(), &size, 0, rows, 0, nullptr)) {
    png_image_free(&image);
    return Error::EncodeFailed;
  }
  // The second call stores the number of bytes really written in size, so the buffer is cut to
  // that.
  out->resize(size);
  return Error::None;
}

Error EncodeBmp(const Picture& picture, bool alpha, std::vector<BYTE>* out) {
  const std::size_t bytesPerPixel = alpha ? 4 : 3;
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes are 15 bytes, and (15 + 3) &
  // ~3 gives 16.
  const std::size_t stride = (picture.width * bytesPerPixel + 3) & ~std::size_t{3};
  const std::size_t imageSize = stride * picture.height;
  // The header's size fields have 32 bits, so a larger file could not be described.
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
  // The test comes before the decrement, so an unsigned y runs from height - 1 down to 0 and the
  // loop then ends.
  for (UINT y = picture.height; y-- > 0;) {
    const BYTE* row = picture.Row(y);
    const std::size_t start = out->size();
    for (UINT x = 0; x < picture.width; ++x) out->insert(out->end(), row + x * 4, row + x * 4 + bytesPerPixel);
    // Fills the row with zeros up to the stride.
    out->resize(start + stride, 0);
  }
  return Error::None;
}

// The manager must stay the first member: libjpeg knows only its address, and JpegFail casts that
// address back to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's own error_exit, which would end the process. Such a handler must not return
// to libjpeg, so it jumps back to the setjmp of the function that made the call.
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
  // setjmp returns 0 when first called and 1 when JpegFail jumps here, so this branch is the
  // common exit for errors raised by the libjpeg calls below.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // Given a null pointer and size 0, libjpeg allocates the buffer with malloc and enlarges it as
  // needed; EncodeJpeg frees it.
  jpeg_mem_dest(&info, data, size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 4;
  // This libjpeg-turbo format reads 4-byte pixels and ignores the fourth, so the alpha is dropped
  // without a copy. It must be set before jpeg_set_defaults, which derives the file's colour space
  // from it.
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

// Keeps libjpeg's warnings about damaged data off stderr.
void JpegQuiet(j_common_ptr) {}

enum class JpegResult { Ok, Unreadable, TooLarge };

// Only plain data lives in this frame, so leaving it by longjmp skips no destructor; `pixels`
// is volatile so its value after the jump is the one last stored. Free *out with std::free.
JpegResult DecompressJpeg(const BYTE* data, std::size_t size, UINT* width, UINT* height, BYTE** out) {
  jpeg_decompress_struct info;
  JpegError error;
  BYTE* volatile pixels = nullptr;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  error.manager.output_message = JpegQuiet;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(pixels);
    return JpegResult::Unreadable;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return JpegResult::Unreadable;
  }
  const std::size_t w = info.image_width;
  const std::size_t h = info.image_height;
  // Size and plausibility are settled from the header alone, before jpeg_start_decompress and
  // malloc reserve memory for the picture.
  if (!SizeAllowed(w, h)) {
    jpeg_destroy_decompress(&info);
    return JpegResult::TooLarge;
  }
  if (!Plausible(Format::Jpeg, data, size, w, h)) {
    jpeg_destroy_decompress(&info);
    return JpegResult::Unreadable;
  }
  // libjpeg turns YCCK into CMYK but neither into RGB, so these files are decoded to four inks and
  // converted after the decompressor is gone. Both output formats take 4 bytes a pixel, so one
  // buffer size serves.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  // The rows are written w * 4 bytes apart into a buffer of w * h * 4, so the decoder's output
  // must have just that shape.
  if (info.output_width != w || info.output_height != h || info.output_components != 4) {
    jpeg_destroy_decompress(&info);
    return JpegResult::Unreadable;
  }
  pixels = static_cast<BYTE*>(std::malloc(w * h * 4));
  if (!pixels) {
    jpeg_destroy_decompress(&info);
    return JpegResult::TooLarge;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + static_cast<std::size_t>(info.output_scanline) * w * 4;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (cmyk) {
    // As Adobe writes CMYK JPEGs: every ink stored inverted.
    for (std::size_t i = 0; i < w * h * 4; i += 4) {
      // All four inks are read before the same bytes are overwritten. Stored inverted, 255 means
      // no ink, so a colour is its ink times black: c 255, m 128, y 0, k 255 becomes blue 0, green
      // 128, red 255.
      const unsigned c = pixels[i], m = pixels[i + 1], y = pixels[i + 2], k = pixels[i + 3];
      pixels[i] = static_cast<BYTE>(y * k / 255);
      pixels[i + 1] = static_cast<BYTE>(m * k / 255);
      pixels[i + 2] = static_cast<BYTE>(c * k / 255);
      pixels[i + 3] = 255;
    }
  }
  *width = static_cast<UINT>(w);
  *height = static_cast<UINT>(h);
  *out = pixels;
  return JpegResult::Ok;
}

Error EncodeJpeg(const Picture& picture, int quality, std::vector<BYTE>* out) {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // A quality outside 0 to 100 is clamped rather than refused.
  const bool ok = CompressJpeg(picture.bgra.data(), picture.width, picture.height, std::clamp(quality, 0, 100), &data, &size);
  if (ok && data) out->assign(data, data + size);
  // The buffer came from malloc inside libjpeg, so it is copied into the vector and released with
  // free.
  std::free(data);
  return ok ? Error::None : Error::EncodeFailed;
}

DWORD Le16(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8); }
DWORD Le32(const BYTE* p) { return Le16(p) | (Le16(p + 2) << 16); }

// Whether `size` bytes can hold a picture of width x height at all. Formats stored raw must hold
// every row; compressed ones are held to the best ratio their coding can reach, so a tiny file
// cannot make the decoder allocate and fill a picture of hundreds of megabytes.
bool Plausible(Format format, const BYTE* data, std::size_t size, std::size_t width, std::size_t height) {
  // Callers run SizeAllowed first, so this product cannot overflow.
  const std::size_t pixels = width * height;
  switch (format) {
    case Format::Png:  // deflate expands at most 1032 times; a byte of 1-bit rows holds 8 pixels
      // A 1-bit picture of 8000 x 8000 has 8,000,000 bytes of pixels and so needs a file of at
      // least 7752 bytes.
      return pixels / 8 <= size * 1032;
    case Format::Jpeg:  // every 8 x 8 block costs at least a bit in its first scan
      // The factor 2 leaves some room beyond one bit a block: 16384 x 4096 has 1,048,576 blocks
      // and passes from 65,536 bytes on.
      return pixels / 64 <= size * 8 * 2;
    case Format::Gif:  // an LZW code of at least 3 bits stands for at most 4096 pixels
      return pixels / 4096 <= size * 8 / 3 + 1;
    case Format::Bmp: {
      // The fields read next end at byte 30; the compression field ends at 34 and is read only
      // when the data reaches that far.
      if (size < 30) return false;
      const DWORD header = Le32(data + 14);
      // A header of 12 bytes is the old core header, which keeps the bit count at 24 and has no
      // compression field.
      const DWORD bits = header == 12 ? Le16(data + 24) : Le16(data + 28);
      const DWORD compression = header == 12 || size < 34 ? 0 : Le32(data + 30);
      if (compression != 0 && compression != 3 && compression != 6) return pixels / 128 <= size;  // run lengths
      // Rows are rounded up to 32 bits: 10 pixels of 24 bits are 240 bits, and (240 + 31) / 32 * 4
      // gives 32 bytes.
      const std::size_t stride = (width * bits + 31) / 32 * 4;
      const std::size_t offset = Le32(data + 10);
      // The offset is compared first, so the subtraction cannot wrap.
      return offset <= size && stride * height <= size - offset;
    }
    case Format::Tga: {
      // Reads up to byte 17 of the header without a check; Sniff reports TGA only for 18 bytes or
      // more.
      const BYTE type = data[2];
      const std::size_t bytes = (data[16] + 7) / 8;
      if (type >= 9) return pixels / 128 <= size;  // a run packet of 1 + bytes stands for 128 pixels
      // The colour map takes its entry count times the bytes of an entry: 256 entries of 24 bits
      // are 768 bytes.
      const std::size_t map = data[1] ? Le16(data + 5) * ((data[7] + 7) / 8) : 0;
      // A raw file holds the 18-byte header, an id field of data[0] bytes, the colour map and then
      // the pixels.
      return 18 + data[0] + map + pixels * bytes <= size;
    }
  }
  return false;
}

// Every chunk up to IEND lies within the data: libpng reserves what a chunk's length claims
// before it finds the bytes missing, so a damaged length would cost up to 2 GB.
bool PngChunksFit(const BYTE* data, std::size_t size) {
  // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
  // 4-byte checksum, so it takes 12 bytes more than its length.
  std::size_t at = 8;
  // The test for 12 bytes guards the subtraction, which would wrap for shorter data.
  while (size >= 12 && at <= size - 12) {
    const std::size_t length = (std::size_t(data[at]) << 24) | (std::size_t(data[at + 1]) << 16) |
                               (std::size_t(data[at + 2]) << 8) | data[at + 3];
    // Compares with what is left instead of adding to the position, so a huge length cannot
    // overflow. With 100 bytes and a chunk at 8, the length may be at most 80.
    if (length > size - at - 12) return false;
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
    at += 12 + length;
  }
  return false;
}

Error DecodePng(const BYTE* data, std::size_t size, Picture* out) {
  // Has to run before libpng sees the data, since libpng would already reserve memory for a false
  // length.
  if (!PngChunksFit(data, size)) return Error::Unreadable;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return Error::Unreadable;
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  Error error = Error::None;
  if (!SizeAllowed(w, h)) error = Error::TooLarge;
  else if (!Plausible(Format::Png, data, size, w, h)) error = Error::Unreadable;
  if (error != Error::None) {
    png_image_free(&image);
    return error;
  }
  // Set after the header is read, this makes libpng convert palettes, greyscale and 16-bit samples
  // to 8-bit BGRA, with alpha 255 where the file has none.
  image.format = PNG_FORMAT_BGRA;
  std::vector<BYTE> pixels(w * h * 4);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return Error::Unreadable;
  }
  // The caller's picture is filled only now, so a failed read leaves it as Decode cleared it.
  out->width = static_cast<UINT>(w);
  out->height = static_cast<UINT>(h);
  out->bgra = std::move(pixels);
  return Error::None;
}

}  // namespace

bool Sniff(const void* data, std::size_t size, Format* format) {
  const auto* b = static_cast<const BYTE*>(data);
  // The length is tested first, so memcmp does not read past short data.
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
  // A null format is allowed for callers that only ask whether the data is an image.
  if (format) *format = found;
  return true;
}

Error Decode(const void* data, std::size_t size, Picture* out) {
  *out = Picture{};
  // The upper limit is there because stb takes the size as an int.
  if (!data || size == 0 || size > INT_MAX) return Error::Unreadable;
  const auto* bytes = static_cast<const unsigned char*>(data);
  Format format;
  if (!Sniff(bytes, size, &format)) return Error::Unreadable;
  if (format == Format::Png) return DecodePng(bytes, size, out);
  if (format == Format::Jpeg) {
    UINT w = 0;
    UINT h = 0;
    BYTE* pixels = nullptr;
    const JpegResult result = DecompressJpeg(bytes, size, &w, &h, &pixels);
    if (result != JpegResult::Ok) return result == JpegResult::TooLarge ? Error::TooLarge : Error::Unreadable;
    // Owns the malloc block from here, so it is freed even if assign throws.
    std::unique_ptr<BYTE, void (*)(void*)> owned(pixels, std::free);
    out->width = w;
    out->height = h;
    out->bgra.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    return Error::None;
  }
  int width = 0;
  int height = 0;
  // For BMP and GIF this is the first look at the size, as Sniff compared only their signatures.
  if (!detail::StbInfo(bytes, static_cast<int>(size), &width, &height)) return Error::Unreadable;
  if (width <= 0 || height <= 0) return Error::Unreadable;
  if (!SizeAllowed(static_cast<std::size_t>(width), static_cast<std::size_t>(height))) return Error::TooLarge;
  if (!Plausible(format, bytes, size, static_cast<std::size_t>(width), static_cast<std::size_t>(height)))
    return Error::Unreadable;
  unsigned char* rgba = detail::StbLoadRgba(bytes, static_cast<int>(size), &width, &height);
  if (!rgba) return Error::Unreadable;
  // Frees stb's pixels on every return below.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(rgba, detail::StbFree);
  // The header read above and the decode agree unless the data lies; trust neither alone.
  if (width <= 0 || height <= 0 || !SizeAllowed(static_cast<std::size_t>(width), static_cast<std::size_t>(height)))
    return Error::Unreadable;
  out->width = static_cast<UINT>(width);
  out->height = static_cast<UINT>(height);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  out->bgra.resize(count * 4);
  // stb delivers red first, so red and blue change places on the way into the picture.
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
  // Opened at its end, so tellg gives the length; the seek back to 0 must come before the read.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return Error::FileNotFound;
  const std::streamoff length = file.tellg();
  if (length < 0) return Error::FileNotFound;
  // A picture file of the largest allowed size never needs more than its raw pixels and headers.
  if (static_cast<std::uint64_t>(length) > kMaxBytes + (std::size_t{1} << 20)) return Error::TooLarge;
  std::vector<BYTE> data(static_cast<std::size_t>(length));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(data.data()), length)) return Error::Unreadable;
  // An empty file gets this far and is refused by Decode as Unreadable.
  return Decode(data.data(), data.size(), out);
}

Error Encode(const Picture& picture, Format format, const EncodeOptions& options, std::vector<BYTE>* out) {
  out->clear();
  // The encoders index the pixels by width and height without further checks, so the buffer must
  // have exactly width * height * 4 bytes.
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
  // Encodes in memory before opening the file, so a failed encode does not touch a file already at
  // that path.
  if (Error e = Encode(picture, format, options, &data); e != Error::None) return e;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return Error::WriteFailed;
  const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  // fclose comes first in the condition so that the file is closed after a short write too. Its
  // own result counts because buffered bytes may fail to reach the disk only then.
  if (std::fclose(file) != 0 || !written) {
    ::unlink(path.c_str());
    return Error::WriteFailed;
  }
  return Error::None;
}

}  // namespace plat::image
