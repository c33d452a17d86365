#!/usr/bin/python3
"""Builds the bundled sample blog from the two real API pages and posts written here.

Usage: make-sample-blog.py <fixtures-folder> <blog-folder>
Needs Debian's python3-pil for the pictures. The result is committed; this script only documents it.
"""
import json, re, sys, os
from PIL import Image, ImageDraw

fixtures, out = sys.argv[1], sys.argv[2]
name = "vellumo-sample"
media = os.path.join(out, "media")
os.makedirs(media, exist_ok=True)

def picture(path, size, colours, fmt, **kw):
    img = Image.new("RGB", size, colours[0])
    d = ImageDraw.Draw(img)
    w, h = size
    for i, c in enumerate(colours[1:]):
        d.ellipse([w * i // 6, h // 5, w * i // 6 + w // 2, h // 5 + h // 2], fill=c)
    d.rectangle([w // 10, h * 3 // 4, w * 9 // 10, h * 3 // 4 + h // 12], fill=(30, 30, 30))
    if fmt == "GIF":
        img = img.convert("P", palette=Image.ADAPTIVE, colors=32)
    img.save(os.path.join(media, path), fmt, **kw)

picture("harbour.png", (640, 400), [(200, 225, 240), (40, 90, 160), (240, 200, 60)], "PNG")
picture("forest.jpg", (800, 600), [(30, 80, 40), (90, 150, 70), (200, 220, 120)], "JPEG", quality=85)
picture("lantern.gif", (300, 300), [(20, 20, 40), (250, 180, 40), (200, 60, 40)], "GIF")
picture("dunes.webp", (720, 480), [(240, 210, 160), (200, 150, 90), (120, 80, 50)], "WEBP", quality=80)
picture("stamp.png", (120, 160), [(250, 250, 250), (200, 30, 30)], "PNG")
pictures = ["harbour.png", "forest.jpg", "lantern.gif", "dunes.webp"]

def local(i):
    return "{{BASE}}/media/%s/%s" % (name, pictures[i % len(pictures)])

counter = [0]
def relink(text):
    def repl(_m):
        counter[0] += 1
        return local(counter[0])
    return re.sub(r"https?://(?:[0-9a-z]+\.media\.tumblr\.com|i\.ytimg\.com)/[^\"'\s)<\\]+", repl, text)

posts = []
for fname in ["posts-page-2016.json", "posts-page-2019.json"]:
    with open(os.path.join(fixtures, fname), encoding="utf-8-sig") as f:
        page = json.load(f)
    for p in page["response"]["posts"]:
        p = json.loads(relink(json.dumps(p, ensure_ascii=False)))
        p["blog_name"] = name
        p["post_url"] = "https://%s.tumblr.com/post/%d/%s" % (name, p["id"], p.get("slug", ""))
        p.pop("blog", None)
        p.pop("notes", None)  # thousands of likes and reblogs: not read, and bulky
        posts.append(p)

base_id = 720000000000000000
def post(n, kind, ts, slug, summary, **fields):
    p = {"blog_name": name, "id": base_id + n, "post_url": "https://%s.tumblr.com/post/%d/%s" % (name, base_id + n, slug),
         "slug": slug, "type": kind, "date": "", "timestamp": ts, "state": "published", "format": "html",
         "tags": fields.pop("tags", []), "summary": summary}
    p.update(fields)
    posts.append(p)

def photo(url, w, h):
    return {"caption": "", "original_size": {"url": url, "width": w, "height": h},
            "alt_sizes": [{"url": url, "width": w, "height": h}]}

B = "{{BASE}}/media/" + name + "/"
post(1, "text", 1577880000, "neujahr-in-muenchen", "Neujahr in München",
     title="Neujahr in München – Grüße aus Bayern",
     body="<p>Ein <b>frohes</b> neues Jahr! Über Nacht fiel Schnee, die Straßen sind weiß.</p>"
          "<p>Was wir vorhaben:</p><ul><li>Spaziergang an der Isar</li><li>Weißwürste &amp; Brezn</li>"
          "<li>Museum (Pinakothek)</li></ul><p>Mehr dazu <a href=\"https://example.org/muenchen\">hier</a>.</p>",
     tags=["München", "Neujahr", "Schnee"])
post(2, "photo", 1580554800, "hafen-am-morgen", "Der Hafen am Morgen",
     caption="<p>Der Hafen am Morgen, <i>ganz still</i>.</p>", photos=[photo(B + "harbour.png", 640, 400)],
     image_permalink="https://vellumo-sample.tumblr.com/image/2", tags=["Hafen", "Morgen"])
post(3, "photo", 1583020800, "forest-and-lantern", "Forest and lantern",
     caption="<p>Two pictures: a <b>forest</b> in JPEG and a lantern in GIF.</p>",
     photos=[photo(B + "forest.jpg", 800, 600), photo(B + "lantern.gif", 300, 300)],
     image_permalink="https://vellumo-sample.tumblr.com/image/3", tags=["forest", "lantern"])
post(4, "photo", 1585699200, "dunes-in-webp", "Dunes, served as WebP",
     caption="<p>Sand dunes at dusk.</p>", photos=[photo(B + "dunes.webp", 720, 480)],
     image_permalink="https://vellumo-sample.tumblr.com/image/4", tags=["dunes"])
post(5, "quote", 1588291200, "goethe-quote", "Edel sei der Mensch",
     text="Edel sei der Mensch, hilfreich und gut!", source="<p>Johann Wolfgang von <b>Goethe</b></p>",
     tags=["Zitat", "Goethe"])
post(6, "link", 1590969600, "greek-alphabet", "The Greek alphabet",
     title="Το ελληνικό αλφάβητο", url="https://example.org/alphabet",
     description="<p>Α, Β, Γ, Δ … Ω – <i>αλφάβητο</i> in one page.</p>", tags=["Ελληνικά", "alphabet"])
post(7, "audio", 1593561600, "sea-shanty", "A sea shanty",
     artist="<p>The Harbour Singers</p>", album="Songs of the Sea", audio_url="https://example.org/audio/shanty.mp3",
     caption="<p>Recorded live on the pier 🎶</p>", tags=["music"])
post(8, "video", 1596240000, "river-timelapse", "River timelapse",
     caption="<p>A river in <b>fast</b> motion 🌊</p>", video_url="https://example.org/video/river.mp4",
     tags=["video", "river"])
post(9, "answer", 1598918400, "what-camera", "Which camera do you use?",
     question="Which camera do you use?", answer="<p>A very old one &ndash; and my phone 📷.</p>",
     asking_name="curious-reader", tags=["ask"])
post(10, "chat", 1601510400, "kitchen-talk", "Kitchen talk",
     title="Kitchen talk", body="A: Kaffee?\nB: Immer!", dialogue=[{"name": "A", "label": "A:", "phrase": "Kaffee?"}],
     tags=[])
post(11, "text", 1604188800, "emoji-and-references", "Emoji & references",
     title="Emoji &amp; references 😀",
     body="<p>Smileys 😀😎, hearts ❤️ and a flag 🇩🇪.</p><p>References: &auml; &ouml; &uuml; &szlig; &quot;quoted&quot; "
          "&ldquo;curly&rdquo; &hellip; and I &lt;3 you.</p><h2>A second-level heading</h2>"
          "<p>Line one<br/>line two<br>line three</p>",
     tags=["emoji", "Test"])
post(12, "text", 1606780800, "list-of-lists", "Lists and links",
     title="Lists and links",
     body="<p>Things to pack:</p><ul><li><b>Map</b></li><li><i>Compass</i></li><li>Water</li></ul>"
          "<p>See <a href=\"https://example.org/packing\">the packing list</a> and "
          "<a href=\"https://example.org/weather\">the weather</a>.</p>",
     tags=["travel"])
post(13, "text", 1609459199, "last-second-of-2020", "The last second of 2020",
     title="Silvester", body="<p>Das letzte Posting des Jahres 2020, um 23:59:59 UTC.</p>", tags=["Silvester"])
post(14, "text", 1612135800, "late-night", "Half past eleven",
     title="Half past eleven", body="<p>Posted at 23:30 UTC on the first of February.</p>",
     tags=["night"])
post(15, "photo", 1614556800, "stamp", "A stamp",
     caption="<p>A small stamp, narrower than the page.</p>", photos=[photo(B + "stamp.png", 120, 160)],
     image_permalink="https://vellumo-sample.tumblr.com/image/15", tags=["stamp"])
post(16, "text", 1617235200, "picture-in-text", "A picture inside a text",
     title="A picture inside a text",
     body="<p>Before the picture.</p><p><img src=\"" + B + "harbour.png\"/></p><p>After the picture.</p>",
     tags=["harbour"])
post(17, "quote", 1619827200, "greek-proverb", "Greek proverb",
     text="Ἓν οἶδα ὅτι οὐδὲν οἶδα.", source="<p>Σωκράτης</p>", tags=["Sokrates"])
post(18, "link", 1622505600, "umlaut-link", "Links mit Umlauten",
     title="Über Bäume", url="https://example.org/b%C3%A4ume",
     description="<p>Ein Artikel über <b>Bäume</b> und Wälder.</p>", tags=["Bäume"])
post(19, "text", 1625097600, "cyrillic-and-cjk", "Cyrillic and CJK",
     title="Привет, 世界", body="<p>Привет мир. こんにちは世界。 안녕하세요.</p>", tags=["languages"])
post(20, "text", 1656633600, "summer-2022", "Summer 2022",
     title="Sommer 2022", body="<p>Heiß, heißer, am heißesten: 38 °C im Schatten.</p>", tags=["Sommer"])
post(21, "video", 1672531200, "fireworks", "Fireworks 2023",
     caption="<p>Fireworks over the harbour.</p>", video_url="https://example.org/video/fireworks.mp4",
     tags=["Feuerwerk"])
post(22, "text", 1704067200, "untitled-note", "An untitled note",
     body="<p>A post <i>without</i> a title.</p>", tags=[])

posts.sort(key=lambda p: p["timestamp"], reverse=True)
with open(os.path.join(out, "posts.json"), "w", encoding="utf-8") as f:
    json.dump(posts, f, ensure_ascii=False, indent=1)
    f.write("\n")
with open(os.path.join(out, "blog.json"), "w", encoding="utf-8") as f:
    json.dump({"title": "vellumo sample blog", "description": "Posts of every type, for trying vellumo out."}, f,
              ensure_ascii=False, indent=1)
    f.write("\n")
print(len(posts), "posts;", counter[0], "picture addresses moved to the local service")
