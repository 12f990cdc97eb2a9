# The real hoxmon-comsvr program against a pseudo-terminal boiler and in its
# simulation mode.
hox_test(comsvr_e2e_test
  SOURCES comsvr_e2e_test.cpp simulation_e2e_test.cpp comsvr_child.cpp
  LIBS hox_bridge hox_http)
add_dependencies(comsvr_e2e_test hoxmon-comsvr)
