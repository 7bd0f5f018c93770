#!/usr/bin/env python3
"""Writes a large one-sheet workbook for bench/xlsx.sh.

    make_xlsx.py OUT.xlsx [ROWS]     (default 300000 rows)

The sheet looks like what a spreadsheet program writes for a data export:
every row has a shared string, a whole number and a fraction; every second
row a date (a number with a date style), every tenth a boolean and every
fourth a formula with its saved text result: about 50 MB of sheet XML for
300,000 rows. The cell "needle 12345" (row 12345, column A) is the one cell
that holds the word "needle".
"""
import sys
import zipfile

NS = ('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'


def main():
    out = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 300000
    distinct = 5000
    shared = ['item %05d 商品 &amp; &lt;code&gt;' % i for i in range(distinct)]
    shared.append('needle 12345')
    parts = []
    for n in range(1, rows + 1):
        s = distinct if n == 12345 else n % distinct
        cells = [
            '<c r="A%d" t="s"><v>%d</v></c>' % (n, s),
            '<c r="B%d"><v>%d</v></c>' % (n, n * 7),
            '<c r="C%d" s="2"><v>%r</v></c>' % (n, n / 8),
        ]
        if n % 2 == 0:
            cells.append('<c r="D%d" s="1"><v>%d</v></c>' % (n, 40000 + n % 9000))
        if n % 10 == 0:
            cells.append('<c r="E%d" t="b"><v>%d</v></c>' % (n, n % 2))
        if n % 4 == 0:
            cells.append('<c r="F%d" t="str"><f>A%d&amp;"-"&amp;B%d</f><v>x-%d</v></c>' % (n, n, n, n))
        parts.append('<row r="%d">%s</row>' % (n, ''.join(cells)))
    sheet = (HEAD + '<worksheet %s><dimension ref="A1:F%d"/><sheetViews><sheetView workbookViewId="0"/>'
             '</sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData>' % (NS, rows)
             + ''.join(parts) + '</sheetData><pageMargins left="0.7" right="0.7" top="0.75" '
             'bottom="0.75" header="0.3" footer="0.3"/></worksheet>')
    sst = (HEAD + '<sst %s count="%d" uniqueCount="%d">' % (NS, rows, len(shared))
           + ''.join('<si><t>%s</t></si>' % s for s in shared) + '</sst>')
    styles = (HEAD + '<styleSheet %s><numFmts count="1"><numFmt numFmtId="164" formatCode="0.000"/></numFmts>'
              '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs>'
              '</styleSheet>' % NS)
    workbook = (HEAD + '<workbook %s><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>'
                '</workbook>' % NS)
    wb_rels = (HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="%sworksheet" Target="worksheets/sheet1.xml"/>'
               '<Relationship Id="rId2" Type="%ssharedStrings" Target="sharedStrings.xml"/>'
               '<Relationship Id="rId3" Type="%sstyles" Target="styles.xml"/></Relationships>' % (REL, REL, REL))
    rels = (HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%sofficeDocument" Target="xl/workbook.xml"/>'
            '</Relationships>' % REL)
    types = (HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/></Types>')
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', types)
        z.writestr('_rels/.rels', rels)
        z.writestr('xl/workbook.xml', workbook)
        z.writestr('xl/_rels/workbook.xml.rels', wb_rels)
        z.writestr('xl/styles.xml', styles)
        z.writestr('xl/sharedStrings.xml', sst)
        z.writestr('xl/worksheets/sheet1.xml', sheet)


if __name__ == '__main__':
    main()
