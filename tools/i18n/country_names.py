#!/usr/bin/env python3
"""Writes the translated country names into the app's catalogues.

The geo catalogue names its countries in English and the screens pass those
names through tr, so every catalogue needs them as keys. The English names are
the usual short names (ISO 3166 short name, or its common form where ISO's is
long, such as "South Korea" for "Korea, Republic of"); each country also gets
its other common English spellings ("Russian Federation", "Russia") so that a
catalogue built from another public data set still finds its translation.

Translations come from the iso-codes package (Debian: iso-codes, which holds
the ISO 3166 names and their translations by the Debian translators); where
those read like a register entry ("Iran, Islamic Republic of") or are left in
English, the table OVERRIDES below gives the name as a reader expects it.

Usage: tools/i18n/country_names.py [--check]
Updates app/assets/i18n/<code>.json in place, keeping every other entry and
its order; --check only reports whether the catalogues are up to date.
"""

import gettext
import json
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
CATALOGUES = ROOT / "app" / "assets" / "i18n"
ISO_JSON = pathlib.Path("/usr/share/iso-codes/json/iso_3166-1.json")
LOCALE_DIR = "/usr/share/locale"

# Catalogue code -> gettext language of iso-codes.
LANGUAGES = {
    "de": "de",
    "es": "es",
    "fr": "fr",
    "ja": "ja",
    "ko": "ko",
    "pt-BR": "pt_BR",
    "zh-Hans": "zh_CN",
}
COLUMNS = ["de", "es", "fr", "ja", "ko", "pt-BR", "zh-Hans"]

# The English name shown when ISO's short name is not the one people use.
ENGLISH = {
    "RU": "Russia",
    "PS": "Palestine",
    "FM": "Micronesia",
    "CD": "DR Congo",
    "CG": "Congo Republic",
    "VA": "Vatican City",
    "BN": "Brunei",
    "BQ": "Caribbean Netherlands",
    "CC": "Cocos (Keeling) Islands",
    "FK": "Falkland Islands",
    "MF": "Saint Martin",
    "SX": "Sint Maarten",
    "SH": "Saint Helena",
    "VG": "British Virgin Islands",
    "VI": "U.S. Virgin Islands",
    "MO": "Macao",
}

# Further English spellings found in common country lists.
ALIASES = {
    "US": ["United States of America", "USA"],
    "GB": ["UK", "Great Britain"],
    "RU": ["Russian Federation"],
    "KR": ["Korea", "Republic of Korea"],
    "KP": ["Democratic People's Republic of Korea"],
    "CZ": ["Czech Republic"],
    "TR": ["Turkey"],
    "MK": ["Macedonia", "Republic of North Macedonia"],
    "CV": ["Cape Verde"],
    "CI": ["Ivory Coast"],
    "SZ": ["Swaziland"],
    "VA": ["Vatican", "Holy See"],
    "PS": ["Palestinian Territory", "State of Palestine"],
    "FM": ["Federated States of Micronesia"],
    "CD": ["Democratic Republic of the Congo", "Congo (DRC)", "Congo - Kinshasa"],
    "CG": ["Republic of the Congo", "Congo - Brazzaville"],
    "MO": ["Macau"],
    "MM": ["Burma"],
    "TL": ["East Timor"],
    "LA": ["Lao PDR"],
    "SY": ["Syrian Arab Republic"],
    "VN": ["Viet Nam"],
    "AX": ["Åland", "Aland"],
    "KN": ["St Kitts and Nevis"],
    "LC": ["St Lucia"],
    "VC": ["St Vincent and the Grenadines"],
    "CW": ["Curacao"],
    "RE": ["Reunion"],
    "BL": ["Saint Barthelemy"],
    "ST": ["Sao Tome and Principe"],
    "BQ": ["Bonaire, Sint Eustatius, and Saba", "Bonaire"],
    "PN": ["Pitcairn Islands"],
    "UM": ["U.S. Minor Outlying Islands"],
    "SH": ["Saint Helena, Ascension and Tristan da Cunha"],
    "HK": ["Hong Kong SAR"],
}

