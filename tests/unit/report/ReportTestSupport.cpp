#include "ReportTestSupport.h"

#include <CardCommands.h>
#include <CardImage.h>
#include <CardReader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>

ReportTempDir::ReportTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velunar-report-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

ReportTempDir::~ReportTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string RunCommand(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

std::string PdfText(const std::string& pdfPath) {
    int status = 0;
    const std::string raw = RunCommand("pdftotext -raw -enc UTF-8 " + ShellQuoted(pdfPath) + " - 2>&1", status);
    EXPECT_EQ(status, 0) << "pdftotext failed: " << raw;
    std::string text;
    bool blank = false;
    for (char c : raw) {
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
        if (space && !blank)
            text += ' ';
        else if (!space)
            text += c;
        blank = space;
    }
    return text;
}

std::string PdfInfoField(const std::string& pdfinfoOutput, const std::string& name) {
    std::istringstream lines(pdfinfoOutput);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(name + ":", 0) != 0)
            continue;
        const std::size_t start = line.find_first_not_of(' ', name.size() + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

namespace {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::string pixels; // one byte a pixel, rows from the top

    int At(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y * width + x)]); }
};

// pdftoppm's binary PGM: "P5\n<w> <h>\n255\n" and the pixels.
bool GreyPage(const std::string& pdf, GreyImage& image) {
    int status = 0;
    const std::string pgm = RunCommand("pdftoppm -gray -r 50 -singlefile " + ShellQuoted(pdf) + " 2>/dev/null", status);
    std::istringstream in(pgm);
    std::string magic;
    int maximum = 0;
    if (status != 0 || !(in >> magic >> image.width >> image.height >> maximum) || magic != "P5" || maximum != 255)
        return false;
    in.get();
    image.pixels = pgm.substr(static_cast<std::size_t>(in.tellg()));
    return image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

struct Box {
    int left, top, right, bottom; // right and bottom excluded
};

// Where the dark ink is: the page's frame, whatever margin and scale the print path gave it.
bool InkBox(const GreyImage& image, Box& box) {
    box = {image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.At(x, y) < 128) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.right - box.left > 20 && box.bottom - box.top > 20;
}

// The mean grey of each cell of a columns x rows grid laid over the box.
std::vector<double> CellMeans(const GreyImage& image, const Box& box, int columns, int rows) {
    std::vector<double> sums(static_cast<std::size_t>(columns * rows), 0);
    std::vector<int> counts(sums.size(), 0);
    for (int y = box.top; y < box.bottom; ++y) {
        const int row = (y - box.top) * rows / (box.bottom - box.top);
        for (int x = box.left; x < box.right; ++x) {
            const int column = (x - box.left) * columns / (box.right - box.left);
            const auto cell = static_cast<std::size_t>(row * columns + column);
            sums[cell] += image.At(x, y);
            ++counts[cell];
        }
    }
    for (std::size_t i = 0; i < sums.size(); ++i)
        sums[i] = counts[i] > 0 ? sums[i] / counts[i] : 255;
    return sums;
}

} // namespace

double PageDifference(const std::string& pdfA, const std::string& pdfB) {
    GreyImage a, b;
    Box boxA{}, boxB{};
    if (!GreyPage(pdfA, a) || !GreyPage(pdfB, b) || !InkBox(a, boxA) || !InkBox(b, boxB))
        return -1;
    constexpr int Columns = 32;
    constexpr int Rows = 46;
    const std::vector<double> cellsA = CellMeans(a, boxA, Columns, Rows);
    const std::vector<double> cellsB = CellMeans(b, boxB, Columns, Rows);
    double largest = 0;
    for (std::size_t i = 0; i < cellsA.size(); ++i)
        largest = std::max(largest, std::abs(cellsA[i] - cellsB[i]));
    return largest;
}

std::vector<PdfImageInfo> PdfImages(const std::string& pdfPath) {
    int status = 0;
    const std::string listing = RunCommand("pdfimages -list " + ShellQuoted(pdfPath) + " 2>&1", status);
    EXPECT_EQ(status, 0) << "pdfimages failed: " << listing;
    // page num type width height ...; two heading lines.
    std::vector<PdfImageInfo> images;
    std::istringstream lines(listing);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        if (++lineNumber <= 2)
            continue;
        std::istringstream fields(line);
        int page = 0;
        int number = 0;
        std::string type;
        PdfImageInfo info;
        if (fields >> page >> number >> type >> info.width >> info.height)
            images.push_back(info);
    }
    return images;
}

namespace {

// Answers READ BINARY from a card image with the data at once, as a T=1 card does.
bool ServeFromImage(const std::vector<std::uint8_t>& image, std::string& response, const std::string& command) {
    if (command.size() != 14 || command.rfind("80B0", 0) != 0)
        return false;
    const std::size_t offset = std::stoul(command.substr(4, 4), nullptr, 16);
    const std::size_t length = std::stoul(command.substr(12, 2), nullptr, 16);
    if (offset + length > image.size())
        return false;
    std::string hex;
    for (std::size_t i = 0; i < length; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", image[offset + i]);
        if (!hex.empty())
            hex += ' ';
        hex += pair;
    }
    response = hex;
    return true;
}

} // namespace

ThaiNationalID ReadDemoCard() {
    CardPerson person = DemoPerson();
    person.address[1] = "หมู่ที่ 7";
    const std::vector<std::uint8_t> image = BuildCardImage(person);
    ThaiNationalID card;
    const bool read =
        ReadCardFields([&image](std::string& response,
                                const std::string& command) { return ServeFromImage(image, response, command); },
                       card);
    if (!read)
        throw std::runtime_error("the demo card image did not read");
    // What the display works out for a reading on 15 January 2026.
    card.AgeAtIssue = "33.7";
    card.AgeNow = "36.5";
    return card;
}

const std::vector<ExpectedValue> DemoPrintedValues = {
    {"MyCID", "1103700123458"},
    {"MyBar", "1103700123458"},
    {"MyFullName", "นางสาว ทดสอบ ตัวอย่าง"},
    {"MySEX", "หญิง"},
    {"MyBD", "15 สิงหาคม 2532"},
    {"MyORG", "เขตวัฒนา กรุงเทพมหานคร"},
    {"MyREL", "พุทธ"},
    {"MyOAGE", "33.7 ปี"},
    {"MyAGE", "36.5 ปี"},
    {"MyNO", "123/45"},
    {"MyMOO", "หมู่ที่ 7"},
    {"MyAP", "เขตวัฒนา"},
    {"MyTB", "แขวงคลองเตยเหนือ"},
    {"MyCW", "กรุงเทพมหานคร"},
    {"MyREF", "1037-0-020123456789012"},
    {"MyREM", DemoRemark},
    {"MyISSUE", "10 มีนาคม 2566"},
    {"MyEXPIRY", "14 สิงหาคม 2575"},
};
