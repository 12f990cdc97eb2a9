# Alerts: the rule engine with its state file, the texts of a change, and
# the channels that carry changes to the owner (MQTT, webhooks) off the
# service's thread.
hox_sources(alerts_sources)
add_library(hox_alerts STATIC ${alerts_sources})
target_link_libraries(hox_alerts PUBLIC hox_config hox_monitor hox_http hox_integrations)
