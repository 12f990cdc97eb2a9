# What "cmake --install" puts where: the programs, and the demo pages and
# monitor list that a new program directory starts from. The Debian packages
# (packaging/debian) split this into hoxmondata and hoxmon-comsvr.
include(GNUInstallDirs)
install(TARGETS hoxmondata hoxmonctl hoxmon-comsvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/www/ DESTINATION ${CMAKE_INSTALL_DATADIR}/hoxmondata/www)
install(FILES ${CMAKE_SOURCE_DIR}/demo/monitorlist.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/hoxmondata)
