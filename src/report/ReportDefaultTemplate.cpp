#include "ReportDefaultTemplate.h"

std::string_view DefaultReportTemplate() {
    // The build writes rep01.svg into this raw string literal.
    static constexpr std::string_view Text =
#include "ReportDefaultTemplate.inc"
        ;
    return Text;
}
