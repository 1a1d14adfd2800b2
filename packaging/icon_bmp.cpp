// icon-bmp <image> <size> <out.bmp>: draws the image (SVG, PNG, anything GTK's
// image library reads) at size x size into a 32-bit BMP with its alpha channel,
// the form SDL_LoadBMP reads for a window icon.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace {

void Put16(std::vector<unsigned char>* out, uint32_t v) {
    out->push_back(v & 0xff);
    out->push_back((v >> 8) & 0xff);
}

void Put32(std::vector<unsigned char>* out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: icon-bmp <image> <size> <out.bmp>\n");
        return 2;
    }
    char* end = nullptr;
    long size = strtol(argv[2], &end, 10);
    if (!end || *end || size < 1 || size > 1024) {
        fprintf(stderr, "icon-bmp: size \"%s\" is not between 1 and 1024\n", argv[2]);
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, FALSE, &error);
    if (!loaded) {
        fprintf(stderr, "icon-bmp: cannot read %s: %s\n", argv[1], error ? error->message : "unknown error");
        return 1;
    }
    GdkPixbuf* image = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    if (!image || gdk_pixbuf_get_n_channels(image) != 4 || gdk_pixbuf_get_bits_per_sample(image) != 8) {
        fprintf(stderr, "icon-bmp: %s has no 8-bit RGBA form\n", argv[1]);
        return 1;
    }
    const uint32_t width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const guchar* pixels = gdk_pixbuf_read_pixels(image);

    // File header, then a version-4 info header whose bit fields name the alpha mask.
    const uint32_t headers = 14 + 108, bytes = width * height * 4;
    std::vector<unsigned char> out;
    out.reserve(headers + bytes);
    out.push_back('B');
    out.push_back('M');
    Put32(&out, headers + bytes);
    Put32(&out, 0);
    Put32(&out, headers);
    Put32(&out, 108);
    Put32(&out, width);
    Put32(&out, height);  // positive: the rows go bottom-up
    Put16(&out, 1);
    Put16(&out, 32);
    Put32(&out, 3);  // BI_BITFIELDS
    Put32(&out, bytes);
    Put32(&out, 2835);  // 72 dots an inch
    Put32(&out, 2835);
    Put32(&out, 0);
    Put32(&out, 0);
    Put32(&out, 0x00ff0000);
    Put32(&out, 0x0000ff00);
    Put32(&out, 0x000000ff);
    Put32(&out, 0xff000000);
    Put32(&out, 0x73524742);  // "sRGB"
    for (int i = 0; i < 12; i++) Put32(&out, 0);  // endpoints and gamma, unused for sRGB
    for (uint32_t y = height; y-- > 0;) {
        const guchar* row = pixels + static_cast<size_t>(y) * stride;
        for (uint32_t x = 0; x < width; x++) {
            const guchar* p = row + x * 4;
            Put32(&out, (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        }
    }
    g_object_unref(image);

    FILE* f = fopen(argv[3], "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
        fprintf(stderr, "icon-bmp: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
