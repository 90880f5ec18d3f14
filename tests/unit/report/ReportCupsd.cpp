#include "ReportCupsd.h"

#include "ReportTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char* CupsPdfConf = "/etc/cups/cups-pdf.conf";
constexpr const char* CupsPdfPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

bool SocketAccepts(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::string ReadIfThere(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return {};
    return ReadBytes(path);
}

} // namespace

std::string ReportCupsd::WhyNotPrivate() {
    const char* flag = std::getenv("VELUNAR_PRIVATE_PCSCD");
    if (flag == nullptr || std::string(flag) != "1")
        return "this test binds a file over " + std::string(CupsPdfConf) +
               " and must run inside tests/fixtures/pcsc-ns (ctest runs it there)";
    if (::geteuid() != 0)
        return "cupsd runs the cups-pdf backend only as root";
    std::error_code error;
    if (!std::filesystem::exists(CupsPdfConf, error) || !std::filesystem::exists(CupsPdfPpd, error) ||
        !std::filesystem::exists("/usr/lib/cups/backend/cups-pdf", error))
        return "printer-driver-cups-pdf is not installed";
    if (!std::filesystem::exists("/usr/sbin/cupsd", error))
        return "cups-daemon is not installed";
    return {};
}

ReportCupsd::ReportCupsd() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velunar-cupsd-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
}

ReportCupsd::~ReportCupsd() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void ReportCupsd::WriteConfiguration() const {
    for (const char* sub : {"root", "spool", "tmp", "cache", "state", "log", "out", "pdfspool", "anon"})
        std::filesystem::create_directories(m_folder + "/" + sub);
    // Filters run as lp: they must reach the folder and write temporary files.
    ::chmod(m_folder.c_str(), 0755);
    ::chmod((m_folder + "/tmp").c_str(), 01777);

    const std::string& d = m_folder;
    WriteBytes(d + "/root/cups-files.conf", "ServerRoot " + d + "/root\nRequestRoot " + d + "/spool\nTempDir " + d +
                                                "/tmp\nCacheDir " + d + "/cache\nStateDir " + d +
                                                "/state\nDataDir /usr/share/cups\nServerBin /usr/lib/cups\n"
                                                "AccessLog " +
                                                d + "/log/access_log\nErrorLog " + d + "/log/error_log\nPageLog " + d +
                                                "/log/page_log\nPrintcap " + d + "/printcap\nFileDevice No\n");
    WriteBytes(d + "/root/cupsd.conf", "Listen " + SocketPath() +
                                           "\nBrowsing No\nWebInterface No\nLogLevel debug\nDefaultAuthType None\n"
                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                                           "  </Limit>\n</Policy>\n");
    WriteBytes(d + "/cups-pdf.conf", "Out " + d + "/out\nAnonDirName " + d + "/anon\nSpool " + d + "/pdfspool\nLog " +
                                         d + "/log\nGrp root\nLogType 7\n");
}

void ReportCupsd::Start() {
    if (const std::string why = WhyNotPrivate(); !why.empty())
        throw std::runtime_error("no private cupsd: " + why);
    WriteConfiguration();

    const std::string conf = m_folder + "/cups-pdf.conf";
    if (::mount(conf.c_str(), CupsPdfConf, nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("cannot bind " + conf + " over " + CupsPdfConf + ": " + std::strerror(errno));
    m_mountedConf = CupsPdfConf;

    const std::string cupsdConf = m_folder + "/root/cupsd.conf";
    const std::string filesConf = m_folder + "/root/cups-files.conf";
    const std::string output = m_folder + "/log/cupsd.out";
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (m_pid == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", cupsdConf.c_str(), "-s", filesConf.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!SocketAccepts(SocketPath())) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("cupsd exited at start:\n" + Log());
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("cupsd did not open its socket in 15 s:\n" + Log());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::setenv("CUPS_SERVER", SocketPath().c_str(), 1);

    std::string said;
    if (Run(std::string("lpadmin -p ") + QueueName + " -E -v cups-pdf:/ -P " + CupsPdfPpd, &said) != 0)
        throw std::runtime_error("lpadmin could not add the cups-pdf queue: " + said + "\n" + Log());
}

void ReportCupsd::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
    }
    if (!m_mountedConf.empty()) {
        ::umount2(m_mountedConf.c_str(), MNT_DETACH);
        m_mountedConf.clear();
    }
}

int ReportCupsd::Run(const std::string& command, std::string* output) const {
    int status = 0;
    const std::string said = RunCommand("CUPS_SERVER=" + ShellQuoted(SocketPath()) + " " + command + " 2>&1", status);
    if (output != nullptr)
        *output = said;
    return status;
}

std::string ReportCupsd::Log() const {
    std::string log = ReadIfThere(m_folder + "/log/cupsd.out");
    log += ReadIfThere(m_folder + "/log/error_log");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/log", error))
        if (entry.path().filename().string().rfind("cups-pdf", 0) == 0)
            log += ReadIfThere(entry.path().string());
    // The debug log is long; the end says what went wrong.
    constexpr std::size_t Keep = 12000;
    return log.size() > Keep ? log.substr(log.size() - Keep) : log;
}
