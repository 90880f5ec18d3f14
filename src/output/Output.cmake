# velunar_output: fill templates, the Fill Form engine, the data log and saved photographs.
# No Qt at all: the executor that reaches the clipboard and the keyboard lives in velunar_platform.
add_library(velunar_output STATIC
    ${CMAKE_CURRENT_LIST_DIR}/DataFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Template.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CsvField.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataLog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PhotoStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrivateFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FillAction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FillFormEngine.cpp
)
target_include_directories(velunar_output PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velunar_output PUBLIC velunar_card)
set_target_properties(velunar_output PROPERTIES AUTOMOC OFF)
velunar_warnings(velunar_output)
