# target_sources(velunar_ui PRIVATE ...) for this group of windows
