#!/usr/bin/python3
"""Times python3-extruct (JSON-LD + microdata + OpenGraph) on the same pages as bench_extraction.

Run with Debian's /usr/bin/python3, the interpreter that sees Debian's python3-extruct.
Prints one JSON object: per-page medians summarised as median and 95th percentile (ms).
"""
import argparse
import glob
import json
import os
import statistics
import time

import extruct

SYNTAXES = ["json-ld", "microdata", "opengraph"]


def percentile(values, fraction):
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(fraction * (len(ordered) - 1)))))
    return ordered[index]


def time_page(html, url, runs):
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        try:
            extruct.extract(html, base_url=url, syntaxes=SYNTAXES, uniform=False, errors="ignore")
        except Exception:  # a page extruct cannot read still costs its time
            pass
        samples.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(samples)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", required=True)
    parser.add_argument("--synthetic", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    index = {}
    index_path = os.path.join(args.pages, "INDEX.tsv")
    if os.path.exists(index_path):
        with open(index_path, encoding="utf-8") as handle:
            next(handle)
            for line in handle:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 3:
                    index[fields[0]] = fields[2]

    per_page = []
    for path in sorted(glob.glob(os.path.join(args.pages, "*.html"))):
        name = os.path.basename(path)[:-5]
        with open(path, "rb") as handle:
            html = handle.read().decode("utf-8", errors="replace")
        per_page.append(time_page(html, index.get(name) or "https://example.com/", args.runs))

    with open(args.synthetic, "rb") as handle:
        synthetic = handle.read().decode("utf-8", errors="replace")
    synthetic_samples = [time_page(synthetic, "https://shop.example/p/1", 1) for _ in range(max(5, args.runs))]

    print(json.dumps({
        "pages": len(per_page),
        "corpus_median_ms": statistics.median(per_page),
        "corpus_p95_ms": percentile(per_page, 0.95),
        "synthetic_median_ms": statistics.median(synthetic_samples),
        "synthetic_p95_ms": percentile(synthetic_samples, 0.95),
    }))


if __name__ == "__main__":
    main()
