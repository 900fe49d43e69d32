#!/usr/bin/python3
"""Plots channels of a recording (.npy or .csv) against time.

    plot_recording.py RECORDING OUT.png [CHANNEL ...]

Channels 0 to 3 when none are named. Uses numpy and matplotlib
(python3-numpy, python3-matplotlib).
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np


def load(path):
    if path.endswith(".npy"):
        return np.load(path)
    # Empty fields (NaN, channels a short block did not cover) read as NaN.
    return np.genfromtxt(path, delimiter=",", skip_header=1)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    path, out = sys.argv[1], sys.argv[2]
    channels = [int(c) for c in sys.argv[3:]] or [0, 1, 2, 3]
    data = load(path)
    with open(path + ".json") as f:
        meta = json.load(f)
    t = data[:, 1]
    # One panel per channel: their offsets differ by hundreds, their
    # signals by a few units.
    fig, axes = plt.subplots(len(channels), 1, sharex=True, squeeze=False,
                             figsize=(8, 1.6 + 1.4 * len(channels)), dpi=100)
    for ax, c in zip(axes[:, 0], channels):
        ax.plot(t, data[:, 2 + c], ".-", markersize=3, linewidth=0.8)
        ax.set_ylabel(f"ch{c}")
        ax.grid(True, alpha=0.3)
    axes[-1, 0].set_xlabel("t_s: seconds since the recording began")
    axes[0, 0].set_title(f"{meta['blocks_written']} blocks, {meta['blocks_dropped']} dropped, "
                         f"started {meta['started_utc']}", fontsize=10)
    fig.tight_layout()
    fig.savefig(out)


if __name__ == "__main__":
    main()
