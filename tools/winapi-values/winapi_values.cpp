// The Windows values and layouts that the deliverables use, printed one per line ("name value",
// "sizeof(name) size align"), so that two builds of this one file can be compared: one against the
// platform layer's headers, one against another set of Windows headers (mingw-w64's). The list is
// built at compile time where the platform's GUIDs are compile-time values (the Windows build), so
// that its text can be read from the program file without running it.
#include <windows.h>
#include <aclapi.h>
#include <cfgmgr32.h>
#include <commctrl.h>
#include <msiquery.h>
#include <newdev.h>
#include <objbase.h>
#include <oleauto.h>
#include <richedit.h>
#include <setupapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wbemcli.h>
#include <winioctl.h>
#include <winsvc.h>
#include <winver.h>

#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "ndis_lan_class.h"
#include "setupapi_later.h"
#include "wide_literal.h"

namespace {

// Builds one text report of Windows type sizes, GUIDs and constants, and prints it. MakeValuesText
// drives a ValuesWriter through a fixed list; its Layout, Guid and Value methods each append whole
// lines, and each character ends up in Char, which fills a single ValuesText buffer bounded by
// this capacity. In the MinGW build the finished buffer is a compile-time object and main only
// writes it out; in other builds main makes the same list at run time. Two reports can be compared
// line by line only while both are made from the same list in the same order.
constexpr std::size_t kValuesCapacity = 64 * 1024;

// A plain aggregate, so it can be the result of a constant evaluation. Both members have
// initializers because a constexpr object may not hold indeterminate characters; the zeros also
// end the text wherever writing stops. The length does not count that terminator.
struct ValuesText {
  char chars[kValuesCapacity] = {};
  std::size_t length = 0;
};

// Usable both in constant evaluation and at run time, so its methods must keep to what constexpr
// allows: no stdio formatting, no allocation, and no arithmetic that overflows a signed type.
class ValuesWriter {
 public:
  // Needs a non-null, zero-terminated text; an empty one appends nothing.
  constexpr void Put(const char* text) {
    while (*text != 0) Char(*text++);
  }
  // The one place where the buffer and its length change, so the bound is checked here and nowhere
  // else.
  constexpr void Char(char c) {
    // The last slot is kept for the terminator: at most 65535 characters are stored, and index
    // 65535 stays zero. Further characters are dropped without a signal, so a list that outgrew
    // the buffer would show by its missing end marker.
    if (text_.length + 1 < kValuesCapacity) text_.chars[text_.length++] = c;
  }
  // Takes the digits from the lowest upwards and then emits them backwards: 260 is collected as 0,
  // 6, 2 and written as "260". The digit table limits the base to 16; this code uses 10 and 16.
  constexpr void Unsigned(unsigned long long value, int base = 10) {
    // Room for the longest result: a 64-bit value has at most 20 decimal or 16 hexadecimal digits.
    // No terminator is needed because count marks the end.
    char digits[24] = {};
    int count = 0;
    // The test comes after the body so that zero still gives one digit, "0", instead of nothing.
    do {
      digits[count++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0);
    while (count > 0) Char(digits[--count]);
  }
  // Writes a minus sign and then the magnitude, so the digit loop deals with unsigned values only.
  constexpr void Signed(long long value) {
    if (value < 0) {
      Char('-');
      // The negation is done in unsigned arithmetic, which wraps by definition: -21 becomes 2^64 -
      // 21, and subtracting that from 0 gives 21. Negating the signed value instead would overflow
      // for the lowest long long, which a constant evaluation rejects.
      Unsigned(0ull - static_cast<unsigned long long>(value));
    } else {
      Unsigned(static_cast<unsigned long long>(value));
    }
  }
  // An integer constant with its size and signedness, or a text constant.
  template <typename T>
  constexpr void Value(const char* name, const T& value) {
    // The name comes as a separate string, so the report shows the macro's own name and not what
    // it expands to.
    Put(name);
    Char(' ');
    using V = std::remove_cvref_t<T>;
    // An enumerator is printed through its underlying type, so the type that the compiler chose
    // for the enumeration also decides the sign word and the size on the line.
    if constexpr (std::is_enum_v<V>) {
      Number(static_cast<std::underlying_type_t<V>>(value));
    } else if constexpr (std::is_integral_v<V>) {
      // bool is an integral type too and takes this branch; true prints as "1 unsigned 1".
      Number(value);
    } else if constexpr (std::is_array_v<V>) {
      // Text constants get here as arrays because the parameter is a reference; passed by value
      // they would decay to pointers and lose their length.
      Char('"');
      // The array's extent counts the terminator, so the loop stops one element before it. An
      // empty literal has extent 1 and prints as two quotes.
      for (std::size_t i = 0; i + 1 < std::extent_v<V>; ++i) {
        // Widened first so that one range test serves both narrow and wide characters.
        const auto c = static_cast<unsigned long long>(value[i]);
        if (c >= 0x20 && c < 0x7F) {
          Char(static_cast<char>(c));
        } else {
          // Anything outside printable ASCII is escaped to keep the report ASCII and each constant
          // on its own line. The hexadecimal digits are not padded: a line feed prints as \xa.
          Put("\\x");
          Unsigned(c, 16);
        }
      }
      Char('"');
      // The quoted characters look the same for both kinds of text, so the element size is what
      // tells "x" from L"x" in the report.
      Put(sizeof(value[0]) == 1 ? " narrow" : " wide");
    } else {
      // The condition depends on V, so it is checked only when this branch is instantiated. A
      // constant of another kind, such as a pointer or a floating-point value, then stops the
      // build instead of printing something that cannot be compared.
      static_assert(std::is_integral_v<V>, "an integer or a text constant");
    }
    Char('\n');
  }
  // Writes eleven hexadecimal fields joined by hyphens, without leading zeros and with each byte
  // of Data4 apart. This is not the registry form: 00000000-0000-0000-C000-000000000046 comes out
  // as {0-0-0-c0-0-0-0-0-0-0-46}.
  constexpr void Guid(const char* name, const GUID& guid) {
    Put(name);
    Put(" {");
    Unsigned(guid.Data1, 16);
    Char('-');
    Unsigned(guid.Data2, 16);
    Char('-');
    Unsigned(guid.Data3, 16);
    for (unsigned char b : guid.Data4) {
      Char('-');
      Unsigned(b, 16);
    }
    Put("}\n");
  }
  // Size and alignment are all that is recorded, so two structures whose members differ only in
  // name, or in the order of equally sized fields, give the same line. GUID, for example, gives
  // "sizeof(GUID) 16 4".
  constexpr void Layout(const char* name, std::size_t size, std::size_t align) {
    Put("sizeof(");
    Put(name);
    Put(") ");
    Unsigned(size);
    Char(' ');
    Unsigned(align);
    Char('\n');
  }
  // The reference points into the writer and is valid only as long as the writer is;
  // MakeValuesText copies from it before its writer goes away.
  constexpr const ValuesText& Text() const { return text_; }

 private:
  // Adds the sign word and the byte size after the value, so a constant whose value agrees but
  // whose type does not still gives a different line. Types alike in both, such as int and long on
  // Windows, cannot be told apart here.
  template <typename N>
  constexpr void Number(N value) {
    // Chosen at compile time from the type, not from the value: a positive constant of a signed
    // type is still marked signed.
    if constexpr (std::is_signed_v<N>) {
      Signed(value);
      Put(" signed");
    } else {
      Unsigned(value);
      Put(" unsigned");
    }
    Char(' ');
    Unsigned(sizeof(N));
  }

  // Private, so the text can grow only through Char and the terminator stays in place.
  ValuesText text_;
};

// The interfaces' and classes' GUIDs: compile-time values of the Windows headers (__uuidof), the
// import library's objects of the platform layer.
#if defined(__MINGW32__)
#define VALUES_GUID(type, name) __uuidof(type)
// Lets MakeValuesText initialize the constexpr object below, which requires each value in the list
// to be a constant expression in this build.
#define VALUES_CONSTEXPR constexpr
#else
// The type argument is dropped here, so this build needs only the named GUID object and not a
// class that carries a uuid. Reading such an object is not a constant expression, hence the empty
// VALUES_CONSTEXPR.
#define VALUES_GUID(type, name) name
#define VALUES_CONSTEXPR
#endif

// The list runs from basic types through signedness, GUIDs and structures to constants. Structures
// and constants are in ASCII order, where the underscore sorts after the capitals, so LVCFMT_LEFT
// comes before LVCF_FMT. Keep a new entry in that order and write its name the same way in the
// string and in the expression, since nothing checks that they match.
VALUES_CONSTEXPR ValuesText MakeValuesText() {
  ValuesWriter w;
  // Marks where the report begins, so a reader can find it among the other bytes of a program
  // file.
  w.Put("@@winapi-values\n");
  w.Layout("CHAR", sizeof(CHAR), alignof(CHAR));
  w.Layout("WCHAR", sizeof(WCHAR), alignof(WCHAR));
  w.Layout("BYTE", sizeof(BYTE), alignof(BYTE));
  w.Layout("WORD", sizeof(WORD), alignof(WORD));
  w.Layout("SHORT", sizeof(SHORT), alignof(SHORT));
  w.Layout("INT", sizeof(INT), alignof(INT));
  w.Layout("UINT", sizeof(UINT), alignof(UINT));
  w.Layout("LONG", sizeof(LONG), alignof(LONG));
  w.Layout("ULONG", sizeof(ULONG), alignof(ULONG));
  w.Layout("DWORD", sizeof(DWORD), alignof(DWORD));
  w.Layout("BOOL", sizeof(BOOL), alignof(BOOL));
  w.Layout("BOOLEAN", sizeof(BOOLEAN), alignof(BOOLEAN));
  w.Layout("LONGLONG", sizeof(LONGLONG), alignof(LONGLONG));
  w.Layout("ULONGLONG", sizeof(ULONGLONG), alignof(ULONGLONG));
  w.Layout("DWORD64", sizeof(DWORD64), alignof(DWORD64));
  w.Layout("ULONG_PTR", sizeof(ULONG_PTR), alignof(ULONG_PTR));
  w.Layout("SIZE_T", sizeof(SIZE_T), alignof(SIZE_T));
  w.Layout("HANDLE", sizeof(HANDLE), alignof(HANDLE));
  w.Layout("HRESULT", sizeof(HRESULT), alignof(HRESULT));
  // Size and alignment do not show whether a type is signed, so these lines add it. The value 1 or
  // 0 is the answer; the "unsigned 1" after it describes the bool itself, as in "signed(LONG) 1
  // unsigned 1".
  w.Value("signed(LONG)", std::is_signed_v<LONG>);
  w.Value("signed(HRESULT)", std::is_signed_v<HRESULT>);
  w.Value("signed(DWORD)", std::is_signed_v<DWORD>);
  w.Value("signed(BOOL)", std::is_signed_v<BOOL>);
  // Passed without VALUES_GUID, so in the MinGW build this name must itself be usable in a
  // constant expression.
  w.Guid("GUID_NDIS_LAN_CLASS", GUID_NDIS_LAN_CLASS);
  w.Guid("CLSID_WbemLocator", VALUES_GUID(WbemLocator, CLSID_WbemLocator));
  w.Guid("IID_IWbemLocator", VALUES_GUID(IWbemLocator, IID_IWbemLocator));
  w.Guid("CLSID_MofCompiler", VALUES_GUID(MofCompiler, CLSID_MofCompiler));
  w.Guid("IID_IMofCompiler", VALUES_GUID(IMofCompiler, IID_IMofCompiler));
  w.Layout("BROWSEINFOW", sizeof(BROWSEINFOW), alignof(BROWSEINFOW));
  w.Layout("CHARFORMATW", sizeof(CHARFORMATW), alignof(CHARFORMATW));
  w.Layout("CONSOLE_SCREEN_BUFFER_INFO", sizeof(CONSOLE_SCREEN_BUFFER_INFO), alignof(CONSOLE_SCREEN_BUFFER_INFO));
  w.Layout("EXPLICIT_ACCESSW", sizeof(EXPLICIT_ACCESSW), alignof(EXPLICIT_ACCESSW));
  w.Layout("FILETIME", sizeof(FILETIME), alignof(FILETIME));
  w.Layout("GUID", sizeof(GUID), alignof(GUID));
  w.Layout("INFCONTEXT", sizeof(INFCONTEXT), alignof(INFCONTEXT));
  w.Layout("LARGE_INTEGER", sizeof(LARGE_INTEGER), alignof(LARGE_INTEGER));
  w.Layout("LVCOLUMNW", sizeof(LVCOLUMNW), alignof(LVCOLUMNW));
  w.Layout("LVITEMW", sizeof(LVITEMW), alignof(LVITEMW));
  w.Layout("MEMORYSTATUSEX", sizeof(MEMORYSTATUSEX), alignof(MEMORYSTATUSEX));
  w.Layout("MINMAXINFO", sizeof(MINMAXINFO), alignof(MINMAXINFO));
  w.Layout("MSG", sizeof(MSG), alignof(MSG));
  // Windows headers add members to this structure by target version, so its size depends on the
  // version macros of the build as well as on the headers.
  w.Layout("NOTIFYICONDATAW", sizeof(NOTIFYICONDATAW), alignof(NOTIFYICONDATAW));
  // The three version structures differ by character width and tail. Five DWORDs and 128
  // characters make 20 + 128 = 148 bytes here, and 20 + 256 = 276 for the wide form; the EX form
  // adds 8 more for 284.
  w.Layout("OSVERSIONINFOA", sizeof(OSVERSIONINFOA), alignof(OSVERSIONINFOA));
  w.Layout("OSVERSIONINFOEXW", sizeof(OSVERSIONINFOEXW), alignof(OSVERSIONINFOEXW));
  w.Layout("OSVERSIONINFOW", sizeof(OSVERSIONINFOW), alignof(OSVERSIONINFOW));
  w.Layout("POINT", sizeof(POINT), alignof(POINT));
  w.Layout("PROCESSENTRY32W", sizeof(PROCESSENTRY32W), alignof(PROCESSENTRY32W));
  w.Layout("PROCESS_INFORMATION", sizeof(PROCESS_INFORMATION), alignof(PROCESS_INFORMATION));
  w.Layout("QUERY_SERVICE_LOCK_STATUSW", sizeof(QUERY_SERVICE_LOCK_STATUSW), alignof(QUERY_SERVICE_LOCK_STATUSW));
  w.Layout("RECT", sizeof(RECT), alignof(RECT));
  w.Layout("SECURITY_ATTRIBUTES", sizeof(SECURITY_ATTRIBUTES), alignof(SECURITY_ATTRIBUTES));
  w.Layout("SECURITY_DESCRIPTOR", sizeof(SECURITY_DESCRIPTOR), alignof(SECURITY_DESCRIPTOR));
  w.Layout("SERVICE_DESCRIPTIONW", sizeof(SERVICE_DESCRIPTIONW), alignof(SERVICE_DESCRIPTIONW));
  w.Layout("SERVICE_STATUS", sizeof(SERVICE_STATUS), alignof(SERVICE_STATUS));
  w.Layout("SERVICE_TABLE_ENTRYW", sizeof(SERVICE_TABLE_ENTRYW), alignof(SERVICE_TABLE_ENTRYW));
  w.Layout("SID_IDENTIFIER_AUTHORITY", sizeof(SID_IDENTIFIER_AUTHORITY), alignof(SID_IDENTIFIER_AUTHORITY));
  w.Layout("SOURCE_MEDIA_W", sizeof(SOURCE_MEDIA_W), alignof(SOURCE_MEDIA_W));
  w.Layout("SP_DEVICE_INTERFACE_DATA", sizeof(SP_DEVICE_INTERFACE_DATA), alignof(SP_DEVICE_INTERFACE_DATA));
  // Callers must put this exact size in cbSize. It depends on the packing that the Setup API
  // headers use: 8 bytes on 64-bit Windows, but 6 on 32-bit, where the structure is packed to one
  // byte.
  w.Layout("SP_DEVICE_INTERFACE_DETAIL_DATA_W", sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W), alignof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
  w.Layout("SP_DEVINFO_DATA", sizeof(SP_DEVINFO_DATA), alignof(SP_DEVINFO_DATA));
  w.Layout("STARTUPINFOW", sizeof(STARTUPINFOW), alignof(STARTUPINFOW));
  w.Layout("SYSTEMTIME", sizeof(SYSTEMTIME), alignof(SYSTEMTIME));
  w.Layout("SYSTEM_INFO", sizeof(SYSTEM_INFO), alignof(SYSTEM_INFO));
  // Ends in a one-element array, as TOKEN_PRIVILEGES does, so the size covers the header and one
  // entry, not a full list.
  w.Layout("TOKEN_GROUPS", sizeof(TOKEN_GROUPS), alignof(TOKEN_GROUPS));
  w.Layout("TOKEN_PRIVILEGES", sizeof(TOKEN_PRIVILEGES), alignof(TOKEN_PRIVILEGES));
  w.Layout("ULARGE_INTEGER", sizeof(ULARGE_INTEGER), alignof(ULARGE_INTEGER));
  // Holds pointers in its union, so its size follows the target: 24 bytes on 64-bit Windows, 16 on
  // 32-bit.
  w.Layout("VARIANT", sizeof(VARIANT), alignof(VARIANT));
  w.Layout("VS_FIXEDFILEINFO", sizeof(VS_FIXEDFILEINFO), alignof(VS_FIXEDFILEINFO));
  w.Layout("WIN32_FIND_DATAW", sizeof(WIN32_FIND_DATAW), alignof(WIN32_FIND_DATAW));
  w.Value("BFFM_INITIALIZED", BFFM_INITIALIZED);
  w.Value("BFFM_SETSELECTIONW", BFFM_SETSELECTIONW);
  w.Value("BIF_NEWDIALOGSTYLE", BIF_NEWDIALOGSTYLE);
  w.Value("BIF_RETURNONLYFSDIRS", BIF_RETURNONLYFSDIRS);
  w.Value("CFE_BOLD", CFE_BOLD);
  w.Value("CFM_BOLD", CFM_BOLD);
  w.Value("CFM_FACE", CFM_FACE);
  w.Value("CFM_SIZE", CFM_SIZE);
  w.Value("CM_PROB_DISABLED", CM_PROB_DISABLED);
  w.Value("CP_ACP", CP_ACP);
  w.Value("CP_THREAD_ACP", CP_THREAD_ACP);
  w.Value("CP_UTF8", CP_UTF8);
  w.Value("CREATE_ALWAYS", CREATE_ALWAYS);
  w.Value("CREATE_NEW", CREATE_NEW);
  w.Value("CREATE_NEW_CONSOLE", CREATE_NEW_CONSOLE);
  w.Value("CREATE_NO_WINDOW", CREATE_NO_WINDOW);
  w.Value("CR_SUCCESS", CR_SUCCESS);
  w.Value("DACL_SECURITY_INFORMATION", DACL_SECURITY_INFORMATION);
  w.Value("DATE_SHORTDATE", DATE_SHORTDATE);
  w.Value("DICD_GENERATE_ID", DICD_GENERATE_ID);
  w.Value("DICD_INHERIT_CLASSDRVS", DICD_INHERIT_CLASSDRVS);
  w.Value("DICS_DISABLE", DICS_DISABLE);
  w.Value("DICS_ENABLE", DICS_ENABLE);
  w.Value("DICS_FLAG_CONFIGSPECIFIC", DICS_FLAG_CONFIGSPECIFIC);
  w.Value("DICS_FLAG_GLOBAL", DICS_FLAG_GLOBAL);
  w.Value("DIF_ADDPROPERTYPAGE_ADVANCED", DIF_ADDPROPERTYPAGE_ADVANCED);
  w.Value("DIF_DESTROYPRIVATEDATA", DIF_DESTROYPRIVATEDATA);
  w.Value("DIF_FINISHINSTALL_ACTION", DIF_FINISHINSTALL_ACTION);
  w.Value("DIF_INSTALLDEVICE", DIF_INSTALLDEVICE);
  w.Value("DIF_NEWDEVICEWIZARD_FINISHINSTALL", DIF_NEWDEVICEWIZARD_FINISHINSTALL);
  w.Value("DIF_PROPERTYCHANGE", DIF_PROPERTYCHANGE);
  w.Value("DIF_REMOVE", DIF_REMOVE);
  w.Value("DIF_UNREMOVE", DIF_UNREMOVE);
  w.Value("DIGCF_ALLCLASSES", DIGCF_ALLCLASSES);
  w.Value("DIGCF_DEVICEINTERFACE", DIGCF_DEVICEINTERFACE);
  w.Value("DIGCF_PRESENT", DIGCF_PRESENT);
  w.Value("DIREG_DRV", DIREG_DRV);
  w.Value("DLL_PROCESS_ATTACH", DLL_PROCESS_ATTACH);
  w.Value("DM_SETDEFID", DM_SETDEFID);
  w.Value("DN_DRIVER_LOADED", DN_DRIVER_LOADED);
  w.Value("DN_HAS_PROBLEM", DN_HAS_PROBLEM);
  w.Value("DN_PRIVATE_PROBLEM", DN_PRIVATE_PROBLEM);
  w.Value("DN_STARTED", DN_STARTED);
  w.Value("DOMAIN_ALIAS_RID_ADMINS", DOMAIN_ALIAS_RID_ADMINS);
  w.Value("DOMAIN_ALIAS_RID_USERS", DOMAIN_ALIAS_RID_USERS);
  w.Value("DRIVE_CDROM", DRIVE_CDROM);
  w.Value("DRIVE_REMOVABLE", DRIVE_REMOVABLE);
  // Windows headers compute this offset from the sizes of LRESULT and DLGPROC, so it depends on
  // the target: 8 + 8 = 16 on 64-bit Windows, 4 + 4 = 8 on 32-bit.
  w.Value("DWLP_USER", DWLP_USER);
  w.Value("EM_HIDESELECTION", EM_HIDESELECTION);
  w.Value("EM_REPLACESEL", EM_REPLACESEL);
  // Rich edit messages are numbered from WM_USER, so this is 1024 + 68 = 1092, while EM_SETSEL is
  // a plain edit control message below that range.
  w.Value("EM_SETCHARFORMAT", EM_SETCHARFORMAT);
  w.Value("EM_SETSEL", EM_SETSEL);
  w.Value("ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED);
  w.Value("ERROR_ALREADY_EXISTS", ERROR_ALREADY_EXISTS);
  // Setup API errors carry the application and error-severity bits, so they print as large
  // unsigned numbers, unlike plain Win32 codes such as ERROR_ACCESS_DENIED, which is 5.
  w.Value("ERROR_AUTHENTICODE_DISALLOWED", ERROR_AUTHENTICODE_DISALLOWED);
  w.Value("ERROR_AUTHENTICODE_PUBLISHER_NOT_TRUSTED", ERROR_AUTHENTICODE_PUBLISHER_NOT_TRUSTED);
  w.Value("ERROR_AUTHENTICODE_TRUST_NOT_ESTABLISHED", ERROR_AUTHENTICODE_TRUST_NOT_ESTABLISHED);
  w.Value("ERROR_CALL_NOT_IMPLEMENTED", ERROR_CALL_NOT_IMPLEMENTED);
  w.Value("ERROR_DI_POSTPROCESSING_REQUIRED", ERROR_DI_POSTPROCESSING_REQUIRED);
  w.Value("ERROR_DUPLICATE_SERVICE_NAME", ERROR_DUPLICATE_SERVICE_NAME);
  w.Value("ERROR_ENVVAR_NOT_FOUND", ERROR_ENVVAR_NOT_FOUND);
  w.Value("ERROR_FILENAME_EXCED_RANGE", ERROR_FILENAME_EXCED_RANGE);
  w.Value("ERROR_FILE_EXISTS", ERROR_FILE_EXISTS);
  w.Value("ERROR_FILE_HASH_NOT_IN_CATALOG", ERROR_FILE_HASH_NOT_IN_CATALOG);
  w.Value("ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND);
  w.Value("ERROR_GEN_FAILURE", ERROR_GEN_FAILURE);
  w.Value("ERROR_INSUFFICIENT_BUFFER", ERROR_INSUFFICIENT_BUFFER);
  w.Value("ERROR_INVALID_NAME", ERROR_INVALID_NAME);
  w.Value("ERROR_INVALID_PARAMETER", ERROR_INVALID_PARAMETER);
  w.Value("ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION);
  w.Value("ERROR_MORE_DATA", ERROR_MORE_DATA);
  w.Value("ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY);
  w.Value("ERROR_NOT_SUPPORTED", ERROR_NOT_SUPPORTED);
  w.Value("ERROR_NO_MORE_ITEMS", ERROR_NO_MORE_ITEMS);
  w.Value("ERROR_NO_TOKEN", ERROR_NO_TOKEN);
  w.Value("ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND);
  w.Value("ERROR_SERVICE_ALREADY_RUNNING", ERROR_SERVICE_ALREADY_RUNNING);
  w.Value("ERROR_SERVICE_DATABASE_LOCKED", ERROR_SERVICE_DATABASE_LOCKED);
  w.Value("ERROR_SERVICE_DOES_NOT_EXIST", ERROR_SERVICE_DOES_NOT_EXIST);
  w.Value("ERROR_SERVICE_EXISTS", ERROR_SERVICE_EXISTS);
  w.Value("ERROR_SERVICE_SPECIFIC_ERROR", ERROR_SERVICE_SPECIFIC_ERROR);
  w.Value("ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION);
  w.Value("ERROR_SUCCESS", ERROR_SUCCESS);
  w.Value("ERROR_USER_MAPPED_FILE", ERROR_USER_MAPPED_FILE);
  w.Value("EVENTLOG_ERROR_TYPE", EVENTLOG_ERROR_TYPE);
  w.Value("EVENTLOG_INFORMATION_TYPE", EVENTLOG_INFORMATION_TYPE);
  w.Value("EWX_REBOOT", EWX_REBOOT);
  w.Value("FALSE", FALSE);
  w.Value("FILE_ATTRIBUTE_DIRECTORY", FILE_ATTRIBUTE_DIRECTORY);
  w.Value("FILE_ATTRIBUTE_NORMAL", FILE_ATTRIBUTE_NORMAL);
  w.Value("FILE_ATTRIBUTE_READONLY", FILE_ATTRIBUTE_READONLY);
  w.Value("FILE_BEGIN", FILE_BEGIN);
  w.Value("FILE_CURRENT", FILE_CURRENT);
  w.Value("FILE_END", FILE_END);
  w.Value("FILE_FLAG_DELETE_ON_CLOSE", FILE_FLAG_DELETE_ON_CLOSE);
  w.Value("FILE_FLAG_SEQUENTIAL_SCAN", FILE_FLAG_SEQUENTIAL_SCAN);
  w.Value("FILE_SHARE_DELETE", FILE_SHARE_DELETE);
  w.Value("FILE_SHARE_READ", FILE_SHARE_READ);
  w.Value("FILE_SHARE_WRITE", FILE_SHARE_WRITE);
  w.Value("FORMAT_MESSAGE_FROM_SYSTEM", FORMAT_MESSAGE_FROM_SYSTEM);
  w.Value("FORMAT_MESSAGE_IGNORE_INSERTS", FORMAT_MESSAGE_IGNORE_INSERTS);
  w.Value("GENERIC_ALL", GENERIC_ALL);
  w.Value("GENERIC_EXECUTE", GENERIC_EXECUTE);
  // In Windows headers this is the literal 0x80000000L, which does not fit a 32-bit long and so
  // becomes unsigned: "2147483648 unsigned 4". GENERIC_ALL fits and stays signed. With a 64-bit
  // long the same literal would be signed and 8 bytes, which the line would show.
  w.Value("GENERIC_READ", GENERIC_READ);
  w.Value("GENERIC_WRITE", GENERIC_WRITE);
  // A negative index, -21, so it goes through the minus branch of Signed.
  w.Value("GWLP_USERDATA", GWLP_USERDATA);
  w.Value("GWLP_WNDPROC", GWLP_WNDPROC);
  w.Value("HEAP_ZERO_MEMORY", HEAP_ZERO_MEMORY);
  w.Value("ICON_BIG", ICON_BIG);
  w.Value("ICON_SMALL", ICON_SMALL);
  w.Value("IDCANCEL", IDCANCEL);
  w.Value("IDOK", IDOK);
  w.Value("IDYES", IDYES);
  w.Value("IMAGE_ICON", IMAGE_ICON);
  // All 32 bits set, printed as 4294967295. The unsigned mark matters here, because a signed -1
  // would have the same bits but widen differently to 64 bits.
  w.Value("INFINITE", INFINITE);
  w.Value("INF_STYLE_WIN4", INF_STYLE_WIN4);
  w.Value("INSTALLFLAG_FORCE", INSTALLFLAG_FORCE);
  w.Value("INVALID_FILE_ATTRIBUTES", INVALID_FILE_ATTRIBUTES);
  w.Value("INVALID_FILE_SIZE", INVALID_FILE_SIZE);
  w.Value("INVALID_SET_FILE_POINTER", INVALID_SET_FILE_POINTER);
  w.Value("KEY_ALL_ACCESS", KEY_ALL_ACCESS);
  w.Value("KEY_CREATE_SUB_KEY", KEY_CREATE_SUB_KEY);
  w.Value("KEY_QUERY_VALUE", KEY_QUERY_VALUE);
  w.Value("KEY_READ", KEY_READ);
  w.Value("KEY_SET_VALUE", KEY_SET_VALUE);
  w.Value("KEY_WOW64_32KEY", KEY_WOW64_32KEY);
  w.Value("LANG_NEUTRAL", LANG_NEUTRAL);
  w.Value("LF_FACESIZE", LF_FACESIZE);
  w.Value("LOCALE_SENGLANGUAGE", LOCALE_SENGLANGUAGE);
  // Built from language and sort parts: the system default sublanguage 2, shifted left by 10, with
  // a neutral language and default sort, gives 2048.
  w.Value("LOCALE_SYSTEM_DEFAULT", LOCALE_SYSTEM_DEFAULT);
  w.Value("LR_DEFAULTSIZE", LR_DEFAULTSIZE);
  w.Value("LVCFMT_LEFT", LVCFMT_LEFT);
  w.Value("LVCFMT_RIGHT", LVCFMT_RIGHT);
  w.Value("LVCF_FMT", LVCF_FMT);
  w.Value("LVCF_SUBITEM", LVCF_SUBITEM);
  w.Value("LVCF_TEXT", LVCF_TEXT);
  w.Value("LVCF_WIDTH", LVCF_WIDTH);
  w.Value("LVIF_TEXT", LVIF_TEXT);
  w.Value("LVM_INSERTCOLUMNW", LVM_INSERTCOLUMNW);
  w.Value("LVM_INSERTITEMW", LVM_INSERTITEMW);
  w.Value("LVM_SETEXTENDEDLISTVIEWSTYLE", LVM_SETEXTENDEDLISTVIEWSTYLE);
  w.Value("LVM_SETITEMTEXTW", LVM_SETITEMTEXTW);
  w.Value("LVS_EX_FULLROWSELECT", LVS_EX_FULLROWSELECT);
  w.Value("MAXIMUM_ALLOWED", MAXIMUM_ALLOWED);
  w.Value("MAX_PATH", MAX_PATH);
  w.Value("MB_ICONERROR", MB_ICONERROR);
  w.Value("MB_ICONWARNING", MB_ICONWARNING);
  w.Value("MB_OK", MB_OK);
  w.Value("MB_YESNO", MB_YESNO);
  w.Value("MF_SEPARATOR", MF_SEPARATOR);
  w.Value("MF_STRING", MF_STRING);
  w.Value("MOVEFILE_COPY_ALLOWED", MOVEFILE_COPY_ALLOWED);
  w.Value("MOVEFILE_DELAY_UNTIL_REBOOT", MOVEFILE_DELAY_UNTIL_REBOOT);
  w.Value("MOVEFILE_REPLACE_EXISTING", MOVEFILE_REPLACE_EXISTING);
  w.Value("NIF_ICON", NIF_ICON);
  w.Value("NIF_TIP", NIF_TIP);
  w.Value("NIM_ADD", NIM_ADD);
  w.Value("NIM_DELETE", NIM_DELETE);
  w.Value("NORMAL_PRIORITY_CLASS", NORMAL_PRIORITY_CLASS);
  w.Value("NO_ERROR", NO_ERROR);
  w.Value("OPEN_ALWAYS", OPEN_ALWAYS);
  w.Value("OPEN_EXISTING", OPEN_EXISTING);
  w.Value("PBM_SETPOS", PBM_SETPOS);
  w.Value("PBM_SETRANGE", PBM_SETRANGE);
  w.Value("PM_REMOVE", PM_REMOVE);
  w.Value("PROCESSOR_ARCHITECTURE_AMD64", PROCESSOR_ARCHITECTURE_AMD64);
  w.Value("PROCESSOR_ARCHITECTURE_IA32_ON_WIN64", PROCESSOR_ARCHITECTURE_IA32_ON_WIN64);
  w.Value("PROCESSOR_ARCHITECTURE_IA64", PROCESSOR_ARCHITECTURE_IA64);
  w.Value("PROCESSOR_ARCHITECTURE_INTEL", PROCESSOR_ARCHITECTURE_INTEL);
  w.Value("PRODUCT_DATACENTER_SERVER", PRODUCT_DATACENTER_SERVER);
  w.Value("PRODUCT_DATACENTER_SERVER_CORE", PRODUCT_DATACENTER_SERVER_CORE);
  w.Value("PRODUCT_ENTERPRISE_SERVER_CORE", PRODUCT_ENTERPRISE_SERVER_CORE);
  w.Value("PRODUCT_SMALLBUSINESS_SERVER", PRODUCT_SMALLBUSINESS_SERVER);
  w.Value("PRODUCT_SMALLBUSINESS_SERVER_PREMIUM", PRODUCT_SMALLBUSINESS_SERVER_PREMIUM);
  w.Value("PRODUCT_STANDARD_SERVER_CORE", PRODUCT_STANDARD_SERVER_CORE);
  w.Value("REG_BINARY", REG_BINARY);
  w.Value("REG_DWORD", REG_DWORD);
  w.Value("REG_EXPAND_SZ", REG_EXPAND_SZ);
  w.Value("REG_OPTION_NON_VOLATILE", REG_OPTION_NON_VOLATILE);
  w.Value("REG_OPTION_VOLATILE", REG_OPTION_VOLATILE);
  w.Value("REG_QWORD", REG_QWORD);
  w.Value("REG_SZ", REG_SZ);
  w.Value("RPC_C_AUTHN_LEVEL_CALL", RPC_C_AUTHN_LEVEL_CALL);
  w.Value("RPC_C_AUTHN_LEVEL_DEFAULT", RPC_C_AUTHN_LEVEL_DEFAULT);
  w.Value("RPC_C_AUTHN_WINNT", RPC_C_AUTHN_WINNT);
  w.Value("RPC_C_AUTHZ_NONE", RPC_C_AUTHZ_NONE);
  w.Value("RPC_C_IMP_LEVEL_IMPERSONATE", RPC_C_IMP_LEVEL_IMPERSONATE);
  // A failure HRESULT has its top bit set and the type is signed, so 0x80010106 prints as
  // -2147417850. Convert to hexadecimal before looking such a value up.
  w.Value("RPC_E_CHANGED_MODE", RPC_E_CHANGED_MODE);
  w.Value("RPC_E_TOO_LATE", RPC_E_TOO_LATE);
  w.Value("SCF_ALL", SCF_ALL);
  w.Value("SCF_SELECTION", SCF_SELECTION);
  w.Value("SC_MANAGER_ALL_ACCESS", SC_MANAGER_ALL_ACCESS);
  w.Value("SC_MANAGER_CONNECT", SC_MANAGER_CONNECT);
  w.Value("SC_MANAGER_QUERY_LOCK_STATUS", SC_MANAGER_QUERY_LOCK_STATUS);
  w.Value("SECURITY_BUILTIN_DOMAIN_RID", SECURITY_BUILTIN_DOMAIN_RID);
  w.Value("SECURITY_DESCRIPTOR_REVISION", SECURITY_DESCRIPTOR_REVISION);
  w.Value("SECURITY_LOCAL_SYSTEM_RID", SECURITY_LOCAL_SYSTEM_RID);
  {
    // The macro is a braced list and not an expression, so it cannot be passed to Value; it needs
    // an object to initialize. The line is written by hand as six decimal bytes, "0 0 0 0 0 5",
    // without sign or size.
    constexpr SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    w.Put("SECURITY_NT_AUTHORITY");
    for (BYTE b : nt_authority.Value) {
      w.Char(' ');
      w.Unsigned(b);
    }
    w.Char('\n');
  }
  w.Value("SEM_FAILCRITICALERRORS", SEM_FAILCRITICALERRORS);
  w.Value("SERVICES_ACTIVE_DATABASEW", SERVICES_ACTIVE_DATABASEW);
  w.Value("SERVICE_ACCEPT_PAUSE_CONTINUE", SERVICE_ACCEPT_PAUSE_CONTINUE);
  w.Value("SERVICE_ACCEPT_POWEREVENT", SERVICE_ACCEPT_POWEREVENT);
  w.Value("SERVICE_ACCEPT_SHUTDOWN", SERVICE_ACCEPT_SHUTDOWN);
  w.Value("SERVICE_ACCEPT_STOP", SERVICE_ACCEPT_STOP);
  w.Value("SERVICE_ALL_ACCESS", SERVICE_ALL_ACCESS);
  w.Value("SERVICE_AUTO_START", SERVICE_AUTO_START);
  w.Value("SERVICE_CHANGE_CONFIG", SERVICE_CHANGE_CONFIG);
  w.Value("SERVICE_CONFIG_DESCRIPTION", SERVICE_CONFIG_DESCRIPTION);
  w.Value("SERVICE_CONTROL_CONTINUE", SERVICE_CONTROL_CONTINUE);
  w.Value("SERVICE_CONTROL_INTERROGATE", SERVICE_CONTROL_INTERROGATE);
  w.Value("SERVICE_CONTROL_PAUSE", SERVICE_CONTROL_PAUSE);
  w.Value("SERVICE_CONTROL_POWEREVENT", SERVICE_CONTROL_POWEREVENT);
  w.Value("SERVICE_CONTROL_SHUTDOWN", SERVICE_CONTROL_SHUTDOWN);
  w.Value("SERVICE_CONTROL_STOP", SERVICE_CONTROL_STOP);
  w.Value("SERVICE_DEMAND_START", SERVICE_DEMAND_START);
  w.Value("SERVICE_ERROR_NORMAL", SERVICE_ERROR_NORMAL);
  w.Value("SERVICE_KERNEL_DRIVER", SERVICE_KERNEL_DRIVER);
  w.Value("SERVICE_PAUSED", SERVICE_PAUSED);
  w.Value("SERVICE_QUERY_STATUS", SERVICE_QUERY_STATUS);
  w.Value("SERVICE_RUNNING", SERVICE_RUNNING);
  w.Value("SERVICE_START_PENDING", SERVICE_START_PENDING);
  w.Value("SERVICE_STOPPED", SERVICE_STOPPED);
  w.Value("SERVICE_STOP_PENDING", SERVICE_STOP_PENDING);
  w.Value("SERVICE_WIN32_OWN_PROCESS", SERVICE_WIN32_OWN_PROCESS);
  w.Value("SE_DACL_PROTECTED", SE_DACL_PROTECTED);
  w.Value("SE_GROUP_ENABLED", SE_GROUP_ENABLED);
  w.Value("SE_GROUP_USE_FOR_DENY_ONLY", SE_GROUP_USE_FOR_DENY_ONLY);
  w.Value("SE_PRIVILEGE_ENABLED", SE_PRIVILEGE_ENABLED);
  // The header defines this through TEXT, so whether the line ends in wide or narrow follows the
  // build's UNICODE setting.
  w.Value("SE_SHUTDOWN_NAME", SE_SHUTDOWN_NAME);
  w.Value("SHTDN_REASON_FLAG_PLANNED", SHTDN_REASON_FLAG_PLANNED);
  w.Value("SHTDN_REASON_MAJOR_APPLICATION", SHTDN_REASON_MAJOR_APPLICATION);
  w.Value("SHTDN_REASON_MINOR_INSTALLATION", SHTDN_REASON_MINOR_INSTALLATION);
  w.Value("SM_CLEANBOOT", SM_CLEANBOOT);
  w.Value("SM_CXSMICON", SM_CXSMICON);
  w.Value("SM_CYSMICON", SM_CYSMICON);
  w.Value("SM_SERVERR2", SM_SERVERR2);
  w.Value("SPDIT_CLASSDRIVER", SPDIT_CLASSDRIVER);
  w.Value("SPDIT_COMPATDRIVER", SPDIT_COMPATDRIVER);
  w.Value("SPDRP_ADDRESS", SPDRP_ADDRESS);
  w.Value("SPDRP_BUSNUMBER", SPDRP_BUSNUMBER);
  w.Value("SPDRP_FRIENDLYNAME", SPDRP_FRIENDLYNAME);
  w.Value("SPDRP_HARDWAREID", SPDRP_HARDWAREID);
  w.Value("SPDRP_LOCATION_INFORMATION", SPDRP_LOCATION_INFORMATION);
  w.Value("SPFILENOTIFY_LANGMISMATCH", SPFILENOTIFY_LANGMISMATCH);
  w.Value("SPFILENOTIFY_NEEDMEDIA", SPFILENOTIFY_NEEDMEDIA);
  w.Value("SPFILENOTIFY_STARTCOPY", SPFILENOTIFY_STARTCOPY);
  w.Value("SPFILENOTIFY_STARTDELETE", SPFILENOTIFY_STARTDELETE);
  w.Value("SPFILENOTIFY_STARTQUEUE", SPFILENOTIFY_STARTQUEUE);
  w.Value("SPFILENOTIFY_STARTREGISTRATION", SPFILENOTIFY_STARTREGISTRATION);
  w.Value("SPFILENOTIFY_STARTRENAME", SPFILENOTIFY_STARTRENAME);
  w.Value("SPFILENOTIFY_STARTSUBQUEUE", SPFILENOTIFY_STARTSUBQUEUE);
  w.Value("SPFILENOTIFY_TARGETEXISTS", SPFILENOTIFY_TARGETEXISTS);
  w.Value("SPFILENOTIFY_TARGETNEWER", SPFILENOTIFY_TARGETNEWER);
  w.Value("SPINST_FILES", SPINST_FILES);
  w.Value("SPINST_REGISTRY", SPINST_REGISTRY);
  w.Value("SP_COPY_NOSKIP", SP_COPY_NOSKIP);
  // Defined as -11 cast to DWORD, so it prints as 4294967285 unsigned and not as a negative
  // number.
  w.Value("STD_OUTPUT_HANDLE", STD_OUTPUT_HANDLE);
  w.Value("STILL_ACTIVE", STILL_ACTIVE);
  w.Value("SUBLANG_DEFAULT", SUBLANG_DEFAULT);
  w.Value("SUB_CONTAINERS_AND_OBJECTS_INHERIT", SUB_CONTAINERS_AND_OBJECTS_INHERIT);
  w.Value("SWP_NOMOVE", SWP_NOMOVE);
  w.Value("SWP_NOSIZE", SWP_NOSIZE);
  w.Value("SWP_NOZORDER", SWP_NOZORDER);
  w.Value("SW_HIDE", SW_HIDE);
  w.Value("SW_MINIMIZE", SW_MINIMIZE);
  w.Value("SW_RESTORE", SW_RESTORE);
  w.Value("SW_SHOW", SW_SHOW);
  w.Value("S_FALSE", S_FALSE);
  w.Value("S_OK", S_OK);
  w.Value("TH32CS_SNAPPROCESS", TH32CS_SNAPPROCESS);
  w.Value("TIME_FORCE24HOURFORMAT", TIME_FORCE24HOURFORMAT);
  w.Value("TIME_NOTIMEMARKER", TIME_NOTIMEMARKER);
  w.Value("TOKEN_ADJUST_PRIVILEGES", TOKEN_ADJUST_PRIVILEGES);
  w.Value("TOKEN_QUERY", TOKEN_QUERY);
  w.Value("TRUE", TRUE);
  w.Value("TXTLOG_VENDOR", TXTLOG_VENDOR);
  w.Value("VER_NT_WORKSTATION", VER_NT_WORKSTATION);
  w.Value("VER_PLATFORM_WIN32_NT", VER_PLATFORM_WIN32_NT);
  w.Value("VER_PLATFORM_WIN32_WINDOWS", VER_PLATFORM_WIN32_WINDOWS);
  w.Value("VIFF_FORCEINSTALL", VIFF_FORCEINSTALL);
  w.Value("VIF_TEMPFILE", VIF_TEMPFILE);
  w.Value("WAIT_OBJECT_0", WAIT_OBJECT_0);
  w.Value("WAIT_TIMEOUT", WAIT_TIMEOUT);
  w.Value("WM_COMMAND", WM_COMMAND);
  w.Value("WM_DESTROY", WM_DESTROY);
  w.Value("WM_GETMINMAXINFO", WM_GETMINMAXINFO);
  w.Value("WM_INITDIALOG", WM_INITDIALOG);
  w.Value("WM_SETFOCUS", WM_SETFOCUS);
  w.Value("WM_SETICON", WM_SETICON);
  w.Value("WM_SIZE", WM_SIZE);
  w.Value("WM_SYSCOMMAND", WM_SYSCOMMAND);
  w.Value("WRITE_DAC", WRITE_DAC);
  // Closes the report. Its presence shows that no earlier character was dropped for lack of room,
  // so it must remain the last thing written.
  w.Put("@@end\n");
  // Returned by value: the buffer is copied out before the local writer is destroyed.
  return w.Text();
}

}  // namespace

#if defined(__MINGW32__)
// Kept in the program file, where the comparison reads it.
[[gnu::used]] constexpr ValuesText kValuesText = MakeValuesText();
#endif

// Writes the report to standard output and takes no arguments.
int main() {
#if defined(__MINGW32__)
  // A reference is enough because the object has static storage; a copy would put another 64 KB on
  // the stack.
  const ValuesText& text = kValuesText;
#else
  // Here the list is assembled when the program runs, since the GUID objects have no compile-time
  // values.
  const ValuesText text = MakeValuesText();
#endif
  // The length is passed explicitly so the unused zeros of the buffer are not written. On Windows
  // a text-mode stdout turns each line feed into a carriage return and line feed, so captured
  // output can differ in line ends from the text held in the program file.
  std::fwrite(text.chars, 1, text.length, stdout);
  return 0;
}
