// A WMI connection with one result set, and the computer-model check built on it.
#pragma once
#include <windows.h>
#include <wbemcli.h>

#include <cstdint>

#define WMIQUERY_ERROR 11

class CWmiQuery {
 public:
  // Starts COM for the thread, sets the process's call security and creates the WMI locator; a
  // failure sets the error code WMIQUERY_ERROR and its text.
  CWmiQuery();
  virtual ~CWmiQuery();

  CWmiQuery(const CWmiQuery&) = delete;
  CWmiQuery& operator=(const CWmiQuery&) = delete;

  // 1 when connected to the namespace ("ROOT\CIMV2").
  int Connect(const WCHAR* name_space);
  // Runs "SELECT * FROM <class>"; 1 only for plain success.
  int ExecQuery(const WCHAR* class_name);
  // Reads the named property of every object of the result set into `output` (the last object's
  // value stands): a text of at most 256 characters, a signed 32-bit integer, or the bytes of a
  // byte array. `capacity` is the output's size in bytes and is never exceeded. 0 without a
  // result set or when a read fails; 1 otherwise (also for an empty result set).
  int GetValue(const WCHAR* property, void* output, int capacity);
  void ReleaseEnumerator();
  void Close();

  int GetErrorCode() const { return error_code_; }
  const WCHAR* GetErrorText() const { return error_text_; }

 private:
  void Fail();

  IWbemLocator* locator_;
  IWbemServices* services_;
  IEnumWbemClassObject* enumerator_;
  int32_t error_code_;
  WCHAR error_text_[256];
  bool com_started_;
};

#ifndef ZPK_STUB_BUILD
class CModelQuery : public CWmiQuery {
 public:
  CModelQuery();
  // 1 when Win32_ComputerSystem's Model equals `model` ignoring case and trailing white space.
  int IsModel(const WCHAR* model);

 private:
  WCHAR value_[256];
};
#endif
