// The SVG engine on small hand-written pages: variables, pictures, loading errors, page size.
#include "ReportTemplate.h"
#include "ReportError.h"
#include "ReportRender.h"
#include "ReportTestSupport.h"
#include "ReportText.h"

#include <CardImage.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string SvgOpen = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                            R"(width="210mm" height="297mm" viewBox="0 0 210 297">)";

std::string Page(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + SvgOpen + body + "</svg>\n";
}

std::string PageWithText(const std::string& content) {
    return Page("<text id=\"t\" x=\"10\" y=\"20\">" + content + "</text>");
}

// The content of <text id="t"> in a filled page, as written in the file.
std::string TextOf(const std::string& filled) {
    const std::string open = "<text id=\"t\" x=\"10\" y=\"20\">";
    const std::size_t start = filled.find(open);
    if (start == std::string::npos)
        return "<no text element>";
    const std::size_t end = filled.find("</text>", start);
    return filled.substr(start + open.size(), end - start - open.size());
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ReportError& e) {
        return e.what();
    }
    return "<no ReportError>";
}

std::string Count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1))
        ++n;
    return std::to_string(n);
}

TSvgReport ReportOf(const std::string& svg, const std::map<std::string, std::string>& values) {
    TSvgReport report;
    report.LoadFromText(svg, "test page");
    report.OnGetValue = [values](const std::string& name, std::string& value) {
        if (const auto it = values.find(name); it != values.end())
            value = it->second;
    };
    return report;
}

// ---- variables ----------------------------------------------------------------------------

struct VariableCase {
    const char* content;
    const char* filled;
};

class ReportVariables : public testing::TestWithParam<VariableCase> {};

TEST_P(ReportVariables, AreReplacedAsWrittenAndOnlyOnce) {
    const TSvgReport report =
        ReportOf(PageWithText(GetParam().content), {{"A", "alpha"}, {"Loop", "[Loop]"}, {"B", ""}});
    EXPECT_EQ(TextOf(report.FillTemplate()), GetParam().filled);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReportVariables,
                         testing::Values(VariableCase{"[A]", "alpha"}, VariableCase{"x[A]y[A]z", "xalphayalphaz"},
                                         VariableCase{"[a] [A ] [ A] [] [A", "[a] [A ] [ A] [] [A"},
                                         VariableCase{"[[A]]", "[alpha]"}, VariableCase{"[Unknown]", "[Unknown]"},
                                         VariableCase{"[Loop][A]", "[Loop]alpha"},
                                         VariableCase{"&lt;[B]&gt;", "&lt;&gt;"},
                                         VariableCase{"ชื่อ [A] นามสกุล", "ชื่อ alpha นามสกุล"}));

TEST(ReportTemplate, OnlyTextNodesAreFilled) {
    const std::string svg = Page(R"(<!-- [A] --><style>.c[A] { fill: red }</style>)"
                                 R"(<text id="t" x="10" y="20" data-v="[A]">[A]<tspan class="[A]">[A]</tspan></text>)");
    const std::string filled = ReportOf(svg, {{"A", "alpha"}}).FillTemplate();
    EXPECT_NE(filled.find("<!-- [A] -->"), std::string::npos);
    EXPECT_NE(filled.find(".c[A] { fill: red }"), std::string::npos);
    EXPECT_NE(filled.find(R"(data-v="[A]")"), std::string::npos);
    EXPECT_NE(filled.find(R"(<tspan class="[A]">alpha</tspan>)"), std::string::npos);
    EXPECT_NE(filled.find(R"(>alpha<tspan)"), std::string::npos);
}

