// The drawing surface: a QImage back buffer in client pixels with y upwards.
// Lines and areas are set pixel by pixel (exact results, easy XOR); text is
// drawn with QPainter in the program font.
#include "platform/common/raster.hpp"
#include "platform/common/surface_state.hpp"
#include "platform/platform.hpp"
#include "platform/qt/platform_p.hpp"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hh::platform {

// Keeps a pixel image behind a lock and lets other code draw on it, measure text for it and read
// it back. SetSize allocates the image and fixes the whole-number scale; until then it is null,
// and the drawing and reading code treats that as a buffer of no pixels. The helpers in the
// surface namespace hand out the raw pixels or paint glyphs and take no lock themselves, while the
// PresentationSpace methods that touch the image hold the mutex throughout. Client coordinates
// count y upwards and image rows count downwards, so code that goes from one to the other flips y.
std::uint32_t ColourRgb(int colour) {
    if (colour != CLR_BACKGROUND) return surface::TableRgb(colour, 0);
    // The palette needs a live application object; the mask drops the opaque alpha byte that rgb()
    // sets.
    if (qGuiApp) return QGuiApplication::palette().color(QPalette::Window).rgb() & 0xFFFFFF;
    return 0xEFEFEF;
}

QFont ProgramFont() {
    QFont f = qGuiApp ? QGuiApplication::font() : QFont();
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

using Impl = PresentationSpace::Impl;

namespace surface {

namespace {
// The program font at the surface's text scale.
QFont ScaledFont(const Impl& s) {
    QFont f = ProgramFont();
    if (s.textScale != 1) {
        // A font sized in points reports a pixel size of -1, hence the two branches. Pixel sizes
        // are whole: 13 at a text scale of 1.5 gives 19.5, rounded to 20, and never less than 1.
        if (f.pixelSize() > 0) f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * s.textScale))));
        else f.setPointSizeF(f.pointSizeF() * s.textScale);
    }
    return f;
}
}  // namespace

SurfaceState& State(Impl& s) { return s; }

double FontPixels(const Impl& s) { return QFontInfo(ScaledFont(s)).pixelSize(); }
int AverageCharWidthOf(const Impl& s) { return QFontMetrics(ScaledFont(s)).averageCharWidth(); }
int EmHeightOf(const Impl& s) { return QFontMetrics(ScaledFont(s)).height(); }
int TextAdvance(const Impl& s, std::string_view text) {
    return QFontMetrics(ScaledFont(s)).horizontalAdvance(FromUtf8(text));
}

raster::Target TargetOf(Impl& s) {
    if (s.image.isNull()) return raster::Target{nullptr, 0, 0, 0, s.scale};
    // The stride is counted in pixels, four bytes each in RGB32. The pointer goes stale as soon as
    // SetSize replaces the image.
    return raster::Target{reinterpret_cast<std::uint32_t*>(s.image.bits()), int(s.image.bytesPerLine() / 4), s.width,
                          s.height, s.scale};
}

// The glyphs are drawn by QPainter in the program font.
void DrawGlyphs(Impl& s, Point d, std::string_view text) {
    if (s.image.isNull()) return;
    QPainter painter(&s.image);
    painter.setFont(ScaledFont(s));
    painter.setPen(QColor::fromRgb(ColourRgb(s.colour)));
    // The point is the left end of the baseline, in client pixels, because the image carries its
    // device pixel ratio. With a height of 100, d.y = 10 puts the baseline at 90 from the top.
    painter.drawText(QPoint(d.x, s.height - d.y), FromUtf8(text));
}

}  // namespace surface

PresentationSpace::PresentationSpace() : impl_(std::make_unique<Impl>()) {}
PresentationSpace::~PresentationSpace() = default;

void PresentationSpace::SetSize(int width, int height, double devicePixelRatio) {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    // Whole device pixels per client pixel: lines stay one client pixel wide
    // and sharp; text is drawn at the full device resolution.
    const int scale =
        std::isfinite(devicePixelRatio) ? std::clamp(int(std::lround(std::min(devicePixelRatio, 64.0))), 1, 64) : 1;
    surface::SetSizeHeld(s, width, height, scale);
    if (s.width > 0 && s.height > 0) {
        s.image = QImage(s.width * s.scale, s.height * s.scale, QImage::Format_RGB32);
    } else {
        s.image = QImage();
    }
    if (s.image.isNull()) {
        // No memory for it (or no size): a buffer of no pixels, drawn on as outside.
        s.width = s.height = 0;
        return;
    }
    // Lets QPainter work in client pixels while the image holds scale times as many each way.
    s.image.setDevicePixelRatio(s.scale);
    s.image.fill(0xFF000000u);
}


std::uint32_t PresentationSpace::PixelAt(int x, int y) const {
    std::lock_guard lock(impl_->mutex);
    const Impl& s = *impl_;
    // This also covers a null image, whose width and height SetSize has set to 0.
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
    // Reads the top left device pixel of the client pixel's block. With height 100 and scale 2, y
    // = 0 is row 198.
    const auto* row = reinterpret_cast<const std::uint32_t*>(s.image.constScanLine((s.height - 1 - y) * s.scale));
    return row[x * s.scale] & 0xFFFFFF;
}

// Copies device pixels, top row first, with the top byte as stored, unlike PixelAt; without an
// image the result is empty.
std::vector<std::uint32_t> PresentationSpace::Snapshot() const {
    std::lock_guard lock(impl_->mutex);
    const QImage& img = impl_->image;
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t(img.width()) * img.height());
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        out.insert(out.end(), row, row + img.width());
    }
    return out;
}

bool PresentationSpace::SavePng(const std::string& path, int deviceWidth, int deviceHeight) const {
    std::lock_guard lock(impl_->mutex);
    const QImage& img = impl_->image;
    if (img.isNull()) return false;
    if (deviceWidth <= 0 || deviceHeight <= 0 || (deviceWidth >= img.width() && deviceHeight >= img.height()))
        return img.save(QString::fromStdString(path), "PNG");
    const int w = std::min(deviceWidth, img.width()), h = std::min(deviceHeight, img.height());
    // Keeps the bottom left corner, where client coordinates start: 400 by 300 out of 800 by 600
    // is copied from row 300 down.
    QImage part = img.copy(0, img.height() - h, w, h);
    part.setDevicePixelRatio(1);
    return part.save(QString::fromStdString(path), "PNG");
}

// The map runs under the lock, once per device pixel, so four times per client pixel at scale 2.
// Its top byte is ignored and the stored pixel stays opaque.
void PresentationSpace::Recolour(const std::function<std::uint32_t(std::uint32_t rgb)>& map) {
    std::lock_guard lock(impl_->mutex);
    QImage& img = impl_->image;
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) row[x] = 0xFF000000u | (map(row[x] & 0xFFFFFFu) & 0xFFFFFFu);
    }
}

bool LoadPngPixels(const std::string& path, int& width, int& height, std::vector<std::uint32_t>& pixels) {
    QImage img;
    // On failure the output arguments keep their former values.
    if (!img.load(QString::fromStdString(path), "PNG")) return false;
    // The loops below read 32 bits per pixel, which a PNG of another depth would not supply
    // without this conversion.
    img = img.convertToFormat(QImage::Format_RGB32);
    width = img.width();
    height = img.height();
    pixels.clear();
    pixels.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < width; ++x) pixels.push_back(row[x] & 0xFFFFFFu);
    }
    return true;
}

}  // namespace hh::platform
