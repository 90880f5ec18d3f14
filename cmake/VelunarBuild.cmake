# What every VELUNAR build shares: the main tree and the fuzz project (fuzz/) include this file.

option(VELUNAR_WERROR "Treat warnings as errors" OFF)

set(VELUNAR_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor)
if(VELUNAR_WERROR)
    list(APPEND VELUNAR_WARNINGS -Werror)
endif()

# Applies our warning set to a target of ours (not to third-party code).
function(velunar_warnings target)
    target_compile_options(${target} PRIVATE ${VELUNAR_WARNINGS})
endfunction()

set(VELUNAR_DEMO_PHOTO ${CMAKE_CURRENT_LIST_DIR}/../tests/fixtures/demo_photo.jpg)

# Writes <output> (a .cpp) with the demo portrait as bytes, so that nothing depends on the working directory.
function(velunar_embed_demo_photo output)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELUNAR_DEMO_PHOTO})
    file(READ ${VELUNAR_DEMO_PHOTO} _photo_hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," VELUNAR_DEMO_PHOTO_BYTES "${_photo_hex}")
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/fixtures/DemoPhoto.cpp.in ${output} @ONLY)
endfunction()
