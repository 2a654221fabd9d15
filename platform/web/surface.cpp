// The drawing surface on a 32-bit buffer that the window copies to the
// page's canvas; text in DejaVu Sans rasterised by stb_truetype, PNG files
// by stb_image and stb_image_write.
#include "platform/common/raster.hpp"
#include "platform/web/web_p.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <new>
#include <sstream>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace hh::platform {

// The page's window background is the desktop's usual one.
std::uint32_t ColourRgb(int colour) { return surface::TableRgb(colour, 0xEFEFEF); }

namespace web {
constexpr double kFontPixels = 12.0;
namespace {

constexpr float kPixelSize = float(kFontPixels);  // 9 points at 96 dots per inch, as the desktop's default font

// A glyph of zero size has no bits: it moves the pen by its advance and draws nothing. When the
// font could not be read the advance is 0 as well, so text takes no room.
struct Glyph {
    int advance = 0;
    int x0 = 0, y0 = 0, w = 0, h = 0;  // bitmap offset from the pen on the baseline
    // Stored row by row without padding, so pixel (gx, gy) is at gy * w + gx.
    std::vector<std::uint8_t> bits;    // 1 where a pixel is set
};

struct Font {
    std::string data;
    stbtt_fontinfo info{};
    float scale = 0;
    FontMetrics metrics{11, 3, 6, 8};
    std::mutex mutex;
    // Glyphs by device pixels per pixel and code point: the font at 12
    // pixels, 24 at two device pixels per pixel, and so on.
    std::map<std::pair<int, std::uint32_t>, Glyph> glyphs;
    bool ok = false;