# Names as a reader expects them, in the order of COLUMNS.
OVERRIDES = {
    "US": [None, None, None, "アメリカ合衆国", None, None, None],
    "GB": [None, None, None, "イギリス", None, None, None],
    "RU": ["Russland", "Rusia", "Russie", "ロシア", "러시아", "Rússia", "俄罗斯"],
    "KR": ["Südkorea", "Corea del Sur", "Corée du Sud", "韓国", "대한민국", "Coreia do Sul", "韩国"],
    "KP": ["Nordkorea", "Corea del Norte", "Corée du Nord", "北朝鮮", "북한", "Coreia do Norte", "朝鲜"],
    "IR": ["Iran", "Irán", "Iran", "イラン", "이란", "Irã", "伊朗"],
    "SY": ["Syrien", "Siria", "Syrie", "シリア", "시리아", "Síria", "叙利亚"],
    "LA": ["Laos", "Laos", "Laos", "ラオス", "라오스", "Laos", "老挝"],
    "TW": ["Taiwan", "Taiwán", "Taïwan", "台湾", "대만", "Taiwan", "台湾"],
    "TZ": ["Tansania", "Tanzania", "Tanzanie", "タンザニア", "탄자니아", "Tanzânia", "坦桑尼亚"],
    "VE": ["Venezuela", "Venezuela", "Venezuela", "ベネズエラ", "베네수엘라", "Venezuela", "委内瑞拉"],
    "BO": ["Bolivien", "Bolivia", "Bolivie", "ボリビア", "볼리비아", "Bolívia", "玻利维亚"],
    "CZ": ["Tschechien", "Chequia", "Tchéquie", "チェコ", "체코", "Tchéquia", "捷克"],
    "TR": ["Türkei", "Turquía", "Turquie", "トルコ", "튀르키예", "Turquia", "土耳其"],
    "MK": ["Nordmazedonien", "Macedonia del Norte", "Macédoine du Nord", "北マケドニア", "북마케도니아", "Macedônia do Norte", "北马其顿"],
    "SZ": ["Eswatini", "Esuatini", "Eswatini", "エスワティニ", "에스와티니", "Essuatíni", "斯威士兰"],
    "KM": ["Komoren", "Comoras", "Comores", "コモロ", "코모로", "Comores", "科摩罗"],
    "PS": ["Palästina", "Palestina", "Palestine", "パレスチナ", "팔레스타인", "Palestina", "巴勒斯坦"],
    "FM": ["Mikronesien", "Micronesia", "Micronésie", "ミクロネシア連邦", "미크로네시아", "Micronésia", "密克罗尼西亚"],
    "CD": ["Demokratische Republik Kongo", "República Democrática del Congo", "République démocratique du Congo", "コンゴ民主共和国", "콩고민주공화국", "República Democrática do Congo", "刚果（金）"],
    "CG": ["Republik Kongo", "República del Congo", "République du Congo", "コンゴ共和国", "콩고 공화국", "República do Congo", "刚果（布）"],
    "VA": ["Vatikanstadt", "Ciudad del Vaticano", "Vatican", "バチカン", "바티칸", "Vaticano", "梵蒂冈"],
    "BN": ["Brunei", "Brunéi", "Brunei", "ブルネイ", "브루나이", "Brunei", "文莱"],
    "BQ": ["Karibische Niederlande", "Caribe Neerlandés", "Pays-Bas caribéens", "カリブ・オランダ", "카리브 네덜란드", "Países Baixos Caribenhos", "荷兰加勒比区"],
    "CC": ["Kokosinseln", "Islas Cocos", "Îles Cocos", "ココス諸島", "코코스 제도", "Ilhas Cocos", "科科斯群岛"],
    "FK": ["Falklandinseln", "Islas Malvinas", "Îles Malouines", "フォークランド諸島", "포클랜드 제도", "Ilhas Malvinas", "福克兰群岛"],
    "MF": ["Saint-Martin", "San Martín", "Saint-Martin", "サン・マルタン", "생마르탱", "São Martinho", "法属圣马丁"],
    "SX": ["Sint Maarten", "Sint Maarten", "Sint-Maarten", "シント・マールテン", "신트마르턴", "Sint Maarten", "荷属圣马丁"],
    "SH": ["St. Helena", "Santa Elena", "Sainte-Hélène", "セントヘレナ", "세인트헬레나", "Santa Helena", "圣赫勒拿"],
    "VG": ["Britische Jungferninseln", "Islas Vírgenes Británicas", "Îles Vierges britanniques", "イギリス領ヴァージン諸島", "영국령 버진아일랜드", "Ilhas Virgens Britânicas", "英属维尔京群岛"],
    "VI": ["Amerikanische Jungferninseln", "Islas Vírgenes de EE. UU.", "Îles Vierges des États-Unis", "アメリカ領ヴァージン諸島", "미국령 버진아일랜드", "Ilhas Virgens Americanas", "美属维尔京群岛"],
    "AX": [None, None, "Îles Åland", None, None, None, None],
    "CX": [None, None, "Île Christmas", None, None, None, None],
    "SB": [None, None, "Îles Salomon", None, None, None, None],
    "RE": [None, None, "La Réunion", None, None, None, None],
    "MO": [None, None, None, "マカオ", None, None, None],
}

