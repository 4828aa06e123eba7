#!/usr/bin/env python3
"""Derives a later state of the sample register and says what changed.

    derive_changed_register.py IN.json OUT.json EXPECTED.tsv

OUT.json is IN.json with businesses added, removed and changed and offices
added and removed. EXPECTED.tsv names, one line each, what a comparison of a
retrieval of IN with one of OUT must report, worked out from the edits alone:

    row<TAB>kind<TAB>prefecture<TAB>change<TAB>identifier<TAB>office<TAB>changed columns
    held<TAB>kind<TAB>prefecture<TAB>identifier
                a business removed from prefecture 01, whose reading is always
                incomplete (its count announces more than it lists): a run
                that searches 01 must not report it gone
"""
import copy
import json
import sys

HEAD_OFFICE = "本店"


def offices(business):
    return [HEAD_OFFICE] + [office["name"] for office in business.get("offices", [])]


def main(source, target, expected_path):
    with open(source, encoding="utf-8") as handle:
        data = json.load(handle)
    by_id = {(b["kind"], b["id"]): b for b in data["businesses"]}
    expected = []

    def row(kind, change, ident, office, columns=""):
        pref = by_id[(kind, ident)]["pref"]
        expected.append(f"row\t{kind}\t{pref}\t{change}\t{ident}\t{office}\t{columns}")

    def remove(kind, ident):
        business = by_id[(kind, ident)]
        if business["pref"] == "01":
            expected.append(f"held\t{kind}\t01\t{ident}")
        else:
            for office in offices(business):
                row(kind, "廃止", ident, office)
        data["businesses"].remove(by_id.pop((kind, ident)))

    def add(kind, like, ident, serial, name):
        business = copy.deepcopy(by_id[(kind, like)])
        business.update(id=ident, serial=serial, name=name)
        data["businesses"].append(business)
        by_id[(kind, ident)] = business
        for office in offices(business):
            row(kind, "新規", ident, office)

    # Businesses gone: one with three offices, one alone, one where the
    # reading is incomplete.
    remove("MS", "2004117")
    remove("MS", "2005116")
    remove("MS", "2001115")
    remove("CT", "030002236")
    remove("CT", "030002871")
    # New businesses, with and without a branch.
    add("MS", "2004141", "2004999", 6001, "株式会社新参見本管理")
    add("CT", "030002504", "030009999", 9999, "新参見本賃貸管理株式会社")

    # Changed: name and representative on the only row; a renewal on each
    # row of its business; one branch's telephone number.
    ms = by_id[("MS", "2004125")]
    ms.update(name="株式会社桜見本管理", rep="桜田　次郎")
    row("MS", "変更", "2004125", HEAD_OFFICE, "商号名、代表者名")
    renewed = by_id[("MS", "2004141")]
    renewed["round"] += 1
    for office in offices(renewed):
        row("MS", "変更", "2004141", office, "登録番号")
    kyoto = by_id[("MS", "2005108")]["offices"][0]
    kyoto["phone"] = "075-5550-9999"
    row("MS", "変更", "2005108", kyoto["name"], "電話番号")
    # A rental business's own telephone number is its head office row's.
    by_id[("CT", "030001087")]["phone"] = "03-5550-7777"
    row("CT", "変更", "030001087", HEAD_OFFICE, "電話番号")

    # Offices added and gone.
    by_id[("MS", "2005108")]["offices"].append(
        {"name": "神戸営業所", "postal": "〒650-0001", "address": "兵庫県神戸市中央区見本町１",
         "phone": "078-5550-0001"})
    row("MS", "事業所追加", "2005108", "神戸営業所")
    by_id[("MS", "2004159")]["offices"] = []
    row("MS", "事業所廃止", "2004159", "城南営業所")
    by_id[("CT", "030000958")]["offices"].append(
        {"name": "釧路営業所", "postal": "〒085-0001", "address": "北海道釧路市見本町２",
         "phone": "0154-55-0002"})
    row("CT", "事業所追加", "030000958", "釧路営業所")
    holder = by_id[("CT", "030000412")]
    holder["offices"] = [o for o in holder["offices"] if o["name"] != "本社"]
    row("CT", "事業所廃止", "030000412", "本社")

    with open(target, "w", encoding="utf-8") as handle:
        json.dump(data, handle, ensure_ascii=False, indent=1)
    with open(expected_path, "w", encoding="utf-8") as handle:
        handle.write("\n".join(expected) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
