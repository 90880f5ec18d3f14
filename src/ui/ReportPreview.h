#pragma once

#include <ReportCard.h>
#include <ReportTemplate.h>

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QScrollArea;

// What the printer dialog chose.
struct TPrintChoice {
    QString PrinterName; // the CUPS queue, or the printer's name on Windows
    int Copies = 1;
    QString PdfFile; // set instead of a printer when the user chose to print to a file
};

// The preview of the filled page: the rendered page with zoom in and out, Print (printer dialog, then the PDF
// goes to CUPS; on Windows the page is drawn for the printer), Save as PDF and Close. On Linux Print and Save
// send the same PDF bytes, the ones the page was made as.
class TReportPreview : public QDialog {
    Q_OBJECT

public:
    explicit TReportPreview(TPreparedReport report, QWidget* parent = nullptr);

    // Seams: each starts as the real dialog or printer; tests replace them.
    std::function<std::optional<TPrintChoice>()> ChoosePrinter;
    std::function<QString()> ChooseSaveFile; // "" when cancelled
    // Returns the job id (0 where the system gives none); throws ReportError when the printer does not take
    // the page.
    std::function<int(const std::string& printer, const TPreparedReport& report, int copies)> SendToPrinter;
    std::function<void(const QString& text)> ShowMessage;

    const TPreparedReport& Report() const { return m_report; }
    double Zoom() const { return m_zoom; }
    void ZoomIn();
    void ZoomOut();
    void btPrintClick();
    void btSavePDFClick();

    static constexpr double MinZoom = 0.25;
    static constexpr double MaxZoom = 3.0;

private:
    void SetZoom(double zoom);
    void RenderPage();
    bool WritePdf(const QString& fileName);
    void ReportFailure(const QString& what, const QString& why);

    TPreparedReport m_report;
    double m_zoom = 1.0;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_page = nullptr;
    QLabel* m_zoomText = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_zoomIn = nullptr;
    QPushButton* m_zoomOut = nullptr;
};

// What btPrintClick does: finds the template (current folder, program folder, built-in), fills it from `data`
// and opens the preview, window-modal, deleted when closed. When the page cannot be made, `showError` (a
// message box when empty) says why and nullptr comes back; the program goes on.
TReportPreview* OpenReportPreview(QWidget* parent, const ReportData& data, const std::string& currentDir,
                                  const std::string& programDir,
                                  const std::function<void(const QString&)>& showError = {});
