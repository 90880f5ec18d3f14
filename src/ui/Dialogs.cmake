# The options window, the template designer, the splash and the About window, with their pictures.
target_sources(velunar_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DialogPictures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DialogPictures.h
    ${CMAKE_CURRENT_LIST_DIR}/ApiOptionsGroup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ApiOptionsGroup.h
    ${CMAKE_CURRENT_LIST_DIR}/OptionsWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OptionsWindow.h
    ${CMAKE_CURRENT_LIST_DIR}/TemplateDesigner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TemplateDesigner.h
    ${CMAKE_CURRENT_LIST_DIR}/SplashWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SplashWindow.h
    ${CMAKE_CURRENT_LIST_DIR}/AboutWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AboutWindow.h
)
# The windows' headers hand SaveResult on, so whoever includes them sees the settings library too.
target_link_libraries(velunar_ui PUBLIC velunar_config)
