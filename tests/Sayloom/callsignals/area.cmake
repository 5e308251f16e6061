# The tests run the real browser host program.
set(AREA_DEPENDS SayloomBrowserBridge)
