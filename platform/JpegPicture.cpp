/*
 * Decodes a JPEG held in memory in two phases, header then pixels, each arming its own setjmp for
 * libjpeg's fatal errors. DecodeJpeg runs them in order over one Decoder, creates the pixbuf
 * between them once the output size is known, and turns a phase that returns false into a
 * PictureError with the message stored in the Decoder.
 */
#include "JpegPicture.h"

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

namespace quire {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not
// return. It jumps back to the setjmp of the phase that is running; the
// frames in between are libjpeg's and the two phase functions below, which
// hold nothing with a destructor.
struct ErrorManager {
    // Must stay the first member: ExitWithMessage receives a pointer to Base and casts it to the
    // whole ErrorManager.
    jpeg_error_mgr Base;
    jmp_buf Escape;
    char Message[JMSG_LENGTH_MAX];
};

void ExitWithMessage(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->Message);
    longjmp(errors->Escape, 1);
}

void IgnoreMessage(j_common_ptr) { }

struct Decoder {
    jpeg_decompress_struct Info;
    ErrorManager Errors;
};

bool ReadHeader(Decoder& decoder, const uint8_t* bytes, unsigned long size)
{
    decoder.Info.err = jpeg_std_error(&decoder.Errors.Base);
    decoder.Errors.Base.error_exit = &ExitWithMessage;
    decoder.Errors.Base.output_message = &IgnoreMessage;
    decoder.Errors.Message[0] = '\0';
    // Armed before the first libjpeg call that can fail, since jumping through an unfilled Escape
    // is undefined.
    if (setjmp(decoder.Errors.Escape))
        return false;
    jpeg_create_decompress(&decoder.Info);
    jpeg_mem_src(&decoder.Info, bytes, size);
    jpeg_read_header(&decoder.Info, TRUE);
    // Has to be set after the header is read, which picks a default, and before decompression
    // starts.
    decoder.Info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder.Info);
    return true;
}

bool ReadPixels(Decoder& decoder, uint8_t* pixels, size_t rowStride)
{
    // Armed again because ReadHeader has returned, so the place it saved can no longer be jumped
    // to.
    if (setjmp(decoder.Errors.Escape))
        return false;
    while (decoder.Info.output_scanline < decoder.Info.output_height) {
        // Rows follow the pixbuf's stride, which may include padding: 5 pixels of 3 bytes with a
        // stride of 16 put row 2 at byte 32, not 30.
        JSAMPROW row = pixels + rowStride * decoder.Info.output_scanline;
        jpeg_read_scanlines(&decoder.Info, &row, 1);
    }
    jpeg_finish_decompress(&decoder.Info);
    return true;
}

class DecoderGuard {
public:
    explicit DecoderGuard(Decoder& decoder)
        : m_decoder(decoder)
    {
    }
    ~DecoderGuard() { jpeg_destroy_decompress(&m_decoder.Info); }
    DecoderGuard(const DecoderGuard&) = delete;
    DecoderGuard& operator=(const DecoderGuard&) = delete;

private:
    Decoder& m_decoder;
};

PictureError Refusal(const Decoder& decoder)
{
    return PictureError(std::string("the picture is not a JPEG picture that can be read: ") + decoder.Errors.Message);
}

}

GObjectRef<GdkPixbuf> DecodeJpeg(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        throw PictureError("the picture is empty");
    // Zeroed, so that the guard can destroy Info even when creating it failed.
    Decoder decoder {};
    bool headerRead = ReadHeader(decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
    DecoderGuard guard(decoder);
    if (!headerRead)
        throw Refusal(decoder);
    if (decoder.Info.output_components != 3)
        throw PictureError("the picture has an unsupported colour layout");

    auto pixbuf = GObjectRef<GdkPixbuf>::Adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8,
        static_cast<int>(decoder.Info.output_width), static_cast<int>(decoder.Info.output_height)));
    if (!pixbuf)
        throw PictureError("the picture is too large");
    if (!ReadPixels(decoder, gdk_pixbuf_get_pixels(pixbuf.Get()), static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf.Get()))))
        throw Refusal(decoder);
    return pixbuf;
}

}
