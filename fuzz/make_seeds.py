#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into DIR/<target>/, from the
pages of the bundled sample register (the project's test fixtures).

    make_seeds.py DIR
"""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tools" / "sample-register"))
import sample_register as sr  # noqa: E402


def page_bytes(lines):
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


def main():
    out = pathlib.Path(sys.argv[1])
    data = sr.load_data(sr.DEFAULT_DATA)
    seeds = {name: [] for name in ("fuzz_text", "fuzz_result_page", "fuzz_condominium_detail",
                                   "fuzz_rental_detail", "fuzz_settings")}
    for kind in sr.KINDS:
        for pref in sorted({b["pref"] for b in data["businesses"] if b["kind"] == kind}):
            count_text, rows = sr.search(data, kind, {"kenCode": pref, "dispCount": "1000"})
            page = page_bytes(sr.result_page(kind, pref, count_text, rows))
            seeds["fuzz_result_page"].append(page)
            seeds["fuzz_text"].append("件\n".encode("cp932") + page)
    seeds["fuzz_result_page"].append(page_bytes(sr.failure_page()))
    for business in data["businesses"]:
        target = "fuzz_condominium_detail" if business["kind"] == "MS" else "fuzz_rental_detail"
        for office in sr.offices_of(business)[:2]:
            name = office["name"].encode("cp932") + b"\n"
            seeds[target].append(name + page_bytes(sr.summary_page(business)))
            seeds[target].append(name + page_bytes(sr.office_page(business)))
        seeds["fuzz_text"].append(b"<td>\n" + page_bytes(sr.summary_page(business)))
    seeds["fuzz_settings"] += [
        "[Register]\r\nOrigin=https://127.0.0.1:8443\r\nCAFile=ca.pem\r\nRetries=2\r\n".encode(),
        ("[Config]\r\nName=管理\r\nLicneseNo1=0001234\r\nLicneseNo2=12345678\r\nSort=3\r\n"
         "NameCheck=1\r\n[Register]\r\n Origin = https://register.example/ \r\n").encode("cp932"),
        b"; comment\r\n[config]\r\nname=x\r\n[Config]\r\nName=second\r\n[Register\r\nOrigin",
    ]
    for target, inputs in seeds.items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for i, content in enumerate(inputs):
            (folder / f"seed-{i:03d}").write_bytes(content)


if __name__ == "__main__":
    main()
