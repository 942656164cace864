#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Makes the PDF documents that quarndel-pdf is tested and measured on, each with the tool that
makes such documents in the field:

    listing.pdf     a C listing by enscript, through ps2pdf (Ghostscript)
    notes.pdf       a text file by CUPS' texttopdf, as an everywhere queue makes it of `lp notes.txt`
    invoice.pdf     an A4 invoice by reportlab: a logo (a picture and a drawing), rules, a table
                    with amounts aligned on the right, bold headings
    delivery.pdf    a delivery note printed by headless Chromium from HTML, in Polish and Turkish
    manpage.pdf     quarndel's manual page by groff (gropdf)
    pictures.pdf    pages that must stay pictures: a photograph, outlined text, rotated text,
                    white text on black

    make_fixtures.py OUTPUT_FOLDER [NAME...]     all of them, or the named ones (listing, notes, ...)

The documents are made afresh in every test run (they carry dates and the tools' versions), so
the script is the reference, and the tests measure what the tools of the machine make.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
NOTES = """Meeting notes, 2 January
========================

Attendees: Zoë, Łukasz, Ayşe, Jürgen, Иван

1. The printer in room 3 prints the delivery notes again.
2. Carbon copies: three-part paper, blue and yellow.
3. Prices in EUR; totals  1,234.50  and  98.00.

    for (i = 0; i < n; i++)
        total += price[i] * count[i];

Next meeting: Thursday, 10:30, Москва room.
"""

DELIVERY_HTML = """<!DOCTYPE html>
<html lang="pl"><head><meta charset="utf-8"><title>Dowód dostawy</title>
<style>
 @page { size: A4; margin: 15mm; }
 body { font-family: "DejaVu Sans", sans-serif; font-size: 10pt; }
 h1 { font-size: 16pt; margin: 0 0 4mm 0; }
 .logo { float: right; }
 table { border-collapse: collapse; width: 100%; margin-top: 6mm; }
 th, td { border: 0.5pt solid #000; padding: 1.5mm 2mm; }
 th { background: #ddd; text-align: left; }
 td.n { text-align: right; }
 .small { font-size: 8pt; }
</style></head><body>
<svg class="logo" width="90" height="40" viewBox="0 0 90 40"><rect x="1" y="1" width="88" height="38"
 rx="6" fill="none" stroke="#000" stroke-width="2"/><circle cx="20" cy="20" r="12" fill="#000"/>
 <path d="M40 10 L80 10 L80 30 L40 30 Z" fill="#666"/></svg>
<h1>Dowód dostawy nr WZ/2027/0042</h1>
<p><b>Odbiorca:</b> Zakład Usług Technicznych „Żuraw” sp. z o.o., ul. Łąkowa 12, 90-562 Łódź<br>
<b>Teslimat adresi:</b> Çağdaş Lojistik A.Ş., Güneşli Mah. 34212 İstanbul</p>
<table>
<tr><th>Lp.</th><th>Nazwa towaru</th><th>Ilość</th><th>Jm.</th><th>Cena</th><th>Wartość</th></tr>
<tr><td>1</td><td>Taśma barwiąca do drukarki igłowej</td><td class="n">12</td><td>szt.</td><td class="n">18,50</td><td class="n">222,00</td></tr>
<tr><td>2</td><td>Papier składanka 3-warstwowy</td><td class="n">4</td><td>karton</td><td class="n">149,00</td><td class="n">596,00</td></tr>
<tr><td>3</td><td>Głowica drukująca 24-igłowa</td><td class="n">1</td><td>szt.</td><td class="n">1 049,99</td><td class="n">1 049,99</td></tr>
<tr><td>4</td><td>Usługa serwisowa — przegląd</td><td class="n">2</td><td>godz.</td><td class="n">120,00</td><td class="n">240,00</td></tr>
<tr><td colspan="5"><b>Razem</b></td><td class="n"><b>2 107,99</b></td></tr>
</table>
<p>Wydał: Grzegorz Brzęczyszczykiewicz &nbsp;&nbsp;&nbsp; Odebrał: ______________________</p>
<p class="small">Towar sprawdzono przy odbiorze. Reklamacje w ciągu 7 dni. Teşekkür ederiz.</p>
</body></html>
"""


def run(command, **kwargs):
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, **kwargs)


