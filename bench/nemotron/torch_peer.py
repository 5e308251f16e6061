#!/usr/bin/python3
# The PyTorch peer of bench_nemotron: the Nemotron 3 Diarization network and its streaming loop
# (scripts/models/nemotron_network.py) in single precision on the same checkpoint, audio and
# thread count. Prints {"seconds": ..., "frames": ..., "speech": ...} (seconds of the whole pass:
# log-mel, projection, every chunk and every cache update).
#
#   torch_peer.py CHECKPOINT_DIR AUDIO.f32 THREADS
import json
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "models"))
import convert_nemotron_diarization as convert  # noqa: E402
import nemotron_network as nn_  # noqa: E402


def main():
    checkpoint, audio, threads = sys.argv[1], sys.argv[2], int(sys.argv[3])
    tensors, sizes = convert.load_checkpoint(checkpoint)
    network = nn_.Network(tensors, sizes, dtype="float32", threads=threads)
    samples = np.fromfile(audio, dtype="<f4")
    start = time.perf_counter()
    features = nn_.log_mel(samples, sizes, nn_.mel_filters(sizes), nn_.analysis_window(sizes))
    with network.torch.no_grad():
        probabilities, _ = nn_.stream(network, tensors["silence_embeds"], features)
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "frames": int(probabilities.shape[0]),
                      "speech": float((probabilities > 0.5).mean())}))


if __name__ == "__main__":
    main()
