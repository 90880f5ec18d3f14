// Whole pages for the demo card read: the built-in page and hand-written ones, rendered to PDF and read back
// with poppler's tools.
#include "ReportCard.h"
#include "ReportDefaultTemplate.h"
#include "ReportError.h"
#include "ReportLookup.h"
#include "ReportTestSupport.h"

#include <CardImage.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

// Written the way an editor writes a page: mm units, one tspan per line, the variables inside lines.
std::string HandWrittenTemplate(const std::string& hrefAttribute) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
   width="210mm" height="297mm" viewBox="0 0 210 297" version="1.1" id="svg1">
  <g id="layer1">
    <text xml:space="preserve" style="font-size:4.5px;font-family:Loma;fill:#000000" x="15" y="20" id="text1"><tspan x="15" y="20" id="l1">เลขประจำตัว [MyCID] รหัส [MyBar]</tspan><tspan x="15" y="28" id="l2">ชื่อ [MyFullName] เพศ [MySEX]</tspan><tspan x="15" y="36" id="l3">เกิด [MyBD] ศาสนา [MyREL]</tspan><tspan x="15" y="44" id="l4">อายุ [MyAGE] เมื่อออกบัตร [MyOAGE]</tspan></text>
    <text xml:space="preserve" style="font-size:4.5px;font-family:Loma" x="15" y="60" id="text2"><tspan x="15" y="60">บ้านเลขที่ [MyNO] [MyMOO]</tspan><tspan x="15" y="68">[MyTB]</tspan><tspan x="15" y="76">[MyAP]</tspan><tspan x="15" y="84">[MyCW]</tspan></text>
    <text xml:space="preserve" style="font-size:4.5px;font-family:Loma" x="15" y="100" id="text3"><tspan x="15" y="100">ออกที่ [MyORG]</tspan><tspan x="15" y="108">วันออกบัตร [MyISSUE]</tspan><tspan x="15" y="116">หมดอายุ [MyEXPIRY]</tspan><tspan x="15" y="124">คำขอ [MyREF]</tspan></text>
    <text xml:space="preserve" style="font-size:4px;font-family:Loma" x="15" y="140" id="text4"><tspan x="15" y="140">ไม่รู้จัก [MyCid] [Nobody]</tspan></text>
    <image id="MyPIC" x="150" y="15" width="40" height="50" preserveAspectRatio="xMidYMid" )" +
           hrefAttribute + R"(/>
    <text style="font-size:3px;fill:#ff0000" x="170" y="19" text-anchor="middle" id="rem"><tspan x="170" y="19">[MyREM]</tspan></text>
  </g>
</svg>
)";
}

struct PageCase {
    const char* label;
    std::string svg; // "" for the built-in page
};

void PrintTo(const PageCase& page, std::ostream* os) {
    *os << page.label;
}

class ReportPage : public testing::TestWithParam<PageCase> {
protected:
    void SetUp() override {
        WriteBytes(PhotoPath(), std::string(DemoPhotoJpeg().begin(), DemoPhotoJpeg().end()));
        data.Card = ReadDemoCard();
        data.CIDStyle = 0;
        data.DateStyle = 5;
        data.Remark = DemoRemark;
        data.PhotoPath = PhotoPath();
    }

    std::string PhotoPath() const { return dir.File("VELUNAR_tmp.jpg"); }

    // Prepares the page from the case's template (as a file, as users have it) and writes its PDF.
    std::string MakePdf(TPreparedReport* prepared = nullptr) {
        std::string templatePath;
        if (!GetParam().svg.empty()) {
            templatePath = dir.File("rep01.svg");
            WriteBytes(templatePath, GetParam().svg);
        }
        TPreparedReport report = PrepareCardReport(data, templatePath);
        const std::string pdf = dir.File("page.pdf");
        WriteBytes(pdf, report.Pdf);
        if (prepared != nullptr)
            *prepared = std::move(report);
        return pdf;
    }

    ReportTempDir dir;
    ReportData data;
};

