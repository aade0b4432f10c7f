// The installer's localized messages. Rows 1 to 3 (install status) are translated into every
// language; the messages of installation exist in English and Japanese only.
#include "install_messages.h"

const InstallMessageTable g_InstallMessages = {{
    // 0: unknown INF type
    {u"Unknown INF file type -- installation will not continue.", u"", u"", u"", u"",
     u"不明なINFファイル タイプです -- インストールを続行できません"},
    // 1: OS not supported
    {u"The OS is not supported.\r\n", u"Le système d'exploitation n'est pas pris en charge\r\n",
     u"The OS is not supported.\r\n", u"Das Betriebssystem wird nicht unterstützt\r\n",
     u"El sistema operativo no es compatible.\r\n", u"このOSはサポートされていません。\r\n"},
    // 2: disk space
    {u"There is not enough disk space to install this component.\r\n",
     u"Espace disque insuffisant pour l'installation du composant.\r\n",
     u"There is not enough disk space to install this component.\r\n",
     u"Für die Installation dieser Komponente steht nicht genügend freier "
     u"Festplattenspeicherplatz zur Verfügung.\r\n",
     u"No dispone de suficiente espacio en el disco para instalar este componente.\r\n",
     u"このコンポーネントをインストールするために必要なディスク容量がありません。\r\n"},
    // 3: marked for removal
    {u"The component is marked for removal upon the next reboot.  Install can not continue.\r\n",
     u"Le composant sera supprimé au prochain démarrage.  L'installation ne peut pas "
     u"continuer.\r\n",
     u"The component is marked for removal upon the next reboot.  Install can not continue.\r\n",
     u"Die markierte Komponente wird beim nächsten Neustart des Systems entfernt.  Die "
     u"Installation kann nicht fortgesetzt werden.\r\n",
     u"El componente está marcado para eliminarlo la próxima vez que reinicie.  La instalación "
     u"no puede continuar.\r\n",
     u"このコンポーネントは次回のリブート時に削除されるようにマークされています。"
     u"インストールを続行できません。\r\n"},
    // 4: no supported devices
    {u"No supported devices were specified.", u"", u"", u"", u"",
     u"サポートされているデバイスが指定されていません。"},
    // 5: installation error
    {u"An error occurred during installation.", u"", u"", u"", u"",
     u"インストール中にエラーが発生しました。"},
    // 6: no devices found
    {u"No devices were found to install.", u"", u"", u"", u"",
     u"インストールするデバイスが見つかりませんでした。"},
    // 7: a device failed
    {u"Installation failed on at least one device.  One of the devices may have been deleted "
     u"through Device Manager and a reboot may be necessary to complete the driver installation "
     u"for this device.",
     u"", u"", u"", u"",
     u"1つ以上のデバイスでインストールが失敗しました。デバイスのうちの1つがデバイス "
     u"マネージャによって削除された可能性があり、このデバイスのドライバのインストールを完了"
     u"するには、再起動が必要な場合があります。"},
    // 8: ShellExecute error
    {u"An error occurred during the ShellExecute command.", u"", u"", u"", u"",
     u"An error occurred during the ShellExecute command."},
}};

namespace {

int EqualsAsciiNoCase(const WCHAR* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    WCHAR c = *a;
    if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c - u'A' + u'a');
    if (c != static_cast<WCHAR>(*b)) return 0;
  }
  return *a == 0 && *b == 0;
}

bool IsRow(int row) {
  return row >= 0 && row < INSTALL_MSG_ROW_COUNT;
}

}  // namespace

int GetLanguageIndex(const WCHAR* language) {
  if (language == nullptr) return 0;
  static const char* const kCodes[] = {"en", "fr", "it", "de", "es", "ja"};
  for (int i = 1; i < INSTALL_LANGUAGE_COUNT; ++i)
    if (EqualsAsciiNoCase(language, kCodes[i])) return i;
  return 0;
}

const WCHAR* GetLocalizedMessage(int row, const WCHAR* language) {
  if (!IsRow(row)) return u"";
  const WCHAR* text = g_InstallMessages.text[row][GetLanguageIndex(language)];
  return text != nullptr && text[0] != 0 ? text : g_InstallMessages.text[row][0];
}

const WCHAR* GetInstallMessage(int row, const WCHAR* language) {
  if (!IsRow(row)) return u"";
  const WCHAR* ja = g_InstallMessages.text[row][5];
  if (GetLanguageIndex(language) == 5 && ja != nullptr && ja[0] != 0) return ja;
  return g_InstallMessages.text[row][0];
}
