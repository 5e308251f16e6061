# The tests run the application's own executable as the MCP bridge.
set(AREA_DEPENDS sayloom)
