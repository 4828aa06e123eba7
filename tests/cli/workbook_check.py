"""Holds a workbook quorvane-cli wrote against the CSV file of the same run:
the same rows in the same order, every text cell with the CSV's text, dates
and amounts as values where the register's text reads as one, and the summary
sheet against the register's data.

Usage: workbook_check.py CSV XLSX DATA.json KIND PREFECTURE_CODES
"""
import datetime
import json
import re
import sys
import zipfile

import openpyxl

DATE_COLUMNS = {"初回登録年月日", "有効期間（起算日）", "有効期間（満了日）"}
YEN_COLUMNS = {"資本金", "基準資産額"}
CODE_COLUMNS = {"会社ID", "登録番号", "事業所郵便番号", "電話番号"}
ERAS = {"令和": (2019, (2019, 5, 1), (9999, 12, 31)),
        "平成": (1989, (1989, 1, 8), (2019, 4, 30)),
        "昭和": (1926, (1926, 12, 25), (1989, 1, 7))}
WIDE = str.maketrans("０１２３４５６７８９，", "0123456789,")


def read_csv(path):
    """The fields of each line as this program writes them: every field quoted.
    A byte CP932 cannot decode stays as its surrogate."""
    with open(path, "rb") as f:
        data = f.read().decode("cp932", "surrogateescape")
    assert data.endswith("\r\n")
    rows = []
    for line in data[:-2].split("\r\n"):
        fields = re.findall(r'"((?:[^"]|"")*)"(?:,|$)', line)
        rows.append([field.replace('""', '"') for field in fields])
    return rows


def era_date(text):
    m = re.fullmatch(r"(令和|平成|昭和)(元|\d{1,4})年(\d{1,4})月(\d{1,4})日", text.translate(WIDE))
    if not m:
        return None
    first_year, first, last = ERAS[m.group(1)]
    year = first_year + (0 if m.group(2) == "元" else int(m.group(2)) - 1)
    try:
        date = datetime.datetime(year, int(m.group(3)), int(m.group(4)))
    except ValueError:
        return None
    if not (datetime.datetime(*first) <= date <= datetime.datetime(*last)):
        return None
    return date


def yen(text):
    m = re.fullmatch(r"(\d{1,3}(?:,\d{3})+|\d+)円?", text.translate(WIDE))
    return int(m.group(1).replace(",", "")) if m else None


CELL_CHARACTERS = 32767
CUT_MARK = "…［以下省略］"


def in_cell(text):
    """A CSV value as a workbook cell shows it: the byte pair CP932 assigns no
    character (0x85 0x40, which Python reads as a bad byte and "@") as "?",
    and a value longer than a cell holds cut, ending in the mark."""
    text = text.replace("\udc85@", "?")
    if len(text) > CELL_CHARACTERS:
        text = text[:CELL_CHARACTERS - len(CUT_MARK)] + CUT_MARK
    return text


def check_table(sheet, rows, problems):
    header = rows[0]
    cells = list(sheet.iter_rows(values_only=True))
    if len(cells) != len(rows):
        problems.append(f"{sheet.title}: {len(cells)} rows, the CSV has {len(rows)}")
    for number, (csv_row, cell_row) in enumerate(zip(rows, cells), start=1):
        cell_row = list(cell_row) + [None] * (len(csv_row) - len(cell_row))
        if len(cell_row) != len(csv_row):
            problems.append(f"{sheet.title} row {number}: {len(cell_row)} cells")
        for column, text, cell in zip(header, csv_row, cell_row):
            where = f"{sheet.title} row {number} {column}"
            if number == 1 or text == "":
                expected = text or None
            elif column in DATE_COLUMNS and era_date(text):
                expected = era_date(text)
            elif column in YEN_COLUMNS and yen(text) is not None:
                expected = yen(text)
            else:
                expected = in_cell(text)
            if type(cell) is not type(expected) and not (
                    isinstance(expected, int) and isinstance(cell, float)):
                problems.append(f"{where}: {cell!r} ({type(cell).__name__}), expected {expected!r}")
            elif cell != expected:
                problems.append(f"{where}: {cell!r}, expected {expected!r}")
    last = openpyxl.utils.get_column_letter(len(header))
    if sheet.freeze_panes != "A2":
        problems.append(f"{sheet.title}: header not frozen ({sheet.freeze_panes})")
    if sheet.auto_filter.ref != f"A1:{last}{len(rows)}":
        problems.append(f"{sheet.title}: autofilter {sheet.auto_filter.ref}")
    for index, column in enumerate(header, start=1):
        letter = openpyxl.utils.get_column_letter(index)
        width = sheet.column_dimensions[letter].width
        if not 8 <= width <= 61:
            problems.append(f"{sheet.title} {column}: width {width}")
        if column in CODE_COLUMNS:
            formats = {sheet.cell(row, index).number_format for row in range(2, len(rows) + 1)
                       if sheet.cell(row, index).value is not None}
            if formats - {"@"}:
                problems.append(f"{sheet.title} {column}: formats {formats}")


