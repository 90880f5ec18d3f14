#include "ReportPreview.h"

#include <PrivateFile.h>
#include <ReportError.h>
#include <ReportLookup.h>
#include <ReportPrint.h>
#include <ReportRender.h>

#include <QAbstractPrintDialog>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr std::array ZoomSteps = {0.25, 0.33, 0.5, 0.67, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0};
// At 100 % a point is drawn as 96 / 72 pixels, the page's real size on a common screen.
constexpr double PixelsPerPointAt100 = 96.0 / 72.0;
constexpr const char* JobTitle = "VELUNAR";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The file layer takes UTF-8 text on Windows and the file system's own bytes elsewhere, which Qt 6 takes to be
// UTF-8 too (QFile::encodeName): one conversion serves both.
std::string FileNameText(const QString& fileName) {
    return fileName.toStdString();
}

std::optional<TPrintChoice> AskPrinter(QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromLatin1(JobTitle));
    QPrintDialog dialog(&printer, parent);
    // One page, sent as it is: there is nothing to select or range over.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    TPrintChoice choice;
    choice.Copies = std::max(1, printer.copyCount());
    if (printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty())
        choice.PdfFile = printer.outputFileName();
    else
        choice.PrinterName = printer.printerName();
    return choice;
}

} // namespace

TReportPreview::TReportPreview(TPreparedReport report, QWidget* parent) : QDialog(parent), m_report(std::move(report)) {
    setObjectName(QStringLiteral("frmReportPreview"));
    setWindowTitle(QStringLiteral("ตัวอย่างก่อนพิมพ์"));

    ChoosePrinter = [this] { return AskPrinter(this); };
    ChooseSaveFile = [this] {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getSaveFileName(this, QStringLiteral("บันทึกเป็น PDF"),
                                            QDir(folder).filePath(QStringLiteral("VELUNAR.pdf")),
                                            QStringLiteral("PDF (*.pdf)"));
    };
    SendToPrinter = [](const std::string& printer, const TPreparedReport& page, int copies) {
        return PrintReport(printer, page, JobTitle, copies);
    };
    ShowMessage = [this](const QString& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("ข้อผิดพลาด"), text, QMessageBox::NoButton, this);
        box.addButton(QStringLiteral("ตกลง"), QMessageBox::AcceptRole);
        box.exec();
    };

    auto* tools = new QHBoxLayout;
    const auto button = [this, tools](const char* name, const QString& caption, QStyle::StandardPixmap icon) {
        auto* b = new QPushButton(style()->standardIcon(icon), caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        tools->addWidget(b);
        return b;
    };
    m_zoomOut = button("btZoomOut", QStringLiteral("ย่อ"), QStyle::SP_ArrowDown);
    m_zoomIn = button("btZoomIn", QStringLiteral("ขยาย"), QStyle::SP_ArrowUp);
    m_zoomText = new QLabel(this);
    m_zoomText->setObjectName(QStringLiteral("lbZoom"));
    m_zoomText->setMinimumWidth(48);
    m_zoomText->setAlignment(Qt::AlignCenter);
    tools->addWidget(m_zoomText);
    tools->addSpacing(12);
    QPushButton* print = button("btPrint", QStringLiteral("พิมพ์..."), QStyle::SP_FileDialogDetailedView);
    QPushButton* save = button("btSavePDF", QStringLiteral("บันทึกเป็น PDF..."), QStyle::SP_DialogSaveButton);
    tools->addStretch();
    QPushButton* close = button("btClose", QStringLiteral("ปิด"), QStyle::SP_DialogCloseButton);

    m_page = new QLabel;
    m_page->setObjectName(QStringLiteral("lbPage"));
    m_page->setAlignment(Qt::AlignCenter);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sbPage"));
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setWidget(m_page);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbStatus"));
    m_status->setText(Q(m_report.SourceName));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_status);

    connect(m_zoomIn, &QPushButton::clicked, this, &TReportPreview::ZoomIn);
    connect(m_zoomOut, &QPushButton::clicked, this, &TReportPreview::ZoomOut);
    connect(print, &QPushButton::clicked, this, &TReportPreview::btPrintClick);
    connect(save, &QPushButton::clicked, this, &TReportPreview::btSavePDFClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(new QShortcut(QKeySequence::ZoomIn, this), &QShortcut::activated, this, &TReportPreview::ZoomIn);
    connect(new QShortcut(QKeySequence::ZoomOut, this), &QShortcut::activated, this, &TReportPreview::ZoomOut);
    connect(new QShortcut(QKeySequence::Print, this), &QShortcut::activated, this, &TReportPreview::btPrintClick);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, &TReportPreview::btSavePDFClick);

    resize(880, 960);
    RenderPage();
}

