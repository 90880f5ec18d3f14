#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>

class QObject;

// What the headless agent needs of the system it runs on; one file per system.

// Calls onStop on context's thread when the system asks the agent to stop (SIGTERM or SIGINT; on Windows
// `taskkill` without /F, the end of the session, or Ctrl+C where there is a console).
void WatchStopRequests(QObject* context, std::function<void()> onStop);

// Where the agent's lines go: standard error where it leads somewhere (journald keeps it on Linux);
// on Windows, started at logon with no console, a file beside the settings file instead.
std::FILE* AgentLog(const std::filesystem::path& settingsPath);
