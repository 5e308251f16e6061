# The meeting-sized echo tests decode and compare twelve minutes of two tracks: tens of seconds of
# CPU on an idle machine, many times that beside a full load, so their hang guard is wider.
set(AREA_PROPERTIES TIMEOUT 900)
