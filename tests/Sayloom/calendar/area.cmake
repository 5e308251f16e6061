# The calendar views under the offscreen platform; Qt's own test functions deliver key presses
# through the shortcut map as a keyboard does.
find_package(Qt6 REQUIRED COMPONENTS Test)
set(AREA_LIBS Qt6::Test)
