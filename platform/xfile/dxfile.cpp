// The reference-counted objects of the .x file API over a parsed Document.
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/xfile/document.h"
#include "platform/xfile/reader.h"
#include "platform/xfile/xfile.h"

namespace plat::xfile {
namespace {

// A file read whole is refused past this size; compressed bodies have their own cap.
constexpr std::uintmax_t kMaxFileBytes = kMaxInflated;

// The count starts at 1, and that reference belongs to whoever receives the new object, so
// factories do not call AddRef. Release uses the result of the atomic decrement instead of reading
// the counter again, so only one thread can see 0 and delete.
template <typename Interface>
class RefCounted : public Interface {
public:
  ULONG AddRef() override { return ++m_references; }
  ULONG Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

protected:
  virtual ~RefCounted() = default;

private:
  std::atomic<ULONG> m_references{1};
};

// Meant to be called twice: with a null buffer it only reports the size, then it copies. The size
// includes the final NUL, so "Cube" needs 5 and an unnamed object needs 1.
HRESULT CopyName(const std::string& name, LPSTR buffer, LPDWORD size) {
  if (size == nullptr) return DXFILEERR_BADVALUE;
  const DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (buffer != nullptr) {
    // A buffer that is too small gets nothing, and *size keeps the caller's value.
    if (*size < needed) return DXFILEERR_BADVALUE;
    std::memcpy(buffer, name.c_str(), needed);
  }
  *size = needed;
  return DXFILE_OK;
}

// Declared ahead because Reference::Resolve creates a Data object before that class is defined.
LPDIRECTXFILEDATA MakeData(std::shared_ptr<const Document> document, const Node* node);

// Wraps a reference node. m_node is a plain pointer into the tree, so m_document must be held with
// it to keep the node alive after the enumerator is released.
class Reference final : public RefCounted<IDirectXFileDataReference> {
public:
  Reference(std::shared_ptr<const Document> document, const Node* node)
      : m_document(std::move(document)), m_node(node) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectXFileObject || riid == IID_IDirectXFileDataReference) {
      *object = static_cast<IDirectXFileDataReference*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetName(LPSTR name, LPDWORD size) override { return CopyName(m_node->name, name, size); }
  // Succeeds for an object without a GUID too and then returns the zero value of the field.
  HRESULT GetId(LPGUID id) override {
    if (id == nullptr) return DXFILEERR_BADVALUE;
    *id = m_node->id;
    return DXFILE_OK;
  }
  // Looks the target up on each call and returns a new object with its own child cursor, sharing
  // the same Document.
  HRESULT Resolve(LPDIRECTXFILEDATA* data) override {
    if (data == nullptr) return DXFILEERR_BADVALUE;
    *data = nullptr;
    const Node* target = m_document->Resolve(*m_node);
    if (target == nullptr) return DXFILEERR_BADDATAREFERENCE;
    *data = MakeData(m_document, target);
    return DXFILE_OK;
  }

private:
  std::shared_ptr<const Document> m_document;
  const Node* m_node;
};

// Wraps one data node. Several of these can exist for the same node; each has its own m_next, so
// walking the children of one does not move another.
class Data final : public RefCounted<IDirectXFileData> {
public:
  Data(std::shared_ptr<const Document> document, const Node* node) : m_document(std::move(document)), m_node(node) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectXFileObject || riid == IID_IDirectXFileData) {
      *object = static_cast<IDirectXFileData*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetName(LPSTR name, LPDWORD size) override { return CopyName(m_node->name, name, size); }
  HRESULT GetId(LPGUID id) override {
    if (id == nullptr) return DXFILEERR_BADVALUE;
    *id = m_node->id;
    return DXFILE_OK;
  }
  // Returns a pointer into the node, not a copy. It stays valid while some object of this file is
  // held, and the caller does not free it. A null `member` asks for all the bytes.
  HRESULT GetData(LPCSTR member, DWORD* size, void** data) override {
    if (size == nullptr || data == nullptr) return DXFILEERR_BADVALUE;
    // The delivered bytes are read-only in practice; the interface hands out a plain pointer.
    auto* base = const_cast<std::uint8_t*>(m_node->data.data());
    if (member == nullptr) {
      *size = static_cast<DWORD>(m_node->data.size());
      *data = base;
      return DXFILE_OK;
    }
    for (const Node::Span& span : m_node->members) {
      // Names match with case, and unnamed members can be reached only through the whole data.
      // With spans of 4 and 12 bytes, the second member starts at base + 4.
      if (!span.name.empty() && span.name == member) {
        *size = span.size;
        *data = base + span.offset;
        return DXFILE_OK;
      }
    }
    return DXFILEERR_BADDATAREFERENCE;
  }
  // The pointer leads into the template that the node holds, so it lives as long as the Document.
  // Reference nodes have no template, which is why they must not be wrapped in this class.
  HRESULT GetType(const GUID** type) override {
    if (type == nullptr) return DXFILEERR_BADVALUE;
    *type = &m_node->type->id;
    return DXFILE_OK;
  }
  // Goes forward only; there is no way to rewind except to obtain a new object for the node. The
  // cursor is not atomic, unlike the reference count.
  HRESULT GetNextObject(LPDIRECTXFILEOBJECT* child) override {
    if (child == nullptr) return DXFILEERR_BADVALUE;
    *child = nullptr;
    if (m_next >= m_node->children.size()) return DXFILEERR_NOMOREOBJECTS;
    const Node* next = m_node->children[m_next++].get();
    // The caller learns which kind it received through QueryInterface, as each class answers only
    // for its own interface.
    if (next->kind == Node::Kind::Reference) {
      *child = new Reference(m_document, next);
    } else {
      *child = MakeData(m_document, next);
    }
    return DXFILE_OK;
  }
  // The tree is shared and const once loaded, so the calls that would add to it are refused.
  HRESULT AddDataObject(LPDIRECTXFILEDATA) override { return E_NOTIMPL; }
  HRESULT AddDataReference(LPCSTR, const GUID*) override { return E_NOTIMPL; }
  HRESULT AddBinaryObject(LPCSTR, const GUID*, LPCSTR, LPVOID, DWORD) override { return E_NOTIMPL; }

private:
  std::shared_ptr<const Document> m_document;
  const Node* m_node;
  std::size_t m_next = 0;
};

// The returned object carries one reference, which passes to the caller.
LPDIRECTXFILEDATA MakeData(std::shared_ptr<const Document> document, const Node* node) {
  return new Data(std::move(document), node);
}

// Hands out the top-level objects in file order and finds any indexed object by name or GUID. The
// lookups do not move the cursor.
class EnumObject final : public RefCounted<IDirectXFileEnumObject> {
public:
  explicit EnumObject(std::shared_ptr<const Document> document) : m_document(std::move(document)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectXFileEnumObject) {
      *object = static_cast<IDirectXFileEnumObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetNextDataObject(LPDIRECTXFILEDATA* data) override {
    if (data == nullptr) return DXFILEERR_BADVALUE;
    *data = nullptr;
    if (m_next < m_document->top.size()) {
      *data = MakeData(m_document, m_document->top[m_next++].get());
      return DXFILE_OK;
    }
    // An error from a partly read file comes up only here, after the last good object, and again
    // on each further call.
    return FAILED(m_document->error) ? m_document->error : DXFILEERR_NOMOREOBJECTS;
  }
  // Objects nested inside others are found as well, because the index covers the whole tree.
  HRESULT GetDataObjectById(REFGUID id, LPDIRECTXFILEDATA* data) override {
    if (data == nullptr) return DXFILEERR_BADVALUE;
    *data = nullptr;
    const auto found = m_document->byId.find(id);
    if (found == m_document->byId.end()) return DXFILEERR_NOTFOUND;
    *data = MakeData(m_document, found->second);
    return DXFILE_OK;
  }
  // The name must match in case. If several objects share it, the first in the file is returned.
  HRESULT GetDataObjectByName(LPCSTR name, LPDIRECTXFILEDATA* data) override {
    if (data == nullptr || name == nullptr) return DXFILEERR_BADVALUE;
    *data = nullptr;
    const auto found = m_document->byName.find(name);
    if (found == m_document->byName.end()) return DXFILEERR_NOTFOUND;
    *data = MakeData(m_document, found->second);
    return DXFILE_OK;
  }

private:
  std::shared_ptr<const Document> m_document;
  std::size_t m_next = 0;
};

// Replaces the contents of `bytes` with the file. An empty file succeeds here with no bytes and is
// left for the header check to judge.
HRESULT ReadWholeFile(LPCSTR path, std::vector<std::uint8_t>& bytes) {
  std::string native(path);
  for (char& c : native) {
    // Callers may pass Windows paths; the forward slash works as a separator there and elsewhere.
    if (c == '\\') c = '/';
  }
  std::ifstream in(native, std::ios::binary);
  if (!in) return DXFILEERR_FILENOTFOUND;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg returns -1 on failure, which must be caught before the cast to an unsigned type below.
  if (size < 0) return DXFILEERR_FILENOTFOUND;
  // Checked before the resize, so an oversized file costs no memory.
  if (static_cast<std::uintmax_t>(size) > kMaxFileBytes) return DXFILEERR_BADFILE;
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return DXFILEERR_BADFILE;
  return DXFILE_OK;
}

// Holds the templates registered so far and passes them to each file it opens. Enumerators work on
// their own copy, so later registrations do not affect files already open.
class DirectXFile final : public RefCounted<IDirectXFile> {
public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectXFile) {
      *object = static_cast<IDirectXFile*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options, LPDIRECTXFILEENUMOBJECT* enumObject) override {
    if (enumObject == nullptr || source == nullptr) return DXFILEERR_BADVALUE;
    *enumObject = nullptr;
    // Declared outside the switch because `file` views it until LoadDocument returns. The Document
    // copies what it keeps, so neither this buffer nor the caller's memory is needed after that.
    std::vector<std::uint8_t> owned;
    std::span<const std::uint8_t> file;
    switch (options) {
      case DXFILELOAD_FROMFILE: {
        const HRESULT hr = ReadWholeFile(static_cast<LPCSTR>(source), owned);
        if (FAILED(hr)) return hr;
        file = owned;
        break;
      }
      case DXFILELOAD_FROMMEMORY: {
        const auto* memory = static_cast<const DXFILELOADMEMORY*>(source);
        // A null pointer with size 0 passes as an empty file and goes on to LoadDocument.
        if (memory->lpMemory == nullptr && memory->dSize > 0) return DXFILEERR_BADVALUE;
        file = {static_cast<const std::uint8_t*>(memory->lpMemory), memory->dSize};
        break;
      }
      default:
        return E_NOTIMPL;
    }
    std::shared_ptr<Document> document;
    // Templates declared inside the file go into the Document's set and do not carry over to other
    // files opened from this object.
    const HRESULT hr = LoadDocument(file, m_templates, document);
    if (FAILED(hr)) return hr;
    *enumObject = new EnumObject(std::move(document));
    return DXFILE_OK;
  }

  HRESULT CreateSaveObject(LPCSTR, DXFILEFORMAT, LPDIRECTXFILESAVEOBJECT* saveObject) override {
    // The output is cleared even though the call is refused, so the caller is not left with a
    // stale pointer.
    if (saveObject != nullptr) *saveObject = nullptr;
    return E_NOTIMPL;
  }

  // Calls add up: each merges its templates into the set, and a later declaration of a name
  // replaces the earlier one. A failed call leaves the set as it was.
  HRESULT RegisterTemplates(LPVOID data, DWORD size) override {
    if (data == nullptr) return DXFILEERR_BADVALUE;
    return LoadTemplates({static_cast<const std::uint8_t*>(data), size}, m_templates);
  }

private:
  TemplateSet m_templates;
};

}  // namespace
}  // namespace plat::xfile

// The new object knows no templates. Until some are registered, only types that a file declares
// itself are delivered, and objects of other types are skipped.
HRESULT DirectXFileCreate(LPDIRECTXFILE* directXFile) {
  if (directXFile == nullptr) return DXFILEERR_BADVALUE;
  *directXFile = new plat::xfile::DirectXFile();
  return DXFILE_OK;
}
