# velunar_originsite: the site of an origin by the public-suffix list (OriginSite.h), for the link's bounds on
# the questions to the clerk. The list is the build machine's (Debian's package publicsuffix), embedded at
# build time, so the Windows build carries the same one. No Qt: included by this folder's CMakeLists.txt and
# by the core-only build (cmake/VelunarCoreOnly.cmake).
find_file(VELUNAR_PUBLIC_SUFFIX_LIST public_suffix_list.dat PATHS /usr/share/publicsuffix NO_DEFAULT_PATH
    NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_velunar_suffix_rules ${CMAKE_CURRENT_BINARY_DIR}/PublicSuffixRules.cpp)
add_custom_command(OUTPUT ${_velunar_suffix_rules}
    COMMAND ${CMAKE_COMMAND} -DLIST=${VELUNAR_PUBLIC_SUFFIX_LIST} -DOUTPUT=${_velunar_suffix_rules}
        -P ${CMAKE_CURRENT_LIST_DIR}/EmbedPublicSuffixList.cmake
    DEPENDS ${VELUNAR_PUBLIC_SUFFIX_LIST} ${CMAKE_CURRENT_LIST_DIR}/EmbedPublicSuffixList.cmake
    COMMENT "Embedding the public-suffix list"
    VERBATIM)
add_library(velunar_originsite STATIC ${CMAKE_CURRENT_LIST_DIR}/OriginSite.cpp ${_velunar_suffix_rules})
target_include_directories(velunar_originsite PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_features(velunar_originsite PUBLIC cxx_std_20)
velunar_warnings(velunar_originsite)
