// The seven fonts the build renders with mkfont: they load, the widget font
// fits the layout, and words set in them land where the TrueType face itself
// puts each character (FreeType's hinted advances), within a pixel.
#if __has_include(<ft2build.h>)  // present when the build made the fonts
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "platform/graphics.h"
#include "render/fonts.h"
#include "tests/support/back_buffer.h"
#include "tests/support/font_fixture.h"
#include "tests/support/scratch.h"

namespace {

struct Source {
    std::string face;
    int pixelSize = 0;
};

// fonts.txt: "file face-path pixel-size" a line.
bool sourceOf(const std::string& file, Source& source) {
    std::ifstream manifest(std::string(FV_GENERATED_FONT_DIR) + "/fonts.txt");
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name;
        Source candidate;
        if (fields >> name >> candidate.face >> candidate.pixelSize && name == file) {
            source = candidate;
            return true;
        }
    }
    return false;
}

class GeneratedFonts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.valid());
        ASSERT_TRUE(fontfixture::copyFontFiles(FV_GENERATED_FONT_DIR, scratch_.work()))
            << "the fonts are made by the build (target fonts) into " << FV_GENERATED_FONT_DIR;
        ASSERT_TRUE(useBackBuffer(640, 480));
        ASSERT_TRUE(fontfixture::createFontSlots());
        BaseDirectory base;
        for (int i = 0; i < FontCount; ++i) ASSERT_EQ(loadFont(base, i), ResultDone) << FontFiles[i];
    }
    void TearDown() override {
        fontfixture::destroyFontSlots();
        releaseBackBuffer();
    }

    ScratchFolder scratch_;
};

TEST_F(GeneratedFonts, AllSevenLoadWithTheirCharacters) {
    for (int i = 0; i < FontCount; ++i) {
        SCOPED_TRACE(FontFiles[i]);
        Source source;
        EXPECT_TRUE(sourceOf(FontFiles[i], source)) << "listed in fonts.txt";
        const BitmapFont& font = *fontSlots[i];
        EXPECT_GT(font.height, 10);
        EXPECT_GT(font.glyphs[' '].width, 0);
        EXPECT_EQ(font.glyphs[' '].bytesPerRow, 0);
        for (unsigned char code : std::string("AZaz09\\:.\xE4\xF6\xFC\xC5\xE9\xF1\x80")) {
            EXPECT_NE(font.glyphs[code].image, nullptr) << int(code);
        }
        for (unsigned char code : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
            EXPECT_EQ(font.glyphs[code].width, 0) << int(code);
            EXPECT_EQ(font.glyphs[code].image, nullptr) << int(code);
        }
    }
}

TEST_F(GeneratedFonts, WidgetTextSitsInsideAButton) {
    const int height = fontHeight(1);
    EXPECT_LE(height, 16) << "fits the 17-row line pitch of wrapped text";
    // A caption is drawn at y + (20 - height) / 2 + 1; its ink must stay off
    // the button's bevel rows 0 and 19 (here the button is at y 100).
    EXPECT_EQ(drawText(10, static_cast<int16_t>(100 + (20 - height) / 2 + 1), 1, 0x7fff, "\xC5gypq|()[]"), ResultDone);
    int top = 480, bottom = -1;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (pixelAt(x, y) != 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GE(top, 101);
    EXPECT_LE(bottom, 118);
}

// Where the face puts the ink of each character of a word, relative to the
// first: pen positions from the hinted advances plus each glyph's first
// column that keeps coverage at 4 bits. -1 for characters without ink.
std::vector<int> faceInkStarts(const Source& source, const std::string& word) {
    std::vector<int> starts;
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return starts;
    FT_Face face;
    if (FT_New_Face(library, source.face.c_str(), 0, &face) == 0 &&
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(source.pixelSize)) == 0) {
        long pen = 0;
        for (unsigned char code : word) {
            // The words below are plain ASCII and Latin-1 letters.
            if (FT_Load_Char(face, code, FT_LOAD_DEFAULT | FT_LOAD_RENDER) != 0) break;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            int first = -1;
            for (int c = 0; c < static_cast<int>(bitmap.width) && first < 0; ++c)
                for (int r = 0; r < static_cast<int>(bitmap.rows); ++r)
                    if ((bitmap.buffer[r * bitmap.pitch + c] * 15 + 127) / 255 > 0) {
                        first = c;
                        break;
                    }
            starts.push_back(first < 0 ? -1 : static_cast<int>(pen) + face->glyph->bitmap_left + first);
            pen += (face->glyph->advance.x + 32) >> 6;
        }
    }
    FT_Done_FreeType(library);
    return starts;
}

TEST_F(GeneratedFonts, WordsKeepTheFacesOwnSpacing) {
    const char* const words[] = {"Installation", "Fieldvane 00/01 Demo", "c:\\fv00demo\\data", "Next >",
                                 "Bitte w\xE4hlen Sie", "AVAVA Wally", "minimum"};
    for (int i = 0; i < FontCount; ++i) {
        Source source;
        ASSERT_TRUE(sourceOf(FontFiles[i], source)) << FontFiles[i];
        for (const std::string word : words) {
            SCOPED_TRACE(std::string(FontFiles[i]) + ": " + word);
            const std::vector<int> face = faceInkStarts(source, word);
            ASSERT_EQ(face.size(), word.size());
            // Ours: the image of character k starts textWidth(word up to k)
            // less its own width from the pen's start.
            int firstOurs = -1, firstFace = 0;
            for (std::size_t k = 0; k < word.size(); ++k) {
                const auto code = static_cast<unsigned char>(word[k]);
                if (face[k] < 0 || fontSlots[i]->glyphs[code].image == nullptr) continue;
                const int ours = textWidth(i, word.substr(0, k + 1).c_str()) - fontSlots[i]->glyphs[code].width;
                if (firstOurs < 0) {
                    firstOurs = ours;
                    firstFace = face[k];
                }
                EXPECT_NEAR(ours - firstOurs, face[k] - firstFace, 1) << "character " << k;
            }
        }
    }
}

}  // namespace

#endif
