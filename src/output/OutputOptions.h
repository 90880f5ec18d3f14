#pragma once

#include <string>

// The settings that shape template values, log lines and saved files. The window copies
// them from its option values and controls; nothing here reads the settings file.
struct OutputOptions {
    int CIDStyle = 0;
    int DateStyle = 0;
    int SexForm = 0;
    // 0 raw card values, 1 formatted, 2 formatted with address words and the age unit cut.
    int DataType = 0;
    // 0 standard log layout, 1 the fill template's layout.
    int LogStyle = 0;
    std::string Splitter = ",";
    // The data-folder box's text.
    std::string DataPath;
    // Photo reading is on: the photograph is pasted and the standard log line gets its path.
    bool ReadPhoto = false;
};
