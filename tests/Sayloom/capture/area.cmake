# Real-time recording on the shared sound server: these tests run alone, so that neither another
# test's audio nor its CPU load (the model tests keep every core busy) reaches the tracks.
set(AREA_PROPERTIES RESOURCE_LOCK sound-server RUN_SERIAL TRUE)
