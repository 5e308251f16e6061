#!/usr/bin/python3
# Converts a published WeSpeaker ResNet34 checkpoint into our speaker-embedding model file:
# pyannote's wespeaker-voxceleb-resnet34-LM pytorch_model.bin (keys under "resnet.", filterbank with
# a Hamming window, as pyannote computes it) or WeSpeaker's own avg_model.pt (use --window povey,
# WeSpeaker's own filterbank window). Needs Debian's python3-torch and python3-numpy.
#
#   convert_wespeaker_resnet34.py pytorch_model.bin embedding.gguf
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checkpoint_loading  # noqa: E402
import speaker_gguf  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("checkpoint")
    parser.add_argument("output")
    parser.add_argument("--window", choices=("hamming", "povey"), default="hamming")
    parser.add_argument("--name", default="wespeaker-voxceleb-resnet34")
    args = parser.parse_args()
    state = checkpoint_loading.load_state_dict(args.checkpoint)
    # Training heads (the margin loss's "projection.*") are not part of the network.
    state = {k: v for k, v in state.items() if not k.startswith(("projection.", "loss."))}
    if not any(k.endswith("layer4.0.conv1.weight") for k in state):
        raise SystemExit(f"{args.checkpoint}: not a ResNet34 checkpoint")
    speaker_gguf.write_embedding(state, args.output, args.name, window=args.window)
    print("wrote", args.output)


if __name__ == "__main__":
    main()
