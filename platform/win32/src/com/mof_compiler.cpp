// The MOF compiler's COM class (CLSID_MofCompiler) over the machine's MOF compiler.
#include <fstream>
#include <sstream>

#include "com/com_internal.h"
#include "files/paths.h"
#include "sim/standins/mof_compiler.h"
#include "sim/standins/wmi.h"
#include "wbemcli.h"
#include "winplat/strings.h"
#include "winreg.h"

// Compiles a MOF file into the simulated WMI repository behind the IMofCompiler interface.
// CompileFile checks its arguments, reads the file, checks that the service is reachable, settles
// the namespace and hands the decoded text to the compiler. A refusal goes through Refuse, which
// records the phase and the reason in the caller's status structure. After a successful compile
// the file's path is added to a registry list unless the caller opted out. The class enters the
// COM registry through a static initializer at the end.
extern "C" const CLSID CLSID_MofCompiler = {
    0x6DAF9757, 0x2E37, 0x11D2, {0xAE, 0xC9, 0x00, 0xC0, 0x4F, 0xB6, 0x88, 0x20}};
extern "C" const IID IID_IMofCompiler = {
    0x6DAF974E, 0x2E37, 0x11D2, {0xAE, 0xC9, 0x00, 0xC0, 0x4F, 0xB6, 0x88, 0x20}};

namespace winplat::com {
namespace {

constexpr LONG kPhaseArguments = 1;
constexpr LONG kPhaseParse = 2;
constexpr LONG kPhaseStore = 3;

// Failures are reported through the status structure while the call itself returns WBEM_S_FALSE, a
// success code. Callers that test only with FAILED miss them; they have to compare with
// WBEM_S_NO_ERROR or read hRes. The structure is optional, and line stays 0 where no source line
// applies.
HRESULT Refuse(WBEM_COMPILE_STATUS_INFO* info, LONG phase, HRESULT why, LONG line = 0) {
  if (info != nullptr) {
    info->lPhaseError = phase;
    info->hRes = why;
    info->FirstLine = line;
    info->LastLine = line;
  }
  return WBEM_S_FALSE;
}

// Adds the file to the repository's automatic recovery list once.
void AddToRecoveryList(const std::u16string& path) {
  HKEY key = nullptr;
  // Failing to open the key ends the update quietly; the compile that led here still counts as
  // successful.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Wbem\\CIMOM", 0, nullptr, 0,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  std::u16string list;
  DWORD type = 0;
  DWORD bytes = 0;
  // The first query only learns the type and the size in bytes. A missing value, another type or
  // less than one character leaves the list empty, so a new one is begun.
  if (RegQueryValueExW(key, u"Autorecover MOFs", nullptr, &type, nullptr, &bytes) ==
          ERROR_SUCCESS &&
      type == REG_MULTI_SZ && bytes >= sizeof(WCHAR)) {
    list.resize(bytes / sizeof(WCHAR));
    RegQueryValueExW(key, u"Autorecover MOFs", nullptr, &type, reinterpret_cast<BYTE*>(list.data()),
                     &bytes);
    list.resize(bytes / sizeof(WCHAR));
  }
  std::vector<std::u16string> entries;
  // Splits the list at its null characters and skips empty pieces, which drops the closing
  // terminator: "a\0b\0\0" gives the two entries a and b.
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(u'\0', start);
    if (end == std::u16string::npos) end = list.size();
    if (end > start) entries.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  // Paths are compared without regard to case, so compiling the same file again under different
  // capitals adds no second entry.
  for (const auto& e : entries)
    if (ToUpper(e) == ToUpper(path)) {
      RegCloseKey(key);
      return;
    }
  entries.push_back(path);
  // REG_MULTI_SZ wants a null after each string and one more to end the list.
  std::u16string data;
  for (const auto& e : entries) data += e + u'\0';
  data += u'\0';
  RegSetValueExW(key, u"Autorecover MOFs", 0, REG_MULTI_SZ,
                 reinterpret_cast<const BYTE*>(data.data()),
                 static_cast<DWORD>(data.size() * sizeof(WCHAR)));
  RegCloseKey(key);
}

class MofCompiler final : public IMofCompiler {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IMofCompiler) {
      AddRef();
      *ppvObject = static_cast<IMofCompiler*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override {
    ULONG left = refs_.Release();
    if (left == 0) delete this;
    return left;
  }

