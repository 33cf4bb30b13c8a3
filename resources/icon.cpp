// The window icon, 32 by 32: a football on a striped pitch.
#include <iterator>

#include "resources/resources.h"

namespace resources {

namespace {

constexpr PaletteEntry IconPalette[] = {
    {'g', 0xFF007000},  // pitch, dark stripe
    {'h', 0xFF009000},  // pitch, light stripe
    {'K', 0xFF000000},  // outline
    {'P', 0xFF181818},  // patch in shadow
    {'D', 0xFF404040},  // patch in light
    {'S', 0xFF606060},  // seam
    {'M', 0xFF808080},  // leather in shadow
    {'G', 0xFFA0A0A0},
    {'L', 0xFFD0D0D0},
    {'W', 0xFFFFFFFF},  // leather in light
};

constexpr const char* IconRows[32] = {
    "gggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggg",
    "ggggggggggggggKKKKgggggggggggggg",
    "gggggggggggKKKKKKKKKKggggggggggg",
    "hhhhhhhhhKKKSSSWWSSSKKKhhhhhhhhh",
    "hhhhhhhKKKDDWWSSSSWWDDKKKhhhhhhh",
    "hhhhhhKKDDDWWWWSSWWWWDDPKKhhhhhh",
    "hhhhhKKDDDDWWWWSSWWWWDDPPKKhhhhh",
    "gggggKDDDDDWWWWSSWWWWDDPPPKggggg",
    "ggggKKWWWWWWWWWSSWWWWWWLLLKKgggg",
    "ggggKSWWWWWWWWWSSWWWWWLLLLSKgggg",
    "gggKKWSWWWWWWWWSSWWWWWLLLSGKKggg",
    "hhhKWWSWWWWWWWDDDDWWWLLLLSGGKhhh",
    "hhhKWSWSSSWWWDDDDDDWWLSSSGSGKhhh",
    "hhKKSWWWWWSSDDDDDDDDSSLLLGGSKKhh",
    "hhKKWWWWWWWWDDDDDDDPLLLLGGGGKKhh",
    "ggKKWWWWWWWWDDDDDDPPLLLLGGGGKKgg",
    "ggKKDDWWWWWWWDDDDPPLLLLGGGPPKKgg",
    "gggKDDDWWWWWWDDDPPPLLLGGGPPPKggg",
    "gggKDDDWWWWWWDPPPPPLLGGGGPPPKggg",
    "hhhKKDDWWWWWSLLLLLLSGGGGGPPKKhhh",
    "hhhhKPPLLLLSSLLLLLLSSGGGGPPKhhhh",
    "hhhhKKLLLLLSLLLLLGGGSGGGMMKKhhhh",
    "hhhhhKSSSLSLLLLLGGGGGSGSSSKhhhhh",
    "gggggKKLSSSLLGGGGGGGGSSSMKKggggg",
    "ggggggKKGGSGGGGPPGGGMSMMKKgggggg",
    "gggggggKKKGSGGPPPPMMSMKKKggggggg",
    "gggggggggKKKGPPPPPPMKKKggggggggg",
    "hhhhhhhhhhhKKKKKKKKKKhhhhhhhhhhh",
    "hhhhhhhhhhhhhhKKKKhhhhhhhhhhhhhh",
    "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh",
    "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh",
};

}  // namespace

const PixelArt IconArt = {IconResource, 32, 32, 0, 0, IconPalette, static_cast<int>(std::size(IconPalette)), IconRows};

}  // namespace resources
