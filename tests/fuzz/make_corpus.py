#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: corpus/<target>/<seed>, a few
small inputs per target that reach the parts of its parser (typical files
and requests, cut and damaged ones, edge values). Inputs that fuzzing found
are kept beside these as corpus/<target>/found_*, copied there by hand."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- field encoding: little-endian Integers, Booleans -1/0, length-prefixed texts

def integer(v):
    return struct.pack("<i", v)


def boolean(v):
    return integer(-1 if v else 0)


def text(s):
    if isinstance(s, str):
        s = s.encode("cp1252")
    return integer(len(s)) + s


# --- settings.dat

def settings(version=3, comport="/dev/ttyUSB0", enums=(9, 3, 0, 0, 2), flags=0,
             port=8080, unc="", monitors=(12, 13, 40), last_com="", php="/usr/bin/php"):
    baud, data_bits, parity, stop_bits, flow = enums
    out = integer(version) + text(comport)
    out += integer(baud) + integer(data_bits) + integer(parity) + integer(0)
    out += integer(flags) + boolean(False)  # ParityCheck (any non-zero is true), ParityReplace
    out += integer(stop_bits) + integer(flow)
    out += boolean(False) * 4  # DTR, RTS, XonXoffIn, XonXoffOut
    out += integer(17) + integer(19) + integer(port) + text(unc) + boolean(False)
    out += integer(len(monitors)) + b"".join(integer(m) for m in monitors)
    if version > 1:
        out += boolean(False) + text(last_com) + boolean(True) + boolean(False) * 3
    if version > 2:
        out += text(php)
    return out


write("settings_dat", "typical", settings())
write("settings_dat", "version1", settings(version=1, monitors=(12,)))
write("settings_dat", "version2", settings(version=2, monitors=()))
write("settings_dat", "ansi_texts_odd_values",
      settings(comport="COM3", enums=(200, 3, 4, 2, 3), flags=1, port=-1,
               unc="\\\\kessel\\www \u20ac", last_com=b"Kessel \xe4\xf6\xfc\x81", php=""))
write("settings_dat", "cut_in_text", settings()[:70])
write("settings_dat", "negative_count",
      settings()[:settings().rindex(integer(3) + integer(12))] + integer(-1))

# --- monitorlist.json (Windows-1252 text)

with open(os.path.join(HERE, "..", "..", "demo", "monitorlist.json"), "rb") as f:
    write("monitor_list", "demo", f.read())
write("monitor_list", "empty", '{"SH":[]}')
write("monitor_list", "quotes_escapes",
      '{"SH":[{"Index":7,"Name":"\\"T\\u00fcr\\" \\/ Ofen","Faktor":1,"Einheit":7},'
      '{"Index":-1,"Name":"Gr\xe4dig \\u00b0","Faktor":-0.5,"Einheit":257}]}')
write("monitor_list", "wrong_kind",
      '{"SH":[{"Index":1,"Name":"a"},{"Index":"2","Name":"b"},{"Index":3}]}')
write("monitor_list", "duplicates_and_others",
      '{"SH":[{"Index":1,"Index":2,"Name":12.5,"Faktor":1E-7,"x":[null,true]}],"SH":5}')
write("monitor_list", "largest_factor",
      '{"SH":[{"Index":1,"Name":"max","Faktor":1.7976931348623157E308,"Einheit":0}]}')

# --- the data-service document

write("data_pairs", "typical",
      '{"Data":[{"Index":12,"Wert":655},{"Index":13,"Wert":21.5},{"Index":40,"Wert":0}]}')
write("data_pairs", "empty", '{"Data":[]}')
write("data_pairs", "cut", '{"Data":[{"Index":12,"Wert":')
write("data_pairs", "wrong_kind", '{"Data":[{"Index":1,"Wert":2},{"Index":"12","Wert":1}]}')
write("data_pairs", "overflow", '{"Data":[{"Index":12,"Wert":1e999}]}')
write("data_pairs", "largest_value",
      '{"Data":[{"Index":2147483647,"Wert":-1.7976931348623157e308},{"Wert":4.9e-324}]}')

