// velunar-readers: prints the readers that the system's smart-card service lists, one a
// line. Exit status 0 when there is at least one, 1 when there is none or no service.
#include "PCSC.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TPCSC pcsc;
    if (!pcsc.Valid)
        return 1;
    std::vector<std::string> readers;
    pcsc.ListReaders(readers);
    for (const auto& name : readers)
        std::printf("%s\n", name.c_str());
    return readers.empty() ? 1 : 0;
}
