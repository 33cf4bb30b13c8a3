// Writes an Rgb555 image as an 8-bit RGB PNG (libpng).
#pragma once

#include <cstdint>
#include <string>

bool writePng555(const std::string& hostPath, const uint16_t* pixels, int width, int height, int pixelsPerRow);
