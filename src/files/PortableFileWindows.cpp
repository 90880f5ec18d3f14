#include "PortableFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>

namespace {

// Windows' own codes as the errno values callers test and report.
int ErrnoOf(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
        return EAGAIN;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return EOPNOTSUPP;
    default:
        return EIO;
    }
}

int LastErrno() {
    return ErrnoOf(::GetLastError());
}

HANDLE AsHandle(void* handle) {
    return static_cast<HANDLE>(handle);
}

// UTF-8 to the system's UTF-16. A long absolute path gets the "\\?\" prefix that lifts the
// 260-character limit (that form takes backslashes only).
std::wstring Wide(const std::string& path) {
    std::wstring wide;
    if (!path.empty()) {
        const int size = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
        wide.resize(static_cast<std::size_t>(size));
        ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
    }
    const bool driveAbsolute = wide.size() > 2 && wide[1] == L':' && (wide[2] == L'\\' || wide[2] == L'/');
    if (driveAbsolute && wide.size() >= MAX_PATH - 12) {
        for (wchar_t& c : wide)
            if (c == L'/')
                c = L'\\';
        wide.insert(0, L"\\\\?\\");
    }
    return wide;
}

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    if (text.empty())
        return narrow;
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                          nullptr);
    return narrow;
}

// A security descriptor whose only entry gives the current user everything: what mode 0600 and
// 0700 are on POSIX. The entry is protected from the folder's inherited entries, and a folder
// passes it on to what is created in it.
class OwnerOnlySecurity {
public:
    explicit OwnerOnlySecurity(bool folder) {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        m_user.resize(size);
        const bool gotUser = size > 0 && ::GetTokenInformation(token, TokenUser, m_user.data(), size, &size);
        ::CloseHandle(token);
        if (!gotUser)
            return;
        PSID sid = reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid;
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
        m_acl.resize(aclSize);
        PACL acl = reinterpret_cast<PACL>(m_acl.data());
        const DWORD inherit = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
        if (!::InitializeAcl(acl, aclSize, ACL_REVISION) ||
            !::AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, sid) ||
            !::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) ||
            !::SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return;
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = &m_descriptor;
        m_attributes.bInheritHandle = FALSE;
        m_ready = true;
    }
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    // Null when the descriptor could not be made: the caller then refuses to create the file.
    SECURITY_ATTRIBUTES* Attributes() { return m_ready ? &m_attributes : nullptr; }

private:
    std::vector<unsigned char> m_user;
    std::vector<unsigned char> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_ready = false;
};

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::time_t UnixTime(const FILETIME& time) {
    // FILETIME counts 100 ns steps since 1601.
    constexpr unsigned long long EpochDifference = 116444736000000000ULL;
    const unsigned long long ticks = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return ticks < EpochDifference ? 0 : static_cast<std::time_t>((ticks - EpochDifference) / 10000000ULL);
}

void Describe(DWORD attributes, const FILETIME& written, FileInfo& info) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        info.Kind = FileKind::Link;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        info.Kind = FileKind::Folder;
    else if (attributes & FILE_ATTRIBUTE_DEVICE)
        info.Kind = FileKind::Other;
    else
        info.Kind = FileKind::Regular;
    info.Mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    if (info.Kind == FileKind::Folder)
        info.Mode |= 0111;
    info.Modified = UnixTime(written);
}

} // namespace

PortableFile::~PortableFile() {
    if (m_handle != nullptr)
        ::CloseHandle(AsHandle(m_handle));
}

PortableFile::PortableFile(PortableFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_append(other.m_append) {}

PortableFile& PortableFile::operator=(PortableFile&& other) noexcept {
    if (this != &other) {
        if (m_handle != nullptr)
            ::CloseHandle(AsHandle(m_handle));
        m_handle = std::exchange(other.m_handle, nullptr);
        m_append = other.m_append;
    }
    return *this;
}

int PortableFile::CreateNew(const std::string& path, FileAccess access, PortableFile& file) {
    file = PortableFile();
    OwnerOnlySecurity security(false);
    SECURITY_ATTRIBUTES* attributes = nullptr;
    if (access == FileAccess::Private) {
        attributes = security.Attributes();
        if (attributes == nullptr)
            return EACCES;
    }
    // CREATE_NEW fails on anything at the name; with FILE_FLAG_OPEN_REPARSE_POINT a link there is
    // never followed either.
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrno();
    file.m_handle = handle;
    return 0;
}

int PortableFile::OpenForAppend(const std::string& path, PortableFile& file) {
    file = PortableFile();
    const std::wstring wide = Wide(path);
    constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle =
        ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrno();
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) {
        const int error = LastErrno();
        ::CloseHandle(handle);
        return error;
    }
    // Opened as the link itself: refused, as O_NOFOLLOW refuses one.
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        ::CloseHandle(handle);
        return ELOOP;
    }
    file.m_handle = handle;
    file.m_append = true;
    return 0;
}

