#!/usr/bin/env python3
"""The resource compiler against small scripts: what it makes of each statement, and the scripts
it refuses with a message that names the place."""

import os
import subprocess
import sys
import tempfile
import unittest

COMPILER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "winplat-rc")

HEADER = """\
#pragma once
#define IDS_BASE 100
#define IDD_SETUP 0x65
#define ST_A 0x00000001
#define ST_B 0x00000010L
#define ST_C ((DWORD)0x80000000)
#define ST_AB (ST_A | ST_B)
#define LANG_X 0x11
#define SUB_X 0x01
#define SQUARE(x) ((x) * (x))
#include <no_such_system_header>
int declarations_are_ignored(void);
"""


class Compiler(unittest.TestCase):
    def compile(self, script, extra_files=None):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "ids.h"), "w", encoding="utf-8") as f:
                f.write(HEADER)
            for name, text in (extra_files or {}).items():
                with open(os.path.join(d, name), "w", encoding="utf-8") as f:
                    f.write(text)
            rc = os.path.join(d, "app.rc")
            with open(rc, "w", encoding="utf-8") as f:
                f.write(script)
            out = os.path.join(d, "app_rc.cpp")
            dep = out + ".d"
            run = subprocess.run([sys.executable, COMPILER, rc, out, "-I", d, "--depfile", dep],
                                 capture_output=True, text=True)
            text = deps = ""
            if run.returncode == 0:
                with open(out, encoding="utf-8") as f:
                    text = f.read()
                with open(dep, encoding="utf-8") as f:
                    deps = f.read()
            return run.returncode, text, run.stderr, deps

    def ok(self, script, **kw):
        code, text, err, _ = self.compile(script, **kw)
        self.assertEqual(code, 0, err)
        return text

    def test_string_table_texts_ids_and_language(self):
        text = self.ok('#include "ids.h"\nLANGUAGE LANG_X, SUB_X\nSTRINGTABLE\nBEGIN\n'
                       '  IDS_BASE + 1, "say ""yes""\\n\\tC:\\\\x \\x41"\n'
                       '  IDS_BASE + 2 "Orvik® ü 中"\n'
                       '  7, L"wide"\n'
                       'END\n')
        self.assertIn("WINPLAT_STRING_TABLE_IN(app_rc_0, 0x0411, "
                      '{101, u"say \\"yes\\"\\012\\011C:\\\\x A"}, '
                      '{102, u"Orvik\\u00AE \\u00FC \\u4E2D"}, {7, u"wide"});', text)

    def test_stringtable_language_option_overrides_the_current_one(self):
        text = self.ok("LANGUAGE 9, 1\nSTRINGTABLE LANGUAGE 4, 2\n{ 1 \"a\" }\n"
                       "STRINGTABLE { 2 \"b\" }\n")
        self.assertIn("(app_rc_0, 0x0804, {1, u\"a\"})", text)
        self.assertIn("(app_rc_1, 0x0409, {2, u\"b\"})", text)

    def test_dialog_with_styles_font_and_controls(self):
        text = self.ok('#include "ids.h"\n'
                       "IDD_SETUP DIALOGEX 1, 2, 298, 97\n"
                       "STYLE ST_AB | ST_C | NOT ST_B\n"
                       'CAPTION "Setup"\nFONT 9, "MS UI Gothic", 400, 0, 0x80\n'
                       "LANGUAGE 0x11, 1\nBEGIN\n"
                       '  CONTROL 102, 1005, "Static", 3, 7, 7, 21, 20\n'
                       '  CONTROL "&Install", -1, "Button", ST_A | ST_B, -4, 76, 50, 14, 0\n'
                       "END\n")
        self.assertIn("WINPLAT_DIALOG(app_rc_0, .id = 101, .language = 0x0411, "
                      '.title = u"Setup", .style = 0x80000001, .x = 1, .y = 2, .cx = 298, '
                      '.cy = 97, .font = u"MS UI Gothic", .font_size = 9, .controls = {'
                      '{.id = 1005, .cls = u"Static", .text = u"", .style = 0x00000003, .x = 7, '
                      ".y = 7, .cx = 21, .cy = 20, .resource = 102}, "
                      '{.id = 65535, .cls = u"Button", .text = u"&Install", .style = 0x00000011, '
                      ".x = -4, .y = 76, .cx = 50, .cy = 14, .resource = 0}});", text)

    def test_version_info_and_icon(self):
        text = self.ok("5 ICON \"app.ico\"\n"
                       "1 VERSIONINFO\nFILEVERSION 3, 4, 5\nPRODUCTVERSION 1,2,3,4\n"
                       "FILEFLAGSMASK 0x3F\nFILEFLAGS 0x2\nFILEOS 0x40004\nFILETYPE 2\n"
                       "FILESUBTYPE 0\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n"
                       "  BLOCK \"041104B0\"\n  BEGIN\n   VALUE \"CompanyName\", \"Orvik\"\n"
                       "   VALUE \"FileVersion\", \"3.4.5\"\n  END\n END\n"
                       " BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", 0x411, 1200\n"
                       " END\nEND\n")
        self.assertIn("WINPLAT_ICON(app_rc_0, 5);", text)
        self.assertIn("WINPLAT_VERSION_INFO(app_rc_1, .file_version = {3, 4, 5, 0}, "
                      ".product_version = {1, 2, 3, 4}, .file_flags = 0x00000002, "
                      ".file_os = 0x00040004, .file_type = 0x00000002, .file_subtype = 0x00000000, "
                      ".language = 0x0411, .codepage = 1200, .strings = {"
                      '{u"CompanyName", u"Orvik"}, {u"FileVersion", u"3.4.5"}});', text)

    def test_included_scripts_are_read_whole_and_listed_as_dependencies(self):
        code, text, err, deps = self.compile(
            '#pragma code_page(65001)\n#include "ids.h"\n#include "more.rc"\n',
            extra_files={"more.rc": 'STRINGTABLE\nBEGIN\n IDS_BASE, "from more"\nEND\n'})
        self.assertEqual(code, 0, err)
        self.assertIn('{100, u"from more"}', text)
        for name in ("app.rc", "ids.h", "more.rc"):
            self.assertIn(name, deps)

    def test_a_named_resource_of_its_own_type_holds_its_files_bytes(self):
        code, text, err, deps = self.compile(
            'MOFRESOURCE MOFDATA "block.mof"\n',
            extra_files={"block.mof": 'class A { [key] string "q\\x"; };\n\u00e9'})
        self.assertEqual(code, 0, err)
        # No Windows header: a driver carries it.
        self.assertIn("#include <winplat/resources.h>", text)
        self.assertNotIn("windows.h", text)
        self.assertIn('WINPLAT_NAMED_DATA(app_rc_0, u"MOFDATA", u"MOFRESOURCE",\n'
                      '    "class A { [key] string \\042q\\134x\\042; };\\012\\303\\251");',
                      text)
        self.assertIn("block.mof", deps)
        mixed = self.ok('STRINGTABLE\nBEGIN\n 1, "a"\nEND\nMOFRESOURCE MOFDATA "m.mof"\n',
                        extra_files={"m.mof": "x"})
        self.assertIn("#include <windows.h>", mixed)

    def test_bad_scripts_are_refused_with_their_place(self):
        cases = [
            ("STRINGTABLE\nBEGIN\n 1, \"a\"\n UNKNOWN_ID, \"b\"\nEND\n", "app.rc:4", "UNKNOWN_ID"),
            ("STRINGTABLE\nBEGIN\n 1, \"a\"\n 1, \"b\"\nEND\n", "app.rc:4", "twice"),
            ("STRINGTABLE\nBEGIN\n 1, \"a\"\n", "", "end of script"),
            ("STRINGTABLE\nBEGIN\n 1, \"a\nEND\n", "app.rc:3", "unexpected character"),
            ("#ifdef X\n#endif\n", "app.rc:1", "conditional"),
            ("#include \"missing.h\"\n", "app.rc:1", "missing.h"),
            ("#pragma code_page(1252)\n", "app.rc:1", "UTF-8"),
            ("MAINMENU MENU\nBEGIN\nEND\n", "app.rc:1", "MAINMENU"),
            ("1 MENU\nBEGIN\nEND\n", "app.rc:1", "MENU"),
            ("1 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n", "app.rc:1", "DIALOGEX"),
            ("1 DIALOGEX 0, 0, 10, 10\nBEGIN\n CONTROL \"x\", 1, \"Button\", 0, 1, 2, 3\nEND\n",
             "app.rc:4", "comma"),
            ("70000 ICON \"a.ico\"\n", "app.rc:1", "out of range"),
            ("MOFRESOURCE MOFDATA \"none.mof\"\n", "app.rc:1", "none.mof"),
            ("A T \"ids.h\"\nB T \"ids.h\"\nA T \"ids.h\"\n", "app.rc:3", "twice"),
            ("STRINGTABLE\nBEGIN\n 1, \"\\q\"\nEND\n", "app.rc:3", "escape"),
            ("1 VERSIONINFO\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"0409\"\n"
             "  BEGIN\n  END\n END\nEND\n", "app.rc:5", "hexadecimal"),
        ]
        for script, where, words in cases:
            with self.subTest(script=script):
                code, _, err, _ = self.compile(script)
                self.assertEqual(code, 1)
                self.assertIn(where, err)
                self.assertIn(words, err)

    def test_usage(self):
        run = subprocess.run([sys.executable, COMPILER, "only-one.rc"], capture_output=True,
                             text=True)
        self.assertEqual(run.returncode, 2)
        self.assertIn("usage", run.stderr)


if __name__ == "__main__":
    unittest.main()
