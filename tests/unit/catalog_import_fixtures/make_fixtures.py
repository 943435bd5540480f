#!/usr/bin/python3
"""Writes the XLSX fixtures of the catalogue import reader's tests with real
spreadsheet writers, so the reader is tested on files whose layout we did not
choose: python3-openpyxl (inline strings) and LibreOffice Calc, run headless
to convert a flat OpenDocument sheet (shared and rich strings). Run once;
the outputs are committed. Needs python3-openpyxl and libreoffice-calc-nogui.

    /usr/bin/python3 tests/unit/catalog_import_fixtures/make_fixtures.py
"""
import datetime
import os
import shutil
import subprocess
import tempfile

from openpyxl import Workbook

HERE = os.path.dirname(os.path.abspath(__file__))


def save(workbook, name):
    workbook.save(os.path.join(HERE, name))


def mixed():
    # Shared strings, numbers, a boolean, a date, an error, a gap in the
    # middle of a row, a title in column AA, a blank row, a second sheet.
    wb = Workbook()
    ws = wb.active
    ws.title = "Items"
    ws["A1"] = "Barcode"
    ws["B1"] = "Name"
    ws["C1"] = "Price"
    ws["D1"] = "Active"
    ws["E1"] = "Expiry"
    ws["F1"] = "Check"
    # G1 is left empty: a blank title in the middle.
    ws["H1"] = "Qty"
    ws["AA1"] = "Notes"

    ws["A2"] = "6291234567890"
    ws["B2"] = "باراسيتامول 500"
    ws["C2"] = 1250
    ws["D2"] = True
    ws["E2"] = datetime.date(2027, 3, 1)
    ws["F2"] = "#N/A"
    ws["H2"] = 12.5
    ws["AA2"] = "رف 3"

    # Row 3 stays blank; row 4 has a gap in column C.
    ws["A4"] = "6290000000001"
    ws["B4"] = "Ibuprofen 400"
    ws["D4"] = False
    ws["E4"] = datetime.date(2026, 12, 31)
    ws["F4"] = "#DIV/0!"
    ws["H4"] = 0

    other = wb.create_sheet("Other")
    other["A1"] = "Ignored"
    other["A2"] = "never read"
    save(wb, "openpyxl_mixed.xlsx")


def exactly_limit():
    # 500 data rows under the titles: the reading still reports truncated.
    wb = Workbook()
    ws = wb.active
    ws.append(["Barcode", "Name"])
    for n in range(1, 501):
        ws.append([f"B{n:04d}", f"Item {n}"])
    save(wb, "openpyxl_500_rows.xlsx")


def titles_below_blank_rows():
    # The first rows are blank; the titles start in row 3 at column B, so
    # column A of every kept row is empty and gets a generated title.
    wb = Workbook()
    ws = wb.active
    ws["B3"] = "Name"
    ws["C3"] = "name"
    ws["B4"] = "Amoxicillin"
    ws["C4"] = "أموكسيسيلين"
    ws["B6"] = "Cetirizine"
    save(wb, "openpyxl_blank_top.xlsx")


def far_column():
    # Titles in A1 and in the last column a sheet has, XFD1.
    wb = Workbook()
    ws = wb.active
    ws["A1"] = "Name"
    ws["XFD1"] = "Far"
    ws["A2"] = "Panadol"
    save(wb, "openpyxl_far_column.xlsx")


def longest_cell():
    # A text of 40,000 characters, which the writer cuts to the 32,767 a
    # spreadsheet cell holds.
    wb = Workbook()
    ws = wb.active
    ws.append(["Barcode", "Name"])
    ws.append(["6291", "Panadol"])
    ws.append(["6292", "x" * 40000])
    save(wb, "openpyxl_longest_cell.xlsx")


def much_text():
    # 500 rows of 10 cells of 600 characters: three million characters.
    wb = Workbook()
    ws = wb.active
    ws.append([f"Column {n}" for n in range(1, 11)])
    for n in range(500):
        ws.append([f"{n:05d}" + "y" * 595] * 10)
    save(wb, "openpyxl_much_text.xlsx")


FODS_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 <number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text>
  <number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
 <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
</office:automatic-styles>
<office:body><office:spreadsheet>
"""

FODS_TAIL = """</office:spreadsheet></office:body></office:document>
"""


def text(value):
    return f'<table:table-cell office:value-type="string"><text:p>{value}</text:p></table:table-cell>'


def number(value):
    return f'<table:table-cell office:value-type="float" office:value="{value}"/>'


def boolean(value):
    return f'<table:table-cell office:value-type="boolean" office:boolean-value="{value}"/>'


def date(value):
    return f'<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="{value}"/>'


def formula(expression):
    return f'<table:table-cell table:formula="of:={expression}"/>'


def gap(count=1):
    return f'<table:table-cell table:number-columns-repeated="{count}"/>'


def row(*cells):
    return "<table:table-row>" + "".join(cells) + "</table:table-row>"


def calc_mixed():
    # Shared strings, a rich string, numbers, booleans, dates, errors from
    # formulas, gaps, a title in column AA, a blank row, a second sheet.
    items = "".join([
        row(text("Barcode"), text("Name"), text("Price"), text("Active"), text("Expiry"), text("Check"), gap(),
            text("Qty"), gap(18), text("Notes")),
        row(text("6291234567890"),
            '<table:table-cell office:value-type="string"><text:p>Para'
            '<text:span text:style-name="T1">cetamol</text:span> 500</text:p></table:table-cell>',
            number(1250), boolean("true"), date("2027-03-01"), formula("1/0"), gap(), number(12.5), gap(18),
            text("رف 3")),
        row(gap()),
        row(text("6290000000001"), text("باراسيتامول 500"), gap(), boolean("false"), date("2026-12-31"),
            formula("NA()"), gap(), number(0)),
        row(text("Name"), text("Name")),
    ])
    other = row(text("Ignored")) + row(text("never read"))
    document = (FODS_HEAD + '<table:table table:name="Items">' + items + "</table:table>"
                + '<table:table table:name="Other">' + other + "</table:table>" + FODS_TAIL)
    convert_with_calc(document, "calc_mixed.xlsx")


def convert_with_calc(document, name):
    work = tempfile.mkdtemp(prefix="korvi_fixtures_")
    try:
        source = os.path.join(work, os.path.splitext(name)[0] + ".fods")
        with open(source, "w", encoding="utf-8") as f:
            f.write(document)
        subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless",
                        "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir", work, source],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(work, name), os.path.join(HERE, name))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    mixed()
    exactly_limit()
    titles_below_blank_rows()
    far_column()
    longest_cell()
    much_text()
    calc_mixed()
