// The page as SvgPicture writes it to PDF (the Windows path), read back with poppler's tools: the checks the
// librsvg page passes in ReportPdfTest, on the same filled page.
#include "ReportCard.h"
#include "ReportError.h"
#include "ReportTestSupport.h"
#include "SvgPageRender.h"

#include <CardImage.h>

#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

class OwnPdf : public testing::Test {
protected:
    void SetUp() override {
        WriteBytes(dir.File("photo.jpg"), std::string(DemoPhotoJpeg().begin(), DemoPhotoJpeg().end()));
        data.Card = ReadDemoCard();
        data.CIDStyle = 0;
        data.DateStyle = 5;
        data.Remark = DemoRemark;
        data.PhotoPath = dir.File("photo.jpg");
    }

    // The built-in page filled as the program fills it, written by the new path.
    std::string MakePdf() {
        const TPreparedReport report = PrepareCardReport(data, "");
        const std::string pdf = dir.File("page.pdf");
        WriteBytes(pdf, SvgPageRender::RenderPdf(report.Svg, report.BaseFile, report.SourceName));
        return pdf;
    }

    ReportTempDir dir;
    ReportData data;
};

TEST_F(OwnPdf, IsOneA4PageWithEveryValueAsTextAndThePhotograph) {
    const std::string pdf = MakePdf();
    WriteBytes(std::string(VELUNAR_REPORT_ARTIFACT_DIR) + "/own-page.pdf", ReadBytes(pdf)); // to be looked at
    int status = 0;
    const std::string info = RunCommand("pdfinfo " + ShellQuoted(pdf), status);
    EXPECT_EQ(PdfInfoField(info, "Pages"), "1") << info;
    // Qt writes the page's size in whole points.
    EXPECT_EQ(PdfInfoField(info, "Page size"), "595 x 842 pts (A4)") << info;

    const std::string text = PdfText(pdf);
    for (const ExpectedValue& expected : DemoPrintedValues)
        EXPECT_NE(text.find(expected.text), std::string::npos)
            << expected.name << " \"" << expected.text << "\" in: " << text;
    EXPECT_NE(text.find("ไม่ใช่เอกสารราชการ"), std::string::npos) << text;
    EXPECT_NE(text.find("Not an official document."), std::string::npos) << text;

    // Qt embeds a subset without naming it one: "sub" says no, "emb" and "uni" must say yes.
    const std::string fonts = RunCommand("pdffonts " + ShellQuoted(pdf), status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(fonts.find("Loma"), std::string::npos) << fonts;
    std::istringstream lines(fonts);
    std::string line;
    int fontLines = 0;
    for (int number = 0; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::vector<std::string> columns{std::istream_iterator<std::string>(words), {}};
        if (number < 2 || columns.size() < 7)
            continue;
        ++fontLines;
        const std::size_t n = columns.size();
        EXPECT_EQ(columns[n - 5], "yes") << "embedded: " << line;
        EXPECT_EQ(columns[n - 3], "yes") << "with its characters: " << line;
    }
    EXPECT_GE(fontLines, 2) << fonts;

    const std::vector<PdfImageInfo> images = PdfImages(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 148);
    EXPECT_EQ(images[0].height, 178);
}

TEST_F(OwnPdf, WithoutAPhotographThereIsNoPicture) {
    data.PhotoPath = dir.File("gone.jpg");
    const std::string pdf = MakePdf();
    EXPECT_TRUE(PdfImages(pdf).empty());
    EXPECT_NE(PdfText(pdf).find("นางสาว ทดสอบ ตัวอย่าง"), std::string::npos);
}

// Dark pixels of a one-page PDF drawn in grey by Ghostscript at 50 dpi, with its text objects or without them
// (-dFILTERTEXT leaves every text object out, and nothing else). -1 when it cannot be drawn.
long DarkPixels(const std::string& pdf, bool withText) {
    int status = 0;
    const std::string pgm = RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r50 " +
                                           std::string(withText ? "" : "-dFILTERTEXT ") + "-sOutputFile=- " +
                                           ShellQuoted(pdf) + " 2>/dev/null",
                                       status);
    std::istringstream in(pgm);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> std::ws;
    while (in.peek() == '#') { // Ghostscript names itself in a comment
        std::string comment;
        std::getline(in, comment);
    }
    if (status != 0 || !(in >> width >> height >> maximum) || magic != "P5")
        return -1;
    in.get();
    const std::string pixels = pgm.substr(static_cast<std::size_t>(in.tellg()));
    long dark = 0;
    for (char pixel : pixels)
        dark += static_cast<unsigned char>(pixel) < 160 ? 1 : 0;
    return dark;
}

