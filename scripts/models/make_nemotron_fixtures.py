#!/usr/bin/python3
# Builds the Nemotron diarizer's test fixtures: a fake published checkpoint with tiny sizes and
# random (seeded) weights, our model folders converted from it (F32 and Q8_0), a minute of a
# two-voice espeak-ng dialog, and references computed by the PyTorch network in double precision:
# log-mel, projection, one encoder layer, and the streaming pass chunk by chunk (each chunk's
# encoder input and probabilities, each cache compression's scores and selection).
#
#   make_nemotron_fixtures.py OUT_DIR
#   make_nemotron_fixtures.py OUT_DIR --full [--speaking-slot N]   published sizes, model folders only
#                                                                  (for the benchmark)
#
# Needs Debian's python3-torch and python3-numpy.
import argparse
import json
import os
import subprocess
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import convert_nemotron_diarization as convert  # noqa: E402
import nemotron_network as nn_  # noqa: E402
import speaker_gguf  # noqa: E402


def tiny_config():
    config = nn_.default_config()
    config["audio_config"].update(hidden_size=32, intermediate_size=64, num_hidden_layers=2, num_attention_heads=4,
                                  num_key_value_heads=4)
    config["head_config"].update(hidden_size=16, num_speakers=4, audio_hidden_size=32)
    config["streaming_config"].update(fifo_length=24, speaker_cache_update_period=20, speaker_cache_length=32,
                                      num_speakers=4)
    config["chunk_right_context"] = 4
    return config


TINY_CHUNK = 16


def write_checkpoint(folder, config, tensors):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=1)
    with open(os.path.join(folder, "preprocessor_config.json"), "w") as f:
        json.dump(nn_.default_preprocessor(), f, indent=1)
    nn_.write_safetensors(os.path.join(folder, "model.safetensors"), tensors)


def espeak(text, voice, pitch):
    raw = subprocess.run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", "150", "--stdout", text],
                         check=True, capture_output=True).stdout
    import io
    with wave.open(io.BytesIO(raw)) as w:
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
    t = np.arange(int(len(data) * 16000 / rate)) * rate / 16000
    return np.interp(t, np.arange(len(data)), data)


def dialog(seconds=60.0):
    lines = [("en-us", 30, "Good morning, shall we go through the budget for the next quarter now?"),
             ("en-gb", 80, "Yes, the numbers arrived last night and they look better than expected."),
             ("en-us", 30, "Then let us start with travel costs and the new office in the north."),
             ("en-gb", 80, "Travel went down by a tenth, the office is still waiting for a contract.")]
    out, i = [], 0
    while sum(len(x) for x in out) < seconds * 16000:
        voice, pitch, text = lines[i % len(lines)]
        out.append(espeak(text, voice, pitch))
        out.append(np.zeros(int(0.3 * 16000)))
        i += 1
    audio = np.concatenate(out)[:int(seconds * 16000)]
    return np.round(np.clip(audio, -1, 32767 / 32768) * 32768).astype("<i2")


def write_wav(path, pcm):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(pcm.tobytes())


def references(folder, tensors, sizes, pcm):
    network = nn_.Network(tensors, sizes)
    samples = pcm.astype(np.float64) / 32768.0
    filters, window = nn_.mel_filters(sizes), nn_.analysis_window(sizes)
    features = nn_.log_mel(samples, sizes, filters, window)
    w = speaker_gguf.GgufWriter()
    w.add_string("general.architecture", "nemotron-reference")
    w.add_tensor("logmel", features[:300])
    w.add_u32("frames", features.shape[0])
    embeds = network.project(features)
    w.add_tensor("projection", embeds[:40].numpy())
    chunks = []

    def record(inputs, logits, chunk_frames, cached, cache):
        chunks.append((inputs.numpy().copy(), network.torch.sigmoid(logits).numpy().copy(), chunk_frames, cached))

    probabilities, cache = nn_.stream(network, tensors["silence_embeds"], features, record)
    first = network.torch.as_tensor(chunks[0][0], dtype=network.dtype)
    w.add_tensor("encoder1.input", chunks[0][0])
    w.add_tensor("encoder1.output", network.encode(first, layers=1).numpy())
    w.add_u32("chunks", len(chunks))
    for k, (inputs, probs, chunk_frames, cached) in enumerate(chunks):
        w.add_tensor(f"chunk.{k}.inputs", inputs)
        w.add_tensor(f"chunk.{k}.probs", probs)
        w.add_u32(f"chunk.{k}.frames", chunk_frames)
        w.add_u32(f"chunk.{k}.cached", cached)
    # the compressions, replayed for their inputs
    replay = nn_.SpeakerCache(sizes, network.torch, network.dtype)
    compressions = []
    original = replay.compress

    def capture(embeds, probs, silence):
        compressions.append(probs.numpy().copy())
        return original(embeds, probs, silence)

    replay.compress = capture
    silence = network.torch.as_tensor(tensors["silence_embeds"], dtype=network.dtype)
    for inputs, probs, chunk_frames, cached in chunks:
        logits = network.torch.logit(network.torch.as_tensor(probs, dtype=network.dtype))
        replay.update(network.torch.as_tensor(inputs, dtype=network.dtype), logits, silence, chunk_frames)
    w.add_u32("compressions", len(compressions))
    for j, (probs, (frames, margin)) in enumerate(zip(compressions, replay.selections)):
        w.add_tensor(f"compress.{j}.probs", probs)
        w.add_tensor(f"compress.{j}.frames", frames.astype(np.float64))
        w.add_f32(f"compress.{j}.margin", min(margin, 1e30))
    w.add_tensor("stream.probs", probabilities)
    w.write(os.path.join(folder, "references.gguf"))
    margins = [m for _, m in replay.selections]
    print(f"frames {features.shape[0]}, chunks {len(chunks)}, compressions {len(compressions)}, "
          f"smallest margin {min(margins) if margins else None:.4g}, "
          f"speech share {(probabilities > 0.5).mean():.3f}, per slot {(probabilities > 0.5).mean(axis=0)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("out")
    parser.add_argument("--full", action="store_true")
    parser.add_argument("--speaking-slot", type=int)
    parser.add_argument("--seed", type=int, default=21)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if args.full:
        sizes = nn_.Sizes(nn_.default_config(), nn_.default_preprocessor())
        tensors = nn_.random_checkpoint(sizes, args.seed, args.speaking_slot)
        write_checkpoint(os.path.join(args.out, "checkpoint"), nn_.default_config(), tensors)
        nn_.write_folder(tensors, sizes, os.path.join(args.out, "model-q8"), quantise=True)
        nn_.write_folder(tensors, sizes, os.path.join(args.out, "model-f32"), quantise=False)
        return 0
    config = tiny_config()
    sizes = nn_.Sizes(config, nn_.default_preprocessor(), chunk_length=TINY_CHUNK)
    tensors = nn_.random_checkpoint(sizes, args.seed)
    checkpoint = os.path.join(args.out, "checkpoint")
    write_checkpoint(checkpoint, config, tensors)
    tensors, _ = convert.load_checkpoint(checkpoint, TINY_CHUNK)
    nn_.write_folder(tensors, sizes, os.path.join(args.out, "model-f32"), quantise=False)
    nn_.write_folder(tensors, sizes, os.path.join(args.out, "model-q8"), quantise=True)
    pcm = dialog()
    write_wav(os.path.join(args.out, "dialog.wav"), pcm)
    references(args.out, tensors, sizes, pcm)
    return 0


if __name__ == "__main__":
    sys.exit(main())
