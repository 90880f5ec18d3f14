#pragma once

#include <string>

// Sends a PDF file to a CUPS queue (the default destination when `printer` is empty) and returns the job id.
// Throws ReportError with CUPS's reason when there is no such queue, the queue does not accept jobs or the
// server cannot be reached. A job the queue took can still fail later at the printer; CUPS reports that.
int PrintPdfFile(const std::string& printer, const std::string& pdfPath, const std::string& title, int copies = 1);

// The same for a PDF held in memory: it goes through a temporary file that is removed afterwards.
int PrintPdf(const std::string& printer, const std::string& pdf, const std::string& title, int copies = 1);
