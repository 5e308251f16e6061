# The page runs in the real web engine on the test environment's X server; the label keeps these
# tests apart from the analysis tests of the core library.
set(AREA_ENVIRONMENT QT_QPA_PLATFORM=xcb)
set(AREA_PROPERTIES LABELS contactgraphwindow)
