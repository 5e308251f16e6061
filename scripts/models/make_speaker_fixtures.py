#!/usr/bin/python3
# Builds random-weight speaker networks with the architectures of pyannote's segmentation-3.0
# (SincNet, 4 BiLSTM layers, 2 linear layers, 7-class powerset) and WeSpeaker's ResNet34 (with
# pyannote's weighted statistics pooling) in PyTorch, writes them in our model format, and writes
# the outputs PyTorch computes on fixed inputs as references for the C++ tests.
#
#   make_speaker_fixtures.py OUT_DIR            small widths, for the committed test fixtures
#   make_speaker_fixtures.py OUT_DIR --full     the published widths, for the benchmark
#   make_speaker_fixtures.py OUT_DIR --one-speaker   only "segmentation-one-speaker.gguf": the small
#                                               segmentation whose classifier always answers one
#                                               speaker alone, for the tests of the speaker database
#
# Needs Debian's python3-torch and python3-torchaudio (not part of the normal set-up).
import argparse
import math
import os
import subprocess
import sys
import wave

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F
import torchaudio.compliance.kaldi as kaldi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speaker_gguf  # noqa: E402

# --- the two networks, written from the published architectures -----------------------------------


class SincNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.wav_norm1d = nn.InstanceNorm1d(1, affine=True)
        self.low_hz_ = nn.Parameter(torch.linspace(30, 7000, 40).view(-1, 1) + torch.randn(40, 1) * 20)
        self.band_hz_ = nn.Parameter(torch.rand(40, 1) * 400 + 50)
        self.conv1 = nn.Conv1d(80, 60, 5)
        self.conv2 = nn.Conv1d(60, 60, 5)
        self.norm1d = nn.ModuleList([nn.InstanceNorm1d(c, affine=True) for c in (80, 60, 60)])
        self.pool = nn.MaxPool1d(3, stride=3)

    def kernel0(self):
        filters = speaker_gguf.sinc_filters(self.low_hz_, self.band_hz_)
        return torch.from_numpy(filters).to(self.low_hz_.dtype).unsqueeze(1)

    def forward(self, x):
        x = self.wav_norm1d(x)
        x = torch.abs(F.conv1d(x, self.kernel0(), stride=10))
        x = F.leaky_relu(self.norm1d[0](self.pool(x)))
        x = F.leaky_relu(self.norm1d[1](self.pool(self.conv1(x))))
        x = F.leaky_relu(self.norm1d[2](self.pool(self.conv2(x))))
        return x

    def state(self, prefix):
        return {
            prefix + "wav_norm1d.weight": self.wav_norm1d.weight, prefix + "wav_norm1d.bias": self.wav_norm1d.bias,
            prefix + "conv1d.0.filterbank.low_hz_": self.low_hz_, prefix + "conv1d.0.filterbank.band_hz_": self.band_hz_,
            prefix + "conv1d.1.weight": self.conv1.weight, prefix + "conv1d.1.bias": self.conv1.bias,
            prefix + "conv1d.2.weight": self.conv2.weight, prefix + "conv1d.2.bias": self.conv2.bias,
            **{f"{prefix}norm1d.{i}.{p}": getattr(n, p) for i, n in enumerate(self.norm1d) for p in ("weight", "bias")},
        }


class PyanNet(nn.Module):
    def __init__(self, hidden):
        super().__init__()
        self.sincnet = SincNet()
        self.lstm = nn.LSTM(60, hidden, num_layers=4, bidirectional=True, batch_first=True)
        self.linear = nn.ModuleList([nn.Linear(2 * hidden, 128), nn.Linear(128, 128)])
        self.classifier = nn.Linear(128, 7)

    def forward(self, waveforms):
        x = self.sincnet(waveforms).transpose(1, 2)
        x, _ = self.lstm(x)
        for linear in self.linear:
            x = F.leaky_relu(linear(x))
        return F.log_softmax(self.classifier(x), dim=-1)

    def checkpoint(self):
        state = self.sincnet.state("sincnet.")
        for k, v in self.state_dict().items():
            if not k.startswith("sincnet."):
                state[k] = v
        return state


class BasicBlock(nn.Module):
    def __init__(self, inp, out, stride):
        super().__init__()
        self.conv1 = nn.Conv2d(inp, out, 3, stride=stride, padding=1, bias=False)
        self.bn1 = nn.BatchNorm2d(out)
        self.conv2 = nn.Conv2d(out, out, 3, stride=1, padding=1, bias=False)
        self.bn2 = nn.BatchNorm2d(out)
        self.shortcut = nn.Sequential()
        if stride != 1 or inp != out:
            self.shortcut = nn.Sequential(nn.Conv2d(inp, out, 1, stride=stride, bias=False), nn.BatchNorm2d(out))

    def forward(self, x):
        y = F.relu(self.bn1(self.conv1(x)))
        y = self.bn2(self.conv2(y))
        return F.relu(y + self.shortcut(x))


