# The bridge's parts on their own (the boiler's frames among them), and the
# termios port it reads on pseudo-terminals.
hox_test(bridge_test
  SOURCES boiler_frames_test.cpp frame_splitter_test.cpp serial_settings_test.cpp subscription_test.cpp
          current_values_test.cpp serial_port_test.cpp boiler_model_test.cpp
  LIBS hox_bridge)
