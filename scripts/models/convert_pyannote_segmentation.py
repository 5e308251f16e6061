#!/usr/bin/python3
# Converts a published pyannote segmentation-3.0 checkpoint (its pytorch_model.bin) into our
# speaker-segmentation model file. Needs Debian's python3-torch and python3-numpy.
#
#   convert_pyannote_segmentation.py pytorch_model.bin segmentation.gguf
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
    parser.add_argument("--name", default="pyannote-segmentation-3.0")
    args = parser.parse_args()
    state = checkpoint_loading.load_state_dict(args.checkpoint)
    missing = [k for k in ("sincnet.wav_norm1d.weight", "lstm.weight_ih_l0", "classifier.weight") if k not in state]
    if missing:
        raise SystemExit(f"{args.checkpoint}: not a segmentation checkpoint (missing {', '.join(missing)})")
    speaker_gguf.write_segmentation(state, args.output, args.name)
    print("wrote", args.output)


if __name__ == "__main__":
    main()