# Single names that iso-codes spells in an old or unusual way, by language.
FIXES = {
    "de": {"UM": "Amerikanische Überseeinseln", "CX": "Weihnachtsinsel", "FO": "Färöer", "AX": "Ålandinseln"},
    "es": {"AX": "Islas Åland", "CI": "Costa de Marfil", "BF": "Burkina Faso", "DZ": "Argelia", "NE": "Níger",
           "SR": "Surinam", "TN": "Túnez", "PN": "Islas Pitcairn"},
    "fr": {"GL": "Groenland", "VN": "Vietnam"},
    "ja": {"AU": "オーストラリア", "ER": "エリトリア", "MN": "モンゴル", "GE": "ジョージア", "AS": "アメリカ領サモア",
           "GF": "フランス領ギアナ", "PF": "フランス領ポリネシア", "KG": "キルギス", "WF": "ウォリス・フツナ",
           "PN": "ピトケアン諸島"},
    "pt-BR": {"BF": "Burkina Faso", "ER": "Eritreia", "AZ": "Azerbaijão", "BY": "Belarus", "TL": "Timor-Leste",
              "BH": "Bahrein", "FO": "Ilhas Feroé"},
    "zh-Hans": {"KH": "柬埔寨", "GT": "危地马拉", "MT": "马耳他", "BW": "博茨瓦纳", "SM": "圣马力诺", "LC": "圣卢西亚",
                "PF": "法属波利尼西亚", "BD": "孟加拉国", "KG": "吉尔吉斯斯坦", "GS": "南乔治亚和南桑威奇群岛",
                "CF": "中非共和国", "PN": "皮特凯恩群岛", "BV": "布韦岛", "SJ": "斯瓦尔巴和扬马延", "TF": "法属南部领地"},
}

# Places that common country lists carry but ISO 3166-1 does not.
EXTRA = {
    "XK": ("Kosovo", ["Kosovo", "Kosovo", "Kosovo", "コソボ", "코소보", "Kosovo", "科索沃"]),
    "AC": ("Ascension Island", ["Ascension", "Isla Ascensión", "Île de l’Ascension", "アセンション島", "어센션섬",
                                "Ilha de Ascensão", "阿森松岛"]),
    "TA": ("Tristan da Cunha", ["Tristan da Cunha", "Tristán de Acuña", "Tristan da Cunha", "トリスタン・ダ・クーニャ",
                                "트리스탄다쿠냐", "Tristão da Cunha", "特里斯坦-达库尼亚"]),
}


def entries():
    """Yields (English names, {catalogue code: translation}) per country."""
    countries = json.loads(ISO_JSON.read_text(encoding="utf-8"))["3166-1"]
    tables = {code: gettext.translation("iso_3166-1", localedir=LOCALE_DIR, languages=[lang])
              for code, lang in LANGUAGES.items()}
    for country in countries:
        alpha = country["alpha_2"]
        iso = country["name"]
        common = country.get("common_name")
        primary = ENGLISH.get(alpha) or common or iso
        names = [primary] + [n for n in [iso, common] + ALIASES.get(alpha, []) if n and n != primary]
        override = OVERRIDES.get(alpha, [None] * len(COLUMNS))
        translations = {}
        for column, code in enumerate(COLUMNS):
            text = override[column] or FIXES.get(code, {}).get(alpha)
            if text is None:
                table = tables[code]
                text = table.gettext(common) if common and table.gettext(common) != common else table.gettext(iso)
            text = text[:1].upper() + text[1:]  # iso-codes writes some French names "îles ..."
            if (", " in text or "(" in text) or (code in ("ja", "ko", "zh-Hans") and text.isascii()):
                raise SystemExit(f"{alpha} {code}: '{text}' needs an entry in OVERRIDES")
            translations[code] = text
        yield list(dict.fromkeys(names)), translations
    for alpha, (english, names) in EXTRA.items():
        yield [english], dict(zip(COLUMNS, names))


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    rows = list(entries())
    for code in COLUMNS:
        path = CATALOGUES / f"{code}.json"
        catalogue = json.loads(path.read_text(encoding="utf-8"))
        for names, translations in rows:
            for name in names:
                # A text the app itself uses keeps its own translation.
                catalogue.setdefault(name, translations[code])
        text = json.dumps(catalogue, ensure_ascii=False, indent=2) + "\n"
        if text != path.read_text(encoding="utf-8"):
            stale.append(path.name)
            if not check:
                path.write_text(text, encoding="utf-8")
    if check and stale:
        print("out of date:", ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
