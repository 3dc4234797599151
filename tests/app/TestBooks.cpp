/*
 * Makes book files for the tests in two ways, and encodes pictures to put in them. One way hands
 * options and entries straight to the archive writer; the other writes pages to disk and runs the
 * packer program on the folder. All books land in one shared temporary folder, where static
 * counters keep their names apart. The size of the built viewer decides what the packer puts in
 * front of a book, and with it how that book is started.
 */
#include "TestBooks.h"

#include "ArchiveFormat.h"
#include "ChildProcess.h"
#include "GlibOwners.h"
#include "GObjectRef.h"
#include "SearchJson.h"
#include "TempFolder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <jpeglib.h>

namespace quire::testing {

namespace {

std::vector<uint8_t> EncodeRgb(int width, int height, const std::vector<uint8_t>& rgb, int quality)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The error handler has to be in place before the compressor is created, since creating it can
    // already report an error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed; it belongs to this function, hence the free at the end.
    jpeg_mem_dest(&info, &output, &outputSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space set above and overwrite the quality tables, so
    // the quality comes after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows are packed without padding: at width 10, row 2 starts at byte 60. The cast is there
        // because libjpeg takes non-const rows, though it only reads them.
        auto* row = const_cast<JSAMPLE*>(rgb.data() + static_cast<size_t>(info.next_scanline) * static_cast<size_t>(width) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the last bytes and sets the final output size, so the copy below can't
    // come earlier.
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(output, output + outputSize);
    jpeg_destroy_compress(&info);
    std::free(output);
    return bytes;
}

}

std::string TestFolder()
{
    // Created on the first call; every later call gives the same path.
    static test::TempFolder folder("quire-app-tests");
    return folder.Path();
}

bool ViewerFrontsBooks()
{
    // Past half the window the packer refuses the viewer: the archive's sections would not fit behind it.
    static const bool fits = std::filesystem::file_size(QUIRE_VIEWER_PATH) <= ScanStart + WindowSize / 2;
    return fits;
}

std::string BookFront()
{
    if (ViewerFrontsBooks())
        return QUIRE_VIEWER_PATH;
    // Written once, when first needed. If writing throws, the static stays uninitialised and the
    // next call tries again.
    static const std::string standIn = [] {
        std::string path = TestFolder() + "/viewer-stand-in";
        std::string text = "a stand-in for the viewer, too large to front a book in this build\n";
        if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr))
            throw std::runtime_error("cannot write " + path);
        return path;
    }();
    return standIn;
}

BookCommand CommandToRun(const std::string& book)
{
    if (ViewerFrontsBooks())
        return { book, {}, {} };
    return { QUIRE_VIEWER_PATH, { book }, {} };
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return { text.begin(), text.end() };
}

TestBook PlainTestBook()
{
    TestBook book;
    book.Options = {
        { "WindowHeight", "600" },
        { "WindowWidth", "800" },
        { "WindowTop", "20" },
        { "WindowLeft", "10" },
        { "StartPage", "/index.html" },
        { "SplashEntry", "Default" },
        { "WindowTitle", "Test Book" },
    };
    book.Entries.push_back({ "/index.html", Bytes("<html><body style='background:#3366cc'>start</body></html>") });
    return book;
}

std::string WriteTestBook(const TestBook& book)
{
    static int written = 0;
    // The argument runs from 17 to 66 and then starts over: the first book gets 17, the fiftieth
    // 66, the next 17 again. The counter is raised only below, where the path is made.
    BookWriter writer(static_cast<int>(17 + written % 50));
    writer.SetViewer(Bytes("a stand-in for the viewer program\n"), "test-viewer");
    for (const auto& [name, text] : book.Options)
        writer.SetOption(name, text);
    for (const auto& entry : book.Entries)
        writer.AddEntry(entry);
    std::string path = TestFolder() + "/book-" + std::to_string(++written);
    writer.Write(path);
    return path;
}