  HRESULT CompileFile(LPWSTR FileName, LPWSTR ServerAndNamespace, LPWSTR User, LPWSTR,
                      LPWSTR Password, LONG lOptionFlags, LONG, LONG,
                      WBEM_COMPILE_STATUS_INFO* pInfo) override {
    // Cleared first so that a caller reusing the structure sees no results of an earlier compile.
    if (pInfo != nullptr) *pInfo = WBEM_COMPILE_STATUS_INFO{};
    if (auto fault = Fault("IMofCompiler::CompileFile")) return Refuse(pInfo, kPhaseStore, *fault);
    if (FileName == nullptr || FileName[0] == 0)
      return Refuse(pInfo, kPhaseArguments, WBEM_E_INVALID_PARAMETER);
    // Credentials are refused because the connection is local; null and empty strings both count
    // as none given.
    if ((User != nullptr && User[0] != 0) || (Password != nullptr && Password[0] != 0))
      return Refuse(pInfo, kPhaseArguments, WBEM_E_LOCAL_CREDENTIALS);
    ResolvedPath path;
    if (DWORD error = ResolvePath(FileName, &path))
      return Refuse(pInfo, kPhaseArguments, HRESULT_FROM_WIN32(error));
    // The file is opened before the service is tried, so a missing file is reported as such even
    // while the service is down.
    std::ifstream in(path.host, std::ios::binary);
    if (!in) return Refuse(pInfo, kPhaseArguments, HRESULT_FROM_WIN32(MissingError(path.host)));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    sim::WmiService& service = sim::Machine::Current().Get<sim::WmiService>();
    if (!service.Reachable())
      return Refuse(pInfo, kPhaseStore, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
    // Passes on the level set by CoInitializeSecurity, so that call has to come before the compile
    // to have an effect here.
    service.NoteClientAuthenticationLevel(ProcessAuthenticationLevel());
    std::string name_space;
    if (ServerAndNamespace != nullptr && ServerAndNamespace[0] != 0) {
      name_space = ToUtf8(ServerAndNamespace);
      if (!service.NamespaceExists(name_space))
        return Refuse(pInfo, kPhaseArguments, WBEM_E_INVALID_NAMESPACE);
      for (const char* prefix : {"\\\\.\\", "\\\\localhost\\"})
        if (name_space.rfind(prefix, 0) == 0)
          name_space = name_space.substr(std::string(prefix).size());
    }
    sim::mof::CompileResult result = sim::mof::Compile(
        sim::Machine::Current(), sim::mof::DecodeMofFile(bytes.str()), name_space);
    // A parse failure returns before the recovery list is touched and carries the line the
    // compiler stopped at.
    if (!result.ok) return Refuse(pInfo, kPhaseParse, WBEM_E_FAILED, result.line);
    if (pInfo != nullptr) pInfo->ObjectNum = result.classes + result.instances;
    if (!(lOptionFlags & WBEM_FLAG_DONT_ADD_TO_LIST)) AddToRecoveryList(path.windows);
    return WBEM_S_NO_ERROR;
  }

  HRESULT CompileBuffer(LONG, BYTE*, LPWSTR, LPWSTR, LPWSTR, LPWSTR, LONG, LONG, LONG,
                        WBEM_COMPILE_STATUS_INFO*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT CreateBMOF(LPWSTR, LPWSTR, LPWSTR, LONG, LONG, LONG, WBEM_COMPILE_STATUS_INFO*) override {
    return WBEM_E_NOT_SUPPORTED;
  }

 private:
  ~MofCompiler() = default;
  RefCount refs_;
};

// The variable exists for its initializer, which registers the class as the program loads; the new
// object's first reference belongs to whoever called the creator.
const bool kMofCompilerRegistered =
    RegisterClass(CLSID_MofCompiler, []() -> IUnknown* { return new MofCompiler; });

}  // namespace
}  // namespace winplat::com
