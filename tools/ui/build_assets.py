#!/usr/bin/env python3
"""Builds the views' bundled assets from pinned npm packages.

Usage: python3 tools/ui/build_assets.py [--cache DIR]

Writes, below app/assets/:
  fonts/     Geist and Geist Mono, weights 400/500/600 (npm geist, OFL-1.1)
  flags/     <code>.png for every country of geo/catalog.json, rasterised with
             rsvg-convert (Qt's SVG module drops parts of some flags) from
             npm flag-icons (MIT)
  icons/kv_icons.json
             the inner markup of the app's stroke icons, from npm
             lucide-static (ISC); "dns" is drawn here and "key" turned
             half round
  brand/     korvane-glyph.svg and korvane-wordmark.svg, drawn here, the
             wordmark's text outlined from Geist SemiBold
  licenses/  the three packages' licences

Needs npm, rsvg-convert (librsvg2-bin) and fontTools (python3-fonttools).
The packages are installed with exact versions into a cache folder (default
~/.cache/korvane-ui-assets), so two runs give the same files.
"""
import argparse
import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import npm_packages  # noqa: E402  (tools/npm_packages.py)

PACKAGES = {
    "geist": "1.10.0",
    "flag-icons": "7.6.0",
    "lucide-static": "1.87.0",
}

REPO = Path(__file__).resolve().parents[2]
ASSETS = REPO / "app" / "assets"

# Flags are drawn at most 26-28 logical pixels wide (4:3 inside a 10:7 box):
# twice that, so that they stay sharp at a device pixel ratio of 2.
FLAG_SIZE = (60, 45)

FONTS = {
    "geist-sans/Geist-Regular.ttf": "Geist-Regular.ttf",
    "geist-sans/Geist-Medium.ttf": "Geist-Medium.ttf",
    "geist-sans/Geist-SemiBold.ttf": "Geist-SemiBold.ttf",
    "geist-mono/GeistMono-Regular.ttf": "GeistMono-Regular.ttf",
    "geist-mono/GeistMono-Medium.ttf": "GeistMono-Medium.ttf",
    "geist-mono/GeistMono-SemiBold.ttf": "GeistMono-SemiBold.ttf",
}

# KvIcons value -> lucide-static icon, or None when drawn below.
ICONS = {
    "arrowRight": "arrow-right",
    "arrowLeft": "arrow-left",
    "chevronRight": "chevron-right",
    "chevronDown": "chevron-down",
    "search": "search",
    "settings": "settings",
    "globe": "globe",
    "server": "server",
    "check": "check",
    "x": "x",
    "power": "power",
    "clock": "clock",
    "shieldCheck": "shield-check",
    "logout": "log-out",
    "pin": "map-pin",
    "refresh": "refresh-cw",
    "lock": "lock",
    "external": "external-link",
    "network": "network",
    "map": "map",
    "plus": "plus",
    "shuffle": "shuffle",
    "history": "history",
    "eye": "eye",
    "eyeOff": "eye-off",
    "clipboard": "clipboard",
    "layers": "layers",
    "dns": None,
    "key": None,
    "download": "download",
}

DRAWN_ICONS = {
    # A rounded rectangle holding a long and a short line of text.
    "dns": '<rect x="3" y="4" width="18" height="16" rx="3" />'
           '<path d="M7 10h10" /><path d="M7 14h6" />',
    # Lucide's key turned half round: the ring at the lower left, the bit at
    # the upper right.
    "key": '<path d="m22 3-9.6 9.6" />'
           '<path d="m16.5 8.5-2.3-2.3a1 1 0 0 1 0-1.4l2.1-2.1a1 1 0 0 1 1.4 0L20 5" />'
           '<circle cx="8.5" cy="16.5" r="5.5" />',
}

# Catalogue codes that flag-icons files under another name.
FLAG_FILES = {"ac": "sh-ac", "ta": "sh-ta"}

LICENSES = {
    "geist/LICENSE.txt": "geist-OFL-1.1.txt",
    "flag-icons/LICENSE": "flag-icons-MIT.txt",
    "lucide-static/LICENSE": "lucide-static-ISC.txt",
}


def install(cache: Path) -> Path:
    return npm_packages.install(PACKAGES, cache)


def replace_dir(path: Path) -> Path:
    if path.exists():
        shutil.rmtree(path)
    path.mkdir(parents=True)
    return path


def build_fonts(modules: Path) -> None:
    out = replace_dir(ASSETS / "fonts")
    for source, name in FONTS.items():
        shutil.copyfile(modules / "geist/dist/fonts" / source, out / name)


def build_flags(modules: Path) -> None:
    catalog = json.loads((ASSETS / "geo/catalog.json").read_text(encoding="utf-8"))
    codes = sorted(country["code"] for country in catalog["countries"])
    source = modules / "flag-icons/flags/4x3"
    files = {code: source / f"{FLAG_FILES.get(code, code)}.svg" for code in codes}
    missing = [code for code, file in files.items() if not file.exists()]
    if missing:
        sys.exit(f"flag-icons has no flag for: {', '.join(missing)}")
    out = replace_dir(ASSETS / "flags")
    width, height = FLAG_SIZE
    for code in codes:
        subprocess.run(
            ["rsvg-convert", "--width", str(width), "--height", str(height), "--format", "png",
             "--output", str(out / f"{code}.png"), str(files[code])],
            check=True,
        )


