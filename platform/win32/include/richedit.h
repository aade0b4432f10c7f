// The rich-edit control in use: text with character formats (bold, size, face).
#pragma once
#include "winuser.h"

#define RICHEDIT_CLASS10A "RICHEDIT"
#define RICHEDIT_CLASSW u"RichEdit20W"

#define EM_EXSETSEL (WM_USER + 55)
#define EM_SETBKGNDCOLOR (WM_USER + 67)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_HIDESELECTION (WM_USER + 63)
#define EM_SETEVENTMASK (WM_USER + 69)

#define SCF_DEFAULT 0x0000
#define SCF_SELECTION 0x0001
#define SCF_ALL 0x0004

#define CFM_BOLD 0x00000001
#define CFM_FACE 0x20000000
#define CFM_SIZE 0x80000000
#define CFE_BOLD 0x00000001
#define LF_FACESIZE 32

typedef struct _charformatw {
  UINT cbSize;
  // Selects which members count: to clear bold, set CFM_BOLD here and leave CFE_BOLD out of
  // dwEffects.
  DWORD dwMask;
  DWORD dwEffects;
  // A twip is 1/20 point, so 10 points is 200.
  LONG yHeight;  // twips
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  WCHAR szFaceName[LF_FACESIZE];
} CHARFORMATW;

typedef struct _charrange {
  // cpMax is exclusive: 2 and 5 cover three characters, while 0 and -1 select the whole text.
  LONG cpMin;
  LONG cpMax;
} CHARRANGE;
