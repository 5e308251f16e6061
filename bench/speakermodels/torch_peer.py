#!/usr/bin/python3
# The PyTorch peer of the speaker-model benchmark: the same random-weight networks on the same
# audio, run as pyannote runs them (segmentation in batches of 32 windows; one embedding per
# (window, mask) pair, 32 pairs a batch, each pair through the whole network), and once more with
# the trunk run once per window and the masks weighting only the pooling (what our code does).
#
#   torch_peer.py MODELS_DIR AUDIO_F32 THREADS per_pair|shared_trunk  -> one JSON line of seconds
import json
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "models"))
import make_speaker_fixtures as nets  # noqa: E402

models_dir, audio_path, threads, mode = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
torch.set_num_threads(threads)
seg, emb = nets.load_networks(models_dir)

audio = np.fromfile(audio_path, dtype=np.float32)
count = len(audio) // 160000
windows = torch.from_numpy(audio[: count * 160000].reshape(count, 1, 160000).copy())
masks = torch.from_numpy(nets.masks_for(589)[:3].copy())
batch = 32


def features(waveform):
    f = nets.fbank(waveform.numpy(), "hamming")
    return f - f.mean(dim=0, keepdim=True)


result = {"windows": count}
with torch.inference_mode():
    start = time.perf_counter()
    for b in range(0, count, batch):
        seg(windows[b: b + batch])
    result["segmentation"] = time.perf_counter() - start

    start = time.perf_counter()
    if mode == "per_pair":
        pairs = [(w, m) for w in range(count) for m in range(3)]
        for b in range(0, len(pairs), batch):
            chunk = pairs[b: b + batch]
            feats = torch.stack([features(windows[w, 0]) for w, _ in chunk])
            weights = torch.stack([masks[m] for _, m in chunk])
            emb(feats, weights)
    else:
        for b in range(0, count, batch):
            feats = torch.stack([features(windows[w, 0]) for w in range(b, min(count, b + batch))])
            trunk = emb.trunk(feats)
            for m in range(3):
                emb.seg_1(nets.stats_pool(trunk, masks[m].expand(trunk.shape[0], -1)))
    result["embedding"] = time.perf_counter() - start
print(json.dumps(result))