std::string PackTestBook(const std::map<std::string, std::string>& files, const std::vector<std::string>& packOptions)
{
    static int packed = 0;
    std::string name = "packed-" + std::to_string(++packed);
    std::filesystem::path source = std::filesystem::path(TestFolder()) / (name + "-pages");
    for (const auto& [path, content] : files) {
        // The leading slash has to go, because joining an absolute path would replace the source
        // folder: "/a/b.html" becomes "packed-1-pages/a/b.html". An empty key makes substr throw.
        std::filesystem::path file = source / path.substr(1);
        std::filesystem::create_directories(file.parent_path());
        if (!g_file_set_contents(file.c_str(), content.data(), static_cast<gssize>(content.size()), nullptr))
            throw std::runtime_error("cannot write " + file.string());
    }
    return PackFolder(source.string(), packOptions);
}

std::string PackFolder(const std::string& source, const std::vector<std::string>& packOptions)
{
    static int packed = 0;
    std::string book = TestFolder() + "/folder-book-" + std::to_string(++packed);
    std::vector<std::string> arguments { QUIRE_PACK_PATH, "pack", source, "-o", book, "--viewer", BookFront() };
    arguments.insert(arguments.end(), packOptions.begin(), packOptions.end());
    std::string output;
    std::string errors;
    // Stays -1 when RunProgram throws, so a packer that could not be run ends in the same
    // exception below as one that refused.
    int status = -1;
    std::string text;
    try {
        status = test::RunProgram(arguments, &output, &errors);
        // The packer names what it refused on its standard error: that is the message.
        text = errors + output;
    } catch (const std::runtime_error& error) {
        text = error.what();
    }
    if (status != 0)
        throw std::runtime_error("quire pack failed: " + (text.empty() ? "it printed nothing" : text));
    return book;
}

std::vector<std::string> SearchCommandTitles(const std::string& book, const std::string& words)
{
    std::string out;
    test::RunProgram({ QUIRE_PACK_PATH, "search", "--json", book, words }, &out);
    return test::TitlesInSearchJson(out);
}

std::vector<uint8_t> EncodeJpeg(int width, int height, Colour colour, int quality)
{
    // Widened before multiplying, so the product isn't computed in int; a 2 x 2 picture takes 12
    // bytes.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = colour.Red;
        rgb[i + 1] = colour.Green;
        rgb[i + 2] = colour.Blue;
    }
    return EncodeRgb(width, height, rgb, quality);
}

std::vector<uint8_t> EncodeNoiseJpeg(int width, int height)
{
    // The fixed seed gives the same pixels on every run.
    std::mt19937 generator(7);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (auto& value : rgb)
        value = static_cast<uint8_t>(generator());
    return EncodeRgb(width, height, rgb, 100);
}

std::vector<uint8_t> EncodeIcon(int size, Colour colour)
{
    auto picture = GObjectRef<GdkPixbuf>::Adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size));
    // The fill colour is laid out as red, green, blue, alpha from the top byte down: 0x33, 0x66,
    // 0xcc gives 0x3366ccff, fully opaque. Each part is widened to unsigned first, as shifting a
    // promoted int by 24 could reach the sign bit.
    gdk_pixbuf_fill(picture.Get(),
        (guint32(colour.Red) << 24) | (guint32(colour.Green) << 16) | (guint32(colour.Blue) << 8) | 0xffu);
    OwnedText buffer;
    gsize bufferSize = 0;
    OwnedError error;
    if (!gdk_pixbuf_save_to_buffer(picture.Get(), buffer.Out(), &bufferSize, "ico", error.Out(), nullptr))
        throw std::runtime_error(std::string("cannot encode an icon: ") + error.Message());
    // Copied by its size, since icon data contains zero bytes.
    return std::vector<uint8_t>(buffer.Get(), buffer.Get() + bufferSize);
}

}
