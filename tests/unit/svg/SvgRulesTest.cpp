// SvgPicture on small pages, one rule each: path data, units, the style cascade, transforms, viewports and
// pictures, opacity, <use>, gradients and strokes, told by the colour at chosen points.
#include "SvgPicture.h"
#include "SvgRender.h"
#include "SvgTestImages.h"
#include "SvgValues.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string SvgOpen = R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~";

// The picture drawn into a 100 × 100 image on white.
QImage Draw(const std::string& svg) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const SvgPicture picture(QByteArray::fromStdString(svg));
    EXPECT_TRUE(picture.IsValid()) << picture.Error().toStdString();
    QPainter painter(&image);
    picture.Render(painter, QRectF(0, 0, 100, 100));
    return image;
}

struct Probe {
    int x;
    int y;
    QRgb colour;
};

constexpr QRgb White = 0xffffffff;
constexpr QRgb Red = 0xffff0000;
constexpr QRgb Blue = 0xff0000ff;
constexpr QRgb Lime = 0xff00ff00;
constexpr QRgb Black = 0xff000000;

struct RuleCase {
    std::string label;
    std::string rootAttributes;
    std::string body;
    std::vector<Probe> probes;
    int tolerance = 24;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.label;
}

// A 20 × 10 red picture as a PNG data URI.
std::string RedPictureUri() {
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return "data:image/png;base64," + png.toBase64().toStdString();
}

