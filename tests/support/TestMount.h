#pragma once

#include <QString>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/mount.h>

// A mount of the test's own (pcsc-ns gives each test a private mount namespace), undone on
// every way out of the test.
class Mount {
public:
    Mount() = default;
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    ~Mount() { Undo(); }

    std::string Tmpfs(const QString& dir, const char* options) {
        m_dir = dir.toStdString();
        if (::mount("velunar-test", m_dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
            return Failed("mount tmpfs");
        return {};
    }

    // The folder itself, read-only from here on: root as well as anyone else is refused.
    std::string ReadOnlyBind(const QString& dir) {
        m_dir = dir.toStdString();
        if (::mount(m_dir.c_str(), m_dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return Failed("bind");
        if (::mount(nullptr, m_dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            const std::string why = Failed("remount read-only");
            Undo();
            return why;
        }
        return {};
    }

    void Undo() {
        if (!m_dir.empty() && ::umount2(m_dir.c_str(), 0) != 0)
            ::umount2(m_dir.c_str(), MNT_DETACH);
        m_dir.clear();
    }

private:
    std::string Failed(const char* what) {
        const std::string why = std::string(what) + " " + m_dir + ": " + std::strerror(errno);
        m_dir.clear();
        return why;
    }

    std::string m_dir;
};
