# velunar_report: the card holder's page. An SVG template filled through libxml2, drawn to PDF by librsvg and
# cairo (real text, embedded fonts), and sent to a printer through CUPS.
pkg_check_modules(VELUNAR_RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo cairo-pdf)
pkg_check_modules(VELUNAR_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
find_package(Cups REQUIRED)

# rep01.svg is both the file users copy and the page built into the program: embed it as a raw string.
set(_rep01 ${CMAKE_CURRENT_SOURCE_DIR}/rep01.svg)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_rep01})
file(READ ${_rep01} _rep01_text)
string(FIND "${_rep01_text}" ")rep01svg\"" _rep01_clash)
if(NOT _rep01_clash EQUAL -1)
    message(FATAL_ERROR "rep01.svg contains the raw string delimiter )rep01svg\"")
endif()
set(_rep01_inc ${CMAKE_CURRENT_BINARY_DIR}/ReportDefaultTemplate.inc)
set(_rep01_content "R\"rep01svg(${_rep01_text})rep01svg\"\n")
set(_rep01_old "")
if(EXISTS ${_rep01_inc})
    file(READ ${_rep01_inc} _rep01_old)
endif()
# Written only when it changed, so that a configure does not rebuild the library.
if(NOT _rep01_old STREQUAL _rep01_content)
    file(WRITE ${_rep01_inc} "${_rep01_content}")
endif()

add_library(velunar_report STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/ReportText.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ReportTemplate.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ReportRender.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ReportPrint.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ReportLookup.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ReportDefaultTemplate.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ReportCard.cpp
)
target_include_directories(velunar_report PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
    PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(velunar_report
    PUBLIC velunar_card
    PRIVATE PkgConfig::VELUNAR_RSVG PkgConfig::VELUNAR_LIBXML2 Cups::Cups)
set_target_properties(velunar_report PROPERTIES AUTOMOC OFF)
velunar_warnings(velunar_report)
