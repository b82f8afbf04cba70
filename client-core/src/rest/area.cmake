# The REST layer speaks HTTP through base/http and reads server URLs with base/url.
target_link_libraries(client_core PUBLIC zun::base_http zun::base_url)
