#!/usr/bin/python3
# Converts the published Nemotron 3 Diarization checkpoint (its Transformers release: config.json,
# preprocessor_config.json and model.safetensors, read with numpy) into our model folder for the
# preset c128-split-w8a8: ggml-model.bin (encoder matrices in Q8_0 unless --f32),
# pre_encode_proj_t.bin, learnable_sil_emb.bin and the stamp file. A checkpoint of another shape
# is refused with a message naming what differs.
#
#   convert_nemotron_diarization.py CHECKPOINT_DIR OUT_DIR [--f32] [--zip ARCHIVE] [--chunk-length N]
#
# --chunk-length sets the streaming chunk in encoder frames (128, the preset's "c128", by default).
#
# --zip packs OUT_DIR as the archive the program installs ("nemotron-3-diarization-c128-split-w8a8.zip",
# one top folder of that name).
import argparse
import json
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nemotron_network as nn_  # noqa: E402


def load_checkpoint(folder, chunk_length=nn_.PRESET_CHUNK_LENGTH):
    with open(os.path.join(folder, "config.json")) as f:
        config = json.load(f)
    preprocessor = nn_.default_preprocessor()
    path = os.path.join(folder, "preprocessor_config.json")
    if os.path.exists(path):
        with open(path) as f:
            preprocessor.update(json.load(f))
    tensors = {}
    names = sorted(n for n in os.listdir(folder) if n.endswith(".safetensors"))
    if not names:
        raise ValueError("the checkpoint folder holds no .safetensors file")
    for name in names:
        tensors.update(nn_.read_safetensors(os.path.join(folder, name)))
    sizes = nn_.Sizes(config, preprocessor, chunk_length)
    nn_.check_checkpoint(tensors, sizes)
    return tensors, sizes


def pack(folder, archive):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(os.listdir(folder)):
            z.write(os.path.join(folder, name), nn_.FOLDER_NAME + "/" + name)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("checkpoint")
    parser.add_argument("out")
    parser.add_argument("--f32", action="store_true", help="keep every matrix in single precision")
    parser.add_argument("--zip", help="also pack the folder into this archive")
    parser.add_argument("--chunk-length", type=int, default=nn_.PRESET_CHUNK_LENGTH)
    args = parser.parse_args()
    try:
        tensors, sizes = load_checkpoint(args.checkpoint, args.chunk_length)
    except (ValueError, KeyError, OSError) as error:
        print(f"convert_nemotron_diarization: {error}", file=sys.stderr)
        return 1
    nn_.write_folder(tensors, sizes, args.out, quantise=not args.f32)
    if args.zip:
        pack(args.out, args.zip)
    return 0


if __name__ == "__main__":
    sys.exit(main())
