#!/usr/bin/env python3
"""Writes a larger invented data set for the sample register, for benchmarks.

    generate_businesses.py COUNT OUT.json

COUNT condominium-management businesses (kind MS) spread over four
prefectures; every second one has a branch office besides its head office, so
COUNT businesses give about 1.5 x COUNT result rows.
"""
import json
import sys

PREFECTURES = [("13", "東京都千代田区"), ("14", "神奈川県横浜市"), ("23", "愛知県名古屋市"),
               ("27", "大阪府大阪市")]
WIDE = str.maketrans("0123456789", "０１２３４５６７８９")


def business(n):
    pref, city = PREFECTURES[n % len(PREFECTURES)]
    wide = str(n).translate(WIDE)
    entry = {
        "kind": "MS", "id": f"{9000000 + n}", "pref": pref, "round": 1 + n % 5,
        "serial": 100 + n * 7,
        "validity": "令和５年４月１日から令和１０年３月３１日まで",
        "first_registered": "平成１３年８月１日", "entity": "法人",
        "name": f"株式会社見本管理{wide}", "reading": f"カブシキガイシャミホンカンリ{wide}",
        "rep": "見本　太郎", "rep_reading": "ミホン　タロウ",
        "postal": f"〒100-{n % 10000:04d}", "address": f"{city}見本町{wide}－１－１",
        "phone": f"03-5550-{n % 10000:04d}", "capital": "10,000,000円",
        "assets": "20,000,000円",
    }
    if n % 2 == 1:
        entry["offices"] = [{"name": "支店", "postal": f"〒530-{n % 10000:04d}",
                             "address": f"大阪府大阪市北区見本町{wide}－２",
                             "phone": f"06-5550-{n % 10000:04d}"}]
    return entry


def main(argv):
    count, out = int(argv[1]), argv[2]
    data = {"announce": [], "businesses": [business(n) for n in range(count)]}
    with open(out, "w", encoding="utf-8") as handle:
        json.dump(data, handle, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