std::vector<RuleCase> Cases() {
    const std::string plain = R"~(width="100" height="100")~";
    const std::string picture = RedPictureUri();
    const auto image = [&picture](const std::string& ratio) {
        return R"~(<image x="30" y="30" width="40" height="40" preserveAspectRatio=")~" + ratio + R"~(" href=")~" +
               picture + R"~("/>)~";
    };
    return {
        // ---- path data
        {"path_absolute_h_v_and_close",
         plain,
         R"~(<path d="M10 10H30V30H10Z" fill="red"/>)~",
         {{20, 20, Red}, {35, 20, White}, {20, 35, White}}},
        {"path_relative_pairs_after_moveto_are_linetos",
         plain,
         R"~(<path d="m50 10 20 0 0 20-20 0z" fill="red"/>)~",
         {{60, 20, Red}, {45, 20, White}, {75, 20, White}}},
        {"path_numbers_without_separators",
         plain,
         R"~(<path d="M10 50h.5e1 15.5v20H10z" fill="red"/><path d="M10.5.5h10v10h-10z" fill="blue"/>)~"
         R"~(<path d="m60 50 20-0-0 20-20-0z" fill="lime"/>)~",
         {{28, 60, Red}, {33, 60, White}, {15, 5, Blue}, {25, 5, White}, {70, 60, Lime}, {85, 60, White}}},
        {"path_arc_flags_written_together",
         plain,
         R"~(<path d="M20 80a10 10 0 1020 0z" fill="red"/>)~",
         {{30, 86, Red}, {30, 74, White}, {30, 93, White}}},
        {"path_smooth_quadratic_reflects_its_control",
         plain,
         R"~(<path d="M10 50Q20 30 30 50T50 50" fill="red"/>)~",
         {{20, 45, Red}, {40, 55, Red}, {20, 55, White}, {40, 45, White}}},
        {"path_smooth_cubic_reflects_its_control",
         plain,
         R"~(<path d="M10 50C10 30 30 30 30 50S50 70 50 50" fill="red"/>)~",
         {{20, 42, Red}, {40, 58, Red}, {20, 58, White}, {40, 42, White}}},
        {"path_after_close_starts_from_the_subpath_start",
         plain,
         R"~(<path d="M10 10h20v20h-20zm40 0h20v20h-20z" fill="red"/>)~",
         {{60, 20, Red}, {60, 40, White}}},
        {"path_drawn_up_to_its_first_error",
         plain,
         R"~(<path d="M10 10h30v30h-30z M60 60 L x 90" fill="red"/>)~",
         {{25, 25, Red}, {70, 70, White}}},
        {"fill_rule_evenodd_leaves_the_inner_square",
         plain,
         R"~(<path d="M10 10h80v80h-80zM30 30h40v40h-40z" fill="blue" fill-rule="evenodd"/>)~",
         {{20, 20, Blue}, {50, 50, White}}},
        {"fill_rule_nonzero_fills_it",
         plain,
         R"~(<path d="M10 10h80v80h-80zM30 30h40v40h-40z" fill="blue"/>)~",
         {{20, 20, Blue}, {50, 50, Blue}}},

        // ---- units and viewports
        {"units_inside_the_page_at_72_per_inch",
         plain,
         R"~(<rect width="10mm" height="1in" fill="red"/><rect x="50" width="2pc" height="10pt" fill="blue"/>)~",
         {{27, 70, Red}, {30, 70, White}, {10, 75, White}, {73, 8, Blue}, {76, 8, White}, {60, 12, White}}},
        {"percentages_of_the_viewbox",
         R"~(width="100" height="100" viewBox="0 0 200 50")~",
         R"~(<rect x="50%" width="25%" height="100%" fill="red"/>)~",
         {{60, 50, Red}, {40, 50, White}}},
        {"viewbox_meet_centres_the_page",
         R"~(width="100" height="100" viewBox="0 0 100 50")~",
         R"~(<rect width="100" height="50" fill="red"/>)~",
         {{50, 10, White}, {50, 50, Red}, {50, 90, White}}},
        {"viewbox_min_meet_puts_it_at_the_top",
         R"~(width="100" height="100" viewBox="0 0 100 50")~"
         R"~( preserveAspectRatio="xMinYMin")~",
         R"~(<rect width="100" height="50" fill="red"/>)~",
         {{50, 10, Red}, {50, 60, White}}},
        {"viewbox_max_meet_puts_it_at_the_bottom",
         R"~(width="100" height="100" viewBox="0 0 100 50")~"
         R"~( preserveAspectRatio="xMaxYMax meet")~",
         R"~(<rect width="100" height="50" fill="red"/>)~",
         {{50, 40, White}, {50, 60, Red}}},
        {"viewbox_slice_fills_and_crops",
         R"~(width="100" height="100" viewBox="0 0 50 100")~"
         R"~( preserveAspectRatio="xMidYMid slice")~",
         R"~(<rect width="50" height="50" fill="red"/><rect y="50" width="50" height="50" fill="blue"/>)~",
         {{10, 10, Red}, {90, 40, Red}, {10, 60, Blue}}},
        {"viewbox_none_stretches",
         R"~(width="100" height="100" viewBox="0 0 50 25" preserveAspectRatio="none")~",
         R"~(<rect width="25" height="25" fill="red"/>)~",
         {{45, 90, Red}, {55, 90, White}}},
        {"no_viewbox_scales_width_and_height_to_the_viewport",
         R"~(width="50" height="50")~",
         R"~(<rect width="25" height="25" fill="red"/>)~",
         {{45, 45, Red}, {55, 55, White}}},

        // ---- the cascade
        {"css_id_beats_class_beats_type_beats_attribute",
         plain,
         R"~(<style>rect { fill: red } .c { fill: lime } #i { fill: blue }</style>)~"
         R"~(<rect id="i" class="c" fill="yellow" width="20" height="20"/>)~"
         R"~(<rect class="c" fill="yellow" x="30" width="20" height="20"/>)~"
         R"~(<rect fill="yellow" x="60" width="20" height="20"/>)~",
         {{10, 10, Blue}, {40, 10, Lime}, {70, 10, Red}}},
        {"css_later_rule_wins_style_attribute_beats_it_important_beats_that",
         plain,
         R"~(<style><![CDATA[ .a { fill: red } .a { fill: blue } /* a comment */ .b { fill: blue !important } ]]>)~"
         R"~(</style>)~"
         R"~(<rect class="a" width="20" height="20"/>)~"
         R"~(<rect class="a" style="fill:#0f0" x="30" width="20" height="20"/>)~"
         R"~(<rect class="b" style="fill:red" x="60" width="20" height="20"/>)~",
         {{10, 10, Blue}, {40, 10, Lime}, {70, 10, Blue}}},
        {"css_lists_descendants_and_children",
         plain,
         R"~(<style>.x, .y { fill: blue } g .z { fill: lime } g > .w { fill: red } @media print { .x { fill: red } })~"
         R"~(</style>)~"
         R"~(<rect class="x" width="20" height="20"/><rect class="y" x="30" width="20" height="20"/>)~"
         R"~(<g><g><rect class="z" y="30" width="20" height="20"/></g></g>)~"
         R"~(<g><g><rect class="w" x="30" y="30" width="20" height="20"/></g></g>)~"
         R"~(<rect class="w" x="60" y="30" width="20" height="20"/>)~",
         {{10, 10, Blue}, {40, 10, Blue}, {10, 40, Lime}, {40, 40, Red}, {70, 40, Black}}},
        {"inherited_fill_colour_and_current_colour",
         plain,
         R"~(<g fill="blue"><rect width="20" height="20"/></g>)~"
         R"~(<g style="fill:lime"><g><rect x="30" width="20" height="20"/></g></g>)~"
         R"~(<g color="red"><rect fill="currentColor" x="60" width="20" height="20"/></g>)~"
         R"~(<g fill="red"><rect fill="inherit" y="30" width="20" height="20"/></g>)~"
         R"~(<g opacity="0.5"><rect x="30" y="30" width="20" height="20"/></g>)~",
         {{10, 10, Blue}, {40, 10, Lime}, {70, 10, Red}, {10, 40, Red}, {40, 40, 0xff808080}}},
        {"colour_syntaxes",
         plain,
         R"~(<rect fill="#f00" width="20" height="20"/><rect fill="rgb(0, 0, 255)" x="30" width="20" height="20"/>)~"
         R"~(<rect fill="rgb(0%,100%,0%)" x="60" width="20" height="20"/><rect fill="navy" y="30" width="20" )~"
         R"~(height="20"/><rect fill="#0000FF80" x="30" y="30" width="20" height="20"/><rect fill="none" x="60" )~"
         R"~(y="30" width="20" height="20"/><rect fill="rgba(255,0,0,0.5)" y="60" width="20" height="20"/>)~",
         {{10, 10, Red},
          {40, 10, Blue},
          {70, 10, Lime},
          {10, 40, 0xff000080},
          {40, 40, 0xff7f7fff},
          {70, 40, White},
          {10, 70, 0xffff7f7f}}},

        // ---- transforms
        {"transform_list_applies_right_to_left",
         plain,
         R"~(<rect width="10" height="5" fill="red" transform="translate(50 50) rotate(90) scale(2 1)"/>)~",
         {{47, 60, Red}, {55, 60, White}, {47, 45, White}, {60, 52, White}}},
        {"rotate_about_a_centre_matrix_and_skew",
         plain,
         R"~(<rect x="10" y="10" width="10" height="10" fill="red" transform="rotate(180 50 50)"/>)~"
         R"~(<rect width="10" height="10" fill="blue" transform="matrix(1 0 0 1 10 70)"/>)~"
         R"~(<rect width="10" height="10" fill="lime" transform="translate(20,20)skewX(45)"/>)~",
         {{85, 85, Red}, {15, 15, White}, {15, 75, Blue}, {33, 28, Lime}, {22, 28, White}}},
        {"nested_groups_compose_their_transforms",
         plain,
         R"~(<g transform="translate(40 0)"><g transform="scale(2)"><rect x="5" y="5" width="10" height="10" )~"
         R"~(fill="red"/></g></g>)~",
         {{55, 25, Red}, {65, 25, Red}, {45, 25, White}, {75, 25, White}, {55, 5, White}}},

        // ---- what is not drawn
        {"display_none_and_visibility",
         plain,
         R"~(<g display="none"><rect width="50" height="50" fill="red" style="display:inline"/></g>)~"
         R"~(<g visibility="hidden"><rect x="50" width="50" height="50" fill="red"/>)~"
         R"~(<rect x="50" y="50" width="50" height="50" fill="blue" visibility="visible"/></g>)~"
         R"~(<title>t</title><desc>d</desc><metadata><rect width="100" height="100"/></metadata>)~"
         R"~(<defs><rect width="100" height="100" fill="red"/></defs>)~",
         {{25, 25, White}, {75, 25, White}, {75, 75, Blue}}},
        {"other_namespaces_are_left_out",
         plain,
         R"~(<sodipodi:namedview xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd">)~"
         R"~(<rect xmlns="http://www.w3.org/2000/svg" width="100" height="100" fill="red"/></sodipodi:namedview>)~"
         R"~(<rect xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" inkscape:label="x" width="20" )~"
         R"~(height="20" fill="blue"/>)~",
         {{10, 10, Blue}, {50, 50, White}}},

        // ---- opacity, use, gradients, strokes
        {"group_opacity_is_one_layer",
         plain,
         R"~(<g opacity="0.5"><rect x="10" y="10" width="40" height="40" fill="blue"/>)~"
         R"~(<rect x="30" y="30" width="40" height="40" fill="blue"/></g>)~"
         R"~(<rect x="10" y="80" width="40" height="10" fill="blue" fill-opacity="0.5"/>)~",
         {{20, 20, 0xff7f7fff}, {40, 40, 0xff7f7fff}, {60, 60, 0xff7f7fff}, {20, 85, 0xff7f7fff}}},
        {"use_by_href_and_xlink_href",
         plain,
         R"~(<defs><rect id="r" width="10" height="10" fill="blue"/><path id="p" d="M0 0h10v10h-10z"/></defs>)~"
         R"~(<use href="#r" x="20" y="20"/><use xlink:href="#r" x="50" y="20"/>)~"
         R"~(<use href="#p" x="20" y="60" fill="red"/><use href="#nothing"/><use href="#u1" id="u1"/>)~",
         {{25, 25, Blue}, {55, 25, Blue}, {25, 65, Red}, {5, 5, White}}},
        {"linear_and_radial_gradients",
         plain,
         R"~(<defs><linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" x2="100">)~"
         R"~(<stop offset="0" stop-color="red"/><stop offset="100%" style="stop-color:blue"/></linearGradient>)~"
         R"~(<linearGradient id="h" href="#g" gradientUnits="objectBoundingBox" x1="0" x2="1"/>)~"
         R"~(<radialGradient id="c"><stop offset="0" stop-color="lime"/><stop offset="1" stop-color="blue"/>)~"
         R"~(</radialGradient></defs>)~"
         R"~(<rect width="100" height="20" fill="url(#g)"/><rect x="50" y="30" width="50" height="20" )~"
         R"~(fill="url(#h)"/><rect y="60" width="40" height="40" fill="url(#c)"/>)~"
         R"~(<rect x="60" y="60" width="20" height="20" fill="url(#missing) red"/>)~",
         {{2, 10, Red}, {98, 10, Blue}, {52, 40, Red}, {98, 40, Blue}, {20, 80, Lime}, {70, 70, Red}},
         40},
        {"dashes_and_their_offset",
         plain,
         R"~(<line x1="0" y1="20" x2="100" y2="20" stroke="black" stroke-width="4" stroke-dasharray="10 10"/>)~"
         R"~(<line x1="0" y1="40" x2="100" y2="40" stroke="black" stroke-width="4" stroke-dasharray="10,10" )~"
         R"~(stroke-dashoffset="10"/><line x1="0" y1="60" x2="100" y2="60" stroke="black" stroke-width="4" )~"
         R"~(stroke-dasharray="10"/>)~",
         {{5, 20, Black}, {15, 20, White}, {25, 20, Black}, {5, 40, White}, {15, 40, Black}, {15, 60, White}}},
        {"line_caps_and_stroke_opacity",
         plain,
         R"~(<line x1="20" y1="20" x2="80" y2="20" stroke="black" stroke-width="10" stroke-linecap="square"/>)~"
         R"~(<line x1="20" y1="40" x2="80" y2="40" stroke="black" stroke-width="10"/>)~"
         R"~(<line x1="20" y1="60" x2="80" y2="60" stroke="blue" stroke-width="10" stroke-opacity="0.5"/>)~",
         {{17, 20, Black}, {17, 40, White}, {50, 60, 0xff7f7fff}}},
        {"shapes",
         plain,
         R"~(<circle cx="20" cy="20" r="10" fill="red"/><ellipse cx="70" cy="20" rx="20" ry="5" fill="blue"/>)~"
         R"~(<rect x="10" y="40" width="30" height="30" rx="10" fill="lime"/>)~"
         R"~(<polygon points="60,40 90,40 90,70" fill="red"/><polyline points="60 80 90 80" stroke="blue" )~"
         R"~(stroke-width="4"/>)~",
         {{20, 20, Red},
          {28, 28, White},
          {85, 20, Blue},
          {70, 28, White},
          {11, 41, White},
          {25, 55, Lime},
          {85, 45, Red},
          {65, 65, White},
          {75, 80, Blue}}},
        {"image_meet_centred", plain, image("xMidYMid meet"), {{50, 35, White}, {50, 50, Red}, {50, 65, White}}},
        {"image_meet_at_the_top", plain, image("xMinYMin meet"), {{50, 35, Red}, {50, 55, White}}},
        {"image_meet_at_the_bottom", plain, image("xMaxYMax"), {{50, 45, White}, {50, 65, Red}}},
        {"image_slice_fills_the_box_and_no_more",
         plain,
         image("xMidYMid slice"),
         {{32, 32, Red}, {68, 68, Red}, {25, 50, White}, {75, 50, White}}},
        {"image_none_stretches", plain, image("none"), {{32, 32, Red}, {68, 68, Red}}},
    };
}

