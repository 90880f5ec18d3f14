#pragma once

#include <DataFolder.h>
#include <PortableFile.h>
#include <OutputOptions.h>
#include <SampleRecord.h>
#include <ThaiNationalID.h>

#include <string>
#include <vector>

inline OutputOptions SampleOptions(int dataType = 0) {
    OutputOptions o;
    o.CIDStyle = 2;
    o.DateStyle = 4;
    o.SexForm = 1;
    o.DataType = dataType;
    o.Splitter = ",";
    o.DataPath = "/data";
    return o;
}

// Where a photograph of the sample card is saved under dataPath, in the system's own separators
// (the log line gives it as Windows Explorer or a Linux file manager would open it).
inline std::string SavedPhotoUnder(const std::string& dataPath) {
    const std::string separator(1, PathSeparator);
    return dataPath + separator + "VELUNAR" + separator + "1101700203451.jpg";
}

// Splits a log line as a spreadsheet reads it: quoted fields may hold the separator, and
// "" inside quotes is one quote.
inline std::vector<std::string> SplitCsv(const std::string& line, const std::string& splitter) {
    std::vector<std::string> fields(1);
    bool inQuotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"' && fields.back().empty()) {
            inQuotes = true;
        } else if (line.compare(i, splitter.size(), splitter) == 0) {
            fields.emplace_back();
            i += splitter.size() - 1;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}
