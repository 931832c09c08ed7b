#pragma once
// Pictures as PNG bytes and as the base64 text that embeds them in a page.

#include "Renderer.h"

#include <string>

namespace polycompar {

// Throws ComputationError when the encoder fails.
std::string EncodePng(const RgbImage& iImage);

std::string Base64(const std::string& iBytes);

}  // namespace polycompar
