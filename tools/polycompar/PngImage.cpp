#include "PngImage.h"

#include "ToolErrors.h"

#include <zlib.h>

#include <cstdlib>

namespace {

// stb writes the PNG, zlib compresses it: at level 3, zlib's deflate takes
// half the time of stb's own on the report's pictures and its output is a
// fifth smaller; higher levels cost more time than they save bytes.
constexpr int kDeflateLevel = 3;

unsigned char* ZlibCompress(unsigned char* iData, int iLength, int* oLength, int /*iStbQuality*/)
{
    uLongf length = compressBound(static_cast<uLong>(iLength));
    auto* out = static_cast<unsigned char*>(std::malloc(length));  // stb frees it with free()
    if (out == nullptr)
        return nullptr;
    if (compress2(out, &length, iData, static_cast<uLong>(iLength), kDeflateLevel) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *oLength = static_cast<int>(length);
    return out;
}

}  // namespace

#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>  // Debian libstb-dev

namespace polycompar {
namespace {

void AppendBytes(void* ioContext, void* iData, int iSize)
{
    static_cast<std::string*>(ioContext)->append(static_cast<const char*>(iData), static_cast<std::size_t>(iSize));
}

}  // namespace

std::string EncodePng(const RgbImage& iImage)
{
    std::string bytes;
    if (stbi_write_png_to_func(AppendBytes, &bytes, iImage.width, iImage.height, 3, iImage.pixels.data(),
                               iImage.width * 3) == 0)
        throw ComputationError("a " + std::to_string(iImage.width) + " x " + std::to_string(iImage.height) +
                               " picture could not be encoded as PNG");
    return bytes;
}

std::string Base64(const std::string& iBytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((iBytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < iBytes.size(); i += 3) {
        const unsigned group = static_cast<unsigned char>(iBytes[i]) << 16 |
                               static_cast<unsigned char>(iBytes[i + 1]) << 8 | static_cast<unsigned char>(iBytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            text += kDigits[(group >> shift) & 63];
    }
    const std::size_t rest = iBytes.size() - i;
    if (rest > 0) {
        unsigned group = static_cast<unsigned char>(iBytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(iBytes[i + 1]) << 8;
        text += kDigits[(group >> 18) & 63];
        text += kDigits[(group >> 12) & 63];
        text += rest == 2 ? kDigits[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

}  // namespace polycompar
