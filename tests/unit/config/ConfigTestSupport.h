#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>

#include <cstdlib>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder() {
#ifdef _WIN32
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("velunar-config-" + std::to_string(::_getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directory(m_path);
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "velunar-config-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
#endif
        // Open to the unprivileged user that some tests switch to.
        std::filesystem::permissions(m_path, std::filesystem::perms::all);
    }
    ~TempFolder() {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, ec))
            if (!entry.is_symlink())
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const {
        return m_path;
    }
    std::filesystem::path operator/(const std::string& name) const {
        return m_path / name;
    }

private:
    std::filesystem::path m_path;
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// chmod; on Windows only the write bits count, as the file's read-only mark.
inline int ChangeMode(const std::filesystem::path& path, unsigned mode) {
#ifdef _WIN32
    std::error_code error;
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode), error);
    return error ? -1 : 0;
#else
    return ::chmod(path.c_str(), static_cast<mode_t>(mode));
#endif
}

// Runs `check` as an ordinary user: root may write anywhere, which would hide the cases of a folder
// or file the user may not write. Under root the check runs in a child process as "nobody".
inline bool RunUnprivileged(const std::function<bool()>& check) {
#ifdef _WIN32
    return check(); // no root there: the user's own rights are the ones checked
#else
    if (::geteuid() != 0)
        return check();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}
