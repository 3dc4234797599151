# The whole-book search panel: GTK's C API and the search core only, so it
# builds and is tested on its own, apart from the viewer's other windows.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
add_library(quire_book_search_panel STATIC ${CMAKE_CURRENT_LIST_DIR}/BookSearchPanel.cpp)
target_include_directories(quire_book_search_panel PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quire_book_search_panel PUBLIC quire_search quire_archive quire_callback_guard PkgConfig::GTK3)
quire_build_for_size(quire_book_search_panel)
