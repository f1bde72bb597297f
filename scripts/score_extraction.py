#!/usr/bin/python3
"""Scores quiverly-extract on the shared corpus with the rule of its README.

peb- pages: price (compared as decimals) and SKU (exact text) precision, recall and F1, one
prediction per page: missing with truth present -> FN; in the truth set -> TP; else FP (+FN when
truth is present). Other pages: hit rates for name, price and image. Prints a table beside the
published extruct + price-parser baseline. Then the offer readings: the availability on every page
that states one (on peb- pages also by the benchmark's rule, a missing value counting as InStock),
and the pages where a regular price was read beside the price.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from decimal import Decimal, InvalidOperation
from urllib.parse import urljoin

BASELINE = {"price": 0.685, "sku": 0.537, "availability": 0.626}
# This extractor's own figures before the one price reader and the reading mends, for comparison.
BEFORE = {"price": (0.606, 0.597, 0.602), "sku": (None, None, 0.633), "name": (39, 44), "price_hits": (25, 43),
          "image": (19, 45)}


def decimal(text):
    try:
        return Decimal(str(text))
    except (InvalidOperation, ValueError):
        return None


def load_pages(pages_dir):
    pages = []
    with open(os.path.join(pages_dir, "INDEX.tsv"), encoding="utf-8") as handle:
        next(handle)
        for line in handle:
            fields = line.rstrip("\n").split("\t")
            name, url = fields[0], fields[2] if len(fields) > 2 else ""
            with open(os.path.join(pages_dir, name + ".expected.json"), encoding="utf-8") as f:
                expected = json.load(f)
            pages.append((name, url or expected.get("url") or "https://example.com/", expected["expected"]))
    return pages


def run_extractor(extractor, pages_dir, pages, extra=()):
    with tempfile.NamedTemporaryFile("w", suffix=".tsv", delete=False, encoding="utf-8") as listing:
        for name, url, _ in pages:
            listing.write(f"{os.path.join(pages_dir, name + '.html')}\t{url}\n")
        list_path = listing.name
    try:
        output = subprocess.run([extractor, "--batch", list_path, *extra], check=True, capture_output=True, text=True,
                                env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    finally:
        os.unlink(list_path)
    results = [json.loads(line) for line in output.splitlines() if line.strip()]
    if len(results) != len(pages):
        sys.exit(f"expected {len(pages)} results, got {len(results)}")
    return results


def f1_table(rows):
    tp = sum(r == "TP" for r in rows)
    fp = sum(r in ("FP", "FP+FN") for r in rows)
    fn = sum(r in ("FN", "FP+FN") for r in rows)
    precision = tp / (tp + fp) if tp + fp else 0.0
    recall = tp / (tp + fn) if tp + fn else 0.0
    f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    return precision, recall, f1


def judge(prediction, truth, same):
    if prediction is None:
        return "FN" if truth else "TN"
    if truth and any(same(prediction, t) for t in truth):
        return "TP"
    return "FP+FN" if truth else "FP"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--extractor", required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--extractor-arg", action="append", default=[],
                        help="an argument passed to the extractor after --batch LIST (repeatable)")
    parser.add_argument("--misses", action="store_true", help="list every page whose price, SKU, name or image is wrong")
    parser.add_argument("--offers", action="store_true", help="list the availability misses and the regular prices read")
    args = parser.parse_args()

    pages = load_pages(args.pages)
    results = run_extractor(args.extractor, args.pages, pages, args.extractor_arg)

    price_rows, sku_rows = [], []
    misses = []
    hits = {"name": [0, 0], "price": [0, 0], "image": [0, 0]}
    for (name, url, expected), product in zip(pages, results):
        product = product or {}
        price = product.get("numericPrice")
        if price is None and product.get("price") is not None:
            price = product.get("price")  # present but unreadable: a wrong prediction
        if name.startswith("peb-"):
            price_rows.append(judge(price, expected.get("price"),
                                    lambda p, t: decimal(p) is not None and decimal(p) == decimal(t)))
            sku_rows.append(judge(product.get("sku"), expected.get("sku"), lambda p, t: p == t))
            if price_rows[-1] not in ("TP", "TN"):
                misses.append((name, "price", product.get("price"), expected.get("price")))
            if sku_rows[-1] not in ("TP", "TN"):
                misses.append((name, "sku", product.get("sku"), expected.get("sku")))
            continue
        if "name" in expected and expected["name"] is not None:
            hits["name"][1] += 1
            got = " ".join((product.get("name") or "").split())
            hit = any(got == " ".join(t.split()) for t in expected["name"])
            hits["name"][0] += hit
            if not hit:
                misses.append((name, "name", product.get("name"), expected["name"]))
        if "price" in expected:
            hits["price"][1] += 1
            if expected["price"] is None:
                hit = price is None
            else:
                hit = any(decimal(price) is not None and decimal(price) == decimal(t) for t in expected["price"])
            hits["price"][0] += hit
            if not hit:
                misses.append((name, "price", product.get("price"), expected["price"]))
        if "image" in expected and expected["image"]:
            hits["image"][1] += 1
            images = product.get("imageUrls") or []
            truth = {urljoin(url, t) for t in expected["image"]}
            hit = bool(images) and urljoin(url, images[0]) in truth
            hits["image"][0] += hit
            if not hit:
                misses.append((name, "image", images[0] if images else None, sorted(truth)))

    availability_rows, availability_filled, regular_prices, availability_misses = [], [], [], []
    for (name, url, expected), product in zip(pages, results):
        product = product or {}
        truth = expected.get("availability")
        got = product.get("availability")
        if product.get("regular_price") is not None:
            regular_prices.append((name, product.get("price"), product.get("regular_price")))
        if not truth:
            continue
        truth_names = {t.replace(" ", "").lower() for t in truth}
        availability_rows.append(judge(got, truth, lambda p, t: p.lower() == t.replace(" ", "").lower()))
        if name.startswith("peb-"):
            filled = got or "InStock"
            availability_filled.append("TP" if filled.lower() in truth_names else "FP+FN")
        if availability_rows[-1] != "TP":
            availability_misses.append((name, got, truth))

    if args.offers:
        for name, got, truth in availability_misses:
            print(f"{name}\tavailability\tgot {got!r}\texpected {truth!r}")
        for name, price, regular in regular_prices:
            print(f"{name}\tregular price\t{regular!r} beside price {price!r}")
        print()

    if args.misses:
        for name, field, got, truth in misses:
            print(f"{name}\t{field}\tgot {got!r}\texpected {truth!r}")
        print()

    def figure(value):
        return "    -" if value is None else f"{value:5.3f}"

    print("Extraction quality on ../shared/corpus (rule of corpus/README.md)")
    print(f"  {'attribute':<26}{'P':>7}{'R':>7}{'F1':>7}   {'before (P / R / F1)':<24}baseline F1 (extruct + price-parser)")
    for label, rows in (("price (peb-, %d pages)" % len(price_rows), price_rows), ("sku (peb-)", sku_rows)):
        p, r, f = f1_table(rows)
        key = "price" if label.startswith("price") else "sku"
        before = " / ".join(figure(v) for v in BEFORE[key])
        print(f"  {label:<26}{p:7.3f}{r:7.3f}{f:7.3f}   {before:<24}{BASELINE[key]:.3f}")
    other = len(pages) - len(price_rows)
    print(f"  hit rates on the {other} other pages:          now   before")
    for field, (hit, total) in hits.items():
        rate = hit / total if total else 0.0
        old_hit, old_total = BEFORE["price_hits" if field == "price" else field]
        print(f"    {field:<8}{hit:4d}/{total:<4d} {rate:6.3f}   {old_hit:2d}/{old_total}")

    p, r, f = f1_table(availability_rows)
    print(f"  availability (all {len(availability_rows)} pages that state one): P {p:5.3f} R {r:5.3f} F1 {f:5.3f}")
    p, r, f = f1_table(availability_filled)
    print(f"  availability (peb-, missing = InStock): F1 {f:5.3f}   baseline F1 {BASELINE['availability']:.3f}")
    print(f"  regular price read beside the price on {len(regular_prices)} of {len(pages)} pages")


if __name__ == "__main__":
    main()