def inner_markup(svg: str) -> str:
    body = re.search(r"<svg[^>]*>(.*)</svg>", svg, re.S).group(1)
    body = re.sub(r"<!--.*?-->", "", body, flags=re.S)
    parts = [line.strip() for line in body.splitlines() if line.strip()]
    markup = "".join(parts)
    if re.search(r"fill=\"(?!none)", markup):
        sys.exit("an icon fills a shape; the icon set is strokes only")
    return markup


def build_icons(modules: Path) -> None:
    icons = {}
    for name, lucide in ICONS.items():
        if lucide is None:
            icons[name] = DRAWN_ICONS[name]
        else:
            svg = (modules / "lucide-static/icons" / f"{lucide}.svg").read_text(encoding="utf-8")
            icons[name] = inner_markup(svg)
    out = replace_dir(ASSETS / "icons")
    (out / "kv_icons.json").write_text(json.dumps(icons, indent=2) + "\n", encoding="utf-8")


def outline_text(font_path: Path, text: str, size: float, x: float, baseline: float,
                 tracking_em: float) -> tuple[str, float]:
    """The text as one SVG path at `size` pixels, and the width it takes."""
    from fontTools.pens.svgPathPen import SVGPathPen
    from fontTools.pens.transformPen import TransformPen
    from fontTools.ttLib import TTFont

    font = TTFont(str(font_path))
    glyphs = font.getGlyphSet()
    cmap = font.getBestCmap()
    scale = size / font["head"].unitsPerEm
    pen = SVGPathPen(glyphs, ntos=lambda v: f"{v:.2f}".rstrip("0").rstrip("."))
    cursor = x
    for i, ch in enumerate(text):
        name = cmap[ord(ch)]
        glyph = glyphs[name]
        glyph.draw(TransformPen(pen, (scale, 0, 0, -scale, cursor, baseline)))
        cursor += glyph.width * scale
        if i + 1 < len(text):
            cursor += tracking_em * size
    return pen.getCommands(), cursor - x


# The glyph: a rounded square in the brand blues holding a "K" of three
# strokes whose arms meet on the stem, the upper arm ending in an exit dot.
GLYPH_DEFS = (
    '<linearGradient id="kv-fill" x1="0" y1="0" x2="64" y2="64" gradientUnits="userSpaceOnUse">'
    '<stop offset="0" stop-color="#5BA3FF"/><stop offset="1" stop-color="#2B7FFF"/></linearGradient>'
)
GLYPH_BODY = (
    '<rect x="0" y="0" width="64" height="64" rx="16" fill="url(#kv-fill)"/>'
    '<path d="M22 16v32M22 34l16-18M27 29l13 19" fill="none" stroke="#FFFFFF" stroke-width="6.5" '
    'stroke-linecap="round" stroke-linejoin="round"/>'
    '<circle cx="45" cy="16" r="3.5" fill="#FFFFFF" fill-opacity="0.85"/>'
)


def build_brand(modules: Path) -> None:
    out = replace_dir(ASSETS / "brand")
    glyph = (
        '<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" width="64" height="64" '
        f'viewBox="0 0 64 64"><defs>{GLYPH_DEFS}</defs>{GLYPH_BODY}</svg>\n'
    )
    (out / "korvane-glyph.svg").write_text(glyph, encoding="utf-8")

    # The wordmark: the glyph at 64, then "Korvane" at cap height ~34.
    font = modules / "geist/dist/fonts/geist-sans/Geist-SemiBold.ttf"
    path, width = outline_text(font, "Korvane", 48, 80, 49, -0.03)
    total = round(80 + width + 2)
    wordmark = (
        '<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
        f'width="{total}" height="64" viewBox="0 0 {total} 64"><defs>{GLYPH_DEFS}</defs>{GLYPH_BODY}'
        f'<path d="{path}" fill="#F5F7FA"/></svg>\n'
    )
    (out / "korvane-wordmark.svg").write_text(wordmark, encoding="utf-8")


def build_licenses(modules: Path) -> None:
    out = replace_dir(ASSETS / "licenses")
    for source, name in LICENSES.items():
        shutil.copyfile(modules / source, out / name)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cache", type=Path, default=Path.home() / ".cache/korvane-ui-assets")
    args = parser.parse_args()
    for tool in ("npm", "rsvg-convert"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: run tools/install-deps.sh")
    try:
        import fontTools  # noqa: F401
    except ImportError:
        sys.exit("fontTools is missing: run tools/install-deps.sh and use Debian's /usr/bin/python3")
    modules = install(args.cache)
    build_fonts(modules)
    build_flags(modules)
    build_icons(modules)
    build_brand(modules)
    build_licenses(modules)


if __name__ == "__main__":
    main()
