// The installer's localized messages. Rows 1 to 3 (install status) are translated into every
// language; the messages of installation exist in English and Japanese only.
#include "install_messages.h"
#include "wide_literal.h"

// Each row holds six texts in the order of kCodes in GetLanguageIndex; a new language needs the
// same place in both. Neighbouring literals without a comma join into one text, so a comma lost
// between two columns merges them and shifts the rest of the row.
const InstallMessageTable g_InstallMessages = {{
    // 0: unknown INF type
    {WSTR("Unknown INF file type -- installation will not continue."), WSTR(""), WSTR(""), WSTR(""), WSTR(""),
     WSTR("不明なINFファイル タイプです -- インストールを続行できません")},
    // 1: OS not supported
    {WSTR("The OS is not supported.\r\n"), WSTR("Le système d'exploitation n'est pas pris en charge\r\n"),
     WSTR("The OS is not supported.\r\n"), WSTR("Das Betriebssystem wird nicht unterstützt\r\n"),
     WSTR("El sistema operativo no es compatible.\r\n"), WSTR("このOSはサポートされていません。\r\n")},
    // 2: disk space
    {WSTR("There is not enough disk space to install this component.\r\n"),
     WSTR("Espace disque insuffisant pour l'installation du composant.\r\n"),
     WSTR("There is not enough disk space to install this component.\r\n"),
     WSTR("Für die Installation dieser Komponente steht nicht genügend freier ")
     WSTR("Festplattenspeicherplatz zur Verfügung.\r\n"),
     WSTR("No dispone de suficiente espacio en el disco para instalar este componente.\r\n"),
     WSTR("このコンポーネントをインストールするために必要なディスク容量がありません。\r\n")},
    // 3: marked for removal
    {WSTR("The component is marked for removal upon the next reboot.  Install can not continue.\r\n"),
     WSTR("Le composant sera supprimé au prochain démarrage.  L'installation ne peut pas ")
     WSTR("continuer.\r\n"),
     WSTR("The component is marked for removal upon the next reboot.  Install can not continue.\r\n"),
     WSTR("Die markierte Komponente wird beim nächsten Neustart des Systems entfernt.  Die ")
     WSTR("Installation kann nicht fortgesetzt werden.\r\n"),
     WSTR("El componente está marcado para eliminarlo la próxima vez que reinicie.  La instalación ")
     WSTR("no puede continuar.\r\n"),
     WSTR("このコンポーネントは次回のリブート時に削除されるようにマークされています。")
     WSTR("インストールを続行できません。\r\n")},
    // 4: no supported devices
    {WSTR("No supported devices were specified."), WSTR(""), WSTR(""), WSTR(""), WSTR(""),
     WSTR("サポートされているデバイスが指定されていません。")},
    // 5: installation error
    {WSTR("An error occurred during installation."), WSTR(""), WSTR(""), WSTR(""), WSTR(""),
     WSTR("インストール中にエラーが発生しました。")},
    // 6: no devices found
    {WSTR("No devices were found to install."), WSTR(""), WSTR(""), WSTR(""), WSTR(""),
     WSTR("インストールするデバイスが見つかりませんでした。")},
    // 7: a device failed
    {WSTR("Installation failed on at least one device.  One of the devices may have been deleted ")
     WSTR("through Device Manager and a reboot may be necessary to complete the driver installation ")
     WSTR("for this device."),
     WSTR(""), WSTR(""), WSTR(""), WSTR(""),
     WSTR("1つ以上のデバイスでインストールが失敗しました。デバイスのうちの1つがデバイス ")
     WSTR("マネージャによって削除された可能性があり、このデバイスのドライバのインストールを完了")
     WSTR("するには、再起動が必要な場合があります。")},
    // 8: ShellExecute error
    {WSTR("An error occurred during the ShellExecute command."), WSTR(""), WSTR(""), WSTR(""), WSTR(""),
     WSTR("An error occurred during the ShellExecute command.")},
}};

namespace {

// Folds capitals in the first text only, so the second must be lower case, as the codes in kCodes
// are. Only A to Z are folded, which keeps the result independent of the system locale. Both texts
// must end together: JA equals ja, but jap does not.
int EqualsAsciiNoCase(const WCHAR* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    WCHAR c = *a;
    if (c >= WSTR('A') && c <= WSTR('Z')) c = static_cast<WCHAR>(c - WSTR('A') + WSTR('a'));
    if (c != static_cast<WCHAR>(*b)) return 0;
  }
  return *a == 0 && *b == 0;
}

// Guards the table index for both message getters, which answer a row out of range with an empty
// text instead of reading past the table.
bool IsRow(int row) {
  return row >= 0 && row < INSTALL_MSG_ROW_COUNT;
}

}  // namespace

// Gives the column in the message table. The loop starts at 1 because English, null and unknown
// codes share the result 0: DE gives 3, while de-DE matches no code and gives 0.
int GetLanguageIndex(const WCHAR* language) {
  if (language == nullptr) return 0;
  static const char* const kCodes[] = {"en", "fr", "it", "de", "es", "ja"};
  for (int i = 1; i < INSTALL_LANGUAGE_COUNT; ++i)
    if (EqualsAsciiNoCase(language, kCodes[i])) return i;
  return 0;
}

const WCHAR* GetLocalizedMessage(int row, const WCHAR* language) {
  if (!IsRow(row)) return WSTR("");
  const WCHAR* text = g_InstallMessages.text[row][GetLanguageIndex(language)];
  // A null or empty translation falls back to the English column. The pointer refers to static
  // text, so the caller must not free it.
  return text != nullptr && text[0] != 0 ? text : g_InstallMessages.text[row][0];
}

// Knows only Japanese, column 5, and English. For row 1 and the language fr it returns the English
// text, where GetLocalizedMessage returns the French one.
const WCHAR* GetInstallMessage(int row, const WCHAR* language) {
  if (!IsRow(row)) return WSTR("");
  const WCHAR* ja = g_InstallMessages.text[row][5];
  if (GetLanguageIndex(language) == 5 && ja != nullptr && ja[0] != 0) return ja;
  return g_InstallMessages.text[row][0];
}
