#include "ReportPrint.h"

#include "ReportError.h"
#include "ReportTemplate.h"

#include <cups/cups.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Removes the temporary file whatever happens to the job.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& bytes) {
        std::error_code ignored;
        std::string pattern = (std::filesystem::temp_directory_path(ignored) / "velunar-print-XXXXXX.pdf").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemps(name.data(), 4);
        if (fd < 0)
            throw ReportError(std::string("Cannot make a temporary file for printing: ") + std::strerror(errno));
        m_path = name.data();
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = errno;
                ::close(fd);
                std::filesystem::remove(m_path, ignored);
                throw ReportError(std::string("Cannot write the temporary file for printing: ") + std::strerror(error));
            }
            written += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) {
            const int error = errno;
            std::filesystem::remove(m_path, ignored);
            throw ReportError(std::string("Cannot write the temporary file for printing: ") + std::strerror(error));
        }
    }
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

int PrintPdfFile(const std::string& printer, const std::string& pdfPath, const std::string& title, int copies) {
    std::string queue = printer;
    if (queue.empty()) {
        const char* defaultQueue = cupsGetDefault();
        if (defaultQueue == nullptr || *defaultQueue == '\0')
            throw ReportError("No printer was chosen and there is no default printer");
        queue = defaultQueue;
    }
    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("document-format", "application/pdf", count, &options);
    if (copies > 1)
        count = cupsAddOption("copies", std::to_string(copies).c_str(), count, &options);
    const int job = cupsPrintFile(queue.c_str(), pdfPath.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (job <= 0) {
        const char* reason = cupsLastErrorString();
        throw ReportError("Printer \"" + queue + "\" did not take the page: " +
                          (reason != nullptr && *reason != '\0' ? reason : "no reason given"));
    }
    return job;
}

int PrintPdf(const std::string& printer, const std::string& pdf, const std::string& title, int copies) {
    const TemporaryFile file(pdf);
    return PrintPdfFile(printer, file.Path(), title, copies);
}

int PrintReport(const std::string& printer, const TPreparedReport& report, const std::string& title, int copies) {
    return PrintPdf(printer, report.Pdf, title, copies);
}
