# These tests need the real X server of the test environment, not the offscreen platform.
set(AREA_ENVIRONMENT QT_QPA_PLATFORM=xcb)
