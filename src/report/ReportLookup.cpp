#include "ReportLookup.h"

#include <PortableFile.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The data folder as the system resolves "<programDir>/../share/velunar", without the "..": canonical where it
// exists (a symlinked bin/ has its ".." elsewhere than the text suggests), else as written.
std::string InstalledDataDir(const std::string& programDir) {
    if (programDir.empty())
        return {};
    const fs::path folder = TextPath(programDir) / InstalledDataFolder;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(folder, error);
    return PathText(error ? folder : resolved);
}

} // namespace

std::string FindReportTemplate(const std::string& currentDir, const std::string& programDir) {
    for (const std::string& folder : {currentDir, programDir, InstalledDataDir(programDir)}) {
        if (folder.empty())
            continue;
        const fs::path candidate = TextPath(folder) / ReportTemplateFileName;
        std::error_code error;
        // symlink_status: a link that points nowhere is still the user's template, and an error to report.
        if (fs::symlink_status(candidate, error).type() != fs::file_type::not_found && !error)
            return PathText(candidate);
    }
    return {};
}
