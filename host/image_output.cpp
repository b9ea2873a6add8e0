#include "host/image_output.h"

#include "host/file_system.h"

#include "stb_image_write.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace host {

namespace {

constexpr int jpegQuality = 92;
// 72 dots per inch, as the image record says, in pixels per metre.
constexpr std::uint32_t bmpPixelsPerMetre = 2835;

void putLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// BITMAPFILEHEADER and BITMAPINFOHEADER for an uncompressed picture stored
// bottom-up (positive height).
void fillBmpHeader(std::uint8_t (&header)[54], const Picture& picture) {
  std::uint32_t imageSize = static_cast<std::uint32_t>(picture.stride) * static_cast<std::uint32_t>(picture.height);
  std::memset(header, 0, sizeof(header));
  header[0] = 'B';
  header[1] = 'M';
  putLittleEndian(header + 2, 54 + imageSize, 4);
  putLittleEndian(header + 10, 54, 4);
  putLittleEndian(header + 14, 40, 4);
  putLittleEndian(header + 18, static_cast<std::uint32_t>(picture.width), 4);
  putLittleEndian(header + 22, static_cast<std::uint32_t>(picture.height), 4);
  putLittleEndian(header + 26, 1, 2);
  putLittleEndian(header + 28, static_cast<std::uint32_t>(picture.bitsPerPixel), 2);
  putLittleEndian(header + 34, imageSize, 4);
  putLittleEndian(header + 38, bmpPixelsPerMetre, 4);
  putLittleEndian(header + 42, bmpPixelsPerMetre, 4);
}

// The plug-in's rows already have BMP's stride (a multiple of four bytes) and
// its blue-first order, so the rows go out unchanged, last row first.
bool writeBmp(const std::string& path, const Picture& picture) {
  std::FILE* file = openFile(path, "wb");
  if (file == nullptr) return false;
  std::uint8_t header[54];
  fillBmpHeader(header, picture);
  bool written = std::fwrite(header, sizeof(header), 1, file) == 1;
  for (std::int32_t y = picture.height - 1; written && y >= 0; --y)
    written = std::fwrite(picture.row(y), picture.stride, 1, file) == 1;
  return std::fclose(file) == 0 && written;
}

bool writeWithStb(const std::string& path, ImageFormat format, Picture& picture) {
  int components = static_cast<int>(picture.bytesPerPixel());
  // stb's JPEG writer takes rows without padding; Photo CD widths are
  // multiples of 4, so there never is any.
  if (format == ImageFormat::Jpeg && picture.stride != picture.bytesPerPixel() * static_cast<std::size_t>(picture.width))
    return false;
  swapRedAndBlue(picture);
  if (format == ImageFormat::Png)
    return stbi_write_png(path.c_str(), picture.width, picture.height, components, picture.pixels.get(),
                          static_cast<int>(picture.stride)) != 0;
  return stbi_write_jpg(path.c_str(), picture.width, picture.height, components, picture.pixels.get(), jpegQuality) != 0;
}

}  // namespace

std::optional<ImageFormat> imageFormatNamed(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "png") return ImageFormat::Png;
  if (lower == "jpg" || lower == "jpeg") return ImageFormat::Jpeg;
  if (lower == "bmp") return ImageFormat::Bmp;
  return std::nullopt;
}

const char* imageFormatExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Bmp: return "bmp";
  }
  return "png";
}

void swapRedAndBlue(Picture& picture) {
  std::size_t step = picture.bytesPerPixel();
  for (std::int32_t y = 0; y < picture.height; ++y) {
    std::uint8_t* pixel = picture.row(y);
    for (std::int32_t x = 0; x < picture.width; ++x, pixel += step) std::swap(pixel[0], pixel[2]);
  }
}

bool writeImage(const std::string& path, ImageFormat format, Picture& picture, std::string& error) {
  errno = 0;
  bool written = format == ImageFormat::Bmp ? writeBmp(path, picture) : writeWithStb(path, format, picture);
  if (written) return true;
  error = errno != 0 ? std::strerror(errno) : "the picture could not be encoded";
  // Only a half-written file is removed, never a device such as /dev/null.
  std::error_code status;
  if (std::filesystem::is_regular_file(pathFromUtf8(path), status)) removeFile(path);
  return false;
}

}  // namespace host
