#!/usr/bin/env python3
"""A stand-in call application: one process that records from the virtual microphone and plays
the far side's speech (a WAV file, over and over) into the speakers, as a call does. It prints
CALL once both streams run. Its name on the sound server comes from PULSE_PROP_OVERRIDE."""

import ctypes
import sys
import threading
import wave

PA_STREAM_PLAYBACK = 1
PA_STREAM_RECORD = 2
PA_SAMPLE_S16LE = 3


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


simple = ctypes.CDLL("libpulse-simple.so.0")
simple.pa_simple_new.restype = ctypes.c_void_p
simple.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p,
                                 ctypes.POINTER(SampleSpec), ctypes.c_void_p, ctypes.c_void_p,
                                 ctypes.POINTER(ctypes.c_int)]
simple.pa_simple_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
simple.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]


def open_stream(direction, device, rate, channels, name):
    spec = SampleSpec(PA_SAMPLE_S16LE, rate, channels)
    error = ctypes.c_int(0)
    stream = simple.pa_simple_new(None, b"call", direction, device, name, ctypes.byref(spec), None, None,
                                  ctypes.byref(error))
    if not stream:
        sys.exit("pa_simple_new failed: %d" % error.value)
    return stream


def main():
    with wave.open(sys.argv[1], "rb") as speech:
        rate, channels = speech.getframerate(), speech.getnchannels()
        frames = speech.readframes(speech.getnframes())
    microphone = open_stream(PA_STREAM_RECORD, b"sayloom-microphone", 16000, 1, b"call microphone")
    speakers = open_stream(PA_STREAM_PLAYBACK, b"sayloom-speakers", rate, channels, b"far side")

    def listen():
        buffer = ctypes.create_string_buffer(3200)
        while simple.pa_simple_read(microphone, buffer, 3200, None) == 0:
            pass

    threading.Thread(target=listen, daemon=True).start()
    print("CALL", flush=True)
    while simple.pa_simple_write(speakers, frames, len(frames), None) == 0:
        pass


main()
