# `format` lays out every C++ file of ours with clang-format; `format-check` fails when one is
# not laid out (CI runs it). The demo photo template is left alone: it is not C++ until filled.
find_program(VELUNAR_CLANG_FORMAT NAMES clang-format clang-format-14)
if(VELUNAR_CLANG_FORMAT)
    file(GLOB_RECURSE VELUNAR_FORMAT_FILES CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
        ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
        ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h
        ${PROJECT_SOURCE_DIR}/fuzz/*.cpp ${PROJECT_SOURCE_DIR}/fuzz/*.h)
    list(FILTER VELUNAR_FORMAT_FILES EXCLUDE REGEX "/node_modules/")
    add_custom_target(format COMMAND ${VELUNAR_CLANG_FORMAT} -i ${VELUNAR_FORMAT_FILES}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} COMMENT "clang-format over the tree" VERBATIM)
    add_custom_target(format-check COMMAND ${VELUNAR_CLANG_FORMAT} --dry-run --Werror ${VELUNAR_FORMAT_FILES}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} COMMENT "checking the layout with clang-format" VERBATIM)
endif()
