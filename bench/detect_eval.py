#!/usr/bin/env python3
"""Measures encoding detection on a set of real text in legacy encodings.

    bench/detect_eval.py [--set DIR] [--build DIR]

The set is made on first use (default /tmp/trawlex-detect-set): the
translated messages of the message catalogues Debian installs under
/usr/share/locale, per language, converted with iconv into each legacy
encoding of that language, as long files (up to 16 KB of text), short files
(a few lines) and mixed files (English running text with a few translated
lines). The true encoding of each file is recorded in its name.

The probe (bench/detect_probe.cpp, built here) applies the six fixed tries,
asks ICU's detector and libchardet, and gives the engine's own result. A file is named right when its
result decodes it to the same text as its true encoding (so ISO-8859-8 for
windows-1255 Hebrew without vowel points is right), wrong when to other
text, and left as not text when no result reaches above 0.6. The figures are
given for every file and for the files that the six fixed tries leave to
the detector: under ICU's detector (what the program used before), under
libchardet alone, under libchardet with ICU where libchardet is not sure,
and as this build detects.
"""

import argparse
import gettext
import os
import subprocess
import sys
from collections import Counter, defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# language -> (iconv names of its legacy encodings)
LANGUAGES = {
    "pl": ["WINDOWS-1250", "ISO-8859-2"],
    "hu": ["WINDOWS-1250", "ISO-8859-2"],
    "cs": ["WINDOWS-1250", "ISO-8859-2"],
    "ru": ["WINDOWS-1251", "KOI8-R", "ISO-8859-5", "CP866"],
    "bg": ["WINDOWS-1251", "ISO-8859-5"],
    "el": ["WINDOWS-1253", "ISO-8859-7"],
    "he": ["WINDOWS-1255", "ISO-8859-8"],
    "ar": ["WINDOWS-1256", "ISO-8859-6"],
    "th": ["CP874", "TIS-620"],
    "tr": ["WINDOWS-1254", "ISO-8859-9"],
    "ko": ["EUC-KR"],
    "zh_CN": ["GB18030", "GBK"],
    "zh_TW": ["BIG5"],
    "de": ["WINDOWS-1252", "ISO-8859-1"],
    "fr": ["WINDOWS-1252", "ISO-8859-15"],
    "es": ["WINDOWS-1252", "ISO-8859-1"],
    "pt": ["WINDOWS-1252"],
    "ja": ["SHIFT_JIS", "EUC-JP"],
}
# iconv name -> the codec name the program uses for the truth.
TRUTH = {
    "WINDOWS-1250": "windows-1250", "ISO-8859-2": "ISO-8859-2",
    "WINDOWS-1251": "windows-1251", "KOI8-R": "KOI8-R", "ISO-8859-5": "ISO-8859-5",
    "CP866": "IBM866", "WINDOWS-1253": "windows-1253", "ISO-8859-7": "ISO-8859-7",
    "WINDOWS-1255": "windows-1255", "ISO-8859-8": "ISO-8859-8",
    "WINDOWS-1256": "windows-1256", "ISO-8859-6": "ISO-8859-6",
    "CP874": "windows-874", "TIS-620": "TIS-620",
    "WINDOWS-1254": "windows-1254", "ISO-8859-9": "ISO-8859-9",
    "EUC-KR": "EUC-KR", "GB18030": "GB18030", "GBK": "GBK", "BIG5": "Big5",
    "WINDOWS-1252": "windows-1252", "ISO-8859-1": "ISO-8859-1", "ISO-8859-15": "ISO-8859-15",
    "SHIFT_JIS": "shift_jis", "EUC-JP": "euc_jp",
}
CATALOGUES_PER_LANGUAGE = 6
LONG_TEXT = 16 * 1024


def messages(mo_path):
    """The translated texts of a catalogue, in catalogue order."""
    try:
        with open(mo_path, "rb") as f:
            cat = gettext.GNUTranslations(f)._catalog
    except Exception:
        return [], []
    pairs = [(k if isinstance(k, str) else k[0], v) for k, v in cat.items() if k and v]
    return [v.strip() for _, v in pairs if v.strip()], [k.strip() for k, _ in pairs if k.strip()]


def iconv(text, enc):
    r = subprocess.run(["iconv", "-f", "UTF-8", "-t", enc], input=text.encode("utf-8"),
                       capture_output=True)
    return r.stdout if r.returncode == 0 else None


def encodable(lines, enc):
    """The lines that the encoding can hold (iconv then converts them all)."""
    out = []
    for line in lines:
        try:
            line.encode(enc.lower().replace("windows-", "cp"))
        except UnicodeEncodeError:
            continue
        out.append(line)
    return out


