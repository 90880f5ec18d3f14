#include "ReportPrint.h"

#include "ReportError.h"
#include "ReportTemplate.h"
#include "SvgPageRender.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QString>

#include <algorithm>

// Windows' spooler takes no PDF as it stands: the page is drawn for the printer by its own driver, through
// Qt's Windows print engine. The spooler gives no job id back to a GDI program, so 0 is returned.
int PrintReport(const std::string& printer, const TPreparedReport& report, const std::string& title, int copies) {
    QPrinter device(QPrinter::HighResolution);
    // With no printer installed Qt makes the printer a PDF writer without a file: nothing would come out.
    if (device.outputFormat() != QPrinter::NativeFormat)
        throw ReportError("No printer is set up on this computer.");
    if (!printer.empty()) {
        // Windows' engine takes an unknown name quietly and prints on the default printer instead.
        const QString wanted = QString::fromStdString(printer);
        if (!QPrinterInfo::availablePrinterNames().contains(wanted))
            throw ReportError("Printer \"" + printer + "\" is not set up on this computer.");
        device.setPrinterName(wanted);
    }
    if (!device.isValid())
        throw ReportError("Printer \"" + printer + "\" cannot be used.");
    const std::string name = device.printerName().toStdString();
    device.setDocName(QString::fromStdString(title));
    device.setCopyCount(std::max(1, copies));
    SvgPageRender::DrawPage(report.Svg, report.BaseFile, report.SourceName, device, "printer \"" + name + "\"");
    if (device.printerState() == QPrinter::Error)
        throw ReportError("Printer \"" + name + "\" did not take the page.");
    return 0;
}
