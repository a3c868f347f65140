// Outside .x files (text, binary, compressed: the header says which) through open, walk,
// member reads and reference resolution, and through template registration.
#include <cstddef>
#include <cstdint>

#include "platform/xfile/templates.h"
#include "platform/xfile/xfile.h"

namespace {

// Loads the input as an in-memory .x file, walks each top-level object depth first, then registers
// the same bytes as templates. Walk reads an object's name, type and data, then recurses into
// child data objects and resolves references. Results of the reads are ignored.
void Walk(IDirectXFileData* data, int depth) {
  char name[256];
  DWORD size = sizeof name;
  data->GetName(name, &size);
  const GUID* type = nullptr;
  data->GetType(&type);
  void* bytes = nullptr;
  // A null member name asks for the whole data block, the next call for one member. The size
  // variable is reused as an output by both.
  data->GetData(nullptr, &size, &bytes);
  data->GetData("nFaceIndexes", &size, &bytes);
  LPDIRECTXFILEOBJECT child = nullptr;
  while (SUCCEEDED(data->GetNextObject(&child))) {
    IDirectXFileData* childData = nullptr;
    IDirectXFileDataReference* reference = nullptr;
    if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&childData)))) {
      Walk(childData, depth + 1);
      childData->Release();
    } else if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)))) {
      IDirectXFileData* target = nullptr;
      if (SUCCEEDED(reference->Resolve(&target))) {
        target->GetData(nullptr, &size, &bytes);
        target->Release();
      }
      reference->Release();
    }
    // QueryInterface added a reference of its own, so the child is released here as well as
    // through the interface obtained from it.
    child->Release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LPDIRECTXFILE file = nullptr;
  if (FAILED(DirectXFileCreate(&file))) return 0;
  // The standard templates go in first, because objects in the file are parsed against registered
  // templates.
  file->RegisterTemplates(const_cast<char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
  DXFILELOADMEMORY memory{const_cast<std::uint8_t*>(data), static_cast<DWORD>(size)};
  LPDIRECTXFILEENUMOBJECT enumObject = nullptr;
  if (SUCCEEDED(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &enumObject))) {
    LPDIRECTXFILEDATA object = nullptr;
    while (SUCCEEDED(enumObject->GetNextDataObject(&object))) {
      Walk(object, 0);
      object->Release();
    }
    enumObject->Release();
  }
  // Done after the enumeration, so templates taken from the input cannot change how its objects
  // were parsed above.
  file->RegisterTemplates(const_cast<std::uint8_t*>(data), static_cast<DWORD>(size));
  file->Release();
  return 0;
}