void TReportPreview::ZoomIn() {
    const auto next = std::find_if(ZoomSteps.begin(), ZoomSteps.end(), [this](double z) { return z > m_zoom + 1e-6; });
    if (next != ZoomSteps.end())
        SetZoom(*next);
}

void TReportPreview::ZoomOut() {
    const auto previous =
        std::find_if(ZoomSteps.rbegin(), ZoomSteps.rend(), [this](double z) { return z < m_zoom - 1e-6; });
    if (previous != ZoomSteps.rend())
        SetZoom(*previous);
}

void TReportPreview::SetZoom(double zoom) {
    const double before = m_zoom;
    m_zoom = std::clamp(zoom, MinZoom, MaxZoom);
    if (std::abs(before - m_zoom) > 1e-9)
        RenderPage();
}

void TReportPreview::RenderPage() {
    // Drawn at the screen's own density, so the page stays sharp on a high-resolution display.
    const double ratio = devicePixelRatioF();
    try {
        const TPageImage image = RenderSvgToImage(m_report.Svg, m_report.BaseFile, m_report.SourceName,
                                                  m_zoom * PixelsPerPointAt100 * ratio);
        QImage view(image.Pixels.data(), image.Width, image.Height, image.Stride, QImage::Format_ARGB32_Premultiplied);
        QPixmap pixmap = QPixmap::fromImage(view.copy());
        pixmap.setDevicePixelRatio(ratio);
        m_page->setPixmap(pixmap);
        m_page->resize(pixmap.deviceIndependentSize().toSize());
    } catch (const ReportError& e) {
        ReportFailure(QStringLiteral("แสดงหน้าเอกสารไม่ได้"), Q(e.what()));
    }
    m_zoomText->setText(QString::number(std::lround(m_zoom * 100)) + QLatin1Char('%'));
    m_zoomIn->setEnabled(m_zoom < MaxZoom - 1e-6);
    m_zoomOut->setEnabled(m_zoom > MinZoom + 1e-6);
}

void TReportPreview::btPrintClick() {
    if (!ChoosePrinter)
        return;
    const std::optional<TPrintChoice> choice = ChoosePrinter();
    if (!choice)
        return;
    if (!choice->PdfFile.isEmpty()) {
        if (WritePdf(choice->PdfFile))
            m_status->setText(QStringLiteral("บันทึกไฟล์ ") + choice->PdfFile + QStringLiteral(" แล้ว"));
        return;
    }
    try {
        const int job = SendToPrinter(choice->PrinterName.toStdString(), m_report, std::max(1, choice->Copies));
        QString said = QStringLiteral("ส่งงานพิมพ์ไปที่ ") + choice->PrinterName + QStringLiteral(" แล้ว");
        if (job > 0)
            said += QStringLiteral(" (งานที่ ") + QString::number(job) + QLatin1Char(')');
        m_status->setText(said);
    } catch (const ReportError& e) {
        ReportFailure(QStringLiteral("พิมพ์ไม่สำเร็จ"), Q(e.what()));
    }
}

void TReportPreview::btSavePDFClick() {
    if (!ChooseSaveFile)
        return;
    QString fileName = ChooseSaveFile();
    if (fileName.isEmpty())
        return;
    if (!fileName.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".pdf");
    if (WritePdf(fileName))
        m_status->setText(QStringLiteral("บันทึกไฟล์ ") + fileName + QStringLiteral(" แล้ว"));
}

bool TReportPreview::WritePdf(const QString& fileName) {
    // All or nothing, and for the user's eyes only (0600): the page holds the card holder's data.
    if (const int error = WritePrivateFile(FileNameText(fileName), m_report.Pdf); error != 0) {
        ReportFailure(QStringLiteral("บันทึกไฟล์ไม่สำเร็จ"),
                      fileName + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    return true;
}

void TReportPreview::ReportFailure(const QString& what, const QString& why) {
    m_status->setText(what);
    if (ShowMessage)
        ShowMessage(what + QLatin1Char('\n') + why);
}

TReportPreview* OpenReportPreview(QWidget* parent, const ReportData& data, const std::string& currentDir,
                                  const std::string& programDir, const std::function<void(const QString&)>& showError) {
    try {
        TPreparedReport report = PrepareCardReport(data, FindReportTemplate(currentDir, programDir));
        auto* preview = new TReportPreview(std::move(report), parent);
        preview->setAttribute(Qt::WA_DeleteOnClose);
        preview->open();
        return preview;
    } catch (const ReportError& e) {
        const QString text = QStringLiteral("สร้างเอกสารสำหรับพิมพ์ไม่ได้\n") + Q(e.what());
        if (showError) {
            showError(text);
        } else {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("ข้อผิดพลาด"), text, QMessageBox::NoButton, parent);
            box.addButton(QStringLiteral("ตกลง"), QMessageBox::AcceptRole);
            box.exec();
        }
        return nullptr;
    }
}
