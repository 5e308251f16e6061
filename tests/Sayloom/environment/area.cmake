set(AREA_LIBS Qt6Keychain::Qt6Keychain PkgConfig::PULSE)
set(AREA_PROPERTIES RESOURCE_LOCK sound-server)
