// The print preview offscreen: the page it draws, zoom, and that Print and Save as PDF hand over the same
// PDF bytes the page was made as; failures are said and the window stays.
#include "ReportPreview.h"

#include <ReportCard.h>
#include <ReportError.h>

#include <CardImage.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

struct SentJob {
    std::string printer;
    std::string pdf;
    int copies = 0;
};

ReportData DemoData(const QTemporaryDir& dir) {
    ReportData data;
    data.Card.CID = "1103700123458";
    data.Card.ThaiFullName = "นางสาว ทดสอบ ตัวอย่าง";
    data.Card.Sex = 2;
    data.Card.BirthDate = "25320815";
    data.Card.IssueDate = "25660310";
    data.Card.ExpiryDate = "25750814";
    data.Card.ReligionCode = "01";
    data.DateStyle = 5;
    data.Remark = "สำเนา";
    data.PhotoPath = dir.filePath(QStringLiteral("VELUNAR_tmp.jpg")).toStdString();
    std::ofstream(data.PhotoPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(DemoPhotoJpeg().data()),
               static_cast<std::streamsize>(DemoPhotoJpeg().size()));
    return data;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class ReportPreviewTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        preview = std::make_unique<TReportPreview>(PrepareCardReport(DemoData(dir), ""));
        preview->SendToPrinter = [this](const std::string& printer, const TPreparedReport& report, int copies) {
            jobs.push_back({printer, report.Pdf, copies});
            return 41 + static_cast<int>(jobs.size());
        };
        preview->ShowMessage = [this](const QString& text) { messages.push_back(text); };
        preview->ChoosePrinter = [] { return std::optional<TPrintChoice>(); };
        preview->ChooseSaveFile = [] { return QString(); };
        preview->show();
    }

    template <typename T> T* Find(const char* name) const {
        T* widget = preview->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QSize PageSize() const { return Find<QLabel>("lbPage")->pixmap().deviceIndependentSize().toSize(); }
    QString Status() const { return Find<QLabel>("lbStatus")->text(); }

    QTemporaryDir dir;
    std::unique_ptr<TReportPreview> preview;
    std::vector<SentJob> jobs;
    std::vector<QString> messages;
};

TEST_F(ReportPreviewTest, ShowsThePageAtScreenSize) {
    // A4 at 96 dpi.
    EXPECT_EQ(PageSize(), QSize(794, 1123));
    const QImage page = Find<QLabel>("lbPage")->pixmap().toImage();
    int dark = 0;
    for (int y = 0; y < page.height(); y += 4)
        for (int x = 0; x < page.width(); x += 4)
            dark += qGray(page.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(dark, 500) << "the page looks blank";
    EXPECT_EQ(page.pixelColor(2, 2), QColor(Qt::white)) << "the paper is white";
    EXPECT_EQ(Find<QLabel>("lbZoom")->text(), "100%");
}

TEST_F(ReportPreviewTest, ZoomStepsAndStopsAtItsEnds) {
    QPushButton* in = Find<QPushButton>("btZoomIn");
    QPushButton* out = Find<QPushButton>("btZoomOut");
    in->click();
    EXPECT_DOUBLE_EQ(preview->Zoom(), 1.25);
    EXPECT_EQ(PageSize(), QSize(993, 1404));
    EXPECT_EQ(Find<QLabel>("lbZoom")->text(), "125%");
    for (int i = 0; i < 10; ++i)
        in->click();
    EXPECT_DOUBLE_EQ(preview->Zoom(), TReportPreview::MaxZoom);
    EXPECT_FALSE(in->isEnabled());
    for (int i = 0; i < 20; ++i)
        preview->ZoomOut();
    EXPECT_DOUBLE_EQ(preview->Zoom(), TReportPreview::MinZoom);
    EXPECT_FALSE(out->isEnabled());
    EXPECT_EQ(PageSize(), QSize(199, 281));
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReportPreviewTest, PrintAndSaveSendTheSamePdf) {
    preview->ChoosePrinter = [] { return std::optional<TPrintChoice>(TPrintChoice{"Office_Laser", 2, {}}); };
    const QString saved = dir.filePath(QStringLiteral("page")); // the suffix is added
    preview->ChooseSaveFile = [saved] { return saved; };

    Find<QPushButton>("btPrint")->click();
    Find<QPushButton>("btSavePDF")->click();

    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].printer, "Office_Laser");
    EXPECT_EQ(jobs[0].copies, 2);
    EXPECT_EQ(jobs[0].pdf, preview->Report().Pdf);
    EXPECT_EQ(ReadFile(saved + ".pdf").toStdString(), preview->Report().Pdf);
    EXPECT_TRUE(preview->Report().Pdf.rfind("%PDF-", 0) == 0);
    EXPECT_TRUE(Status().contains(saved + ".pdf")) << Status().toStdString();
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReportPreviewTest, PrintToFileFromTheDialogWritesThatPdf) {
    const QString file = dir.filePath(QStringLiteral("from-dialog.pdf"));
    preview->ChoosePrinter = [file] { return std::optional<TPrintChoice>(TPrintChoice{{}, 1, file}); };
    Find<QPushButton>("btPrint")->click();
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(ReadFile(file).toStdString(), preview->Report().Pdf);
}

