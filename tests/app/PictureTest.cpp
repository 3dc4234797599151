// JPEG pictures through libjpeg and icons through the pixbuf loaders.

#include "IconPicture.h"
#include "JpegPicture.h"
#include "TestBooks.h"

#include <gtest/gtest.h>

namespace quire::testing {
namespace {

// Encodes small pictures of known size and colour, decodes them again and compares, and checks
// that unusable bytes raise PictureError.
TEST(JpegPictureTest, DecodesSizeAndColour)
{
    std::vector<uint8_t> bytes = EncodeJpeg(37, 21, { 250, 120, 10 }, 95);
    auto picture = DecodeJpeg(bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(gdk_pixbuf_get_width(picture.Get()), 37);
    EXPECT_EQ(gdk_pixbuf_get_height(picture.Get()), 21);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(picture.Get()));
    // Row 10, column 18 is the middle of the 37 by 21 picture. Rows lie a rowstride apart, which
    // may be more than 37 * 3 bytes, and without alpha a pixel takes three.
    const guint8* pixel = gdk_pixbuf_read_pixels(picture.Get()) + 10 * gdk_pixbuf_get_rowstride(picture.Get()) + 18 * 3;
    // JPEG is lossy, so the colour comes back only approximately.
    EXPECT_NEAR(pixel[0], 250, 4);
    EXPECT_NEAR(pixel[1], 120, 4);
    EXPECT_NEAR(pixel[2], 10, 4);
}

TEST(JpegPictureTest, RefusesWhatIsNotAJpeg)
{
    std::vector<uint8_t> good = EncodeJpeg(16, 16, { 1, 2, 3 });
    // Empty input, plain text, and a real JPEG cut off after 40 bytes.
    const std::vector<std::vector<uint8_t>> bad {
        {},
        Bytes("not a picture"),
        std::vector<uint8_t>(good.begin(), good.begin() + 40),
    };
    for (const auto& bytes : bad) {
        SCOPED_TRACE(bytes.size());
        EXPECT_THROW(DecodeJpeg(bytes), PictureError);
    }
}

TEST(IconPictureTest, LoadsAnIconFileAndRefusesGarbage)
{
    auto icon = LoadIconPicture(EncodeIcon(32, { 10, 20, 30 }));
    ASSERT_TRUE(icon);
    EXPECT_EQ(gdk_pixbuf_get_width(icon.Get()), 32);
    EXPECT_THROW(LoadIconPicture(Bytes("nothing an icon loader knows")), PictureError);
}

}
}
