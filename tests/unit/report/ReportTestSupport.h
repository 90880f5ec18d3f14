#pragma once

#include "ReportCard.h"

#include <ThaiNationalID.h>

#include <string>
#include <vector>

// A folder of the test's own, removed with everything in it.
class ReportTempDir {
public:
    ReportTempDir();
    ~ReportTempDir();
    ReportTempDir(const ReportTempDir&) = delete;
    ReportTempDir& operator=(const ReportTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// Runs a shell command; its standard output, and its exit status in `status`.
std::string RunCommand(const std::string& command, int& status);
// Quotes a path for the shell.
std::string ShellQuoted(const std::string& text);

// pdftotext of the file in drawing order (the order that keeps Thai marks on their letters), with every
// run of white space made one blank.
std::string PdfText(const std::string& pdfPath);

// The value of one "Name: value" line of pdfinfo's output, "" when it has none.
std::string PdfInfoField(const std::string& pdfinfoOutput, const std::string& name);

// How far apart two one-page PDFs look: both drawn in grey, each cut to its inked area (so a print path that
// scales the page to the printable area still matches), laid under a grid of about 6 mm cells; the largest
// difference of a cell's mean grey (0 to 255). -1 when either cannot be drawn or is blank.
double PageDifference(const std::string& pdfA, const std::string& pdfB);

struct PdfImageInfo {
    int width = 0;
    int height = 0;
};
// The images pdfimages lists in the file.
std::vector<PdfImageInfo> PdfImages(const std::string& pdfPath);

// The synthetic demo person with a village number, so that every variable of the page has a value.
// Read through ReadCardFields from the card image, with the ages a display would add.
ThaiNationalID ReadDemoCard();

// The demo card's values as the page must print them with CIDStyle 0 and DateStyle 5, by variable name.
struct ExpectedValue {
    const char* name;
    const char* text;
};
extern const std::vector<ExpectedValue> DemoPrintedValues;

inline constexpr const char* DemoRemark = "สำเนาถูกต้อง ใช้ยื่นธนาคารเท่านั้น";