// The page's text is PDF text, not pictures of it: what the text objects draw is about as much ink as in
// librsvg's PDF, where all of it is text. Only the graphemes whose glyphs the PDF cannot map back (drawn as
// outlines) are missing from it.
TEST_F(OwnPdf, ItsTextIsTextNotOutlines) {
    const TPreparedReport report = PrepareCardReport(data, "");
    WriteBytes(dir.File("librsvg.pdf"), report.Pdf);
    const std::string own = MakePdf();
    const long theirs = DarkPixels(dir.File("librsvg.pdf"), true) - DarkPixels(dir.File("librsvg.pdf"), false);
    const long ours = DarkPixels(own, true) - DarkPixels(own, false);
    ASSERT_GT(theirs, 1000) << "Ghostscript draws the text of librsvg's page";
    std::cout << "ink of the text objects: ours " << ours << " pixels, librsvg's " << theirs << "\n";
    EXPECT_GT(ours, theirs * 7 / 10);
}

// The PDF looks like librsvg's: the same page, drawn by each, differs by little in any 6 mm cell.
TEST_F(OwnPdf, LooksLikeTheLibrsvgPage) {
    const TPreparedReport report = PrepareCardReport(data, "");
    WriteBytes(dir.File("librsvg.pdf"), report.Pdf);
    const std::string own = MakePdf();
    const double difference = PageDifference(own, dir.File("librsvg.pdf"));
    EXPECT_GE(difference, 0);
    EXPECT_LT(difference, 12.0);
}

TEST(OwnPdfErrors, APageThatCannotBeReadIsAReportError) {
    EXPECT_THROW(SvgPageRender::RenderPdf("<svg", "", "broken page"), ReportError);
    EXPECT_THROW(SvgPageRender::RenderImage("<html/>", "", "html page", 1.0), ReportError);
    EXPECT_THROW(SvgPageRender::PageSize(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="5000mm" height="1mm"/>)~",
                                         "", "huge page"),
                 ReportError);
    try {
        SvgPageRender::RenderPdf("<svg", "", "broken page");
    } catch (const ReportError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("broken page cannot be drawn: ", 0), 0u) << e.what();
    }
}

} // namespace

namespace {

// As ReportTemplate.PageSizeComesFromTheTemplate holds the librsvg path to it.
TEST(OwnPageSize, ComesFromTheTemplateAndTheImageIsOnWhite) {
    const std::string xmlns = R"~(xmlns="http://www.w3.org/2000/svg")~";
    const TPageSize custom = SvgPageRender::PageSize("<svg " + xmlns + R"~( width="100mm" height="50mm"/>)~", "", "p");
    EXPECT_NEAR(custom.WidthPt, 283.46, 0.01);
    EXPECT_NEAR(custom.HeightPt, 141.73, 0.01);
    const TPageSize unsized = SvgPageRender::PageSize("<svg " + xmlns + R"~( viewBox="0 0 10 20"/>)~", "", "p");
    EXPECT_NEAR(unsized.WidthPt, A4PageSize.WidthPt, 0.01);
    EXPECT_NEAR(unsized.HeightPt, A4PageSize.HeightPt, 0.01);

    const TPageImage image =
        SvgPageRender::RenderImage("<svg " + xmlns + R"~( width="100mm" height="50mm"/>)~", "", "p", 2.0);
    EXPECT_EQ(image.Width, 567);
    EXPECT_EQ(image.Height, 284);
    EXPECT_EQ(image.Pixels.size(), static_cast<std::size_t>(image.Stride) * 284u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(image.Pixels[i], 0xFF) << "white paper, not transparent";
    EXPECT_THROW(SvgPageRender::RenderImage("<svg " + xmlns + R"~( width="100mm" height="50mm"/>)~", "", "p", 100.0),
                 ReportError);
}

} // namespace