int PortableFile::OpenTruncated(const std::string& path, PortableFile& file) {
    file = PortableFile();
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, ShareAll, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrno();
    file.m_handle = handle;
    return 0;
}

int PortableFile::OpenForReading(const std::string& path, PortableFile& file) {
    file = PortableFile();
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrno();
    file.m_handle = handle;
    return 0;
}

bool PortableFile::IsOpen() const {
    return m_handle != nullptr;
}

int PortableFile::IsRegular(bool& regular) const {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(AsHandle(m_handle)) != FILE_TYPE_DISK) {
        regular = false;
        return 0;
    }
    if (!::GetFileInformationByHandle(AsHandle(m_handle), &information))
        return LastErrno();
    regular = (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    return 0;
}

int PortableFile::Status(FileInfo& info) const {
    info = {};
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(AsHandle(m_handle)) != FILE_TYPE_DISK) {
        info.Kind = FileKind::Other;
        return 0;
    }
    if (!::GetFileInformationByHandle(AsHandle(m_handle), &information))
        return LastErrno();
    Describe(information.dwFileAttributes, information.ftLastWriteTime, info);
    return 0;
}

int PortableFile::Size(std::uint64_t& size) const {
    LARGE_INTEGER value{};
    if (!::GetFileSizeEx(AsHandle(m_handle), &value))
        return LastErrno();
    size = static_cast<std::uint64_t>(value.QuadPart);
    return 0;
}

int PortableFile::WriteAll(std::string_view bytes) {
    if (m_append) {
        LARGE_INTEGER zero{};
        if (!::SetFilePointerEx(AsHandle(m_handle), zero, nullptr, FILE_END))
            return LastErrno();
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
        DWORD written = 0;
        if (!::WriteFile(AsHandle(m_handle), bytes.data() + done, chunk, &written, nullptr))
            return LastErrno();
        if (written == 0)
            return EIO;
        done += written;
    }
    return 0;
}

int PortableFile::Read(char* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1U << 30));
    if (!::ReadFile(AsHandle(m_handle), buffer, chunk, &read, nullptr)) {
        const DWORD code = ::GetLastError();
        return code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE ? 0 : ErrnoOf(code);
    }
    got = read;
    return 0;
}

int PortableFile::ReadByteAt(std::uint64_t offset, char& byte) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFULL);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!::ReadFile(AsHandle(m_handle), &byte, 1, &read, &at))
        return LastErrno();
    return read == 1 ? 0 : EIO;
}

int PortableFile::Truncate(std::uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(AsHandle(m_handle), at, nullptr, FILE_BEGIN) || !::SetEndOfFile(AsHandle(m_handle)))
        return LastErrno();
    return 0;
}

int PortableFile::Sync() {
    return ::FlushFileBuffers(AsHandle(m_handle)) ? 0 : LastErrno();
}

int PortableFile::SetMode(unsigned) {
    return 0;
}

int PortableFile::TryLockWhole() {
    OVERLAPPED from{};
    if (::LockFileEx(AsHandle(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                     &from))
        return 0;
    return LastErrno();
}

int PortableFile::Close() {
    const bool closed = ::CloseHandle(AsHandle(m_handle)) != 0;
    const int error = closed ? 0 : LastErrno();
    m_handle = nullptr;
    return error;
}

int FileStatus(const std::string& path, bool followLinks, FileInfo& info) {
    info = {};
    const std::wstring wide = Wide(path);
    if (!followLinks) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
            return LastErrno();
        Describe(data.dwFileAttributes, data.ftLastWriteTime, info);
        return 0;
    }
    // Opening follows a link to what it names; BACKUP_SEMANTICS lets a folder be opened too.
    HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrno();
    BY_HANDLE_FILE_INFORMATION information{};
    const bool got = ::GetFileInformationByHandle(handle, &information) != 0;
    const int error = got ? 0 : LastErrno();
    ::CloseHandle(handle);
    if (got)
        Describe(information.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT),
                 information.ftLastWriteTime, info);
    return error;
}

PortableFolder::~PortableFolder() {
    if (m_handle != nullptr)
        ::CloseHandle(AsHandle(m_handle));
}

PortableFolder::PortableFolder(PortableFolder&& other) noexcept
    : m_path(std::move(other.m_path)), m_handle(std::exchange(other.m_handle, nullptr)) {}

