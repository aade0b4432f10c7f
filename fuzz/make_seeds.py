#!/usr/bin/env python3
"""Writes the hand-made seeds of every harness into corpus/<harness>/seed-*.

Inputs that the fuzzers found (crashes, hangs, leaks) are kept beside them under their own
names and are not made here."""
import io
import os
import struct
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def put(harness, name, data):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def poke(buf, at, data):
    buf[at:at + len(data)] = data


# ---- vital product data ---------------------------------------------------------------------
def vpd_bytes(name=b"Orvik Ethernet 10G 2P Server Adapter", serial=b"A1B2C3D4E5F6"):
    keys = b""
    for kw, val in ((b"PN", b"G12345-001"), (b"EC", b"A01"), (b"SN", serial), (b"V0", b"x")):
        keys += kw + bytes([len(val)]) + val
    keys += b"RV\x01\x00"
    ro = b"\x90" + struct.pack("<H", len(keys)) + keys
    rw_keys = b"V1\x02ab" + b"RW\x04\x00\x00\x00\x00"
    rw = b"\x91" + struct.pack("<H", len(rw_keys)) + rw_keys
    return b"\x82" + struct.pack("<H", len(name)) + name + ro + rw + b"\x78"


def eeprom(vpd, pointer=0x40, swap=False):
    image = bytearray(0x40 * 2 + 1024 + 64)
    poke(image, 0x2F * 2, struct.pack("<H", pointer))
    if swap:
        even = vpd + b"\0" * (len(vpd) % 2)
        vpd = b"".join(even[i + 1:i + 2] + even[i:i + 1] for i in range(0, len(even), 2))
    poke(image, pointer * 2, vpd)
    return bytes(image)


put("vpd_parser", "plain", eeprom(vpd_bytes()))
put("vpd_parser", "swapped", eeprom(vpd_bytes(), swap=True))
put("vpd_parser", "blank", eeprom(b"\xff" * 16))
put("vpd_parser", "no-pointer", bytes(0x30 * 2))
put("vpd_parser", "unterminated", eeprom(vpd_bytes()[:-1]))

# ---- option-card areas (physical memory from 0) ------------------------------------------------
def areas(stride=0x1000, count=3, cards=((3, 0), (4, 0), (6, 2))):
    image = bytearray(0x3000 + 3 * 0x100)
    poke(image, 0x20, b"junk$OCS" + struct.pack("<Q", 0x1000) + b"$OCB" + struct.pack("<Q", 0x2000))
    poke(image, 0x1000 + 0x10, struct.pack("<Q", 0x1100))
    poke(image, 0x1000 + 0x20, struct.pack("<I", 10))
    poke(image, 0x1000 + 0x38, struct.pack("<I", len(cards)))
    for i, (bus, dev) in enumerate(cards):
        poke(image, 0x1100 + i * 160 + 4, struct.pack("<HH", bus, dev))
    poke(image, 0x2000 + 0x0C, struct.pack("<I", stride))
    poke(image, 0x2000 + 0x10, struct.pack("<Q", 0x3000))
    poke(image, 0x2000 + 0x38, struct.pack("<I", count))
    for i, (bus, dev) in enumerate(cards):
        at = 0x3000 + i * min(stride, 0x100)
        if at + 7 <= len(image):
            poke(image, at + 5, bytes([bus, dev]))
    return bytes(image)


put("optioncard_areas", "three-cards", areas(stride=0x100))
put("optioncard_areas", "huge-stride", areas(stride=0x00FFFFFF, count=256))
put("optioncard_areas", "wrapping-array",
    areas(stride=0x1000)[:0x2010] + struct.pack("<Q", 0xFFFFFFFFFFFFF000) + areas()[0x2018:])
put("optioncard_areas", "no-anchors", bytes(64))

# ---- firmware tables (from 0xE0000) ----------------------------------------------------------
def acpi_header(sig, length):
    return sig + struct.pack("<IBB6s8sI4sI", length, 1, 0, b"ORVIK ", b"ORVIKTBL", 1, b"ORVK", 1)


