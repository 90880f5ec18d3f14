#include "ReportPrint.h"

#include "ReportError.h"

// Windows has no CUPS, and its spooler does not take a PDF as it stands: the page must be drawn for the
// printer itself. Until that is built the Windows program says so instead of pretending to print.
int PrintPdfFile(const std::string&, const std::string&, const std::string&, int) {
    throw ReportError("Printing is not built into the Windows program yet: save the page as PDF and print that.");
}

int PrintPdf(const std::string&, const std::string&, const std::string&, int) {
    throw ReportError("Printing is not built into the Windows program yet: save the page as PDF and print that.");
}