// Whatever a value holds, it stays text: the filled page parses and the value reads back unchanged.
TEST(ReportTemplate, ValuesCannotAddMarkup) {
    const std::string hostile = R"(A & B <tspan>x</tspan> "q" 'a' ]]> &amp; <!--)";
    const TSvgReport report = ReportOf(PageWithText("[A]"), {{"A", hostile}});
    const std::string filled = report.FillTemplate();
    EXPECT_EQ(TextOf(filled), R"(A &amp; B &lt;tspan&gt;x&lt;/tspan&gt; "q" 'a' ]]&gt; &amp;amp; &lt;!--)");
    TSvgReport again;
    EXPECT_NO_THROW(again.LoadFromText(filled, "filled page"));
}

TEST(ReportTemplate, BytesThatXmlCannotHoldAreMendedNotFatal) {
    const std::string broken("A\x01\xFF"
                             "B\xE0\xB8"
                             "\0"
                             "C",
                             8);
    const TSvgReport report = ReportOf(PageWithText("[A]"), {{"A", broken}});
    const std::string filled = report.FillTemplate();
    EXPECT_EQ(TextOf(filled), "A\xEF\xBF\xBD"
                              "B\xEF\xBF\xBD\xEF\xBF\xBD"
                              "C");
    EXPECT_NO_THROW(RenderSvgToPdf(filled, "", "filled page"));
    EXPECT_EQ(XmlSafeText("ก\tข\n"), "ก\tข\n");
}

// ---- pictures -----------------------------------------------------------------------------

struct HrefCase {
    const char* label;
    const char* attributes;
    int dataUris; // how many href attributes must carry the photo
};

class ReportPictureHref : public testing::TestWithParam<HrefCase> {};