def tables():
    base = 0xE0000
    image = bytearray(0x1400)
    # SMBIOS 2.x entry point, structure table at 0xE1000.
    ep = bytearray(31)
    poke(ep, 0, b"_SM_")
    poke(ep, 5, bytes([31]))
    poke(ep, 16, b"_DMI_")
    poke(ep, 22, struct.pack("<HI", 0x40, base + 0x1000))
    poke(image, 0x0, ep)
    poke(image, 0x1000, bytes([1, 4, 1, 0]) + b"Orvik\0\0" + b"\x7f\x04\xff\xff\0\0")
    # ACPI root pointer, root table, MCFG and ASF.
    poke(image, 0x20, b"RSD PTR " + b"\0" + b"ORVIK " + b"\0" + struct.pack("<I", base + 0x100))
    rsdt = acpi_header(b"RSDT", 36 + 12) + struct.pack("<III", base + 0x180, base + 0x200,
                                                      base + 0x300)
    poke(image, 0x100, rsdt)
    poke(image, 0x180, acpi_header(b"APIC", 44))
    poke(image, 0x200, acpi_header(b"MCFG", 60) + bytes(8) +
         struct.pack("<QHBBI", 0xE0000000, 0, 0, 255, 0))
    poke(image, 0x300, acpi_header(b"ASF!", 64) + bytes(28))
    # Interrupt routing table with one slot entry.
    pir = bytearray(48)
    poke(pir, 0, b"$PIR")
    poke(pir, 4, struct.pack("<HH", 0x0100, 48))
    poke(image, 0x400, pir)
    # iSCSI boot table of the maker, NIC 1 at 3/0/1.
    ibft = bytearray(470)
    poke(ibft, 0, b"iBFT")
    poke(ibft, 10, b"ORVIK")
    poke(ibft, 16, b"ORVKIBFT")
    poke(ibft, 0xF8, struct.pack("<H", 3 << 8 | 0 << 3 | 1))
    poke(image, 0x500, ibft)
    # The ACPI 2.0 pointer behind its GUID.
    guid = bytes([0x71, 0xE8, 0x68, 0x88, 0xF1, 0xE4, 0xD3, 0x11,
                  0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81])
    poke(image, 0x800, guid + struct.pack("<Q", base + 0x20))
    return image


t = tables()
put("firmware_tables", "all", bytes(t))
bad = bytearray(t)
poke(bad, 0x104, struct.pack("<I", 0xFFFFFFF0))  # root table length far too large
poke(bad, 0x404 + 2, struct.pack("<H", 0xFFF0))  # $PIR size past the area
poke(bad, 22, struct.pack("<HI", 0xFFFF, 0x10FFF0))  # SMBIOS table running off memory
put("firmware_tables", "damaged", bytes(bad))

# ---- resource lists ------------------------------------------------------------------------------
def partial(kind, data):
    return bytes([kind, 1]) + struct.pack("<H", 0) + data.ljust(16, b"\0")


def full(partials):
    return struct.pack("<IIHHI", 5, 0, 1, 1, len(partials)) + b"".join(partials)


raw = struct.pack("<I", 1) + full([partial(3, struct.pack("<QI", 0xFE000000, 0x20000)),
                                  partial(1, struct.pack("<QI", 0xE000, 0x20)),
                                  partial(2, struct.pack("<III", 5, 0x31, 0xF))])
translated = struct.pack("<I", 1) + full([partial(3, struct.pack("<QI", 0xFE000000, 0x20000)),
                                         partial(1, struct.pack("<QI", 0xE000, 0x20)),
                                         partial(2, struct.pack("<III", 9, 0x61, 0xF))])
put("resource_list", "raw-and-translated", struct.pack("<H", len(raw)) + raw + translated)
put("resource_list", "promises-more", struct.pack("<H", 8) + struct.pack("<II", 1, 0) +
    struct.pack("<I", 0xFFFFFFFF) + full([]) )
seven = struct.pack("<I", 2) + full([partial(3, struct.pack("<Q", i << 20)) for i in range(5)]) * 2
put("resource_list", "more-than-six", struct.pack("<H", len(seven)) + seven)

