// The .x model file API: open text, binary and compressed (MSZIP) .x files from memory or from a
// file, register templates, walk data objects in file order with their children, read their data
// laid out as their template says, and resolve references.
//
// Floats are delivered as 32-bit floats whatever the file's float size; a STRING member is a
// pointer to a NUL-terminated UTF-8 text owned by the data object. Every object of one opened file
// keeps that file's parsed content alive. Not built: saving (`CreateSaveObject` and the Add*
// methods answer E_NOTIMPL), loading by resource name, stream or URL, and binary objects, which
// no reader encoding of the format carries.
#pragma once

#include "platform/base/base.h"
#include "platform/d3d8/unknown.h"

using DXFILEFORMAT = DWORD;
inline constexpr DXFILEFORMAT DXFILEFORMAT_BINARY = 0;
inline constexpr DXFILEFORMAT DXFILEFORMAT_TEXT = 1;
inline constexpr DXFILEFORMAT DXFILEFORMAT_COMPRESSED = 2;

using DXFILELOADOPTIONS = DWORD;
inline constexpr DXFILELOADOPTIONS DXFILELOAD_FROMFILE = 0x00;
inline constexpr DXFILELOADOPTIONS DXFILELOAD_FROMRESOURCE = 0x01;
inline constexpr DXFILELOADOPTIONS DXFILELOAD_FROMMEMORY = 0x02;
inline constexpr DXFILELOADOPTIONS DXFILELOAD_FROMSTREAM = 0x04;
inline constexpr DXFILELOADOPTIONS DXFILELOAD_FROMURL = 0x08;

struct DXFILELOADMEMORY {
  LPVOID lpMemory = nullptr;
  DWORD dSize = 0;
};
using LPDXFILELOADMEMORY = DXFILELOADMEMORY*;

// Results: facility 0x876, codes 850 and up.
inline constexpr HRESULT DXFILE_OK = 0;
inline constexpr HRESULT DXFILEERR_BADOBJECT = MAKE_DDHRESULT(850);
inline constexpr HRESULT DXFILEERR_BADVALUE = MAKE_DDHRESULT(851);
inline constexpr HRESULT DXFILEERR_BADTYPE = MAKE_DDHRESULT(852);
inline constexpr HRESULT DXFILEERR_BADSTREAMHANDLE = MAKE_DDHRESULT(853);
inline constexpr HRESULT DXFILEERR_BADALLOC = MAKE_DDHRESULT(854);
inline constexpr HRESULT DXFILEERR_NOTFOUND = MAKE_DDHRESULT(855);
inline constexpr HRESULT DXFILEERR_NOTDONEYET = MAKE_DDHRESULT(856);
inline constexpr HRESULT DXFILEERR_FILENOTFOUND = MAKE_DDHRESULT(857);
inline constexpr HRESULT DXFILEERR_RESOURCENOTFOUND = MAKE_DDHRESULT(858);
inline constexpr HRESULT DXFILEERR_URLNOTFOUND = MAKE_DDHRESULT(859);
inline constexpr HRESULT DXFILEERR_BADRESOURCE = MAKE_DDHRESULT(860);
inline constexpr HRESULT DXFILEERR_BADFILETYPE = MAKE_DDHRESULT(861);
inline constexpr HRESULT DXFILEERR_BADFILEVERSION = MAKE_DDHRESULT(862);
inline constexpr HRESULT DXFILEERR_BADFILEFLOATSIZE = MAKE_DDHRESULT(863);
inline constexpr HRESULT DXFILEERR_BADFILECOMPRESSIONTYPE = MAKE_DDHRESULT(864);
inline constexpr HRESULT DXFILEERR_BADFILE = MAKE_DDHRESULT(865);
inline constexpr HRESULT DXFILEERR_PARSEERROR = MAKE_DDHRESULT(866);
inline constexpr HRESULT DXFILEERR_NOTEMPLATE = MAKE_DDHRESULT(867);
inline constexpr HRESULT DXFILEERR_BADARRAYSIZE = MAKE_DDHRESULT(868);
inline constexpr HRESULT DXFILEERR_BADDATAREFERENCE = MAKE_DDHRESULT(869);
inline constexpr HRESULT DXFILEERR_INTERNALERROR = MAKE_DDHRESULT(870);
inline constexpr HRESULT DXFILEERR_NOMOREOBJECTS = MAKE_DDHRESULT(871);
inline constexpr HRESULT DXFILEERR_BADINTRINSICS = MAKE_DDHRESULT(872);
inline constexpr HRESULT DXFILEERR_NOMORESTREAMHANDLES = MAKE_DDHRESULT(873);
inline constexpr HRESULT DXFILEERR_NOMOREDATA = MAKE_DDHRESULT(874);
inline constexpr HRESULT DXFILEERR_BADCACHEFILE = MAKE_DDHRESULT(875);
inline constexpr HRESULT DXFILEERR_NOINTERNET = MAKE_DDHRESULT(876);

