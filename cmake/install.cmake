# Desktop integration: where the program finds its data files, and what `cmake --install`
# puts where (executable, manual, translations, icon, menu entry).

set(TB_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tollbrook)

# The program looks for its data files beside the executable, in the resources folder of
# the tree it was built from, then in the installed data folder.
target_compile_definitions(tb_desktop PRIVATE
  TB_BUILD_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources"
  TB_INSTALL_DATA_DIR="${CMAKE_INSTALL_FULL_DATADIR}/tollbrook")

install(FILES ${CMAKE_SOURCE_DIR}/resources/Help.html DESTINATION ${TB_DATA_INSTALL_DIR})
# The translations file is shipped when the tree has one.
install(FILES ${CMAKE_SOURCE_DIR}/resources/Localization.xml
  DESTINATION ${TB_DATA_INSTALL_DIR} OPTIONAL)

install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/product.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tollbrook.svg)
install(FILES ${CMAKE_SOURCE_DIR}/resources/tollbrook.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
