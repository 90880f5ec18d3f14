#pragma once

#include <string>

struct TPreparedReport;

// The filled page to a printer (the default one when `printer` is empty); returns the job id, 0 where the
// system gives none. On Linux its PDF goes to CUPS (PrintPdf). Windows' spooler takes no PDF, so there the
// page is drawn for the printer through Qt Print Support. Throws ReportError saying why a printer did not
// take it.
int PrintReport(const std::string& printer, const TPreparedReport& report, const std::string& title, int copies = 1);

#ifndef _WIN32
// Sends a PDF file to a CUPS queue (the default destination when `printer` is empty) and returns the job id.
// Throws ReportError with CUPS's reason when there is no such queue, the queue does not accept jobs or the
// server cannot be reached. A job the queue took can still fail later at the printer; CUPS reports that.
int PrintPdfFile(const std::string& printer, const std::string& pdfPath, const std::string& title, int copies = 1);

// The same for a PDF held in memory: it goes through a temporary file that is removed afterwards.
int PrintPdf(const std::string& printer, const std::string& pdf, const std::string& title, int copies = 1);
#endif