def make_listing(out, root, work):
    source = os.path.join(root, "examples", "wordfreq.c")
    postscript = os.path.join(work, "listing.ps")
    run(["enscript", "--quiet", "--font=Courier10", "-p", postscript, source])
    run(["ps2pdf", postscript, os.path.join(out, "listing.pdf")])


def make_notes(out, work):
    # The text stays beside its PDF: the PDF's glyph numbers say nothing of it.
    text = os.path.join(out, "notes.txt")
    with open(text, "w", encoding="utf-8") as f:
        f.write(NOTES)
    env = dict(os.environ, CHARSET="utf-8", CONTENT_TYPE="text/plain", PPD="")
    with open(os.path.join(out, "notes.pdf"), "wb") as pdf:
        run(["/usr/lib/cups/filter/texttopdf", "1", "user", "notes", "1", "", text], stdout=pdf, env=env,
            stderr=subprocess.DEVNULL)


def make_invoice(out, work):
    from PIL import Image, ImageDraw
    from reportlab.lib.pagesizes import A4
    from reportlab.pdfgen import canvas

    logo = os.path.join(work, "logo.png")
    image = Image.new("L", (120, 60), 255)
    draw = ImageDraw.Draw(image)
    draw.ellipse((4, 4, 56, 56), fill=0)
    draw.rectangle((64, 14, 116, 46), fill=96)
    image.save(logo)

    c = canvas.Canvas(os.path.join(out, "invoice.pdf"), pagesize=A4, invariant=1)
    width, height = A4
    c.drawImage(logo, 40, height - 95, width=96, height=48)
    c.setFont("Helvetica-Bold", 18)
    c.drawString(150, height - 70, "Quarndel Office Supplies Ltd.")
    c.setFont("Helvetica", 9)
    c.drawString(150, height - 84, "12 Printer Lane, Leeds LS1 4AP  -  VAT GB 123 4567 89")
    c.setLineWidth(1.2)
    c.line(40, height - 110, width - 40, height - 110)
    c.setFont("Helvetica-Bold", 14)
    c.drawString(40, height - 140, "INVOICE 2027-0113")
    c.setFont("Helvetica", 10)
    y = height - 165
    for line in ("Bill to: Ribbon & Paper Co., 4 Tractor Road, Bristol BS1 5TR",
                 "Date: 2 January 2027        Due: 1 February 2027        Customer no. 40417"):
        c.drawString(40, y, line)
        y -= 14
    columns = (40, 80, 330, 400, 470, width - 40)
    y -= 16
    c.setFont("Helvetica-Bold", 10)
    for x, title in zip(columns[:2], ("Qty", "Description")):
        c.drawString(x, y, title)
    for x, title in zip(columns[3:], ("Unit", "VAT", "Amount")):
        c.drawRightString(x + (0 if x == columns[-1] else 40), y, title)
    c.setLineWidth(0.5)
    c.line(40, y - 4, width - 40, y - 4)
    rows = [(12, "Printer ribbon, black, 24-pin", 4.95, 20), (4, "Continuous paper, 3-part, 2000 sheets", 38.50, 20),
            (1, "Print head cleaning kit", 12.00, 20), (2, "Tractor feed service", 45.00, 0),
            (30, "Envelopes C5, window", 0.18, 20), (1, "Delivery", 7.50, 20)]
    c.setFont("Helvetica", 10)
    total = 0.0
    for qty, text, unit, vat in rows:
        y -= 16
        amount = qty * unit
        total += amount
        c.drawRightString(columns[0] + 20, y, str(qty))
        c.drawString(columns[1], y, text)
        c.drawRightString(columns[3] + 50, y, f"{unit:,.2f}")
        c.drawRightString(columns[4] + 40, y, f"{vat} %")
        c.drawRightString(columns[5], y, f"{amount:,.2f}")
    c.line(40, y - 6, width - 40, y - 6)
    y -= 22
    c.setFont("Helvetica-Bold", 11)
    c.drawString(columns[3], y, "Total GBP")
    c.drawRightString(columns[5], y, f"{total:,.2f}")
    c.setFont("Helvetica-Oblique", 9)
    c.drawString(40, 60, "Payment within 30 days to account 12345678, sort code 01-02-03. Thank you for your order.")
    c.rect(38, 50, width - 76, 24, stroke=1, fill=0)
    c.showPage()
    c.save()