class Rules : public testing::TestWithParam<RuleCase> {};

TEST_P(Rules, DrawTheColoursWhereTheyBelong) {
    const RuleCase& c = GetParam();
    const QImage image = Draw(SvgOpen + c.rootAttributes + ">" + c.body + "</svg>");
    for (const Probe& probe : c.probes) {
        const QRgb got = image.pixel(probe.x, probe.y);
        const int apart =
            std::max({std::abs(qRed(got) - qRed(probe.colour)), std::abs(qGreen(got) - qGreen(probe.colour)),
                      std::abs(qBlue(got) - qBlue(probe.colour))});
        EXPECT_LE(apart, c.tolerance) << "at " << probe.x << "," << probe.y << ": expected #" << std::hex
                                      << (probe.colour & 0xffffff) << ", got #" << (got & 0xffffff);
    }
}

// The same points of librsvg's drawing (the Linux path) hold the same colours: the expectations are SVG's as
// the program already prints it, not ours alone.
TEST_P(Rules, LibrsvgDrawsTheSameColoursThere) {
    const RuleCase& c = GetParam();
    const std::string svg = SvgOpen + c.rootAttributes + ">" + c.body + "</svg>";
    const auto size = SvgPicture(QByteArray::fromStdString(svg)).SizeInPoints();
    ASSERT_TRUE(size.has_value());
    const QImage image = LibrsvgImage(svg, 100.0 / size->width());
    ASSERT_EQ(image.size(), QSize(100, 100));
    for (const Probe& probe : c.probes) {
        const QRgb got = image.pixel(probe.x, probe.y);
        const int apart =
            std::max({std::abs(qRed(got) - qRed(probe.colour)), std::abs(qGreen(got) - qGreen(probe.colour)),
                      std::abs(qBlue(got) - qBlue(probe.colour))});
        EXPECT_LE(apart, c.tolerance) << "at " << probe.x << "," << probe.y << ": expected #" << std::hex
                                      << (probe.colour & 0xffffff) << ", librsvg drew #" << (got & 0xffffff);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, Rules, testing::ValuesIn(Cases()), [](const auto& param) { return param.param.label; });

// ---- values read alone ----------------------------------------------------------------------

struct SizeCase {
    const char* width;
    const char* height;
    std::optional<QSizeF> points;
};

TEST(SvgPageSize, AbsoluteUnitsArePointsAndTheRestIsNone) {
    const std::vector<SizeCase> cases{
        {"210mm", "297mm", QSizeF(595.2756, 841.8898)},
        {"72pt", "6pc", QSizeF(72, 72)},
        {"1in", "2.54cm", QSizeF(72, 72)},
        {"96px", "32", QSizeF(96, 32)},
        {" 1e2 ", "5E1", QSizeF(100, 50)},
        {"50%", "100", std::nullopt},
        {"3em", "100", std::nullopt},
        {"", "100", std::nullopt},
        {"ten", "100", std::nullopt},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " by " + c.height);
        const std::string svg = std::string(R"~(<svg xmlns="http://www.w3.org/2000/svg" width=")~") + c.width +
                                R"~(" height=")~" + c.height + R"~("/>)~";
        const auto size = SvgPicture(QByteArray::fromStdString(svg)).SizeInPoints();
        ASSERT_EQ(size.has_value(), c.points.has_value());
        if (size) {
            EXPECT_NEAR(size->width(), c.points->width(), 0.001);
            EXPECT_NEAR(size->height(), c.points->height(), 0.001);
        }
    }
}

