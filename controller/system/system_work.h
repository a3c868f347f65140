// The controller's system work on the machine: the registry records through which the shell,
// the web view and other browsers see the product, the default sound kept quiet while the program
// runs, and the machine description. Registry and file failures are silent: a key that cannot be
// opened or created skips its write.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// Opens the key for setting values, creating it when missing. A null `text` only makes sure the
// key exists; a null `name` is the key's default value.
bool SetRegistryString(HKEY root, const wchar_t* path, const wchar_t* name, const wchar_t* text);
bool SetRegistryDword(HKEY root, const wchar_t* path, const wchar_t* name, DWORD value);

// The running program's folder (ending in a separator) into the settings, recorded as the install
// path, and made the current folder.
void DoSetProgramFolder();
void DoSaveInstallPath();

// The room-file document type in the classes hive. An existing association is left alone unless
// `force`, and rewritten only when its open command names another program.
void DoRegisterDocumentType(const CString& folder, bool force);

// The default sound is emptied while the program runs and written back at exit.
void DoMuteDefaultSound();
void DoRestoreDefaultSound();

// The product's user-agent token: older versions' tokens are removed before the current one is set.
void DoRemoveUserAgentTokens();
void DoSetUserAgentToken();

// The keys under which the web view finds its program, plug-ins and components.
void DoSetGeckoKeys(const CString& folder);
bool GetWebviewProfileFolder(CString* out);

// The machine description (CSystemInfo): disk space of `folder`, names, processor.
void DoReadDiskSpace(const CString& folder);
void DoReadProcessorInfo();
void DoCollectSystemInfo(const CString& cacheFolder);

// The program's file name in the install folder.
inline constexpr const wchar_t* kProgramFileName = L"vek";