// {3D82AB40-62DA-11CF-AB39-0020AF71E433} and the following ones.
inline constexpr IID IID_IDirectXFile{0x3D82AB40, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr IID IID_IDirectXFileEnumObject{0x3D82AB41, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr IID IID_IDirectXFileSaveObject{0x3D82AB42, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr IID IID_IDirectXFileObject{0x3D82AB43, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr IID IID_IDirectXFileData{0x3D82AB44, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr IID IID_IDirectXFileDataReference{0x3D82AB45, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr IID IID_IDirectXFileBinary{0x3D82AB46, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};

struct IDirectXFile;
struct IDirectXFileEnumObject;
struct IDirectXFileSaveObject;
struct IDirectXFileObject;
struct IDirectXFileData;
struct IDirectXFileDataReference;
struct IDirectXFileBinary;
using LPDIRECTXFILE = IDirectXFile*;
using LPDIRECTXFILEENUMOBJECT = IDirectXFileEnumObject*;
using LPDIRECTXFILESAVEOBJECT = IDirectXFileSaveObject*;
using LPDIRECTXFILEOBJECT = IDirectXFileObject*;
using LPDIRECTXFILEDATA = IDirectXFileData*;
using LPDIRECTXFILEDATAREFERENCE = IDirectXFileDataReference*;
using LPDIRECTXFILEBINARY = IDirectXFileBinary*;
using LPGUID = GUID*;

struct IDirectXFile : IUnknown {
  // `source` is a path (char*, UTF-8) for DXFILELOAD_FROMFILE, a DXFILELOADMEMORY* for
  // DXFILELOAD_FROMMEMORY. The enumerator sees the templates registered so far.
  virtual HRESULT CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options, LPDIRECTXFILEENUMOBJECT* enumObject) = 0;
  virtual HRESULT CreateSaveObject(LPCSTR fileName, DXFILEFORMAT format, LPDIRECTXFILESAVEOBJECT* saveObject) = 0;
  // `data` is a whole .x file (header included) of template declarations, text or binary.
  virtual HRESULT RegisterTemplates(LPVOID data, DWORD size) = 0;
};

struct IDirectXFileEnumObject : IUnknown {
  // The top-level data objects in file order; DXFILEERR_NOMOREOBJECTS after the last.
  virtual HRESULT GetNextDataObject(LPDIRECTXFILEDATA* data) = 0;
  virtual HRESULT GetDataObjectById(REFGUID id, LPDIRECTXFILEDATA* data) = 0;
  virtual HRESULT GetDataObjectByName(LPCSTR name, LPDIRECTXFILEDATA* data) = 0;
};

struct IDirectXFileSaveObject : IUnknown {};

struct IDirectXFileObject : IUnknown {
  // `*size` in: the buffer's size; out: the name's length with its NUL (1 for an unnamed
  // object). A null buffer only asks for the size.
  virtual HRESULT GetName(LPSTR name, LPDWORD size) = 0;
  virtual HRESULT GetId(LPGUID id) = 0;
};

struct IDirectXFileData : IDirectXFileObject {
  // `member` null: the whole data block; else that member of the object's template.
  virtual HRESULT GetData(LPCSTR member, DWORD* size, void** data) = 0;
  virtual HRESULT GetType(const GUID** type) = 0;
  // The children in order (data objects and references), one pass per object handed out:
  // GetNextDataObject, GetNextObject and Resolve each hand out a fresh object with its own walk.
  virtual HRESULT GetNextObject(LPDIRECTXFILEOBJECT* child) = 0;
  virtual HRESULT AddDataObject(LPDIRECTXFILEDATA data) = 0;
  virtual HRESULT AddDataReference(LPCSTR name, const GUID* id) = 0;
  virtual HRESULT AddBinaryObject(LPCSTR name, const GUID* id, LPCSTR mimeType, LPVOID data, DWORD size) = 0;
};

struct IDirectXFileDataReference : IDirectXFileObject {
  // The data object named (or identified) by the reference; never follows further references.
  virtual HRESULT Resolve(LPDIRECTXFILEDATA* data) = 0;
};

struct IDirectXFileBinary : IDirectXFileObject {
  virtual HRESULT GetSize(DWORD* size) = 0;
  virtual HRESULT GetMimeType(LPCSTR* mimeType) = 0;
  virtual HRESULT Read(LPVOID data, DWORD size, LPDWORD read) = 0;
};

HRESULT DirectXFileCreate(LPDIRECTXFILE* directXFile);