# --- day files: version, date, monitor, count, then records (date, time,
# monitor, value text)

def record(day, seconds, monitor, value):
    y, m, d = day
    out = integer(y) + integer(m) + integer(d)
    out += integer(seconds // 3600) + integer(seconds // 60 % 60) + integer(seconds % 60)
    out += integer(0) + integer(monitor) + text(value)
    return out


def day_file(records, count=None, day=(2026, 1, 15), monitor=12, version=1):
    head = integer(version) + integer(day[0]) + integer(day[1]) + integer(day[2])
    head += integer(monitor) + integer(len(records) if count is None else count)
    return head + b"".join(records)


DAY = (2026, 1, 15)
three = [record(DAY, 10, 12, "21.5"), record(DAY, 610, 12, "22"),
         record(DAY, 1210, 12, "-0.125")]
write("day_file", "typical", day_file(three))
write("day_file", "empty", day_file([]))
write("day_file", "count_below_records", day_file(three, count=1))
write("day_file", "huge_count_stray_bytes", day_file(three[:1], count=2**31 - 1) + b"\x01\x02\x03")
write("day_file", "torn_tail", day_file(three)[:-7])
write("day_file", "damaged_record",
      day_file([three[0], record((2026, 13, 1), 0, 12, "1"), record(DAY, 20, 12, "abc"), three[2]]))
write("day_file", "other_day_and_comma", day_file([record((2025, 12, 31), 86399, 12, "21,5"),
                                                   record(DAY, 0, 13, "1E300")], version=2))
write("day_file", "header_cut", day_file([])[:20])

# --- boiler frames, without their braces: kind, length, checksum, payload

def frame(kind, payload):
    return kind + bytes([len(payload) & 0xFF, sum(payload) & 0xFF]) + payload


def entries(*pairs):
    return b"".join(bytes([8, 0, n, v >> 8, v & 0xFF]) for n, v in pairs)


write("boiler_frames", "values", frame(b"MD", entries((12, 655), (13, 215), (40, 65535))))
write("boiler_frames", "message", frame(b"IM", "Kessel heizt \xfc".encode("latin-1")))
write("boiler_frames", "subscribe", frame(b"MC", b"\x0a" + b"".join(bytes([8, 0, n]) for n in (12, 13))))
write("boiler_frames", "cancel", frame(b"ME", b""))
write("boiler_frames", "short_length", b"MD\x03\x00" + entries((1, 1)))
write("boiler_frames", "noise_between", frame(b"MD", entries((1, 10)) + b"\x01\x08" + entries((2, 20))))

# --- the serial stream: frames with braces; the last byte chooses the reads

def braced(kind, payload):
    return b"{" + frame(kind, payload) + b"}"


value_frame = braced(b"MD", entries((12, 655), (13, 215)))
write("frame_splitter", "two_frames", value_frame + braced(b"IM", b"Hallo") + b"\x07")
write("frame_splitter", "noise_first", b"\x00\xff}}" + value_frame + b"\x01")
write("frame_splitter", "false_start", b"{M" + value_frame + b"\x03")
write("frame_splitter", "cut_then_whole", value_frame[:9] + value_frame + b"\x00")
write("frame_splitter", "braces_inside", braced(b"IM", b"{}{M}") + b"}" + value_frame + b"\x10")

# --- request targets (first line) and form bodies (the rest)

write("http_target", "graph",
      "/graph.hox?Width=800&Height=400&Monitor=12-13&BackColor=clWhite"
      "&GraphColor=clRed-clBlue&Max=100&PicType=png&Legend=1")
write("http_target", "values", "/werte.hox?Format=json&Monitor=12-13")
write("http_target", "absolute_escape", "http://kessel:8080/www/%2e%2e/settings.dat?a=%41")
write("http_target", "dot_dot", "/..%2f..%2fetc/passwd")
write("http_target", "backslash_nul", "/a%5Cb%00c")
write("http_target", "form", "/form.php?x=1&&=\nname=K%C3%BCche+oben&Format=JSON&format=json")
write("http_target", "root", "/")

# --- pages; NUL-separated names for the first monitors may follow

write("page_templates", "values",
      "<p>#[Monitor(1)<wert>]##[Monitor(2)<einheit>]# #[Monitor(6)<wert>]#</p>\r\n")
write("page_templates", "fields",
      "#[Monitor(2)<name>]# #[Monitor(2)<wert>]# #[Monitor(2)<einheit>]# "
      "#[Monitor(2)<faktor>]# #[Monitor(2)<index>]# #[Monitor(2)<abonement>]#")
write("page_templates", "self_reference", "a #[Monitor(3)<name>]# b")
write("page_templates", "pieces", "#[Monitor(4)<name>]##[Monitor(5)<name>]#")
write("page_templates", "unresolved_first", "a #[Monitor(99)<wert>]# b #[Monitor(1)<wert>]#")
write("page_templates", "names_given",
      "#[Monitor(1)<name>]#\0#[Monitor(2)<name>]#\0Kessel\0#[Monitor(1)<wert>]#")
write("page_templates", "number_forms", "#[Monitor($A)<WERT>]# #[Monitor( 8)<wert>]# #[Monitor(-1)<wert>]#")

# --- graph parameters: Monitor, GraphColor, Max, Start, End, a colour, a Boolean

write("graph_params", "typical", "12-13\nclRed-clBlue\n100-50\nyesterday\nnow\nclWhite\n1")
write("graph_params", "offsets", "12\n$FF00FF\n-1\n-30\n+10\n16777215\nTrue")
write("graph_params", "dates", "12-13-40--x\nclNone-clLime\n-5\n01.02.2026 12:00\n"
      "01.02.2026 23:59:59.999\nclnone\nfalse")
write("graph_params", "empty", "\n\n\n\n\n\n")
write("graph_params", "keywords", "1-2-3-4-5\n0-clRed\n1e3-2,5\nlastmonth\nlastweek\nx1F\n0.0")
write("history_params", "typical", "12-13\n2026-12-01\n2026-12-13T06:00\ncsv\n100")
write("history_params", "offsets", "12\n2026-12-01T06:00:00.250+01:00\n2026-12-01T07:00:00Z\njson\n")
write("history_params", "keywords", "12\ntoday\nyesterday\n\n10000")
write("history_params", "empty", "")
write("history_params", "relative", "1-2-3\n-600\nnow\nCSV\n5000")

# --- regional conversions: a byte choosing the format, then the text

POINT_DMY = b"\x00"  # ".", day.month.year, ":"
COMMA_DMY = b"\x01"  # ",", day.month.year, ":"
POINT_MDY_SLASH = b"\x08"  # ".", month/day/year, ":"
COMMA_YMD_DASH_DOT = b"\x35"  # ",", year-month-day, "." between time fields

write("regional", "decimal", POINT_DMY + b"21.5")
write("regional", "decimal_comma", COMMA_DMY + b"-0,125e+2")
write("regional", "largest", POINT_DMY + b"1.79769313486232E308")
write("regional", "date_time", POINT_DMY + b"31.12.2026 23:59:59.999")
write("regional", "date_mdy", POINT_MDY_SLASH + b"12/31/26 1:05")
write("regional", "date_ymd", COMMA_YMD_DASH_DOT + b"2026-03-15 13.45.30,25")
write("regional", "integers", POINT_DMY + b" -$7FFFFFFF")
write("regional", "double_bits", POINT_DMY + struct.pack("<d", 0.1))
write("regional", "time_only", COMMA_DMY + b"12:30")