TEST_P(ReportPictureHref, EveryHrefFormGetsThePhotograph) {
    ReportTempDir dir;
    const std::string photoBytes(DemoPhotoJpeg().begin(), DemoPhotoJpeg().end());
    const std::string photo = dir.File("photo.jpg");
    WriteBytes(photo, photoBytes);

    TSvgReport report = ReportOf(
        Page(std::string(R"(<image id="MyPIC" x="1" y="1" width="30" height="36" )") + GetParam().attributes + "/>"),
        {});
    report.OnEnterRect = [&photo](TReportPictureView& view) { view.PictureFile = photo; };
    const std::string filled = report.FillTemplate();
    const std::string uri = "data:image/jpeg;base64," + Base64(photoBytes);
    EXPECT_EQ(Count(filled, "=\"" + uri + "\""), std::to_string(GetParam().dataUris));
    EXPECT_EQ(Count(filled, "old.png"), "0");
    const TPageImage image = RenderSvgToImage(filled, "", "filled page", 1.0);
    EXPECT_GT(image.Width, 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, ReportPictureHref,
                         testing::Values(HrefCase{"plain", R"(href="old.png")", 1},
                                         HrefCase{"xlink", R"(xlink:href="old.png")", 1},
                                         HrefCase{"both", R"(href="old.png" xlink:href="old.png")", 2},
                                         HrefCase{"none", "", 1}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(ReportTemplate, PicturesAreAskedForInOrderAndHiddenOnesLeaveThePage) {
    TSvgReport report = ReportOf(Page(R"(<image id="logo" href="logo.png" width="5" height="5"/>)"
                                      R"(<g><image id="MyPIC" href="p.png" width="5" height="5"/></g>)"
                                      R"(<image width="5" height="5" href="x.png"/>)"),
                                 {});
    std::vector<std::string> asked;
    report.OnEnterRect = [&asked](TReportPictureView& view) {
        asked.push_back(view.Name);
        EXPECT_TRUE(view.Visible);
        view.Visible = view.Name != "MyPIC";
    };
    const std::string filled = report.FillTemplate();
    EXPECT_EQ(asked, (std::vector<std::string>{"logo", "MyPIC", ""}));
    EXPECT_EQ(Count(filled, "MyPIC"), "0");
    EXPECT_EQ(Count(filled, "logo.png"), "1");
    EXPECT_EQ(Count(filled, "x.png"), "1");
}

TEST(ReportTemplate, APictureThatCannotBeLoadedLeavesThePage) {
    ReportTempDir dir;
    WriteBytes(dir.File("text.jpg"), "not a picture");
    for (const std::string& file : {dir.File("text.jpg"), dir.File("missing.jpg"), dir.Path()}) {
        SCOPED_TRACE(file);
        TSvgReport report = ReportOf(Page(R"(<image id="MyPIC" href="p.png" width="5" height="5"/>)"), {});
        report.OnEnterRect = [&file](TReportPictureView& view) { view.PictureFile = file; };
        EXPECT_EQ(Count(report.FillTemplate(), "MyPIC"), "0");
    }
}

// ---- loading ------------------------------------------------------------------------------

struct BrokenCase {
    const char* label;
    const char* text;
    const char* reason;
};

class ReportBrokenTemplate : public testing::TestWithParam<BrokenCase> {};

TEST_P(ReportBrokenTemplate, IsRefusedWithItsNameAndTheReason) {
    ReportTempDir dir;
    const std::string path = dir.File("rep01.svg");
    WriteBytes(path, GetParam().text);
    TSvgReport report;
    const std::string error = ErrorOf([&] { report.LoadFromFile(path); });
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    EXPECT_NE(ErrorOf([&] { report.PrepareReport(); }).find("No page template is loaded"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReportBrokenTemplate,
    testing::Values(BrokenCase{"empty", "", "not a well-formed SVG file"},
                    BrokenCase{"text", "hello", "not a well-formed SVG file (line 1"},
                    BrokenCase{"cut", R"(<svg xmlns="http://www.w3.org/2000/svg"><text>[MyCID])", "not a well-formed"},
                    BrokenCase{"html", "<html><body>page</body></html>", "not an SVG page: its root is <html>"},
                    BrokenCase{"nonamespace", "<svg><text>x</text></svg>", "<svg> without the SVG namespace"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(ReportTemplate, FilesThatCannotBeReadAreNamed) {
    ReportTempDir dir;
    TSvgReport report;
    const std::string missing = dir.File("rep01.svg");
    const std::string notFound = ErrorOf([&] { report.LoadFromFile(missing); });
    EXPECT_NE(notFound.find(missing + ": No such file"), std::string::npos) << notFound;
    const std::string folder = ErrorOf([&] { report.LoadFromFile(dir.Path()); });
    EXPECT_NE(folder.find(dir.Path() + ": it is a folder"), std::string::npos) << folder;
}

// ---- page size ----------------------------------------------------------------------------

TEST(ReportTemplate, PageSizeComesFromTheTemplate) {
    const std::string xmlns = R"(xmlns="http://www.w3.org/2000/svg")";
    const TPageSize custom = SvgPageSize("<svg " + xmlns + R"( width="100mm" height="50mm"/>)", "", "p");
    EXPECT_NEAR(custom.WidthPt, 283.46, 0.01);
    EXPECT_NEAR(custom.HeightPt, 141.73, 0.01);
    const TPageSize unsized = SvgPageSize("<svg " + xmlns + R"( viewBox="0 0 10 20"/>)", "", "p");
    EXPECT_NEAR(unsized.WidthPt, A4PageSize.WidthPt, 0.01);
    EXPECT_NEAR(unsized.HeightPt, A4PageSize.HeightPt, 0.01);
    EXPECT_THROW(SvgPageSize("<svg " + xmlns + R"( width="5000mm" height="10mm"/>)", "", "p"), ReportError);

    const TPageImage image = RenderSvgToImage("<svg " + xmlns + R"( width="100mm" height="50mm"/>)", "", "p", 2.0);
    EXPECT_EQ(image.Width, 567);
    EXPECT_EQ(image.Height, 284);
    EXPECT_EQ(image.Pixels.size(), static_cast<std::size_t>(image.Stride) * 284u);
    EXPECT_EQ(image.Pixels[0], 0xFF); // white paper, not transparent
}

} // namespace