TEST(SvgPicture, WhatIsNotAnSvgPageSaysWhy) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "line 1"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"><rect>", "line 1"},
        {"<html/>", "the root is <html>"},
        {"<svg><rect/></svg>", "no SVG namespace"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/><svg/>", "line 1"},
    };
    for (const auto& [text, reason] : cases) {
        const SvgPicture picture(QByteArray::fromStdString(text));
        EXPECT_FALSE(picture.IsValid()) << text;
        EXPECT_NE(picture.Error().toStdString().find(reason), std::string::npos)
            << text << ": " << picture.Error().toStdString();
    }
}

TEST(SvgNumbers, ListsReadAsAViewerReadsThem) {
    const std::vector<std::pair<const char*, std::vector<double>>> cases{
        {"1.5.5", {1.5, 0.5}}, {"-1-2", {-1, -2}},         {"1e2-3", {100, -3}},
        {"1,2 3", {1, 2, 3}},  {" .5e-1 ,+2 ", {0.05, 2}}, {"0.0.0", {0, 0}},
    };
    for (const auto& [text, expected] : cases) {
        const auto numbers = svg::ParseNumberList(QString::fromLatin1(text));
        ASSERT_TRUE(numbers.has_value()) << text;
        ASSERT_EQ(numbers->size(), expected.size()) << text;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_DOUBLE_EQ((*numbers)[i], expected[i]) << text;
    }
    for (const char* bad : {"1,,2", "1 x", "--1", "."})
        EXPECT_FALSE(svg::ParseNumberList(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(SvgPaint, LinksFallBackToAPlainPaintAndAnUnclosedLinkIsNone) {
    using Kind = svg::Paint::Kind;
    struct Case {
        const char* text;
        std::optional<Kind> kind; // no value: not a paint, the property is ignored
        Kind fallback;
    };
    const std::vector<Case> cases{
        {"none", Kind::None, Kind::None},
        {" currentcolor ", Kind::CurrentColor, Kind::None},
        {"#0a0", Kind::Color, Kind::None},
        {"url(#g)", Kind::Url, Kind::None},
        {"url(#g) red", Kind::Url, Kind::Color},
        {"url(#g) currentColor", Kind::Url, Kind::CurrentColor},
        // A link cannot fall back to another link.
        {"url(#g) url(#h)", Kind::Url, Kind::None},
        {"url(#g", std::nullopt, Kind::None},
        {"url(", std::nullopt, Kind::None},
        {"url(#g) url(#h", Kind::Url, Kind::None},
        {"not-a-colour", std::nullopt, Kind::None},
    };
    for (const Case& c : cases) {
        const auto paint = svg::ParsePaint(QString::fromLatin1(c.text));
        ASSERT_EQ(paint.has_value(), c.kind.has_value()) << c.text;
        if (!paint)
            continue;
        EXPECT_EQ(paint->kind, *c.kind) << c.text;
        EXPECT_EQ(paint->fallbackKind, c.fallback) << c.text;
    }
}

} // namespace