def stats_pool(x, weights=None):
    """pyannote's StatsPool over the last axis of (batch, features, frames)."""
    if weights is None:
        return torch.cat([x.mean(dim=-1), x.std(dim=-1, unbiased=True)], dim=-1)
    if weights.shape[-1] != x.shape[-1]:
        weights = F.interpolate(weights.unsqueeze(1).float(), size=x.shape[-1], mode="nearest").squeeze(1).to(x.dtype)
    w = weights.unsqueeze(1)
    v1 = w.sum(dim=2) + 1e-8
    mean = torch.sum(x * w, dim=2) / v1
    dx2 = torch.square(x - mean.unsqueeze(2))
    v2 = torch.square(w).sum(dim=2)
    var = torch.sum(dx2 * w, dim=2) / (v1 - v2 / v1 + 1e-8)
    return torch.cat([mean, torch.sqrt(var)], dim=1)


class ResNet34(nn.Module):
    def __init__(self, base, embed_dim=256, feat_dim=80):
        super().__init__()
        self.conv1 = nn.Conv2d(1, base, 3, stride=1, padding=1, bias=False)
        self.bn1 = nn.BatchNorm2d(base)
        inp = base
        for stage, (count, stride) in enumerate(zip((3, 4, 6, 3), (1, 2, 2, 2)), start=1):
            out = base * 2 ** (stage - 1)
            blocks = []
            for b in range(count):
                blocks.append(BasicBlock(inp, out, stride if b == 0 else 1))
                inp = out
            setattr(self, f"layer{stage}", nn.Sequential(*blocks))
        self.seg_1 = nn.Linear(2 * (feat_dim // 8) * base * 8, embed_dim)

    def trunk(self, fbank):  # (B, T, F) -> (B, C*F', T')
        x = F.relu(self.bn1(self.conv1(fbank.permute(0, 2, 1).unsqueeze(1))))
        x = self.layer4(self.layer3(self.layer2(self.layer1(x))))
        return x.reshape(x.shape[0], -1, x.shape[-1])

    def forward(self, fbank, weights=None):
        return self.seg_1(stats_pool(self.trunk(fbank), weights))


def randomise(model, seed):
    g = torch.Generator().manual_seed(seed)
    with torch.no_grad():
        for m in model.modules():
            if isinstance(m, nn.BatchNorm2d):
                m.weight.copy_(1 + 0.2 * torch.randn(m.weight.shape, generator=g))
                m.bias.copy_(0.1 * torch.randn(m.bias.shape, generator=g))
                m.running_mean.copy_(0.1 * torch.randn(m.running_mean.shape, generator=g))
                m.running_var.copy_(0.5 + torch.rand(m.running_var.shape, generator=g))
            elif isinstance(m, nn.InstanceNorm1d):
                m.weight.copy_(1 + 0.2 * torch.randn(m.weight.shape, generator=g))
                m.bias.copy_(0.1 * torch.randn(m.bias.shape, generator=g))


def load_networks(folder):
    """The two networks that `--full` saved into `folder` ("models.pt"), ready for inference."""
    saved = torch.load(os.path.join(folder, "models.pt"))
    seg = PyanNet(saved["hidden"])
    seg.load_state_dict(saved["segmentation"])
    seg.eval()
    emb = ResNet34(saved["base"])
    emb.load_state_dict(saved["embedding"])
    emb.eval()
    return seg, emb


def fbank(samples, window):
    """What pyannote feeds the embedding network: Kaldi filterbank of the samples scaled to 16-bit
    range, mean-normalised over time."""
    wave_ = torch.as_tensor(samples, dtype=torch.float32).unsqueeze(0) * 32768.0
    feats = kaldi.fbank(wave_, num_mel_bins=80, frame_length=25, frame_shift=10, dither=0.0,
                        sample_frequency=16000, window_type=window, use_energy=False)
    return feats


# --- fixed inputs ------------------------------------------------------------------------------------

def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getframerate() == 16000 and w.getsampwidth() == 2
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels())
    return data.astype(np.float32).mean(axis=1) / 32768.0


def write_wav(path, samples):
    data = np.clip(np.round(samples * 32768.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(data.tobytes())


def espeak(text, voice):
    raw = subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "--stdout", text], check=True, capture_output=True).stdout
    path = "/tmp/speaker-fixture-espeak.wav"
    with open(path, "wb") as f:
        f.write(raw)
    with wave.open(path, "rb") as w:
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32) / 32768.0
    # espeak-ng speaks at 22050 Hz: resample to 16 kHz by linear interpolation (the exact method
    # does not matter, the WAV written from it is the fixture).
    t = np.arange(0, len(data) / rate, 1 / 16000)
    return np.interp(t, np.arange(len(data)) / rate, data).astype(np.float32)