# ---- NVM images ---------------------------------------------------------------------------------
def nvm(pba_pointer=True, words=0x200):
    w = [0xFFFF] * words
    for i in range(0x40):
        w[i] = 0
    w[0x05] = 0x1234
    if pba_pointer:
        w[0x08], w[0x09] = 0xFAFA, 0x100
        text = b"G12345-001"
        w[0x100] = len(text) // 2 + 1
        for i in range(0, len(text), 2):
            w[0x101 + i // 2] = text[i] << 8 | text[i + 1]
    else:
        w[0x08], w[0x09] = 0x1234, 0x5678
    w[0x3D] = 0x120
    w[0x120 + 0x83], w[0x120 + 0x84] = 0x0102, 0x0304
    w[0x42], w[0x43] = 0x5678, 0x8123
    w[0x3F] = (0xBABA - sum(w[:0x3F])) & 0xFFFF
    rows = b""
    for off, cls, ptr, add, length, bits in ((0x03, 1, 0, 0, 2, 0xFFFF),
                                             (0x3D, 0x80, 1, 0, 0, 0x00FF),
                                             (0x10, 2, 0, 0, 4, 0xF0F0),
                                             (0x09, 4, 1, 1, 3, 0xFFFF)):
        rows += struct.pack("<HBBBHH", off, cls, ptr, add, length, bits)
    params = struct.pack("<HHHHH", 0x100, 0x80, 0x11, 0x12, 0x140)
    return bytes([3, 0xFF]) + struct.pack("<H", words) + rows + params + struct.pack(
        "<%dH" % words, *w)


put("nvm_image", "pba-pointer", nvm())
put("nvm_image", "pba-legacy", nvm(pba_pointer=False))
put("nvm_image", "tiny", nvm()[:60])

# ---- miniport answers ---------------------------------------------------------------------------
def answer(data, flags=0):
    return bytes([flags]) + struct.pack("<H", len(data)) + data


def private(data, status=0):
    return struct.pack("<III", 0, status, len(data)) + data


config = bytearray(256)
poke(config, 0x06, struct.pack("<H", 0x10))
poke(config, 0x34, bytes([0x40]))
poke(config, 0x40, bytes([0x10, 0x00]))
poke(config, 0x40 + 0x12, struct.pack("<H", 0x0042))
texts = b"".join(bytes([len(t)]) + t for t in (b"001B21ABCDEF", b"1", b"512", b"1024", b"12.5.3.0"))
statistics = bytes(range(200))
link = bytes(64)
answers = (answer(b"ORVKX0003\0") + answer(private(bytes([1, 45, 80, 90, 2, 50, 100, 110, 0, 0, 0, 0])))
           + answer(private(b"\x01\x02\x03\x04")) + answer(statistics) + answer(struct.pack("<Q", 5))
           + answer(struct.pack("<Q", 7)) + answer(link) + answer(private(struct.pack("<I", 3)))
           + answer(private(struct.pack("<I", 1))) + answer(b"\x00\x1b\x21\xab\xcd\xef")
           + answer(b"\x00\x1b\x21\xab\xcd\xef") + answer(struct.pack("<I", 1514))
           + answer(struct.pack("<I", 0x2F)))
put("miniport_answers", "answers", bytes([0]) + bytes(config) + texts + struct.pack("<IB", 0xFF020170, 12) + answers)
put("miniport_answers", "old-model", bytes([1]) + bytes(config) + texts + struct.pack("<IB", 0xFF020171, 8) + answers)
put("miniport_answers", "bad-name",
    bytes([2]) + bytes(256) + b"\xff" * 5 + struct.pack("<IB", 0, 0) + answer(b"..\\..\\x\0") +
    answer(private(b"", status=0xC00000BB)))

# ---- driver requests ----------------------------------------------------------------------------
def request(code, op, payload, payload_size=None, input_length=None):
    size = len(payload) if payload_size is None else payload_size
    length = size + 16 if input_length is None else input_length
    return struct.pack("<BBHHH", code, op, size, length, len(payload)) + payload


DMA = 0xD0D0D0D000000000
MAP = 0xAAAAAAAA00000000
PID = 0xF1F1F1F1F1F1F1F1
reqs = (request(0, 38, struct.pack("<QIIQQ", 0, 0x100, 16, 0, 0))
        + request(0, 15, struct.pack("<QQ", 0, MAP + 0x10))
        + request(0, 21, struct.pack("<B7xQQ", 0, MAP + 0x20, 0x12345678))
        + request(0, 49, struct.pack("<QQQ", DMA, 0, 32))
        + request(0, 51, struct.pack("<QQQ", 0, DMA + 0x40, 32))
        + request(0, 48, struct.pack("<QQQ", 0xAB, DMA, 64))
        + request(0, 36, struct.pack("<I", 10), input_length=4)
        + request(0, 47, struct.pack("<I", 0) + b"hello from the fuzzer\0".ljust(200, b"\0"))
        + request(0, 57, struct.pack("<IIQQIIQ", 1, 0, 0, 0x200000, 0x1000, 0, PID))
        + request(0, 27, struct.pack("<Q", 0)))
put("driver_requests", "os", reqs)
pci = (request(1, 4, struct.pack("<II", 0, 0) + bytes(264) + struct.pack("<II", 0, 0))
       + request(1, 2, struct.pack("<IHH", 0, 2, 0) + bytes(2 * 264 + 264), )
       + request(1, 3, bytes(536))
       + request(1, 6, bytes(288)))
put("driver_requests", "pci", pci)
drv = (request(3, 1, bytes(272)) + request(3, 2, bytes(272)) + request(3, 6, bytes(8))
       + request(2, 1, bytes(16)) + request(2, 2, bytes(16)) + request(3, 99, bytes(8)))
put("driver_requests", "driver", drv)

# ---- archives ----------------------------------------------------------------------------------
def archive(members, comment=b"", prefix=b""):
    """A ZIP archive; after `prefix` (a program image) its offsets count from the start of the
    whole file, as in the stub's own packages, so that the reader finds its members."""
    out = io.BytesIO()
    out.write(prefix)
    with zipfile.ZipFile(out, "w") as z:
        for name, data, method in members:
            z.writestr(zipfile.ZipInfo(name, (2020, 5, 17, 10, 20, 30)), data, compress_type=method)
        z.comment = comment
    return out.getvalue()


members = [("cp001.xml", b"<cp id='1'><name>Orvik</name></cp>" * 4, zipfile.ZIP_DEFLATED),
           ("license.txt", b"License text\r\n" * 20, zipfile.ZIP_STORED),
           ("bin/", b"", zipfile.ZIP_STORED),
           ("bin/setup.dat", bytes(range(256)) * 2, zipfile.ZIP_DEFLATED)]
put("zip_archive", "package", archive(members, b"package"))
stub = b"MZ" + bytes(510)
put("zip_archive", "appended", archive(members, prefix=stub))
put("zip_archive", "escaping-names", archive([("..\\..\\escape.txt", b"x", zipfile.ZIP_STORED),
                                              ("/abs.txt", b"y", zipfile.ZIP_STORED),
                                              ("C:\\drive.txt", b"z", zipfile.ZIP_STORED),
                                              ("a/../../up.txt", b"w", zipfile.ZIP_STORED)]))
put("zip_archive", "empty", archive([]))

# ---- the 10 GbE NVM image: type, SFP type, type mask, word count, four table rows, words -----
def tenge_image(words=0x800):
    image = [0] * words
    image[0x15], image[0x16] = 0xFAFA, 0x100              # part-number block in pointer form
    pba = b"G12345-001"
    block = [1 + (len(pba) + 1) // 2] + [pba[i] << 8 | (pba[i + 1] if i + 1 < len(pba) else 0)
                                         for i in range(0, len(pba), 2)]
    image[0x100:0x100 + len(block)] = block
    image[0x18], image[0x19], image[0x2D], image[0x2E] = 0x1234, 0x2345, 0x8000, 0x0001
    image[0x2B] = 0x200                                   # module initialisation sequence list
    image[0x200:0x206] = [0x0004, 0x0003, 0x0210, 0xFFFF, 0, 0]
    image[0x210:0x214] = [0x0005, 0x1111, 0x2222, 0xFFFF]
    for pointer, at in ((3, 0x300), (4, 0x320), (6, 0x340)):
        image[pointer] = at
        image[at] = 8
        image[at + 1:at + 9] = list(range(1, 9))
    return b"".join(struct.pack("<H", w) for w in image)


def tenge_rows(rows):
    return b"".join(struct.pack("<HBBHHH", *row) for row in rows)


rows = [(0x03, 0, 1, 0, 0, 0xFFFF), (0x04, 1, 1, 2, 4, 0x00FF), (0x20, 2, 0, 0, 3, 0xF0F0),
        (0x06, 3, 1, 0, 0, 0xFFFF)]
put("tenge_nvm_image", "t102", bytes([1, 3, 0x0F]) + struct.pack("<H", 0x800) + tenge_rows(rows)
    + tenge_image())
put("tenge_nvm_image", "t104", bytes([2, 0xFF, 0xFF]) + struct.pack("<H", 0x1000)
    + tenge_rows(rows) + tenge_image(0x1000))
put("tenge_nvm_image", "short", bytes([0, 1, 1]) + struct.pack("<H", 0x40) + tenge_rows(rows)
    + tenge_image()[:0x80])  # pointers past the image's end

# ---- the stub's SMBIOS walk: a type byte, then the raw table ----------------------------------
def smbios(kind, formatted, strings=b""):
    body = bytes([kind, 4 + len(formatted)]) + struct.pack("<H", 0x1000 + kind) + formatted
    return body + (strings + b"\0" if strings else b"\0\0")


bios = smbios(0, bytes(14), b"Orvik\0 1.0\0")
put("stub_smbios", "uefi-tpm2", bytes([224]) + bios + smbios(224, bytes([0x01, 0x04, 0x02]))
    + smbios(127, b""))
put("stub_smbios", "legacy-tpm", bytes([224]) + smbios(1, bytes(20), b"x\0") +
    smbios(224, bytes([0x01])) + smbios(127, b""))
put("stub_smbios", "tcm", bytes([224]) + smbios(224, bytes([0x01, 0x00, 0x03])))
put("stub_smbios", "end-first", bytes([224]) + smbios(127, b"") + smbios(224, bytes([1, 4, 1])))

# ---- XML ---------------------------------------------------------------------------------------
package_xml = os.path.join(HERE, "..", "stub", "package", "cp001.xml")
if os.path.exists(package_xml):
    with open(package_xml, "rb") as f:
        put("xml_reader", "package", b"\0" + f.read())
        put("xml_reader_stub", "package", b"\0" + open(package_xml, "rb").read())
doc = (b"<?xml version='1.0' encoding='UTF-8'?>\n<root a='1' b=\"two\">text<item name='value'>"
       b"<sub/>more &amp; &lt;text&gt;<![CDATA[raw]]></item><item name='x'/><!-- c --></root>")
for harness in ("xml_reader", "xml_reader_stub"):
    put(harness, "plain", b"\0" + doc)
    put(harness, "shift-jis", b"\1" + "<?xml version='1.0' encoding='Shift_JIS'?><r a='\u30c6'>"
        "\u30c6\u30b9\u30c8</r>".encode("shift_jis"))
    put(harness, "deep", b"\2" + b"<a>" * 2000 + b"</a>" * 2000)
    put(harness, "entities", b"\0" + b"<!DOCTYPE r [<!ENTITY e 'xxxxxxxxxx'><!ENTITY f '&e;&e;&e;'>]>"
        b"<r>&f;&f;&f;</r>")

# ---- the machine's areas ------------------------------------------------------------------------
def patch(area, offset, data):
    return bytes([area]) + struct.pack("<HB", offset, len(data)) + data


put("machine_areas", "as-built", b"")
put("machine_areas", "huge-stride",
    patch(1, 0x0C, struct.pack("<I", 0x00FFFFFF)) + patch(1, 0x38, struct.pack("<I", 256)))
put("machine_areas", "busy-and-moved",
    patch(3, 0x10, b"\xff\xff\xff\xff") + patch(3, 0x1005, bytes([4, 0])) +
    patch(0, 0x38, struct.pack("<I", 1000)))
put("machine_areas", "small-stride", patch(1, 0x0C, struct.pack("<I", 0x100)))

# ---- the package description ---------------------------------------------------------------------
package_dir = os.path.join(HERE, "..", "stub", "package")
if os.path.isdir(package_dir):
    files = []
    for name in sorted(os.listdir(package_dir)):
        with open(os.path.join(package_dir, name), "rb") as f:
            files.append((name, f.read(), zipfile.ZIP_DEFLATED))
    put("package_description", "example", archive(files, prefix=stub))
    put("package_description", "definition-only", archive(files[1:2]))
    # The package data asks for "config.cfg", encrypted: DES (ECB) under the first eight bytes of
    # the definition's file name ("cp001.exe"), as hexadecimal text. openssl makes it when it can.
    plain = b"[Options]\r\nSilent=1\r\nTimeout=30\r\n" * 3
    try:
        import subprocess
        cipher = subprocess.run(
            ["openssl", "enc", "-des-ecb", "-provider", "legacy", "-provider", "default", "-K",
             b"cp001.ex".hex()], input=plain, capture_output=True, check=True).stdout
        encrypted = [(n, d, m) for n, d, m in files if n != "config.txt"]
        encrypted.append(("config.cfg", cipher.hex().encode("ascii"), zipfile.ZIP_DEFLATED))
        put("package_description", "encrypted-config", archive(encrypted, prefix=stub))
        put("zip_archive", "encrypted-config", archive(encrypted, prefix=stub))
    except (OSError, subprocess.CalledProcessError):
        print("openssl with its legacy provider is missing: no encrypted-config seed",
              file=sys.stderr)

# ---- INF files ----------------------------------------------------------------------------------
def crlf(text):
    return text.replace("\n", "\r\n").encode("ascii")


legacy_inf = """[Version]
Signature = "$Windows NT$"
Class = Net
ClassGUID = {4D36E972-E325-11CE-BFC1-08002BE10318}
; a comment line
[DestinationDirs]
DefaultDestDir = 12
Files.Sub = 11,orvik\\tools
Files.Up = 11,..\\..\\escape
[Install]
CopyFiles = Files.Drv, Files.Sub, NoSuchList
DelFiles = Files.Old
RenFiles = Files.Ren
AddReg = Install.Reg
DelReg = Install.Del
[Install.Services]
AddService = orvleg, 0x2, Service.Install, Service.EventLog
[Install.SoftwareSettings]
AddReg = Software.Reg
[Service.Install]
DisplayName = %DrvDesc%
ServiceType = 1
StartType = 3
ErrorControl = 1
ServiceBinary = %12%\\orvleg.sys
[Service.EventLog]
AddReg = Service.EventLog.Reg
[Service.EventLog.Reg]
HKR,, TypesSupported, 0x10001, 7
[Files.Drv]
orvleg.sys ; the driver
orvlegcfg.dat, cfg_source.dat,, 16
[Files.Sub]
tool.exe
[Files.Old]
obsolete.sys,,,1
[Files.Ren]
renamed.ini, before.ini
[Install.Reg]
HKR, Params, Text, , "hello"
HKR, Params, Number, 0x00010001, 0x2A
HKR, Params, Multi, 0x00010000, one, two
HKR, Params, Multi, 0x00010008, two, three
HKR, Params, Expand, 0x00020000, "%%SystemRoot%%\\x"
HKR, Params, Bytes, 1, 01, ab, FF
HKR, Params, Kept, 2, "new"
HKR, Params, Gone, 4
HKR, Params, Dir, , %11%
[Install.Del]
HKR, Old
HKR, Params, Stale
[Software.Reg]
HKR,, Speed, 0x10001, 100
[Strings]
DrvDesc = "Orvik Legacy Driver"
"""
put("inf_interpreter", "legacy", crlf(legacy_inf))
put("inf_interpreter", "syntax", crlf("""[Version]
Signature=$Chicago$
[files.drv]
target.dll, source.dll,, 16
Name = "a, b" , "say \"\"hi\"\"",  plain text
Long = one,\\
       two
Desc = %DrvDesc%, 100%%, %Unknown%, %12%\\x.sys, %1%\\y
Numbers = 0x1F, 20h, -3, +7, 4294967295, 4294967296, 0x, h
[FILES.DRV]
joined.sys
  [ Spaced Name ]  
key only
=value without key
[Strings]
drvdesc = "Orvik Driver"
"""))
put("inf_interpreter", "utf16", b"\xff\xfe" + ("[Version]\r\nSignature=\"$Windows NT$\"\r\n"
    "Class=System\r\n[S]\r\nA=\u00e4\u00f6\u00fc, \u30c6\r\n").encode("utf-16-le"))
put("inf_interpreter", "utf8", b"\xef\xbb\xbf" + ("[Version]\r\nSignature=\"$Windows NT$\"\r\n"
    "[S]\r\nA=Gr\u00f6\u00dfe\r\n").encode("utf-8"))
put("inf_interpreter", "bad-section", crlf("[Version]\nSignature=\"$Windows NT$\"\n[Bad\n"))
put("inf_interpreter", "no-section", crlf("key = value\n[Version]\n"))
put("inf_interpreter", "long-section", crlf("[Version]\nSignature=\"$Windows NT$\"\n[" +
                                            "x" * 300 + "]\nA=1\n"))
put("inf_interpreter", "virtual", crlf("""[Version]
Signature="$Windows NT$"
Class=System
ClassGUID={4D36E97D-E325-11CE-BFC1-08002BE10318}
[DestinationDirs]
DefaultDestDir=12
Virt.Files=16422,Orvik
[Virt]
CopyFiles = Virt.Files
[Virt.Services]
AddService = OrvVirt, 2, Virt.Service
[Virt.Service]
ServiceType=1
StartType=3
ErrorControl=1
ServiceBinary=%12%\\orvvirt.sys
[Virt.Files]
orvvirt.sys
"""))

# The INF reader fed a buffer: an encoding byte (0 UTF-16LE, 1 UTF-8, 2 ANSI), then the text.
put("inf_parser", "legacy", b"\2" + crlf(legacy_inf))
put("inf_parser", "legacy-utf16", b"\0" + legacy_inf.replace("\n", "\r\n").encode("utf-16-le"))
put("inf_parser", "utf8", b"\1" + ("[Version]\r\nSignature=\"$Windows NT$\"\r\n[S]\r\n"
    "A=Gr\u00f6\u00dfe, %S%, %%, %12%\\x\r\n[Strings]\r\nS=\"\u30c6\"\r\n").encode("utf-8"))
put("inf_parser", "bad-section", b"\2" + crlf("[Version]\nSignature=\"$Windows NT$\"\n[Bad\n"))
put("inf_parser", "continued", b"\2" + crlf("[S]\nA = \"quoted ; not a comment\", \\\n"
                                            "  next ; comment\nB = \"open quote\\\n[T]\n"))

# ---- switch host-interface TLV messages and mailboxes ---------------------------------------
def tlv(ident, flags, length):
    return ident | flags << 16 | length << 20


def tlv_message(ident, attributes):
    body = b"".join(attributes)
    return struct.pack("<I", tlv(ident, 1, len(body))) + body


def tlv_u32(ident, value):
    return struct.pack("<II", tlv(ident, 0, 4), value)


# The TLV harness: a table byte (0 VF, 1 PF for the switch manager, 2 PF for a VF), the message.
self_test = tlv_message(0, [struct.pack("<I", tlv(1, 0, 6)) + b"pelst\0\0\0",
                            struct.pack("<III", tlv(2, 0, 6), 0x78563412, 0x0FEDBC9A),
                            tlv_u32(5, 0x87654321),
                            struct.pack("<I", tlv(12, 0, 12)) + struct.pack("<I", tlv(1, 0, 6)) +
                            b"pelst\0\0\0"])
put("switch_tlv", "self-test", b"\0" + self_test)
put("switch_tlv", "map", b"\1" + tlv_message(0x100, [tlv_u32(1, 0xFF007000)]))
put("switch_tlv", "pvid", b"\1" + tlv_message(0x400, [tlv_u32(13, 100 << 16 | 0x7005)]))
put("switch_tlv", "vf-vlan", b"\2" + tlv_message(2, [tlv_u32(0, 0x00030005)]))
put("switch_tlv", "overrun", b"\0" + struct.pack("<II", tlv(0, 1, 8), tlv(1, 0, 40)) + b"pelst\0\0\0")

# The mailbox harness: variant, header, tx_index, tx_inflight, rx_index, rx_partial, received
# count, then the receive queue's words.
def mailbox(variant, header, indices, received, words):
    return (bytes([variant]) + struct.pack("<I", header) + struct.pack("<4H", *indices) +
            struct.pack("<H", received) + b"".join(struct.pack("<I", w) for w in words))


put("switch_mailbox", "pfvf-data", mailbox(1, 8 | 4 << 4 | 1 << 8, (1, 0, 1, 0), 3,
                                           [tlv(3, 1, 4), tlv(2, 0, 0), 0]))
put("switch_mailbox", "partial", mailbox(0, 8 | 8 << 4 | 1 << 8, (1, 0, 1, 0), 7,
                                         [tlv(0, 1, 28)] + [0] * 7))
put("switch_mailbox", "sm-map", mailbox(2, 4 | 1 << 12 | 1 << 16, (1, 0, 1, 0), 3,
                                        [tlv(0x100, 1, 8), tlv(1, 0, 4), 0xFF007000]))

# The queue-pair family's EEPROM: a port byte, an image word count, then the EEPROM's words.
def qpair_eeprom(word0=0x0002, lengths=(0x0004, 0x0010, 0x0008), signature=0x5753, type_=4):
    words = [0] * 1024
    words[0] = word0
    start = 4 * ((word0 & 0x7F) * (2 if word0 & 0x80 else 1)) + 1
    starts = [start]
    for length in lengths:
        if start + 1 >= 1024:
            break
        words[start + 1] = length
        start += 4 * (length & 0xFF) * ((length >> 8) + 1)
        starts.append(start)
    if len(starts) > 1 and starts[1] + 64 <= 1024:
        s = starts[1]
        words[s + 2] = signature
        words[s + 5:s + 8] = [0x0200, 0x4FB0, 0x0010]
        words[s + 12] = words[s + 13] = type_ << 8 | type_
        words[s + 56] = 0x0001
        words[s + 63] = (0x10000 - sum(words[s:s + 63])) & 0xFFFF
    return words

def qpair_input(port, count, words):
    return bytes([port]) + struct.pack("<H", count) + struct.pack("<%dH" % len(words), *words)

put("qpair_eeprom", "plain", qpair_input(0, 64, qpair_eeprom()))
put("qpair_eeprom", "port1-short-image", qpair_input(1, 30, qpair_eeprom()))
put("qpair_eeprom", "doubled-n", qpair_input(0, 1024, qpair_eeprom(0x0085, (0x0002, 0x0110, 0x0001))))
put("qpair_eeprom", "chain-leaves", qpair_input(0, 1024, qpair_eeprom(0x00FF, (0xFFFF,))))
put("qpair_eeprom", "bad-signature", qpair_input(1, 100, qpair_eeprom(signature=0x5752, type_=12)))
put("qpair_eeprom", "blank", qpair_input(0, 1024, [0xFFFF] * 1024))


# ---- gigabit NVM words and images ----------------------------------------------------------
# A selector byte (bit 0 keep, bits 1-7 module, bit 7 also the OTP image), the flash id register, an image length, the
# image, then the EEPROM's words.
def gigabit_words(firmware=0x8004, free_area=0x8006, free_size=0x0001, version=0x1234):
    words = [0xFFFF] * 0x80
    words[0x05] = version
    words[0x10] = firmware
    words[0x40] = free_area
    words[0x41] = free_size
    return words

def gigabit_input(selector, flash_id, image, words):
    return (bytes([selector]) + struct.pack("<IH", flash_id, len(image)) + image +
            struct.pack("<%dH" % len(words), *words))

def gigabit_combo(bytes_=0x2000, bank=0x80):
    image = bytearray(b"\xff" * bytes_)
    image[0x25] = bank
    return bytes(image)

put("gigabit_nvm_maps", "shadow-ram", gigabit_input(0 << 1, 0x4125BF00, gigabit_combo(), gigabit_words()))
put("gigabit_nvm_maps", "second-bank", gigabit_input(0 << 1 | 1, 0x00201C00,
                                                     gigabit_combo(0x3000, 0x00)[:0x1025] + b"\x80" + b"\xff" * 0x1000,
                                                     gigabit_words()))
put("gigabit_nvm_maps", "option-rom", gigabit_input(1 << 1, 0x000000FF, gigabit_combo(0x4000), gigabit_words()))
put("gigabit_nvm_maps", "otp-image", gigabit_input(0x80, 0x00201C00, bytes(range(256)), gigabit_words()))
put("gigabit_nvm_maps", "empty-pointers", gigabit_input(2 << 1, 0xFFFFFF00, b"\x00" * 64,
                                                        gigabit_words(0xFFFF, 0x0000, 0xFFFF)))


# ---- gigabit VF mailbox --------------------------------------------------------------------
# The VF device selector, a multicast count, a read word count, the 16 mailbox memory words, then
# the words the control and status registers answer in turn.
def vf_mailbox(device, multicast, read_words, memory, answers):
    return (bytes([device, multicast, read_words]) + struct.pack("<16I", *memory) +
            struct.pack("<%dI" % len(answers), *answers))

# Reset done (RSTD clear after one poll), the PF's reset reply with its address, acknowledged.
VF_RESET_REPLY = [0x80000001, 0x4F00_0002 & 0xFFFFFFFF, 0x0100] + [0] * 13
put("gigabit_vf_mailbox", "reset-reply", vf_mailbox(0, 2, 3, VF_RESET_REPLY,
                                                     [0x80, 0x00, 0x04 | 0x10, 0x04, 0x20 | 0x10, 0x02]))
put("gigabit_vf_mailbox", "nack", vf_mailbox(2, 0, 16, [0x40000003] + [0] * 15,
                                             [0x10, 0x04, 0x20, 0x04, 0x10, 0x02] * 4))
put("gigabit_vf_mailbox", "long-read", vf_mailbox(3, 39, 23, list(range(16)), [0xFFFFFFFF] * 64))

# Serial-flash identification: the data-in bit, then the flash's answer bytes in command order
# (JEDEC id, then the three older commands when nothing matched), then a part-table id.
put("flash_identify", "jedec-part", bytes([0, 0x1F, 0x44, 0x01]) * 3 + struct.pack("<H", 0x1F44))
put("flash_identify", "jedec-family", bytes([5, 0x20, 0x20, 0x14, 0x20, 0x20, 0x14])
    + bytes([0x20, 0x20, 0x14]) + struct.pack("<H", 0x2020))
put("flash_identify", "older-commands", bytes([28]) + bytes([0xFF] * 3) + bytes([0x12, 0x34])
    + bytes([0x1F, 0x65]) + bytes([0x1F, 0x65]) + bytes([0xFF] * 3) + bytes([0x1F, 0x65])
    + struct.pack("<H", 0xFFFF))
put("flash_identify", "capacity-unknown", bytes([9, 0xEF, 0x40, 0x40] * 4))

# The 40 GbE combined image: an adapter byte (bit 0: Q104), the image length, 256 device words,
# then the image's bytes (first half at byte 0, second half at byte 0x10000).
def fortyge_bank(marker=0x0040, map_version=0x2048):
    words = [0xFFFF] * 0x400
    words[0x00] = marker
    words[0x09] = 0x0100           # module 3 at byte 0x100 (no unit bit)
    words[0x0E] = 0x8001           # module 5 at 4K
    words[0x29] = map_version
    words[0x2B] = 0x2001
    words[0x48] = 0x100            # PF table: OEM word, allocation behind +5
    words[0x105] = 0x10
    words[0x115] = 4
    words[0x116:0x11A] = [1, 2, 3, 4]
    words[0x118 + 0x30] = 0x20
    words[0x49] = 0x200            # feature list
    words[0x200:0x205] = [4, 1, 0x11, 2, 0x22]
    words[0x07] = 0x300            # section directory
    words[0x300 + 0x0B] = 0x340
    words[0x300 + 0x0C] = 0
    words[0x300 + 0x0D] = 0x350
    words[0x300 + 0x15] = 0x360
    words[0x28] = 0x380
    return struct.pack("<%dH" % len(words), *words)

def fortyge_device():
    words = [0xFFFF] * 256
    words[0x29] = 0x2048
    words[0x48] = 0x40
    words[0x45] = 0x08
    words[0x4D] = 4
    words[0x4E:0x52] = [5, 6, 7, 8]
    return words

def fortyge_input(adapter, length, first, second):
    return (bytes([adapter]) + struct.pack("<I", length) +
            struct.pack("<256H", *fortyge_device()) + first + second)

put("fortyge_combo_image", "q102-bank0", fortyge_input(0, 0x20000, fortyge_bank(), fortyge_bank(0xFFFF)))
put("fortyge_combo_image", "q104-bank1", fortyge_input(1, 0x20000, fortyge_bank(0xFFFF), fortyge_bank()))
put("fortyge_combo_image", "short", fortyge_input(0, 0x40, fortyge_bank()[:64], fortyge_bank()[:64]))

# The 40 GbE capability list: a list-type byte (bit 0: device), a PF byte, an element count, then
# 32-byte elements {id (2), major, minor, number (4), logical (4), physical (4), 16 unused}.
def fortyge_caps(type_, pf, elements):
    data = bytes([type_, pf]) + struct.pack("<H", len(elements))
    for id_, major, number, logical, physical in elements:
        data += struct.pack("<HBBIII", id_, major, 0, number, logical, physical) + bytes(16)
    return data

put("fortyge_capabilities", "function", fortyge_caps(0, 1, [(0x40, 0, 64, 9, 0), (0x41, 0, 64, 0, 64),
                                                            (0x42, 0, 64, 0, 64), (0x61, 0, 1, 0, 22),
                                                            (0x63, 0, 1, 2, 3)]))
put("fortyge_capabilities", "device", fortyge_caps(1, 3, [(0x05, 0, 0xF, 0, 0), (0xF1, 1, 1, 5, 6),
                                                          (0x21, 0, 1, 0, 0), (0x64, 0, 1, 2, 0)]))
put("fortyge_capabilities", "pins", fortyge_caps(0, 0, [(0x61, 0, 1, 0, 29), (0x62, 0, 1, 0, 30),
                                                        (0x00, 0, 1, 1, 1), (0xF3, 0, 1, 1, 1)]))

# The monitor's forwarded packets: header {id, 0, code, input length, output length, status,
# count, reserved}, then the client's input (as many bytes as the fetch reported).
def forwarded(code, data, output_length, input_length=None):
    n = len(data) if input_length is None else input_length
    return struct.pack("<8I", 7, 0, code, n, output_length, 0xC0000001, 0, 0) + data

def data_request(sub_code, instance=1, second=0, byte10=0, byte11=0, limit=0xFFFF):
    return struct.pack("<HHIBBBB4x", sub_code, limit, 0, instance, second, byte10, byte11)

put("monitor_forwarded_packet", "version", forwarded(0x7211C, b"", 100))
put("monitor_forwarded_packet", "driver-info", forwarded(0x720C8, b"", 79))
put("monitor_forwarded_packet", "enable-wdr", forwarded(0x720F4, b"", 0))
put("monitor_forwarded_packet", "log-cleared", forwarded(0x7220C, struct.pack("<I", 0xE803E803) + bytes(284), 288))
put("monitor_forwarded_packet", "supply", forwarded(0x721E0, data_request(156, 2), 200))
put("monitor_forwarded_packet", "light", forwarded(0x721E0, data_request(1503, 1, 0, 1, 4), 16))
put("monitor_forwarded_packet", "smbios-text", forwarded(0x721E0, data_request(4102, 1, 0, 2), 16))
put("monitor_forwarded_packet", "memory", forwarded(0x721E0, data_request(1706, 1, 2), 4064))
put("monitor_forwarded_packet", "long-lengths", forwarded(0x7211C, b"x" * 8, 0xFFFFFFFF, 0xFFFFFFFF))