def make_delivery(out, work):
    html = os.path.join(work, "delivery.html")
    with open(html, "w", encoding="utf-8") as f:
        f.write(DELIVERY_HTML)
    profile = os.path.join(work, "chromium-profile")
    command = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--disable-extensions", "--no-proxy-server",
               "--host-resolver-rules=MAP * ~NOTFOUND", f"--user-data-dir={profile}", "--no-pdf-header-footer",
               f"--print-to-pdf={os.path.join(out, 'delivery.pdf')}", "file://" + html]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    env = dict(os.environ, HOME=profile)
    run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def make_manpage(out, root, work):
    with open(os.path.join(root, "doc", "quarndel.1.in"), encoding="utf-8") as f:
        page = f.read().replace("@PROJECT_VERSION@", "0").replace("@QUARNDEL_RELEASE_DATE@", "2027-01-01")
    source = os.path.join(work, "quarndel.1")
    with open(source, "w", encoding="utf-8") as f:
        f.write(page)
    with open(os.path.join(out, "manpage.pdf"), "wb") as pdf:
        run(["groff", "-man", "-Tpdf", source], stdout=pdf)


def make_pictures(out, work):
    from PIL import Image
    from reportlab.lib.pagesizes import letter
    from reportlab.pdfgen import canvas

    photo = os.path.join(work, "photo.png")
    image = Image.new("L", (400, 300))
    image.putdata([(x * 255 // 400 + y * 255 // 300) // 2 for y in range(300) for x in range(400)])
    image.save(photo)
    c = canvas.Canvas(os.path.join(out, "pictures.pdf"), pagesize=letter, invariant=1)
    width, height = letter
    # 1: a photograph over half the page, with a caption.
    c.drawImage(photo, 60, 250, width=480, height=360)
    c.setFont("Helvetica", 10)
    c.drawString(60, 230, "The print room, January.")
    c.showPage()
    # 2: text drawn as outlines.
    t = c.beginText(60, height - 120)
    t.setFont("Helvetica-Bold", 40)
    t.setTextRenderMode(1)
    t.textLine("OUTLINED TITLE")
    t.textLine("HOLLOW LETTERS")
    c.drawText(t)
    c.showPage()
    # 3: text turned a quarter.
    c.saveState()
    c.translate(300, 100)
    c.rotate(90)
    c.setFont("Helvetica", 14)
    for k in range(12):
        c.drawString(0, -20 * k, f"Rotated line {k + 1} of a landscape table")
    c.restoreState()
    c.showPage()
    # 4: white text on black.
    c.setFillGray(0)
    c.rect(50, 300, 500, 400, stroke=0, fill=1)
    c.setFillGray(1)
    c.setFont("Helvetica-Bold", 16)
    for k in range(10):
        c.drawString(70, 660 - 30 * k, f"White line {k + 1} on a black ground")
    c.showPage()
    c.save()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[1])
    root = os.path.normpath(os.path.join(HERE, "..", ".."))
    makers = {
        "listing": lambda work: make_listing(out, root, work),
        "notes": lambda work: make_notes(out, work),
        "invoice": lambda work: make_invoice(out, work),
        "delivery": lambda work: make_delivery(out, work),
        "manpage": lambda work: make_manpage(out, root, work),
        "pictures": lambda work: make_pictures(out, work),
    }
    names = sys.argv[2:] or list(makers)
    unknown = [name for name in names if name not in makers]
    if unknown:
        sys.exit(f"make_fixtures.py: no fixture called {unknown[0]}")
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="fixtures-", dir=out)
    try:
        for name in names:
            makers[name](work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
