#include "AgentPlatform.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <mutex>
#include <system_error>

#include <windows.h>

namespace {

std::mutex g_stopMutex;
QPointer<QObject> g_stopContext;
std::function<void()> g_onStop;

void RequestStop() {
    const std::lock_guard lock(g_stopMutex);
    if (g_stopContext)
        QMetaObject::invokeMethod(g_stopContext.data(), g_onStop, Qt::QueuedConnection);
}

// Runs on a thread the system makes for it: the stop itself is posted to the agent's thread. Told as handled:
// the agent ends by itself once its event loop has stopped.
BOOL WINAPI ConsoleEvent(DWORD) {
    RequestStop();
    return TRUE;
}

// A hidden top-level window of the agent's own: `taskkill` (without /F) and the end of the Windows session ask a
// program with no console to end by closing its windows, and Qt's own window for its events is not one they see.
LRESULT CALLBACK StopWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        RequestStop();
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wParam != FALSE)
            RequestStop();
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void CreateStopWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = StopWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VELUNAR agent";
    if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return;
    // Never shown; the thread that makes it is the agent's, whose event loop dispatches its messages.
    CreateWindowExW(0, windowClass.lpszClassName, L"VELUNAR agent", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                    windowClass.hInstance, nullptr);
}

// The log is kept to about this size: at start a longer one becomes velunar-agent.old.log.
constexpr std::uintmax_t MaxLogBytes = 1024 * 1024;

} // namespace

void WatchStopRequests(QObject* context, std::function<void()> onStop) {
    {
        const std::lock_guard lock(g_stopMutex);
        g_stopContext = context;
        g_onStop = std::move(onStop);
    }
    SetConsoleCtrlHandler(ConsoleEvent, TRUE);
    CreateStopWindow();
}

std::FILE* AgentLog(const std::filesystem::path& settingsPath) {
    // A program started from a console, or with its standard error redirected, keeps it.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE && GetFileType(error) != FILE_TYPE_UNKNOWN)
        return stderr;
    const std::filesystem::path folder = settingsPath.parent_path();
    const std::filesystem::path log = folder / L"velunar-agent.log";
    std::error_code ignored;
    if (std::filesystem::file_size(log, ignored) > MaxLogBytes && !ignored)
        std::filesystem::rename(log, folder / L"velunar-agent.old.log", ignored);
    std::FILE* file = _wfopen(log.c_str(), L"a");
    return file != nullptr ? file : stderr;
}