// The page holds the card holder's data: whatever the umask, and whatever file was there before,
// the saved PDF is for its owner's eyes only, and a link at the name is replaced, not written through.
TEST_F(ReportPreviewTest, ASavedPdfIsReadableByTheUserAlone) {
    const mode_t oldMask = ::umask(022);
    const QString fresh = dir.filePath(QStringLiteral("fresh.pdf"));
    const QString older = dir.filePath(QStringLiteral("older.pdf"));
    const QString linked = dir.filePath(QStringLiteral("linked.pdf"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.txt"));
    {
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an older page");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(older).constData(), 0644), 0);
    {
        QFile file(elsewhere);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not to be touched");
    }
    ASSERT_TRUE(QFile::link(elsewhere, linked));
    for (const QString& target : {fresh, older, linked}) {
        SCOPED_TRACE(target.toStdString());
        preview->ChooseSaveFile = [target] { return target; };
        Find<QPushButton>("btSavePDF")->click();
        EXPECT_EQ(ReadFile(target).toStdString(), preview->Report().Pdf);
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
    // Print to a file from the printer dialog goes the same way.
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    preview->ChoosePrinter = [printed] { return std::optional<TPrintChoice>(TPrintChoice{{}, 1, printed}); };
    Find<QPushButton>("btPrint")->click();
    ::umask(oldMask);
    EXPECT_EQ(QFile::permissions(printed), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(ReadFile(elsewhere), "not to be touched");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")), QStringList());
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReportPreviewTest, CancelledDialogsDoNothing) {
    Find<QPushButton>("btPrint")->click();
    Find<QPushButton>("btSavePDF")->click();
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(preview->isVisible());
}

TEST_F(ReportPreviewTest, ARefusedPrintSaysWhyAndTheWindowStays) {
    preview->ChoosePrinter = [] { return std::optional<TPrintChoice>(TPrintChoice{"Paused", 1, {}}); };
    preview->SendToPrinter = [](const std::string&, const TPreparedReport&, int) -> int {
        throw ReportError("Printer \"Paused\" did not take the page: Destination is not accepting jobs.");
    };
    Find<QPushButton>("btPrint")->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("พิมพ์ไม่สำเร็จ\n")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("not accepting jobs")) << messages[0].toStdString();
    EXPECT_TRUE(preview->isVisible());
}

TEST_F(ReportPreviewTest, ASaveThatFailsSaysWhereAndLeavesNoFile) {
    const QString target = dir.filePath(QStringLiteral("no-such-folder/page.pdf"));
    preview->ChooseSaveFile = [target] { return target; };
    Find<QPushButton>("btSavePDF")->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("บันทึกไฟล์ไม่สำเร็จ\n" + target)) << messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(ReportPreviewTest, CloseClosesTheWindow) {
    Find<QPushButton>("btClose")->click();
    EXPECT_FALSE(preview->isVisible());
}

TEST(OpenReportPreview, OpensTheBuiltInPageWhenNoTemplateIsFound) {
    QTemporaryDir current;
    QTemporaryDir program;
    QWidget parent;
    std::vector<QString> errors;
    TReportPreview* preview =
        OpenReportPreview(&parent, DemoData(current), current.path().toStdString(), program.path().toStdString(),
                          [&errors](const QString& text) { errors.push_back(text); });
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->parent(), &parent);
    EXPECT_TRUE(preview->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_NE(preview->Report().Svg.find("นางสาว ทดสอบ ตัวอย่าง"), std::string::npos);
    const QPointer<TReportPreview> watch(preview);
    preview->findChild<QPushButton*>(QStringLiteral("btClose"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull()) << "a closed preview is deleted";
}

TEST(OpenReportPreview, ABrokenTemplateIsReportedAndNothingOpens) {
    QTemporaryDir current;
    const QString broken = current.filePath(QStringLiteral("rep01.svg"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>");
    }
    QWidget parent;
    std::vector<QString> errors;
    TReportPreview* preview = OpenReportPreview(&parent, DemoData(current), current.path().toStdString(), "",
                                                [&errors](const QString& text) { errors.push_back(text); });
    EXPECT_EQ(preview, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(broken)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("not a well-formed SVG file")) << errors[0].toStdString();
    EXPECT_TRUE(parent.findChildren<TReportPreview*>().isEmpty());
}

} // namespace

int main(int argc, char** argv) {
    // Nothing here needs a display; listing the tests runs this too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
