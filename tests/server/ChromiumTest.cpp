// A real browser on a served book: headless Chromium renders the start page
// with its picture, style sheet and script from `quire serve`, and the
// screenshot shows what each of them paints.

#include "ChildProcess.h"
#include "TestBook.h"

#include <gtest/gtest.h>

#include <png.h>

#include <csignal>
#include <filesystem>

using namespace quire;
using namespace quire::test;

namespace {

const std::string Quire = QUIRE_BIN;
const std::string Chromium = "/usr/bin/chromium";

// Signed numbers, so that Near can subtract two colours without wrapping below zero.
struct Colour {
    int Red;
    int Green;
    int Blue;
};

// A 24-bit BMP of one colour.
std::vector<uint8_t> SolidBmp(int size, Colour colour)
{
    // BMP stores its numbers with the lowest byte first: 54 becomes 54, 0, 0, 0.
    auto put32 = [](std::vector<uint8_t>& out, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    // BMP rows take up a multiple of 4 bytes, and no padding is written here, so size must be a
    // multiple of 4. For 32 a row has 96 bytes and the pixels 96 * 32 = 3072, which makes a file
    // of 3126 bytes.
    uint32_t rowBytes = static_cast<uint32_t>(size) * 3;
    uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(size);
    std::vector<uint8_t> bmp = { 'B', 'M' };
    put32(bmp, 54 + pixelBytes);
    put32(bmp, 0);
    // The pixels start after the 14-byte file header and the 40-byte information header.
    put32(bmp, 54);
    put32(bmp, 40);
    put32(bmp, static_cast<uint32_t>(size));
    put32(bmp, static_cast<uint32_t>(size));
    // Two 16-bit fields written as one number: 1 colour plane in the low half, 24 bits per pixel
    // in the high half.
    put32(bmp, 1 | (24 << 16));
    put32(bmp, 0);
    put32(bmp, pixelBytes);
    put32(bmp, 2835);
    put32(bmp, 2835);
    put32(bmp, 0);
    put32(bmp, 0);
    // The format wants blue first and red last.
    for (uint32_t i = 0; i < pixelBytes / 3; ++i) {
        bmp.push_back(static_cast<uint8_t>(colour.Blue));
        bmp.push_back(static_cast<uint8_t>(colour.Green));
        bmp.push_back(static_cast<uint8_t>(colour.Red));
    }
    return bmp;
}

struct Picture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Rgb;

    // Rows follow each other without gaps, three bytes to a pixel. At width 400 the pixel (10,
    // 190) starts at (190 * 400 + 10) * 3 = 228030. The position is not checked, so the caller
    // must stay inside the picture.
    Colour At(uint32_t x, uint32_t y) const
    {
        size_t at = (static_cast<size_t>(y) * Width + x) * 3;
        return { Rgb[at], Rgb[at + 1], Rgb[at + 2] };
    }
};

// A file that cannot be opened or decoded gives a picture of size 0 by 0, which the caller's size
// checks catch.
Picture ReadPng(const std::string& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    // Must be set between the two libpng calls: it makes libpng convert to three bytes per pixel,
    // and PNG_IMAGE_SIZE computes the buffer from it.
    image.format = PNG_FORMAT_RGB;
    picture.Width = image.width;
    picture.Height = image.height;
    picture.Rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.Rgb.data(), 0, nullptr))
        picture = {};
    return picture;
}

bool Near(Colour a, Colour b)
{
    return std::abs(a.Red - b.Red) <= 6 && std::abs(a.Green - b.Green) <= 6 && std::abs(a.Blue - b.Blue) <= 6;
}

std::string Describe(Colour colour)
{
    return "rgb(" + std::to_string(colour.Red) + "," + std::to_string(colour.Green) + "," + std::to_string(colour.Blue) + ")";
}

// The style and script colours are written out again in the page's CSS and JavaScript below, so
// they have to be changed together. The three lie much further apart than Near tolerates, so one
// cannot pass for another.
constexpr Colour PictureColour { 230, 20, 20 };
constexpr Colour StyleColour { 20, 120, 220 };
constexpr Colour ScriptColour { 30, 200, 60 };

TEST(Chromium, RendersTheStartPageWithPictureStyleAndScript)
{
    ASSERT_TRUE(std::filesystem::exists(Chromium)) << "chromium is not installed (apt-get install chromium)";
    TempFolder folder;
    // The page asks for "red%20square.bmp" while the entry's name has a space, so the picture
    // appears only if the server decodes the address.
    std::string book = WriteBook(folder.File("page.book"),
        {
            { "/index.html",
                TextBytes("<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"style.css\">"
                          "<script src=\"scripts/paint.js\"></script></head>"
                          "<body><img id=\"pic\" src=\"pictures/red%20square.bmp\" width=\"200\" height=\"200\">"
                          "</body></html>") },
            { "/style.css", TextBytes("html, body { margin: 0; padding: 0; background: rgb(20, 120, 220); }\n"
                                      "#pic { position: absolute; left: 0; top: 0; }\n") },
            { "/scripts/paint.js",
                TextBytes("window.addEventListener('DOMContentLoaded', function () {\n"
                          "  var block = document.createElement('div');\n"
                          "  block.style.cssText = 'position:absolute;left:250px;top:0;width:150px;height:200px;"
                          "background:rgb(30,200,60)';\n"
                          "  document.body.appendChild(block);\n"
                          "});\n") },
            { "/pictures/red square.bmp", SolidBmp(32, PictureColour) },
        });

    ChildProcess serve({ Quire, "serve", book });
    // Blocks until the server has printed its address, so the browser is not started too early. If
    // the server ends without printing, the line is empty and the check below fails.
    std::string url = serve.ReadLine();
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

    std::string shot = folder.File("shot.png");
    std::string output;
    // The profile lies in the test's own folder, so the run neither uses nor changes the user's
    // browser profile.
    int status = RunProgram({ Chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                "--user-data-dir=" + folder.File("profile"), "--hide-scrollbars",
                                "--window-size=400,300", "--screenshot=" + shot, url },
        &output);
    ASSERT_EQ(status, 0) << output;
    // Status 0 means that the server handled SIGTERM and ended by itself; killed by the signal, it
    // would give 128 + 15 = 143.
    EXPECT_EQ(serve.Stop(SIGTERM), 0);

    Picture picture = ReadPng(shot);
    // The probes go as far as x = 320 and y = 240, and At does not check its arguments, so a
    // smaller picture must end the test here.
    ASSERT_GE(picture.Width, 400u);
    ASSERT_GE(picture.Height, 250u);
    struct Probe {
        const char* What;
        uint32_t X;
        uint32_t Y;
        Colour Expected;
    };
    // The picture covers 0 to 199 both ways and the script's block x from 250 to 399 with y up to
    // 199. The last two points lie below both, where only the background shows.
    for (const Probe& probe : { Probe { "the picture", 100, 100, PictureColour }, Probe { "the picture", 10, 190, PictureColour },
             Probe { "the script's block", 320, 100, ScriptColour }, Probe { "the style sheet's background", 220, 240, StyleColour },
             Probe { "the style sheet's background", 100, 230, StyleColour } }) {
        Colour seen = picture.At(probe.X, probe.Y);
        EXPECT_TRUE(Near(seen, probe.Expected))
            << probe.What << " at " << probe.X << "," << probe.Y << ": " << Describe(seen) << " instead of " << Describe(probe.Expected);
    }
}

}
