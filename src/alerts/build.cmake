# Alerts: the rule engine with its state file, the texts of a change, and
# the channels that carry changes to the owner (MQTT, webhooks, e-mail) off
# the service's thread.
#
# E-mail goes through libcurl's SMTP (Debian's libcurl4-openssl-dev). The
# Windows build has no libcurl: there smtp_client_none.cpp refuses to send.
if(WIN32)
  set(HOX_MAIL_DEFAULT OFF)
else()
  set(HOX_MAIL_DEFAULT ON)
endif()
option(HOX_MAIL "Send alerts by e-mail (needs libcurl)" ${HOX_MAIL_DEFAULT})
hox_sources(alerts_sources)
if(HOX_MAIL)
  list(FILTER alerts_sources EXCLUDE REGEX "_none\\.cpp$")
else()
  list(FILTER alerts_sources EXCLUDE REGEX "_curl\\.cpp$")
endif()
add_library(hox_alerts STATIC ${alerts_sources})
target_link_libraries(hox_alerts PUBLIC hox_config hox_monitor hox_http hox_integrations)
if(HOX_MAIL)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  target_link_libraries(hox_alerts PRIVATE PkgConfig::CURL)
endif()
