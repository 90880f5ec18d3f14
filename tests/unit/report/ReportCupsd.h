#pragma once

#include <sys/types.h>

#include <string>

// A cupsd of the test's own with one cups-pdf queue, all its files in a temporary folder, reached through a
// Unix socket there (CUPS_SERVER is set to it). The cups-pdf backend reads its settings from a fixed path in
// /etc/cups, so Start() bind-mounts a settings file of ours over it; that needs the private mount namespace
// of pcsc-ns, and anywhere else Start() throws without touching anything.
class ReportCupsd {
public:
    static constexpr const char* QueueName = "VelunarPDF";

    ReportCupsd();
    ~ReportCupsd();
    ReportCupsd(const ReportCupsd&) = delete;
    ReportCupsd& operator=(const ReportCupsd&) = delete;

    // Throws std::runtime_error saying why when the queue cannot be had.
    void Start();
    void Stop();

    // Where cups-pdf writes the printed PDFs.
    std::string OutputFolder() const { return m_folder + "/out"; }
    std::string SocketPath() const { return m_folder + "/cups.sock"; }
    // cupsd's and cups-pdf's logs, for a failing test's message.
    std::string Log() const;
    // Runs a CUPS command-line tool against this server ("cupsreject VelunarPDF"); its exit status.
    int Run(const std::string& command, std::string* output = nullptr) const;

    static std::string WhyNotPrivate();

private:
    void WriteConfiguration() const;

    std::string m_folder;
    std::string m_mountedConf;
    pid_t m_pid = -1;
};