def check_summary(book, path, data, kind, codes, problems):
    sheet = book["集計"]
    lines = list(sheet.iter_rows(values_only=True))
    if lines[0][:4] != ("都道府県", "業者数", "事業所行数", "取得できなかった行"):
        problems.append(f"集計 header {lines[0]}")
    names = [line[0] for line in lines[1:]]
    expected_names = [openpyxl_name(code) for code in codes]
    if names != expected_names:
        problems.append(f"集計 prefectures {names}, expected {expected_names}")
    for code, line in zip(codes, lines[1:]):
        ours = [b for b in data["businesses"] if b["kind"] == kind and b["pref"] == code]
        rows = sum(1 + len(b["offices"]) for b in ours)
        unlisted = sum(a["unlisted"] for a in data.get("announce", [])
                       if a["kind"] == kind and a["pref"] == code)
        if tuple(line[1:4]) != (len(ours), rows, unlisted):
            problems.append(f"集計 {line[0]}: {line[1:4]}, expected {(len(ours), rows, unlisted)}")
    with zipfile.ZipFile(path) as z:
        charts = [n for n in z.namelist() if n.startswith("xl/charts/chart")]
        chart = z.read(charts[0]).decode() if charts else ""
    last = len(codes) + 1
    if f"'集計'!$B$2:$B${last}" not in chart or f"'集計'!$A$2:$A${last}" not in chart:
        problems.append("集計: no chart of the businesses per prefecture")


PREFECTURES = ("北海道 青森県 岩手県 宮城県 秋田県 山形県 福島県 茨城県 栃木県 群馬県 埼玉県 千葉県 "
               "東京都 神奈川県 新潟県 富山県 石川県 福井県 山梨県 長野県 岐阜県 静岡県 愛知県 三重県 "
               "滋賀県 京都府 大阪府 兵庫県 奈良県 和歌山県 鳥取県 島根県 岡山県 広島県 山口県 徳島県 "
               "香川県 愛媛県 高知県 福岡県 佐賀県 長崎県 熊本県 大分県 宮崎県 鹿児島県 沖縄県").split()


def openpyxl_name(code):
    return PREFECTURES[int(code) - 1]


def main():
    csv_path, xlsx_path, data_path, kind, codes = sys.argv[1:6]
    rows = read_csv(csv_path)
    with open(data_path, encoding="utf-8") as f:
        data = json.load(f)
    book = openpyxl.load_workbook(xlsx_path)
    problems = []
    if book.sheetnames[:2] != ["業者一覧", "集計"]:
        problems.append(f"sheets {book.sheetnames}")
    check_table(book["業者一覧"], rows, problems)
    if kind == "MS":
        # The damaged byte's "?" in the CSV, which the comparison above holds
        # the workbook to.
        reps = [b["rep"] for b in data["businesses"] if "\udcff" in b["rep"]]
        column = rows[0].index("代表者名")
        if not reps:
            problems.append("no damaged byte in the data")
        for rep in reps:
            if not any(row[column] == rep.replace("\udcff", "?") for row in rows[1:]):
                problems.append(f"代表者名 {rep.encode('utf-8', 'backslashreplace')} not as ? in the CSV")
        if not any(row[column] == "長" * 40000 for row in rows[1:]):
            problems.append("the value longer than a cell is not whole in the CSV")
        if not any("\udc85@" in row[column] for row in rows[1:]):
            problems.append("the byte pair CP932 assigns no character is not kept in the CSV")
    check_summary(book, xlsx_path, data, kind, codes.split(","), problems)
    for problem in problems[:40]:
        print(problem)
    print(f"{xlsx_path}: {len(rows) - 1} rows, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
