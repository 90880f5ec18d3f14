// Cost of one data-log append against logs of 1 000, 100 000 and 1 000 000 lines, with the
// fcntl lock the program takes and without it. An append must not grow with the log, and the
// lock is two system calls more. Usage: datalog_bench [appends per size and kind]
#include <DataFolder.h>
#include <DataLog.h>
#include <LogLine.h>
#include <SampleRecord.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Figures {
    double median = 0, mean = 0, max = 0;
};

// `appends` appends of `line`, locked or not; false when one fails.
bool Measure(const std::string& folder, const std::string& line, int appends, bool lock, Figures& figures) {
    DataLogLocking locking;
    locking.Lock = lock;
    std::vector<double> micros;
    for (int i = 0; i < appends; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const WriteResult result = AppendDataLog(folder, line, 0, locking);
        const auto spent = std::chrono::steady_clock::now() - start;
        if (!result.Ok()) {
            std::fprintf(stderr, "%s\n", result.Error.c_str());
            return false;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(spent).count());
    }
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros)
        sum += m;
    figures = {micros[micros.size() / 2], sum / static_cast<double>(micros.size()), micros.back()};
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int appends = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    OutputOptions options;
    options.ReadPhoto = true;
    options.DataPath = "/home/clerk/Documents";
    const std::string line = StandardLogLine(SampleRecord(), options);

    const std::filesystem::path root = std::filesystem::temp_directory_path() / "velunar-datalog-bench";
    std::printf("line: %zu bytes; %d appends per size and kind\n", line.size() + 2, appends);
    std::printf("%10s %12s %10s %12s %12s %12s\n", "lines", "file MB", "lock", "median us", "mean us", "max us");
    for (const long lines : {1'000L, 100'000L, 1'000'000L}) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        const std::string folder = DataFolderPath(root.string());
        std::filesystem::create_directory(folder);
        {
            std::ofstream out(DataLogPath(folder), std::ios::binary);
            out << DataLogHeader << "\r\n";
            for (long i = 0; i < lines; ++i)
                out << line << "\r\n";
        }
        const double megabytes = static_cast<double>(std::filesystem::file_size(DataLogPath(folder))) / 1e6;

        // A first round of each kind warms the page cache; the second is the one shown.
        Figures unlocked, locked;
        for (int round = 0; round < 2; ++round) {
            if (!Measure(folder, line, appends, false, unlocked) || !Measure(folder, line, appends, true, locked))
                return 1;
        }
        for (const auto& [kind, f] : {std::pair{"unlocked", unlocked}, std::pair{"locked", locked}})
            std::printf("%10ld %12.1f %10s %12.1f %12.1f %12.1f\n", lines, megabytes, kind, f.median, f.mean, f.max);
    }
    std::filesystem::remove_all(root);
    return 0;
}
