// The window icon, 32 by 32: a football on a striped pitch.
#include "resources/resources.h"

namespace resources {

namespace {

// The stripes are four rows high, so a background pixel is 'g' where y / 4 is even and 'h' where
// it is odd: y 5 gives 1, the light stripe. No row uses '.', so the whole square is opaque.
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

// The pitch's stripes, then the football's colours.
constexpr PaletteEntry PitchColours[] = {
    {'g', 0xFF007000},  // pitch, dark stripe
    {'h', 0xFF009000},  // pitch, light stripe
};
// Ten entries: 'g' and 'h' at 0 and 1, the football's from 2. Lookups compare the exact character
// and take the first match, so the pitch's 'g' stays apart from the leather's 'G', and a letter
// present in both lists would take the pitch's colour.
constexpr auto IconPalette = withFootballColours(PitchColours);

}  // namespace

const PixelArt IconArt = {IconResource, 32, 32, 0, 0, IconPalette.data(), static_cast<int>(IconPalette.size()), IconRows};

}  // namespace resources
