#!/usr/bin/python3
"""The far-echo scan benchmark's peer: the same meetings of the scan's export analysed with the
vectorised numpy/scipy far-end detector of numpy_peer.py (decoding with the ffmpeg program), one
meeting per worker of a process pool of the scan's size. Usage: far_scan_peer.py EXPORT.json
RECORDINGS JOBS

Prints one JSON line: the wall time of the whole pool and the lag found per meeting id."""

import json
import multiprocessing
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy_peer  # noqa: E402


def analyse(job):
    meeting_id, folder, spans = job
    mic = numpy_peer.track(numpy_peer.envelope(*numpy_peer.decode(os.path.join(folder, "mic.m4a"))))
    system = numpy_peer.track(numpy_peer.envelope(*numpy_peer.decode(os.path.join(folder, "system.m4a"))))
    far = numpy_peer.far_detect(mic, system, spans)
    return meeting_id, (far["lag"] if far else None)


def main():
    export_path, recordings, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(export_path, encoding="utf-8") as f:
        meetings = json.load(f)
    work = [(m["id"], os.path.join(recordings, m["folder"]), [(s["start"], s["end"]) for s in m["system"]])
            for m in meetings]
    began = time.perf_counter()
    with multiprocessing.Pool(max(jobs, 1)) as pool:
        lags = dict(pool.map(analyse, work, chunksize=1))
    seconds = time.perf_counter() - began
    print(json.dumps({"seconds": seconds, "lags": lags}))


if __name__ == "__main__":
    main()