PortableFolder& PortableFolder::operator=(PortableFolder&& other) noexcept {
    if (this != &other) {
        if (m_handle != nullptr)
            ::CloseHandle(AsHandle(m_handle));
        m_path = std::move(other.m_path);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

int PortableFolder::Open(const std::string& path, PortableFolder& folder) {
    folder = PortableFolder();
    // The reparse point itself is opened, never what it names; without FILE_SHARE_DELETE the folder cannot be
    // renamed away and a link put in its place while it is held.
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrno();
    BY_HANDLE_FILE_INFORMATION information{};
    int error = ::GetFileInformationByHandle(handle, &information) ? 0 : LastErrno();
    if (error == 0 && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        error = ELOOP;
    else if (error == 0 && !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        error = ENOTDIR;
    if (error != 0) {
        ::CloseHandle(handle);
        return error;
    }
    folder.m_handle = handle;
    folder.m_path = path;
    return 0;
}

bool PortableFolder::IsOpen() const {
    return m_handle != nullptr;
}

std::string PortableFolder::PathOf(const std::string& name) const {
    return m_path + '\\' + name;
}

int PortableFolder::Status(FileInfo& info) const {
    info = {};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(AsHandle(m_handle), &information))
        return LastErrno();
    Describe(information.dwFileAttributes, information.ftLastWriteTime, info);
    return 0;
}

// Below the folder held open, names are reached through its path: the folder cannot be swapped while held, and
// every call here refuses or never follows a reparse point at the name.
int PortableFolder::StatusOf(const std::string& name, FileInfo& info) const {
    return FileStatus(PathOf(name), false, info);
}

int PortableFolder::CreateNew(const std::string& name, FileAccess access, PortableFile& file) const {
    return PortableFile::CreateNew(PathOf(name), access, file);
}

int PortableFolder::OpenForAppend(const std::string& name, PortableFile& file) const {
    return PortableFile::OpenForAppend(PathOf(name), file);
}

int PortableFolder::Move(const std::string& from, const std::string& to) const {
    return MoveIntoPlace(PathOf(from), PathOf(to));
}

int PortableFolder::Link(const std::string& from, const std::string& to) const {
    FileInfo source;
    if (const int error = FileStatus(PathOf(from), false, source); error != 0)
        return error;
    if (source.Kind == FileKind::Link)
        return ELOOP;
    return LinkFile(PathOf(from), PathOf(to));
}

int PortableFolder::Remove(const std::string& name) const {
    return RemoveFile(PathOf(name));
}

int PortableFolder::Names(std::vector<std::string>& names) const {
    names.clear();
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(Wide(PathOf("*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastErrno();
    do {
        const std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return 0;
}

int MoveIntoPlace(const std::string& from, const std::string& to) {
    // C's rename refuses an existing target here; this replaces it, a link there included.
    if (!::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return LastErrno();
    return 0;
}

int LinkFile(const std::string& from, const std::string& to) {
    if (!::CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr))
        return LastErrno();
    return 0;
}

int RemoveFile(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // A link to a folder is itself a folder entry.
    const bool folderLink = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                            (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    const bool removed = folderLink ? ::RemoveDirectoryW(wide.c_str()) : ::DeleteFileW(wide.c_str());
    return removed ? 0 : LastErrno();
}

int CreatePrivateFolder(const std::string& path) {
    OwnerOnlySecurity security(true);
    if (security.Attributes() == nullptr)
        return EACCES;
    return ::CreateDirectoryW(Wide(path).c_str(), security.Attributes()) ? 0 : LastErrno();
}

bool CanWriteFile(const std::string& path) {
    // Opening for writing asks the ACL and the read-only mark at once, and changes nothing.
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), FILE_WRITE_DATA, ShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(handle);
    return true;
}

bool CanWriteInFolder(const std::string& folder) {
    // No call answers this for an ACL; a file that removes itself on close does.
    const std::string probe = folder + "\\.velunar-" + std::to_string(CurrentProcessId()) + ".probe";
    HANDLE handle = ::CreateFileW(Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_EXISTS;
    ::CloseHandle(handle);
    return true;
}

bool OnlyAdministratorsCanChange(const std::string& path, std::string& why) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = ::GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                                nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        why = "the file's owner cannot be read (error " + std::to_string(error) + ")";
        return false;
    }
    // TrustedInstaller: NT SERVICE\TrustedInstaller, a service SID of fixed value.
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID trustedInstaller = nullptr;
    ::AllocateAndInitializeSid(&ntAuthority, 6, 80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464, 0, 0,
                               &trustedInstaller);
    const bool byAdministrators =
        owner != nullptr &&
        (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(owner, WinLocalSystemSid) ||
         (trustedInstaller != nullptr && ::EqualSid(owner, trustedInstaller)));
    if (trustedInstaller != nullptr)
        ::FreeSid(trustedInstaller);
    ::LocalFree(descriptor);
    if (!byAdministrators)
        why = "the file's owner is not the Administrators group, SYSTEM or TrustedInstaller";
    return byAdministrators;
}

long CurrentProcessId() {
    return static_cast<long>(::GetCurrentProcessId());
}

bool ProcessHasEnded(long id) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr)
        return ::GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    DWORD code = 0;
    const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    ::CloseHandle(process);
    return ended;
}

std::string MachineName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size))
        return {};
    return Narrow(std::wstring(name, size));
}

std::string FileErrorReason(int error) {
    // The C library here has no texts for the POSIX additions.
    switch (error) {
    case ELOOP:
        return "Too many levels of symbolic links";
    case EOPNOTSUPP:
        return "Operation not supported";
    default:
        return std::strerror(error);
    }
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

std::filesystem::path TextPath(const std::string& text) {
    return std::u8string(text.begin(), text.end());
}
