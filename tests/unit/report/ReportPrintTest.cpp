// Printing the card holder's page through CUPS to a cups-pdf queue of a private cupsd.
#include "ReportPrint.h"
#include "ReportCard.h"
#include "ReportCupsd.h"
#include "ReportError.h"
#include "ReportTestSupport.h"

#include <CardImage.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ReportError& e) {
        return e.what();
    }
    return "<no ReportError>";
}

class ReportPrint : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // No default destination from the environment: the queue is chosen by name or not at all.
        ::unsetenv("PRINTER");
        ::unsetenv("LPDEST");
        s_cupsd = std::make_unique<ReportCupsd>();
        try {
            s_cupsd->Start();
        } catch (const std::exception& e) {
            s_startError = e.what();
        }
    }
    static void TearDownTestSuite() { s_cupsd.reset(); }

    void SetUp() override {
        ASSERT_TRUE(s_startError.empty()) << s_startError;
        // Print's temporary file goes here, so the test can see it is gone afterwards.
        ::setenv("TMPDIR", tmp.Path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    ReportData DemoData() const {
        ReportData data;
        data.Card = ReadDemoCard();
        data.DateStyle = 5;
        data.Remark = DemoRemark;
        data.PhotoPath = tmp.File("photo.jpg");
        WriteBytes(data.PhotoPath, std::string(DemoPhotoJpeg().begin(), DemoPhotoJpeg().end()));
        return data;
    }
    TPreparedReport DemoPage() const {
        TPreparedReport page = PrepareCardReport(DemoData(), "");
        std::filesystem::remove(tmp.File("photo.jpg")); // the folder must be empty for the print itself
        return page;
    }

    // The PDF cups-pdf wrote for the job, once CUPS calls the job completed.
    static std::string WaitForOutput(int job) {
        const std::string jobName = std::string(ReportCupsd::QueueName) + "-" + std::to_string(job);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string completed;
            s_cupsd->Run(std::string("lpstat -W completed -o ") + ReportCupsd::QueueName, &completed);
            if (completed.find(jobName + " ") != std::string::npos) {
                for (const auto& entry : std::filesystem::directory_iterator(s_cupsd->OutputFolder()))
                    if (entry.path().extension() == ".pdf" &&
                        entry.path().filename().string().find("job_" + std::to_string(job)) != std::string::npos)
                        return entry.path().string();
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    ReportTempDir tmp;
    static std::unique_ptr<ReportCupsd> s_cupsd;
    static std::string s_startError;
};

std::unique_ptr<ReportCupsd> ReportPrint::s_cupsd;
std::string ReportPrint::s_startError;

TEST_F(ReportPrint, ThePageReachesAPdfQueue) {
    const TPreparedReport page = DemoPage();
    const int job = PrintPdf(ReportCupsd::QueueName, page.Pdf, "VELUNAR");
    ASSERT_GT(job, 0);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "the temporary PDF is left behind";

    const std::string printed = WaitForOutput(job);
    ASSERT_FALSE(printed.empty()) << "no PDF from cups-pdf for job " << job << "\n" << s_cupsd->Log();
    // Kept beside the built-in page's PDF, to be compared by eye.
    std::filesystem::copy_file(printed, std::string(VELUNAR_REPORT_ARTIFACT_DIR) + "/report-printed-page.pdf",
                               std::filesystem::copy_options::overwrite_existing);
    int status = 0;
    const std::string info = RunCommand("pdfinfo " + ShellQuoted(printed), status);
    EXPECT_EQ(PdfInfoField(info, "Pages"), "1") << info;
    EXPECT_NE(PdfInfoField(info, "Page size").find("(A4)"), std::string::npos) << info;
    // cups-pdf rebuilds the PDF through PostScript and Ghostscript (the text becomes outlines) and CUPS scales
    // the page to the printable area, so pages are compared as pictures: the one sent must look like the one
    // printed, and a page with other values must not.
    const std::string sent = tmp.File("sent.pdf");
    WriteBytes(sent, page.Pdf);
    ReportData otherData = DemoData();
    otherData.Card.ThaiFullName = "นาย อื่น ต่างกัน";
    otherData.PhotoPath.clear();
    const std::string other = tmp.File("other.pdf");
    WriteBytes(other, PrepareCardReport(otherData, "").Pdf);
    const double same = PageDifference(sent, printed);
    const double different = PageDifference(other, printed);
    std::filesystem::remove(sent);
    std::filesystem::remove(other);
    EXPECT_GE(same, 0);
    EXPECT_LT(same, 25) << "different " << different;
    EXPECT_GT(different, 2 * same) << "same " << same;
}

TEST_F(ReportPrint, AQueueThatRefusesJobsSaysSo) {
    ASSERT_EQ(s_cupsd->Run(std::string("cupsreject ") + ReportCupsd::QueueName), 0);
    const TPreparedReport page = DemoPage();
    const std::string error = ErrorOf([&] { PrintPdf(ReportCupsd::QueueName, page.Pdf, "VELUNAR"); });
    s_cupsd->Run(std::string("cupsaccept ") + ReportCupsd::QueueName);
    EXPECT_NE(error.find(std::string("Printer \"") + ReportCupsd::QueueName + "\" did not take the page: "),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("accepting"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "the temporary PDF is left behind";
}

TEST_F(ReportPrint, UnknownQueueOrNoneAtAll) {
    const TPreparedReport page = DemoPage();
    const std::string unknown = ErrorOf([&] { PrintPdf("NoSuchPrinter", page.Pdf, "VELUNAR"); });
    EXPECT_NE(unknown.find("Printer \"NoSuchPrinter\" did not take the page: "), std::string::npos) << unknown;
    const std::string none = ErrorOf([&] { PrintPdf("", page.Pdf, "VELUNAR"); });
    EXPECT_EQ(none, "No printer was chosen and there is no default printer");
}

TEST_F(ReportPrint, AMissingFileIsNotSentAsSuccess) {
    const std::string error = ErrorOf([&] { PrintPdfFile(ReportCupsd::QueueName, tmp.File("gone.pdf"), "VELUNAR"); });
    EXPECT_NE(error.find("did not take the page"), std::string::npos) << error;
}

} // namespace
