#!/usr/bin/env python3
"""Plots blocks delivered against blocks asked per second, before and after.

    plot_rates.py OUT.png LABEL=RATES.tsv [LABEL=RATES.tsv ...]

Each RATES.tsv holds lines "rate<TAB>delivered" as e2e_bench --data writes
them; a rate is a number of blocks a second, or "max" / "ready-made" for the
flat-out runs, which are drawn as level lines at the rate they reached.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

FLAT_OUT = {"max": "flat out, simulated library", "ready-made": "flat out, ready-made blocks"}


def read(path):
    asked, delivered, flat = [], [], {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            parts = line.split()
            if len(parts) != 2:
                continue
            rate, got = parts[0], float(parts[1])
            if rate in FLAT_OUT:
                flat[rate] = got
            else:
                asked.append(float(rate))
                delivered.append(got)
    return asked, delivered, flat


def main(argv):
    if len(argv) < 3 or any("=" not in a for a in argv[2:]):
        sys.exit(__doc__)
    out = argv[1]
    fig, ax = plt.subplots(figsize=(7, 4.5), dpi=100)
    everything = []
    styles = [("tab:red", "o", "--"), ("tab:blue", "s", ":"), ("tab:green", "^", "-.")]
    for k, arg in enumerate(argv[2:]):
        label, path = arg.split("=", 1)
        colour, marker, dash = styles[k % len(styles)]
        asked, delivered, flat = read(path)
        everything += asked + delivered + list(flat.values())
        ax.plot(asked, delivered, marker=marker, color=colour, label=label)
        for rate, got in flat.items():
            ax.axhline(got, color=colour, linestyle=dash, linewidth=1)
            ax.annotate(f"{label}: {FLAT_OUT[rate]}", (1, got), xycoords=("axes fraction", "data"),
                        ha="right", va="bottom", fontsize=7, color=colour)
    if everything:
        low, high = min(v for v in everything if v > 0), max(everything)
        ax.plot([low, high], [low, high], color="grey", linewidth=0.8, label="delivered = asked")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("blocks asked per second")
    ax.set_ylabel("blocks delivered per second")
    ax.set_title("Blocks delivered with the window open")
    ax.grid(True, which="both", linewidth=0.3)
    ax.legend(loc="upper left", fontsize=8)
    fig.tight_layout()
    fig.savefig(out)


if __name__ == "__main__":
    main(sys.argv)