    const Glyph& Get(std::uint32_t cp, int k = 1) {
        auto it = glyphs.find({k, cp});
        if (it != glyphs.end()) return it->second;
        Glyph g;
        if (ok) {
            const int index = stbtt_FindGlyphIndex(&info, int(cp));
            int adv = 0, lsb = 0;
            stbtt_GetGlyphHMetrics(&info, index, &adv, &lsb);
            g.advance = int(std::lround(adv * scale));
            const float size = scale * float(k);
            unsigned char* b = stbtt_GetGlyphBitmap(&info, size, size, index, &g.w, &g.h, &g.x0, &g.y0);
            g.bits.resize(std::size_t(g.w) * std::size_t(g.h));
            // Aliased like the desktop's text: a pixel is set where the glyph
            // covers at least half of it.
            for (std::size_t i = 0; i < g.bits.size(); ++i) g.bits[i] = b[i] >= 128;
            stbtt_FreeBitmap(b, nullptr);
        }
        return glyphs.emplace(std::make_pair(k, cp), std::move(g)).first->second;
    }
};

// The page can name another font file in Module.hhFontPath. The string is allocated on the heap
// that all threads share, so it is copied and then freed here.
std::string FontPath() {
    char* p = reinterpret_cast<char*>(MAIN_THREAD_EM_ASM_INT({
        return allocateUTF8(Module.hhFontPath || '/font/DejaVuSans.ttf');
    }));
    std::string path = p ? p : "";
    std::free(p);
    return path;
}

// The first call loads the font, and the language makes other threads wait for that. A failure is
// kept too: there is no second try. The object is never deleted, so it can still be used while the
// program exits.
Font& TheFont() {
    static Font* font = [] {
        auto* f = new Font;
        std::ifstream in(FontPath(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        f->data = s.str();
        auto* bytes = reinterpret_cast<unsigned char*>(f->data.data());
        if (!f->data.empty() && stbtt_InitFont(&f->info, bytes, stbtt_GetFontOffsetForIndex(bytes, 0))) {
            f->ok = true;
            // With 2048 units to the em the scale is 12 / 2048, so an advance of 1303 units
            // becomes 7.63 and is rounded to 8 pixels.
            f->scale = stbtt_ScaleForMappingEmToPixels(&f->info, kPixelSize);
            int ascent = 0, descent = 0, gap = 0;
            stbtt_GetFontVMetrics(&f->info, &ascent, &descent, &gap);
            f->metrics.ascent = int(std::lround(ascent * f->scale));
            // The font gives its descent as a negative number below the baseline; here it is kept
            // positive.
            f->metrics.descent = int(std::lround(-descent * f->scale));
            // The average width is the font's own figure (its OS/2 table).
            if (const stbtt_uint32 os2 = stbtt__find_table(bytes, f->info.fontstart, "OS/2"))
                f->metrics.averageCharWidth = int(std::lround(ttSHORT(bytes + os2 + 2) * f->scale));
            // This must follow ok and scale, since Get would otherwise cache an empty glyph for
            // '0'.
            f->metrics.digitWidth = f->Get('0').advance;
        } else {
            std::fprintf(stderr, "hhcalc: the font could not be read; text is left out\n");
        }
        return f;
    }();
    return *font;
}

// The next code point of UTF-8 text; a bad byte reads as itself.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
    const unsigned char c = s[i++];
    // The lead byte tells how many bytes follow: 0xC3 0xA9 has one, so cp starts as 0x03 and
    // becomes (0x03 << 6) | 0x29 = 0xE9. A stray continuation byte counts as a single one.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    std::uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    // A sequence cut short ends at the first byte that is not a continuation. That byte is left
    // for the next call, so no character after it is lost.
    while (extra-- > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

}  // namespace

const FontMetrics& Metrics() { return TheFont().metrics; }

int TextAdvance(std::string_view text) {
    Font& f = TheFont();
    // Measuring needs the lock too, because Get may add glyphs to the map.
    std::lock_guard lock(f.mutex);
    int x = 0;
    for (std::size_t i = 0; i < text.size();) x += f.Get(NextCodePoint(text, i)).advance;
    return x;
}

void DrawText(std::uint32_t* pixels, int stride, int width, int height, int x, int baseline, std::string_view text,
              std::uint32_t rgb, int k) {
    Font& f = TheFont();
    std::lock_guard lock(f.mutex);
    rgb |= 0xFF000000u;
    k = std::max(1, k);
    // The pen moves by the advances of the 12-pixel font, so that text is as
    // wide at any scale; the glyphs are those of the font at k times the size.
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t cp = NextCodePoint(text, i);
        const Glyph& g = f.Get(cp, k);
        for (int gy = 0; gy < g.h; ++gy) {
            const int row = baseline * k + g.y0 + gy;
            if (row < 0 || row >= height) continue;
            for (int gx = 0; gx < g.w; ++gx) {
                const int col = x * k + g.x0 + gx;
                if (col >= 0 && col < width && g.bits[std::size_t(gy) * g.w + gx])
                    pixels[std::size_t(row) * stride + col] = rgb;
            }
        }
        x += k == 1 ? g.advance : f.Get(cp).advance;
    }
}

}  // namespace web

namespace {

using Impl = PresentationSpace::Impl;

// Collects the encoded PNG in the std::string passed as context; SavePng writes it to disk
// afterwards.
void WriteToFile(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

}  // namespace

namespace surface {

SurfaceState& State(Impl& s) { return s; }

// The page draws text at one size, whatever the text scale.
double FontPixels(const Impl&) { return web::kFontPixels; }
int AverageCharWidthOf(const Impl&) { return web::Metrics().averageCharWidth; }
int EmHeightOf(const Impl&) { return web::Metrics().ascent + web::Metrics().descent; }
int TextAdvance(const Impl&, std::string_view text) { return web::TextAdvance(text); }

// The target points into the pixel buffer, so it holds only until SetSize assigns a new one.
raster::Target TargetOf(Impl& s) { return raster::Target{s.pixels.data(), s.width * s.scale, s.width, s.height, s.scale}; }

void DrawGlyphs(Impl& s, Point d, std::string_view text) {
    if (s.pixels.empty()) return;
    web::DrawText(s.pixels.data(), s.width * s.scale, s.width * s.scale, s.height * s.scale, d.x, s.height - d.y, text,
                  ColourRgb(s.colour), s.scale);
}

}  // namespace surface

PresentationSpace::PresentationSpace() : impl_(std::make_unique<Impl>()) {}
PresentationSpace::~PresentationSpace() = default;

namespace {

void SetSizeAt(Impl& s, int width, int height, int scale) {
    surface::SetSizeHeld(s, width, height, scale);
    try {
        s.pixels.assign(std::size_t(s.width) * std::size_t(s.height) * std::size_t(s.scale) * std::size_t(s.scale),
                        0xFF000000u);
    } catch (const std::bad_alloc&) {
        // No memory for it: a buffer of no pixels, drawn on as outside.
        s.pixels.clear();
        s.width = s.height = 0;
    }
}

}  // namespace

// The page's pictures (Save Figure, a saved chart) are drawn at one device
// pixel per client pixel, as the page's batch program draws them, on at most
// kMaxSurfaceSide pixels a side and kMaxSurfacePixels in all; only what is on
// the screen (the window, a form's pictures) draws at the screen's ratio.
void PresentationSpace::SetSize(int width, int height, double) {
    std::lock_guard lock(impl_->mutex);
    SetSizeAt(*impl_, width, height, 1);
}

namespace web {

// Whole device pixels per client pixel, as the desktop draws: lines stay one
// client pixel wide and sharp; text is drawn at the full device resolution.
void SetScreenSize(PresentationSpace& ps, int width, int height, int scale) {
    std::lock_guard lock(ps.impl().mutex);
    SetSizeAt(ps.impl(), width, height, std::clamp(scale, 1, kMaxScreenScale));
}

}  // namespace web


std::uint32_t PresentationSpace::PixelAt(int x, int y) const {
    std::lock_guard lock(impl_->mutex);
    const Impl& s = *impl_;
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
    const std::size_t stride = std::size_t(s.width) * std::size_t(s.scale);
    return s.pixels[std::size_t(s.height - 1 - y) * std::size_t(s.scale) * stride + std::size_t(x) * std::size_t(s.scale)] &
           0xFFFFFF;
}

// Unlike PixelAt, the copy has its top row first and keeps the 0xFF top byte.
std::vector<std::uint32_t> PresentationSpace::Snapshot() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pixels;
}

// False, with nothing written, when the memory for the picture cannot be had.
bool PresentationSpace::SavePng(const std::string& path, int deviceWidth, int deviceHeight) const try {
    std::string png;
    {
        std::lock_guard lock(impl_->mutex);
        const Impl& s = *impl_;
        if (s.pixels.empty()) return false;
        // The lower left w × h device pixels.
        const int sw = s.width * s.scale, sh = s.height * s.scale;
        const int w = deviceWidth > 0 ? std::min(deviceWidth, sw) : sw;
        const int h = deviceHeight > 0 ? std::min(deviceHeight, sh) : sh;
        std::vector<std::uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = s.pixels[std::size_t(sh - h + y) * std::size_t(sw) + std::size_t(x)];
                const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
                rgb[i] = std::uint8_t(p >> 16);
                rgb[i + 1] = std::uint8_t(p >> 8);
                rgb[i + 2] = std::uint8_t(p);
            }
        if (!stbi_write_png_to_func(WriteToFile, &png, w, h, 3, rgb.data(), w * 3)) return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return (std::fclose(f) == 0) && ok;
} catch (const std::bad_alloc&) {
    return false;
}

void PresentationSpace::Recolour(const std::function<std::uint32_t(std::uint32_t rgb)>& map) {
    std::lock_guard lock(impl_->mutex);
    for (std::uint32_t& p : impl_->pixels) p = 0xFF000000u | (map(p & 0xFFFFFFu) & 0xFFFFFFu);
}

bool LoadPngPixels(const std::string& path, int& width, int& height, std::vector<std::uint32_t>& pixels) {
    int n = 0;
    // Asking for 3 channels makes the library convert grey, palette and alpha images to RGB; n
    // receives the file's own count and is not used.
    unsigned char* data = stbi_load(path.c_str(), &width, &height, &n, 3);
    if (!data) return false;
    // The result is 0x00RRGGBB, top row first, without the 0xFF top byte of the surface's buffer.
    // On failure pixels is left as it was.
    pixels.resize(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (std::uint32_t(data[3 * i]) << 16) | (std::uint32_t(data[3 * i + 1]) << 8) | data[3 * i + 2];
    stbi_image_free(data);
    return true;
}

}  // namespace hh::platform
