# Boost.Beast and Asio (header-only) for the link's WebSocket transport, from Debian's libboost1.81-dev on
# both systems: the cross build takes the same headers through a folder that holds only them, so that
# no other header of the build machine can stand in for a mingw one.
add_library(velunar_boost INTERFACE)
if(WIN32)
    set(_boost_headers /usr/include/boost)
    if(NOT EXISTS ${_boost_headers}/beast.hpp)
        message(FATAL_ERROR "Boost.Beast's headers are missing: apt-get install libboost1.81-dev")
    endif()
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/boost-headers)
    file(CREATE_LINK ${_boost_headers} ${CMAKE_BINARY_DIR}/boost-headers/boost SYMBOLIC)
    target_include_directories(velunar_boost SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/boost-headers)
    target_link_libraries(velunar_boost INTERFACE ws2_32 mswsock)
    target_compile_definitions(velunar_boost INTERFACE _WIN32_WINNT=0x0A00)
else()
    find_package(Boost 1.81 REQUIRED)
    target_link_libraries(velunar_boost INTERFACE Boost::headers)
endif()
target_compile_definitions(velunar_boost INTERFACE BOOST_ASIO_NO_DEPRECATED)
