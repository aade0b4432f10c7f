// The health provider's instance classes: one CHealthData object per WMI class, which turns the
// health engine's state into instances of its class (spawned from the class definition it loads
// from the namespace), finds one instance by its key and answers the class's methods.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "wide_literal.h"

#include <cstdint>
#include <string>
#include <vector>

// Wide text as the system's WCHAR strings.
using WideString = std::basic_string<WCHAR>;

// The longest instance key, with its terminating zero.
constexpr size_t kHealthKeyChars = 128;

class CHealthData {
 public:
  explicit CHealthData(const WCHAR* className);
  virtual ~CHealthData();
  CHealthData(const CHealthData&) = delete;
  CHealthData& operator=(const CHealthData&) = delete;

  // All current instances, appended to `instances` (the caller releases them).
  virtual HRESULT EnumerateInstances(std::vector<IWbemClassObject*>* instances) = 0;
  // The instance whose key equals `instanceName` exactly (letter case counts).
  virtual HRESULT GetInstance(const WideString& instanceName, IWbemClassObject** instance) = 0;
  // Runs a method; the answer is the call's final status. A method with output parameters
  // indicates its output object to `sink` itself.
  virtual HRESULT ExecMethod(BSTR methodName, IWbemClassObject* inParams,
                             IWbemObjectSink* sink) = 0;

  // Fetches the class definition from the namespace; a negative result is passed on.
  HRESULT LoadClassDefinition(IWbemServices* services, IWbemContext* context);

  BSTR ClassName() const { return m_className; }
  IWbemClassObject* ClassDefinition() const { return m_classDefinition; }

 private:
  BSTR m_className;
  IWbemClassObject* m_classDefinition = nullptr;
};

// The setters that fill an instance's (or an event's) properties: each builds a VARIANT, puts it
// with CIM type 0 (the class decides the type), clears it and answers the put's HRESULT.
HRESULT PutStringProperty(IWbemClassObject* object, const WCHAR* name, const WCHAR* value);
// The form that takes a string and empties it after the put.
HRESULT PutStringProperty(IWbemClassObject* object, const WCHAR* name, WideString* value);
HRESULT PutBoolProperty(IWbemClassObject* object, const WCHAR* name, BYTE value);
HRESULT PutUint8Property(IWbemClassObject* object, const WCHAR* name, BYTE value);
HRESULT PutUint16Property(IWbemClassObject* object, const WCHAR* name, uint16_t value);
HRESULT PutUint32Property(IWbemClassObject* object, const WCHAR* name, uint32_t value);
HRESULT PutByteArrayProperty(IWbemClassObject* object, const WCHAR* name,
                             const std::vector<BYTE>& value);

// What every class's record holds first: the flags of the properties to put (bit k for the k-th
// property of the class's list: 0 InstanceName, 1 Active, 2 the class's first own property ...),
// the key and Active.
struct HealthRecord {
  uint64_t flags = 0;
  WideString InstanceName;
  BYTE Active = 1;
};

// Formats an instance key ("KvtHealthWMI:FanInfo:%d" ...) into the record, at most 127
// characters, and flags it and Active.
void SetRecordKey(HealthRecord* record, const WCHAR* format, ...);

// Puts a record's flagged properties in list order; after the first failure nothing more is put
// and Result() answers WBEM_E_FAILED.
class PropertyPutter {
 public:
  PropertyPutter(IWbemClassObject* instance, uint64_t flags)
      : m_instance(instance), m_flags(flags) {}
  // The key (emptied after its put) and Active, bits 0 and 1.
  void Common(HealthRecord* record);
  void String(int bit, const WCHAR* name, WideString* value);
  void Bool(int bit, const WCHAR* name, BYTE value);
  void Uint8(int bit, const WCHAR* name, BYTE value);
  void Uint16(int bit, const WCHAR* name, uint16_t value);
  void Uint32(int bit, const WCHAR* name, uint32_t value);
  void Bytes(int bit, const WCHAR* name, const std::vector<BYTE>& value);
  HRESULT Result() const { return m_failed ? static_cast<HRESULT>(WBEM_E_FAILED) : S_OK; }

 private:
  bool Wanted(int bit) const { return !m_failed && (m_flags >> bit & 1) != 0; }
  void Note(HRESULT hr) { m_failed = m_failed || FAILED(hr); }

  IWbemClassObject* m_instance;
  uint64_t m_flags;
  bool m_failed = false;
};

// A class whose instances come from records: CollectRecords rebuilds them from the engine's state
// on every request, PutProperties copies one into a spawned instance.
template <typename Record>
class CHealthDataRecords : public CHealthData {
 public:
  using CHealthData::CHealthData;

  HRESULT EnumerateInstances(std::vector<IWbemClassObject*>* instances) override {
    instances->clear();
    std::vector<Record> records;
    HRESULT hr = CollectRecords(&records);
    if (FAILED(hr)) return hr;
    for (Record& record : records) {
      IWbemClassObject* instance = nullptr;
      hr = ClassDefinition()->SpawnInstance(0, &instance);
      if (FAILED(hr)) return hr;
      if (FAILED(PutProperties(&record, instance))) {
        instance->Release();
        return WBEM_E_FAILED;
      }
      instances->push_back(instance);
    }
    return hr;
  }

  HRESULT GetInstance(const WideString& instanceName, IWbemClassObject** instance) override {
    *instance = nullptr;
    std::vector<Record> records;
    if (FAILED(CollectRecords(&records))) return WBEM_E_NOT_FOUND;
    for (Record& record : records) {
      if (record.InstanceName != instanceName) continue;
      IWbemClassObject* spawned = nullptr;
      if (FAILED(ClassDefinition()->SpawnInstance(0, &spawned))) return WBEM_E_NOT_FOUND;
      if (FAILED(PutProperties(&record, spawned))) {
        spawned->Release();
        return WBEM_E_NOT_FOUND;
      }
      *instance = spawned;
      return S_OK;
    }
    return WBEM_E_NOT_FOUND;
  }

  // The classes without methods.
  HRESULT ExecMethod(BSTR, IWbemClassObject*, IWbemObjectSink*) override {
    return WBEM_E_NOT_AVAILABLE;
  }

 protected:
  virtual HRESULT CollectRecords(std::vector<Record>* records) = 0;
  virtual HRESULT PutProperties(Record* record, IWbemClassObject* instance) = 0;
};
