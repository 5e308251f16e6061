set(AREA_LIBS Qt6Keychain::Qt6Keychain PkgConfig::PULSE)
