# Writes the service worker with its cache named after the content of the site's files, so that a browser
# that kept an older build takes the new one at its next visit with a network, whichever file changed.
#   cmake -DSITE=folder -DSOURCE=service-worker.js -DFILES=a,b,... -P stamp_service_worker.cmake
string(REPLACE "," ";" files "${FILES}")
set(content "")
foreach(file IN LISTS files)
    file(SHA256 ${SITE}/${file} hash)
    string(APPEND content ${hash})
endforeach()
string(SHA256 hash "${content}")
string(SUBSTRING ${hash} 0 16 ORVANE_WEB_BUILD)
configure_file(${SOURCE} ${SITE}/service-worker.js @ONLY)
