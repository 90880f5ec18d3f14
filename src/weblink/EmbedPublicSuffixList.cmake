# Turns the public-suffix list (LIST) into a C++ source (OUTPUT) defining PublicSuffixRules(). Run with
# cmake -P at build time, so that a cross build for Windows embeds the very list of the build machine.
if(NOT LIST OR NOT OUTPUT)
    message(FATAL_ERROR "usage: cmake -DLIST=public_suffix_list.dat -DOUTPUT=PublicSuffixRules.cpp -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
# A rule is the first word of a line; comments start with "//". No rule holds a quote or a backslash.
file(STRINGS ${LIST} lines ENCODING UTF-8 REGEX "^[^/ \t]")
set(body "")
set(count 0)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t].*$" "" rule "${line}")
    if(rule MATCHES "[\"\\\\]")
        message(FATAL_ERROR "unexpected rule in ${LIST}: ${rule}")
    endif()
    string(APPEND body "    \"${rule}\",\n")
    math(EXPR count "${count} + 1")
endforeach()
if(count LESS 1000)
    message(FATAL_ERROR "${LIST} holds only ${count} rules: not the public-suffix list")
endif()
file(WRITE ${OUTPUT}.new "// Made from ${LIST} by EmbedPublicSuffixList.cmake at build time.
#include \"PublicSuffixRules.h\"

namespace {

constexpr std::string_view Rules[] = {
${body}};

} // namespace

std::span<const std::string_view> PublicSuffixRules() {
    return Rules;
}
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
