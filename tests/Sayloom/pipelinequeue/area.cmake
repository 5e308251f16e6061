# One test closes a recording made by the real recorder on the shared sound server.
set(AREA_PROPERTIES RESOURCE_LOCK sound-server)