def window_input():
    """10 s of espeak-ng speech of two voices, with a little noise so no frame is digital silence."""
    a = espeak("Good morning everyone, let us start the weekly meeting about the budget.", "en-us")
    b = espeak("Thank you. I have prepared three slides about the numbers for this quarter.", "en+f3")
    rng = np.random.default_rng(7)
    window = np.zeros(160000, dtype=np.float32)
    window[: min(len(a), 70000)] = a[:70000]
    start = 80000
    window[start: start + min(len(b), 80000)] = b[:80000]
    window += rng.normal(0, 1e-3, size=window.shape).astype(np.float32)
    return np.round(window * 32768.0) / 32768.0


def masks_for(frames):
    masks = np.zeros((4, frames), dtype=np.float32)
    masks[0, :300] = 1
    masks[1, 250:] = 1
    masks[2, ::3] = 1
    masks[3, 100:105] = 1  # 5 active frames: below a minimum activity of 10
    return masks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--full", action="store_true", help="the published widths (benchmark)")
    parser.add_argument("--jfk", help="jfk.wav for the filterbank reference")
    parser.add_argument("--one-speaker", action="store_true", help="the segmentation that hears one speaker everywhere")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    torch.manual_seed(1234)
    hidden, base = (128, 32) if args.full else (32, 8)

    if args.one_speaker:
        seg = PyanNet(hidden)
        randomise(seg, 1)
        with torch.no_grad():
            seg.classifier.weight.zero_()
            seg.classifier.bias.copy_(torch.tensor([0.0, 10.0, 0.0, 0.0, 0.0, 0.0, 0.0]))  # powerset class 1: speaker 1 alone
        speaker_gguf.write_segmentation(seg.checkpoint(), os.path.join(args.out, "segmentation-one-speaker.gguf"),
                                        "segmentation hearing one speaker")
        return

    seg = PyanNet(hidden)
    randomise(seg, 1)
    seg.eval()
    emb = ResNet34(base)
    randomise(emb, 2)
    emb.eval()
    speaker_gguf.write_segmentation(seg.checkpoint(), os.path.join(args.out, "segmentation.gguf"), "random segmentation")
    speaker_gguf.write_embedding({"resnet." + k: v for k, v in emb.state_dict().items()},
                                 os.path.join(args.out, "embedding.gguf"), "random embedding")
    if args.full:
        torch.save({"segmentation": seg.state_dict(), "embedding": emb.state_dict(), "hidden": hidden, "base": base},
                   os.path.join(args.out, "models.pt"))
        return

    refs = speaker_gguf.GgufWriter()
    report = {}
    window = window_input()
    write_wav(os.path.join(args.out, "window.wav"), window)
    window = read_wav(os.path.join(args.out, "window.wav"))
    x = torch.from_numpy(window).view(1, 1, -1)
    with torch.no_grad():
        seg64 = seg.double()(x.double())[0].numpy()
        seg32 = seg.float()(x)[0].numpy()
    refs.add_tensor("segmentation.log_probabilities", seg64)  # [589, 7]
    report["segmentation float32 error"] = np.abs(seg32 - seg64).max()

    masks = masks_for(seg64.shape[0])
    refs.add_tensor("embedding.masks", masks)
    feats = fbank(window, "hamming")
    feats = feats - feats.mean(dim=0, keepdim=True)
    short = window[: 3 * 16000 + 7000]
    feats_short = fbank(short, "hamming")
    feats_short = feats_short - feats_short.mean(dim=0, keepdim=True)
    with torch.no_grad():
        e64 = emb.double()
        plain = e64(feats.double().unsqueeze(0))[0].numpy()
        plain_short = e64(feats_short.double().unsqueeze(0))[0].numpy()
        masked = e64(feats.double().unsqueeze(0).expand(3, -1, -1), torch.from_numpy(masks[:3]).double()).numpy()
        plain32 = emb.float()(feats.unsqueeze(0))[0].numpy()
    refs.add_tensor("embedding.window", plain)
    refs.add_tensor("embedding.short", plain_short)
    refs.add_tensor("embedding.masked", masked)
    report["embedding float32 error (relative)"] = np.abs(plain32 - plain).max() / np.abs(plain).max()
    report["embedding magnitude"] = np.abs(plain).max()

    speech = espeak("Filter bank features of a short sentence.", "en-us")[: 2 * 16000]
    write_wav(os.path.join(args.out, "espeak.wav"), speech)
    speech = read_wav(os.path.join(args.out, "espeak.wav"))
    refs.add_tensor("fbank.espeak.hamming", fbank(speech, "hamming").numpy())
    refs.add_tensor("fbank.espeak.povey", fbank(speech, "povey").numpy())
    if args.jfk:
        refs.add_tensor("fbank.jfk.hamming", fbank(read_wav(args.jfk), "hamming").numpy())
    refs.write(os.path.join(args.out, "references.gguf"))
    for k, v in report.items():
        print(f"{k}: {v:.3g}")


if __name__ == "__main__":
    main()