TEST_P(ReportPage, ShowsEveryValueAndThePhotograph) {
    TPreparedReport report;
    const std::string pdf = MakePdf(&report);
    const std::string text = PdfText(pdf);
    for (const ExpectedValue& expected : DemoPrintedValues)
        EXPECT_NE(text.find(expected.text), std::string::npos)
            << expected.name << " \"" << expected.text << "\" in: " << text;

    const std::vector<PdfImageInfo> images = PdfImages(pdf);
    ASSERT_EQ(images.size(), 1u);
    // librsvg hands cairo the photo with a pixel or two of edge: the 148 x 178 portrait, undistorted.
    EXPECT_GE(images[0].width, 148);
    EXPECT_LE(images[0].width, 152);
    EXPECT_NEAR(static_cast<double>(images[0].width) / images[0].height, 148.0 / 178.0, 0.01);
    EXPECT_NEAR(report.WidthPt, 595.28, 0.01);
    EXPECT_NEAR(report.HeightPt, 841.89, 0.01);

    int status = 0;
    const std::string fonts = RunCommand("pdffonts " + ShellQuoted(pdf), status);
    EXPECT_EQ(fonts.find(" no "), std::string::npos) << "every font embedded:\n" << fonts;
}

TEST_P(ReportPage, WithoutAPhotographMyPicIsGone) {
    data.PhotoPath = dir.File("deleted_at_the_next_read.jpg");
    TPreparedReport report;
    const std::string pdf = MakePdf(&report);
    EXPECT_EQ(report.Svg.find("id=\"MyPIC\""), std::string::npos);
    EXPECT_TRUE(PdfImages(pdf).empty());
    EXPECT_NE(PdfText(pdf).find("นางสาว ทดสอบ ตัวอย่าง"), std::string::npos);
}

TEST_P(ReportPage, MarkupCharactersPrintAsText) {
    data.Remark = R"(A & B <C> "D" 'E')";
    data.Card.HouseNo = "12<3>&4";
    const std::string text = PdfText(MakePdf());
    EXPECT_NE(text.find(R"(A & B <C> "D" 'E')"), std::string::npos) << text;
    EXPECT_NE(text.find("12<3>&4"), std::string::npos) << text;
}

