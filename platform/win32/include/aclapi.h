// Access-control lists and the security of objects, as far as the installers change them:
// SetEntriesInAcl builds a discretionary ACL of allowed and denied entries for SIDs, and
// SetSecurityInfo puts one on a registry key or on a file or folder.
//
// Files and folders: a DACL set here (or given to CreateFile or CreateDirectory) is kept in the
// machine's state, so every process sees it. Without PROTECTED_DACL_SECURITY_INFORMATION a
// folder's inheritable entries also apply to what it holds; files and folders that neither carry
// a DACL nor inherit one may be used by everyone, as before. Only the DACL is kept: owner, group
// and SACL requests answer ERROR_NOT_SUPPORTED.
//
// Registry keys that the machine's description protects ([protected key <key path>]
// sections) cannot be deleted until their DACL grants the local Administrators group
// (S-1-5-32-544) full control, which an administrator or local system may set through a handle
// opened with WRITE_DAC. The grant is kept in the machine's state, so every process sees it.
#pragma once
#include "winnt.h"
#include "securitybaseapi.h"

#define NO_INHERITANCE 0x0
#define SUB_OBJECTS_ONLY_INHERIT 0x1
#define SUB_CONTAINERS_ONLY_INHERIT 0x2
#define SUB_CONTAINERS_AND_OBJECTS_INHERIT 0x3
#define INHERIT_NO_PROPAGATE 0x4
#define INHERIT_ONLY 0x8

typedef DWORD SECURITY_INFORMATION;
#define OWNER_SECURITY_INFORMATION 0x00000001
#define GROUP_SECURITY_INFORMATION 0x00000002
#define DACL_SECURITY_INFORMATION 0x00000004
#define SACL_SECURITY_INFORMATION 0x00000008
#define PROTECTED_DACL_SECURITY_INFORMATION 0x80000000
#define PROTECTED_SACL_SECURITY_INFORMATION 0x40000000
#define UNPROTECTED_DACL_SECURITY_INFORMATION 0x20000000
#define UNPROTECTED_SACL_SECURITY_INFORMATION 0x10000000

typedef enum _SE_OBJECT_TYPE {
  SE_UNKNOWN_OBJECT_TYPE = 0,
  SE_FILE_OBJECT,
  SE_SERVICE,
  SE_PRINTER,
  SE_REGISTRY_KEY,
  SE_LMSHARE,
  SE_KERNEL_OBJECT,
} SE_OBJECT_TYPE;

typedef enum _ACCESS_MODE {
  NOT_USED_ACCESS = 0,
  GRANT_ACCESS,
  SET_ACCESS,
  DENY_ACCESS,
  REVOKE_ACCESS,
} ACCESS_MODE;

typedef enum _MULTIPLE_TRUSTEE_OPERATION { NO_MULTIPLE_TRUSTEE } MULTIPLE_TRUSTEE_OPERATION;
typedef enum _TRUSTEE_FORM { TRUSTEE_IS_SID = 0, TRUSTEE_IS_NAME } TRUSTEE_FORM;
typedef enum _TRUSTEE_TYPE {
  TRUSTEE_IS_UNKNOWN = 0,
  TRUSTEE_IS_USER,
  TRUSTEE_IS_GROUP,
  TRUSTEE_IS_DOMAIN,
  TRUSTEE_IS_ALIAS,
  TRUSTEE_IS_WELL_KNOWN_GROUP,
} TRUSTEE_TYPE;

typedef struct _TRUSTEE_W {
  struct _TRUSTEE_W* pMultipleTrustee;
  MULTIPLE_TRUSTEE_OPERATION MultipleTrusteeOperation;
  TRUSTEE_FORM TrusteeForm;
  TRUSTEE_TYPE TrusteeType;
  LPWSTR ptstrName;  // a PSID for TRUSTEE_IS_SID
} TRUSTEEW, *PTRUSTEEW;
static_assert(sizeof(TRUSTEEW) == 32);

typedef struct _EXPLICIT_ACCESS_W {
  DWORD grfAccessPermissions;
  ACCESS_MODE grfAccessMode;
  DWORD grfInheritance;
  TRUSTEEW Trustee;
} EXPLICIT_ACCESSW, *PEXPLICIT_ACCESSW;
static_assert(sizeof(EXPLICIT_ACCESSW) == 48);

// Builds a new ACL (free it with LocalFree) from the entries (SID trustees only) and, when given,
// the entries of an old one. Answers a Win32 error code.
DWORD SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESSW pListOfExplicitEntries,
                       PACL OldAcl, PACL* NewAcl);
// SE_REGISTRY_KEY with DACL_SECURITY_INFORMATION; SE_FILE_OBJECT (a handle opened with
// WRITE_DAC) with DACL_SECURITY_INFORMATION and optionally one of the (UN)PROTECTED_DACL flags.
// Answers a Win32 error code.
DWORD SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                      PSID psidOwner, PSID psidGroup, PACL pDacl, PACL pSacl);

// Files and folders by name (SE_FILE_OBJECT only). Setting needs WRITE_DAC on the object; a null
// DACL lets everyone do everything. Answers a Win32 error code.
DWORD SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                            SECURITY_INFORMATION SecurityInfo, PSID psidOwner, PSID psidGroup,
                            PACL pDacl, PACL pSacl);
// Reading needs READ_CONTROL. *ppSecurityDescriptor (required) is a self-relative descriptor to
// free with LocalFree; *ppDacl points into it: explicit entries first, then the inherited ones
// (INHERITED_ACE), or null for an object that carries and inherits no DACL.
DWORD GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                            SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner, PSID* ppsidGroup,
                            PACL* ppDacl, PACL* ppSacl, PSECURITY_DESCRIPTOR* ppSecurityDescriptor);
