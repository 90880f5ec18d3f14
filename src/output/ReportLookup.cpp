#include "ReportLookup.h"

#include <filesystem>
#include <system_error>

std::string FindReportTemplate(const std::string& currentDir, const std::string& programDir) {
    for (const std::string& folder : {currentDir, programDir}) {
        if (folder.empty())
            continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / ReportTemplateFileName;
        std::error_code error;
        // symlink_status: a link that points nowhere is still the user's template, and an error to report.
        if (std::filesystem::symlink_status(candidate, error).type() != std::filesystem::file_type::not_found && !error)
            return candidate.string();
    }
    return {};
}