TEST_P(ReportPage, CidStyleTwoDashesMyCidButNotMyBar) {
    data.CIDStyle = 2;
    const std::string text = PdfText(MakePdf());
    EXPECT_NE(text.find("1-1037-00123-45-8"), std::string::npos) << text;
    EXPECT_NE(text.find("1103700123458"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Templates, ReportPage,
                         testing::Values(PageCase{"builtin", ""},
                                         PageCase{"href", HandWrittenTemplate(R"(href="photo.png")")},
                                         PageCase{"xlinkhref", HandWrittenTemplate(R"(xlink:href="photo.png")")}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(ReportHandWritten, NamesOutsideTheTableStayOnThePage) {
    ReportTempDir dir;
    const std::string path = dir.File("rep01.svg");
    WriteBytes(path, HandWrittenTemplate(R"(href="photo.png")"));
    ReportData data;
    data.Card = ReadDemoCard();
    const TPreparedReport report = PrepareCardReport(data, path);
    WriteBytes(dir.File("page.pdf"), report.Pdf);
    EXPECT_NE(PdfText(dir.File("page.pdf")).find("ไม่รู้จัก [MyCid] [Nobody]"), std::string::npos);
}

// The page a user sees with no template of their own; kept as a PNG in the build folder to be looked at.
TEST(ReportDefaultPage, IsAnA4PageKeptAsPng) {
    ReportTempDir dir;
    WriteBytes(dir.File("VELUNAR_tmp.jpg"), std::string(DemoPhotoJpeg().begin(), DemoPhotoJpeg().end()));
    ReportData data;
    data.Card = ReadDemoCard();
    data.DateStyle = 5;
    data.CIDStyle = 1;
    data.Remark = DemoRemark;
    data.PhotoPath = dir.File("VELUNAR_tmp.jpg");
    const TPreparedReport report = PrepareCardReport(data, "");
    EXPECT_EQ(report.SourceName, DefaultReportTemplateName);
    const std::string pdf = std::string(VELUNAR_REPORT_ARTIFACT_DIR) + "/report-default-page.pdf";
    WriteBytes(pdf, report.Pdf);

    int status = 0;
    const std::string info = RunCommand("pdfinfo " + ShellQuoted(pdf), status);
    EXPECT_EQ(PdfInfoField(info, "Pages"), "1") << info;
    EXPECT_EQ(PdfInfoField(info, "Page size"), "595.276 x 841.89 pts (A4)") << info;
    // pdftotext cannot read the diagonal watermark back; the page's own footer says it too.
    EXPECT_NE(report.Svg.find(">ไม่ใช่เอกสารราชการ</text>"), std::string::npos);
    EXPECT_NE(report.Svg.find(">NOT AN OFFICIAL DOCUMENT</text>"), std::string::npos);
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("ไม่ใช่เอกสารราชการ"), std::string::npos) << text;
    EXPECT_NE(text.find("Not an official document."), std::string::npos) << text;

    const std::string png = std::string(VELUNAR_REPORT_ARTIFACT_DIR) + "/report-default-page";
    RunCommand("pdftoppm -png -r 100 -singlefile " + ShellQuoted(pdf) + " " + ShellQuoted(png) + " 2>&1", status);
    EXPECT_EQ(status, 0);
    EXPECT_GT(std::filesystem::file_size(png + ".png"), 10000u);
}

// ---- the built-in page and the lookup -----------------------------------------------------

TEST(ReportDefaultPage, IsTheShippedRep01Svg) {
    EXPECT_EQ(DefaultReportTemplate(), ReadBytes(VELUNAR_REP01_SVG));
    const std::string text(DefaultReportTemplate());
    for (std::string_view name : ReportVariableNames)
        EXPECT_NE(text.find("[" + std::string(name) + "]"), std::string::npos) << name;
    EXPECT_NE(text.find(R"(<image id="MyPIC")"), std::string::npos);
}

TEST(ReportLookup, CurrentFolderThenProgramFolderThenBuiltIn) {
    ReportTempDir current;
    ReportTempDir program;
    EXPECT_EQ(FindReportTemplate(current.Path(), program.Path()), "");
    WriteBytes(program.File("rep01.svg"), "program");
    EXPECT_EQ(FindReportTemplate(current.Path(), program.Path()), program.File("rep01.svg"));
    WriteBytes(current.File("rep01.svg"), "current");
    EXPECT_EQ(FindReportTemplate(current.Path(), program.Path()), current.File("rep01.svg"));
    EXPECT_EQ(FindReportTemplate("", program.Path()), program.File("rep01.svg"));
    EXPECT_EQ(FindReportTemplate(current.Path() + "/none", ""), "");
}

// Installed as <prefix>/bin/velunar, the program finds the page in <prefix>/share/velunar, after the current and
// program folders; that folder is found from the program, never from the current folder.
TEST(ReportLookup, InstalledDataFolderComesAfterCurrentAndProgramFolders) {
    ReportTempDir root;
    const std::filesystem::path top = std::filesystem::canonical(root.Path());
    for (const char* folder : {"usr/bin", "usr/share/velunar", "work"})
        std::filesystem::create_directories(top / folder);
    const std::string bin = (top / "usr/bin").string();
    const std::string work = (top / "work").string();
    const std::string installed = (top / "usr/share/velunar/rep01.svg").string();

    EXPECT_EQ(FindReportTemplate(work, bin), "");
    WriteBytes(installed, "installed");
    EXPECT_EQ(FindReportTemplate(work, bin), installed);
    EXPECT_EQ(FindReportTemplate(work, bin + "/"), installed);
    EXPECT_EQ(FindReportTemplate("", bin), installed);
    EXPECT_EQ(FindReportTemplate(bin, ""), "") << "the current folder has no installed data folder";
    EXPECT_EQ(FindReportTemplate(work, work), "") << "a program copied elsewhere has none either";

    // A bin/ reached through a link: its ".." is where the link points, as for the system.
    std::filesystem::create_directories(top / "opt");
    std::filesystem::create_directory_symlink(top / "usr/bin", top / "opt/bin");
    EXPECT_EQ(FindReportTemplate(work, (top / "opt/bin").string()), installed);

    WriteBytes(bin + "/rep01.svg", "program");
    EXPECT_EQ(FindReportTemplate(work, bin), bin + "/rep01.svg");
    WriteBytes(work + "/rep01.svg", "current");
    EXPECT_EQ(FindReportTemplate(work, bin), work + "/rep01.svg");
}

// A template the user put there but that cannot be used is reported, not swapped for the built-in page.
TEST(ReportLookup, ABrokenTemplateIsReportedNotReplaced) {
    ReportTempDir current;
    ReportTempDir program;
    std::filesystem::create_symlink(current.File("nowhere.svg"), current.File("rep01.svg"));
    WriteBytes(program.File("rep01.svg"), "<svg");
    struct Case {
        std::string folder;
        std::string reason;
    };
    for (const Case& c : {Case{current.Path(), ": No such file"}, Case{program.Path(), "not a well-formed SVG file"}}) {
        const std::string found = FindReportTemplate(c.folder, "");
        ASSERT_EQ(found, c.folder + "/rep01.svg");
        try {
            PrepareCardReport(ReportData{}, found);
            ADD_FAILURE() << "no error for " << found;
        } catch (const ReportError& e) {
            EXPECT_NE(std::string(e.what()).find(found), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

} // namespace