def make_set(dest):
    os.makedirs(dest, exist_ok=True)
    count = 0
    for lang, encodings in LANGUAGES.items():
        folder = f"/usr/share/locale/{lang}/LC_MESSAGES"
        if not os.path.isdir(folder):
            continue
        mos = sorted(os.listdir(folder), key=lambda n: -os.path.getsize(os.path.join(folder, n)))
        picked = [m for m in mos if m.endswith(".mo")][:CATALOGUES_PER_LANGUAGE]
        for mo in picked:
            translated, english = messages(os.path.join(folder, mo))
            base = mo[:-3]
            for enc in encodings:
                lines = encodable(translated, enc)
                lines = [l for l in lines if not l.isascii()]
                if len(lines) < 4:
                    continue
                text = ""
                for l in lines:
                    if len(text) > LONG_TEXT:
                        break
                    text += l + "\n"
                short = "\n".join(lines[:2]) + "\n"
                eng = [e for e in english if e.isascii()][:60]
                mixed = []
                for i, e in enumerate(eng):
                    mixed.append(e)
                    if i % 15 == 7:
                        mixed.append(lines[(i // 15) % len(lines)])
                variants = {"long": text, "short": short, "mixed": "\n".join(mixed) + "\n"}
                for kind, body in variants.items():
                    data = iconv(body, enc)
                    if not data or data.isascii():
                        continue
                    name = f"{lang}.{base}.{kind}.{TRUTH[enc]}.txt"
                    with open(os.path.join(dest, name), "wb") as f:
                        f.write(data)
                    count += 1
    return count


def build_probe(build):
    subprocess.run(["cmake", "--build", build, "--target", "detect_probe", "-j2"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "detect_probe")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--set", default="/tmp/trawlex-detect-set")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--list", action="store_true", help="print the result of every file")
    args = ap.parse_args()
    if not os.path.isdir(args.set) or not os.listdir(args.set):
        print(f"making the set in {args.set}: {make_set(args.set)} files", file=sys.stderr)
    probe = build_probe(args.build)
    files = sorted(os.listdir(args.set))
    stdin = "".join(f"{os.path.join(args.set, n)}\t{n.split('.')[-2]}\n" for n in files)
    out = subprocess.run([probe], input=stdin, capture_output=True, text=True, check=True).stdout
    rows = [l.split("\t") for l in out.splitlines()]

    def outcome(row, rule):
        fixed, fixed_ok, icu, icu_c, icu_ok, cd, cd_c, cd_ok, guess, guess_ok = row[2:12]
        if fixed != "-":
            return "right" if fixed_ok == "1" else "wrong"
        if rule == "build":  # what the engine of this build answers
            return "not text" if guess == "-" else "right" if guess_ok == "1" else "wrong"
        answers = {"icu": (icu, float(icu_c), icu_ok), "chardet": (cd, float(cd_c), cd_ok)}
        for det in rule:
            name, conf, ok = answers[det]
            if name != "-" and conf > 0.6:
                return "right" if ok == "1" else "wrong"
        return "not text"

    rules = {
        "ICU ucsdet (before)": ["icu"],
        "libchardet alone": ["chardet"],
        "libchardet, else ICU": ["chardet", "icu"],
        "this build": "build",
    }
    left = [r for r in rows if r[2] == "-"]
    print(f"{len(rows)} files; the six fixed tries decide {len(rows) - len(left)}, "
          f"leave {len(left)} to the detector\n")
    print(f"{'rule':24} | {'all: right / wrong / not text':30} | {'left to the detector':30}")
    for label, rule in rules.items():
        a = Counter(outcome(r, rule) for r in rows)
        l = Counter(outcome(r, rule) for r in left)
        pct = 100.0 * l["right"] / len(left) if left else 0.0
        print(f"{label:24} | {a['right']:5} / {a['wrong']:5} / {a['not text']:5}"
              f"          | {l['right']:5} / {l['wrong']:5} / {l['not text']:5} ({pct:.0f} % right)")
    by_truth = defaultdict(Counter)
    for r in left:
        by_truth[r[1]][outcome(r, "build")] += 1
    print("\nThis build on the files left to the detector, by true encoding (right / wrong / not text):")
    for truth, c in sorted(by_truth.items()):
        print(f"  {truth:14} {c['right']:4} / {c['wrong']:4} / {c['not text']:4}")
    if args.list:
        for r in rows:
            print("\t".join([os.path.basename(r[0])] + r[1:]))


if __name__ == "__main__":
    main()
