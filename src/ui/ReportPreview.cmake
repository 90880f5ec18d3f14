# The print preview: the filled page drawn by librsvg, the printer dialog (Qt PrintSupport chooses the printer
# only; the PDF goes to CUPS through velunar_report).
find_package(Qt6 6.4 REQUIRED COMPONENTS PrintSupport)
target_sources(velunar_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ReportPreview.cpp ${CMAKE_CURRENT_LIST_DIR}/ReportPreview.h)
target_link_libraries(velunar_ui PUBLIC velunar_report PRIVATE Qt6::PrintSupport)
