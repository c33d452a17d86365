#!/usr/bin/python3
"""Reads a .docx back with python-docx and an XML parser; prints what it holds as JSON."""
import json
import sys
import zipfile

import docx
from lxml import etree

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
NS = {"w": W, "r": R, "wp": WP, "a": A}

path = sys.argv[1]
document = docx.Document(path)
rels = document.part.rels


def run_info(run):
    font = run.font
    colour = None
    if font.color is not None and font.color.type is not None:
        colour = str(font.color.rgb)
    return {
        "text": run.text,
        "bold": run.bold,
        "italic": run.italic,
        "underline": run.underline,
        "color": colour,
        "size": font.size.pt if font.size is not None else None,
        "breaks": len(run._r.findall("{%s}br" % W)),
    }


with zipfile.ZipFile(path) as z:
    numbering = etree.fromstring(z.read("word/numbering.xml"))
    styles_xml = etree.fromstring(z.read("word/styles.xml"))
abstract_of = {n.get("{%s}numId" % W): n.find("{%s}abstractNumId" % W).get("{%s}val" % W)
               for n in numbering.findall("{%s}num" % W)}
formats = {(a.get("{%s}abstractNumId" % W), lvl.get("{%s}ilvl" % W)): lvl.find("{%s}numFmt" % W).get("{%s}val" % W)
           for a in numbering.findall("{%s}abstractNum" % W) for lvl in a.findall("{%s}lvl" % W)}
default_lang = styles_xml.find("{%s}docDefaults/{%s}rPrDefault/{%s}rPr/{%s}lang" % (W, W, W, W))


def numbering_format(el):
    """The list a paragraph is an item of, as "<format>:<numId>" ("bullet:1", "decimal:2")."""
    num = el.find("{%s}pPr/{%s}numPr" % (W, W))
    if num is None:
        return None
    num_id = num.find("{%s}numId" % W).get("{%s}val" % W)
    level = num.find("{%s}ilvl" % W).get("{%s}val" % W)
    return "%s:%s" % (formats[(abstract_of[num_id], level)], num_id)


paragraphs = []
for p in document.paragraphs:
    el = p._p
    pictures = []
    for inline in el.iter("{%s}inline" % WP):
        extent = inline.find("{%s}extent" % WP)
        docpr = inline.find("{%s}docPr" % WP)
        click = docpr.find("{%s}hlinkClick" % A)
        blip = inline.find(".//{%s}blip" % A)
        target = rels[blip.get("{%s}embed" % R)].target_ref
        pictures.append({
            "cx": int(extent.get("cx")), "cy": int(extent.get("cy")), "id": int(docpr.get("id")),
            "media": target,
            "link": rels[click.get("{%s}id" % R)].target_ref if click is not None else None,
            "tooltip": click.get("tooltip") if click is not None else None,
        })
    links = []
    for h in el.findall("{%s}hyperlink" % W):
        anchor = h.get("{%s}anchor" % W)
        links.append({
            "text": "".join(t.text or "" for t in h.iter("{%s}t" % W)),
            "address": "#" + anchor if anchor is not None else rels[h.get("{%s}id" % R)].target_ref,
            "external": anchor is None and rels[h.get("{%s}id" % R)].is_external,
            "tooltip": h.get("{%s}tooltip" % W),
            "frame": h.get("{%s}tgtFrame" % W),
        })
    # python-docx leaves runs inside hyperlinks out of paragraph.runs: read all runs in order.
    runs = [run_info(docx.text.run.Run(r, p)) for r in el.iter("{%s}r" % W)]
    paragraphs.append({
        "style": p.style.name,
        "text": "".join(r["text"] for r in runs),
        "alignment": str(p.alignment) if p.alignment is not None else None,
        "bullet": el.find("{%s}pPr/{%s}numPr" % (W, W)) is not None,
        "level": int(el.find("{%s}pPr/{%s}numPr/{%s}ilvl" % (W, W, W)).get("{%s}val" % W))
        if el.find("{%s}pPr/{%s}numPr" % (W, W)) is not None else None,
        "numbering": numbering_format(el),
        "runs": runs,
        "pictures": pictures,
        "links": links,
        "indent": int(el.find("{%s}pPr/{%s}ind" % (W, W)).get("{%s}left" % W))
        if el.find("{%s}pPr/{%s}ind" % (W, W)) is not None else 0,
        "bookmarks": [b.get("{%s}name" % W) for b in el.iter("{%s}bookmarkStart" % W)],
        "fields": [t.text for t in el.iter("{%s}instrText" % W)],
        "page_break_before": el.find("{%s}pPr/{%s}pageBreakBefore" % (W, W)) is not None,
    })

with zipfile.ZipFile(path) as z:
    names = sorted(z.namelist())
    ids = [int(e.get("id")) for e in etree.fromstring(z.read("word/document.xml")).iter("{%s}docPr" % WP)]

json.dump({"paragraphs": paragraphs, "parts": names, "drawing_ids": ids,
           "styles": sorted(s.name for s in document.styles),
           "language": default_lang.get("{%s}val" % W) if default_lang is not None else None}, sys.stdout, ensure_ascii=False)
