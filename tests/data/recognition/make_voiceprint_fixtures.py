#!/usr/bin/env python3
# Writes the golden voiceprint-list files, byte by byte from the format description.
import struct
import uuid

meeting = uuid.UUID("6BA7B810-9DAD-11D1-80B4-00C04FD430C8")

with open("voiceprints-marked.bin", "wb") as f:
    f.write(struct.pack("<iiii", -1, 2, 2, 3))
    f.write(meeting.bytes)
    f.write(struct.pack("<fff", 1.0, -2.5, 0.125))
    f.write(bytes(16))
    f.write(struct.pack("<fff", 0.5, 0.25, -1.0))

with open("voiceprints-legacy.bin", "wb") as f:
    f.write(struct.pack("<ii", 2, 2))
    f.write(struct.pack("<ffff", 1.0, 2.0, 3.0, 4.0))
