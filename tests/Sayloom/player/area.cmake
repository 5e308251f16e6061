# Playback on the shared sound server: these tests run alone, like the capture tests.
set(AREA_PROPERTIES RESOURCE_LOCK sound-server RUN_SERIAL TRUE)
