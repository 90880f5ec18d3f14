#pragma once

// Pictures drawn by librsvg (ReportRender, the Linux path) and by SvgPicture (the Windows path), and the
// measures that tell how far apart two of them are.

#include <QImage>
#include <QRect>

#include <string>

// The page on white by each renderer, as the program shows it; throws ReportError as they do.
QImage LibrsvgImage(const std::string& svg, double pixelsPerPoint, const std::string& baseFile = {});
QImage OwnImage(const std::string& svg, double pixelsPerPoint, const std::string& baseFile = {});

// Each pixel the mean of its 3 × 3 neighbourhood: an edge that two antialiasers put a fraction of a pixel apart
// then differs by little, a missing or moved shape still by a lot.
QImage Blurred(const QImage& image);

struct PixelDifference {
    int inked = 0;     // pixels not white in either picture
    int differing = 0; // of those, the ones whose colour differs by more than the tolerance
    double Share() const { return inked > 0 ? static_cast<double>(differing) / inked : 0.0; }
};
// Both blurred, then compared pixel by pixel; `tolerance` is the largest channel difference (0–255) allowed.
PixelDifference ComparePixels(const QImage& a, const QImage& b, int tolerance);

// The smallest rectangle holding every pixel that differs from white by more than `threshold` in a channel;
// empty for a blank picture.
QRect InkBox(const QImage& image, int threshold = 96);

// The smallest rectangle holding every pixel of `image` that differs from `base` by more than `threshold`.
QRect DifferenceBox(const QImage& image, const QImage& base, int threshold);

// The largest difference of mean darkness (0–255) between cells of `cell` × `cell` pixels.
double LargestCellDifference(const QImage& a, const QImage& b, int cell);

// Keeps the picture in the build folder to be looked at when a comparison fails.
void KeepImage(const QImage& image, const std::string& name);
